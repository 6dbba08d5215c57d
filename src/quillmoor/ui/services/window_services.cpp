// What a services object without game data gives.
#include "quillmoor/ui/services/window_services.h"

#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/rules/prc_advisor.h"
#include "quillmoor/ui/kit/widgets.h"

#include <utility>

namespace quillmoor::ui {

// Null has two sources, a service that has no tables and a read that threw a std::exception; only
// the second is logged. Callers must handle null either way.
std::shared_ptr<const brinmarch::ItemPropertyTables> panel_property_tables(const WindowServices& services,
                                                                           const char* screen)
{
    try {
        return services.property_tables();
    } catch (const std::exception& e) {
        log_failure(screen, "item property tables", e);
        return nullptr;
    }
}

qint64 item_stack_size(const ItemNaming& item)
{
    return item.stack_size && *item.stack_size > 1 ? *item.stack_size : 1;
}

QString unread_item_name(const ItemNaming& item)
{
    // A negative base item means unknown and is not looked up.
    const std::optional<QString> type = item.base_item >= 0 ? brinmarch::base_item_type(item.base_item) : std::nullopt;
    if (!type || type->isEmpty())
        return item.name;
    return item.resref.isEmpty() ? *type : QStringLiteral("%1 (%2)").arg(*type, item.resref);
}

QString WindowServices::player_item_name(const ItemNaming& item) const
{
    const QString name = item_name(item);
    // A result equal to the stored name is taken to mean that the talk table added nothing. Such
    // an item gets its type and resref instead, unless the module named it, in which case its own
    // text stays.
    return !item.named && name == item.name ? unread_item_name(item) : name;
}

QString WindowServices::player_item_label(const ItemNaming& item) const
{
    const QString name = player_item_name(item);
    const qint64 stack = item_stack_size(item);
    return stack > 1 ? QStringLiteral("%1 (%2)").arg(name).arg(stack) : name;
}

std::optional<brinmarch::HakStack> WindowServices::hak_stack()
{
    return std::nullopt;
}

std::optional<brinmarch::FeatAdvice> WindowServices::prc_advise(int)
{
    return std::nullopt;
}

QString WindowServices::item_label(const ItemNaming& item) const
{
    // Uses item_name directly, so unlike player_item_label it never falls back to the base item
    // and resref.
    const QString name = item_name(item);
    const qint64 stack = item_stack_size(item);
    return stack > 1 ? QStringLiteral("%1 (%2)").arg(name).arg(stack) : name;
}

namespace {

QWidget* g_screen_parent = nullptr;

} // namespace

// Remembers the parent it replaces, so scopes can nest: inside A, a scope for B makes B current,
// and its end brings A back. They must end in reverse order of creation.
ScreenParent::ScreenParent(QWidget* parent) : m_previous(std::exchange(g_screen_parent, parent)) {}

ScreenParent::~ScreenParent() { g_screen_parent = m_previous; }

QWidget* ScreenParent::current() { return g_screen_parent; }

// An explicit parent wins over the scope's; with neither, the screen has no parent.
SectionScreen::SectionScreen(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent ? parent : ScreenParent::current(), flags)
{
}

} // namespace quillmoor::ui
