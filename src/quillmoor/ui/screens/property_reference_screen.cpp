/*
 * Shows the game's item property types in two panes: a filtered list, and a detail of the selected
 * type's options and uses. The filter box, select_type() and inspect_property() each store their
 * part of the state and call refresh(), which rebuilds both panes from the game's tables and the
 * player's items. An entry given to inspect_property() takes over the selection, and its stored
 * numbers are explained and picked out among the options. arrange() relies on the list width that
 * refresh() measures, so it runs once the list is built. A press on an option row goes to the
 * caller's editor.
 */
#include "quillmoor/ui/screens/property_reference_screen.h"

#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/raw_field_meaning.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/views/derived_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace quillmoor::ui
{

namespace
{

// A type without a label still gets a name: 91 would show as "#91". refresh() uses the same
// fallback for the list, so a row and its heading agree.
QString type_label(const brinmarch::ItemPropertyTables& tables, qint64 type)
{
    return tables.property_name_label(type).value_or(QStringLiteral("#") + QString::number(type));
}

// Where a property sits: the item and its slot.
QString use_place(WindowServices& services, const EditableItem& item)
{
    // Becomes "carried" for an item without a slot, the table's name for a known slot, else the
    // bare number.
    QString slot;
    if (!item.slot)
        slot = QStringLiteral("carried");
    else {
        // The stored slot is compared with each entry's bit, not with its position in the table.
        for (const brinmarch::EquipSlotName& s : brinmarch::EQUIP_SLOT_NAMES)
            if (qint64(s.bit) == *item.slot) slot = QString::fromLatin1(s.name);
        // A slot value that no entry has is shown rather than hidden: 99 would read "slot 99".
        if (slot.isEmpty()) slot = QStringLiteral("slot ") + QString::number(*item.slot);
    }
    // The item in SKIN_SLOT is passed on with an empty name, which leaves its description to
    // source_label().
    const QString name = item.slot == SKIN_SLOT ? QString() : services.item_name(item);
    return source_label(item, name) + QStringLiteral("  \u00b7  ") + slot;
}

// Callers pass the count left over once the shown rows are taken off, and call this when it is
// above zero: 75 uses with 60 shown give "… and 15 more".
QLabel* more_line(qint64 left)
{
    return body(QStringLiteral("\u2026 and ") + QString::number(left) + QStringLiteral(" more"),
                tok(Tok::TEXT_3), 11);
}

} // namespace

ReferenceRow::ReferenceRow(std::function<void()> on_press, QWidget* parent)
    : QFrame(parent), m_on_press(std::move(on_press))
{
    // The hand cursor appears just where a press does something, so an inert row does not look
    // clickable.
    if (m_on_press) setCursor(Qt::PointingHandCursor);
}

// The callback can destroy this row. The event is therefore accepted before the call, and no
// member is touched after it.
void ReferenceRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_on_press) {
        event->accept();
        // The callback rebuilds the panel, this row with it.
        const auto run = m_on_press;
        // Calling the local copy keeps the function and its captures alive even if m_on_press is
        // destroyed during the call.
        run();
        return;
    }
    QFrame::mousePressEvent(event);
}

// A row is kept when one of three tests holds: the mode is not strict, the row is the highlighted
// one, or its label is not reserved. In strict mode with highlight 4, a reserved row 4 stays and a
// reserved row 5 goes; without a highlight both go. The result is a copy, so the shared table
// stays as it was.
std::optional<brinmarch::IdTextMap> drop_reserved(const std::shared_ptr<const brinmarch::IdTextMap>& options,
                                                  bool strict, std::optional<qint64> highlight)
{
    if (!options) return std::nullopt;
    brinmarch::IdTextMap kept;
    for (const auto& [row, label] : *options)
        if (!strict || row == highlight || !brinmarch::is_reserved_label(label)) kept.emplace(row, label);
    return kept;
}

namespace
{

// The list column's width beside the detail where there is room; never less than its names need.
constexpr int LIST_W = 300;
// The detail keeps room for its texts.
constexpr int DETAIL_MIN_W = 240;
// Used both as the layout's spacing and in the width sum of arrange(); a separate number in either
// place would make the switch to stacking come too early or too late.
constexpr int GAP = 16;
// Stacked over the detail, the list keeps room for eight or so rows; the frame around the
// reference scrolls to the detail below.
constexpr int STACKED_LIST_MIN_H = 240;
// The margins beside the list and detail, and above and below them.
constexpr int SIDE_MARGIN = 12;
constexpr int END_MARGIN = 22;

// A column that asks for a width of its own but may be given less.
class ListColumn : public QWidget
{
public:
    // The width is a wish passed on through sizeHint(); the limits the layout must respect are set
    // by arrange().
    explicit ListColumn(int width) : m_width(width) {}
    QSize sizeHint() const override { return {m_width, QWidget::sizeHint().height()}; }

private:
    int m_width;
};

} // namespace

// refresh() comes last because it fills both scroll areas and calls arrange(), which needs the
// layout, the left column and the list area to exist.
PropertyReferenceScreen::PropertyReferenceScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    m_outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_outer->setContentsMargins(SIDE_MARGIN, END_MARGIN, SIDE_MARGIN, END_MARGIN);
    m_outer->setSpacing(GAP);

    // 300 px beside the detail where there is room; above it, the reference's whole width.
    auto* left = new ListColumn(LIST_W);
    m_left_column = left;
    own_style(left, QStringLiteral("background: transparent;"));
    m_left = new QVBoxLayout(left);
    m_left->setContentsMargins(0, 0, 0, 0);
    m_left->setSpacing(10);
    m_left->addWidget(heading(QStringLiteral("Properties")));
    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("reference_filter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter by name or id\u2026"));
    own_style(m_filter, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                                       " font-family: %4; font-size: 12px; padding: 6px 9px;"
                                       " selection-background-color: %5; selection-color: %6;")
                            .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(UI_FAMILY),
                                 gold_tint(0.5), tok(Tok::GOLD)));
    // The text is stored as typed, and refresh() trims and lowercases its own copy for matching.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter_text = text;
        refresh();
    });
    m_left->addWidget(m_filter);
    m_list_area = plain_scroll_area();
    m_list_area->setObjectName(QStringLiteral("reference_list"));
    m_left->addWidget(m_list_area, 1);
    // The stretch is 2 against the detail's 3, but side by side arrange() caps this column, so the
    // width beyond the cap goes to the detail.
    m_outer->addWidget(left, 2);

    m_detail_area = plain_scroll_area();
    m_detail_area->setObjectName(QStringLiteral("reference_detail"));
    m_detail_area->setMinimumWidth(DETAIL_MIN_W);
    m_outer->addWidget(m_detail_area, 3);

    refresh();
}

// Stacked panes share one column, so the larger need decides, plus both side margins. A list of
// 320 px gives 320 + 24 = 344; one of 200 px gives 240 + 24 = 264, because the detail's minimum is
// then the larger.
int PropertyReferenceScreen::narrowest_width() const
{
    return std::max(m_list_width, DETAIL_MIN_W) + 2 * SIDE_MARGIN;
}

// The layout's own direction is the record of the arrangement, so there is no separate flag to
// keep in step.
bool PropertyReferenceScreen::side_by_side() const
{
    return m_outer->direction() == QBoxLayout::LeftToRight;
}

void PropertyReferenceScreen::resizeEvent(QResizeEvent* event)
{
    SectionScreen::resizeEvent(event);
    arrange();
}

// Runs on each resize and after refresh() has measured the list. A list needing 320 px stands
// beside the detail from 320 + 16 + 240 + 24 = 600 px upwards; at 599 px the panes are stacked.
void PropertyReferenceScreen::arrange()
{
    // The floor of 160 covers a list not yet measured or one with short names. narrowest_width()
    // does without it, since DETAIL_MIN_W is larger and decides there anyway.
    const int list = std::max(m_list_width, 160);
    // Beside the detail only where both keep their room; stacked, each takes the whole width.
    const bool beside = width() >= list + GAP + DETAIL_MIN_W + 2 * SIDE_MARGIN;
    m_left_column->setMinimumWidth(list);
    // Side by side, the cap is LIST_W or the names' need, whichever is more: 180 gives 300, and
    // 320 gives 320. Stacked, the cap is lifted so the list can fill the whole width.
    m_left_column->setMaximumWidth(beside ? std::max(list, LIST_W) : QWIDGETSIZE_MAX);
    if (beside != side_by_side()) m_outer->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_list_area->setMinimumHeight(beside ? 0 : STACKED_LIST_MIN_H);
    // Set here, not by the layout: stacked, the reference can be this narrow.
    if (minimumWidth() != narrowest_width()) {
        // The comparison above limits the signal to real changes; without it each resize would
        // emit one. The minimum is set before the signal, so a listener that measures in response
        // sees the new value.
        setMinimumWidth(narrowest_width());
        Q_EMIT narrowest_changed();
    }
}

void PropertyReferenceScreen::inspect_property(const std::optional<brinmarch::ItemProperty>& property,
                                               PropertyEditor editor)
{
    m_property = property;
    // The editor is replaced together with the property, and the default is an empty one, so an
    // editor meant for an earlier entry does not stay attached to the next.
    m_editor = std::move(editor);
    refresh();
}

// This takes hold while browsing. As long as an entry is being inspected, refresh() sets the
// selection back to that entry's type.
void PropertyReferenceScreen::select_type(int type)
{
    m_selected = type;
    refresh();
}

// The order matters: the visible types are chosen first, then the selection is settled, because
// the rows are drawn with it. The items are read before the list for its dots, and the detail
// comes last, since it needs both the selection and the items.
void PropertyReferenceScreen::refresh()
{
    const std::shared_ptr<const brinmarch::ItemPropertyTables> tables = m_services.property_tables();
    if (!tables || !tables->available()) {
        // Without tables there is nothing to filter, so the message takes the list's place. The
        // detail is emptied too, or it would go on showing the previous options. m_selected is
        // kept, so the selection can return once the tables can be read.
        m_filter->hide();
        auto* content = transparent_widget();
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(
            body(QStringLiteral("The game's item property tables could not be read. Set the game folder "
                                "under Settings…."),
                 tok(Tok::TEXT_3), 12.5));
        lines->addStretch(1);
        set_scroll_widget(m_list_area, content);
        set_scroll_widget(m_detail_area, transparent_widget());
        return;
    }
    m_filter->show();
    const QString needle = m_filter_text.trimmed().toLower();
    // The type of the inspected entry, which gets past the strict rule below and decides the
    // selection.
    const std::optional<int> pinned =
        m_property ? std::optional<int>(int(m_property->property_name)) : std::nullopt;
    const bool strict = m_services.rule_mode() == QLatin1String("strict");

    std::vector<std::pair<int, QString>> listed;
    for (const int type : tables->property_ids()) {
        const std::optional<QString> label = tables->property_name_label(type);
        const bool offered = !strict || !brinmarch::is_reserved_label(label);
        // Without a pinned type the comparison with an empty optional is true, so the strict rule
        // alone decides. A pinned type passes even when reserved, but its row must still match the
        // filter.
        if (type != pinned && !offered) continue;
        const QString shown = label.value_or(QStringLiteral("#") + QString::number(type));
        // Labels match on a part, ids as a whole: "12" finds id 12, but id 112 only if its label
        // contains "12". An unnamed type's label is "#112", so there a part of the number does
        // match.
        if (!needle.isEmpty() && !shown.toLower().contains(needle) && needle != QString::number(type))
            continue;
        listed.emplace_back(type, shown);
    }
    // An inspected entry keeps the selection even when the filter hides its row. Otherwise a
    // selection no longer listed moves to the first listed type, or to none when the list is
    // empty, which leaves the detail blank.
    if (pinned)
        m_selected = pinned;
    else if (!std::any_of(listed.begin(), listed.end(), [&](const auto& t) { return t.first == m_selected; }))
        m_selected = listed.empty() ? std::nullopt : std::optional<int>(listed.front().first);

    std::vector<EditableItem> items;
    // Reading the items may throw. The reference is still built then, just without dots and uses,
    // because the tables do not depend on the save.
    try {
        items = player_items(m_services.session());
    } catch (const std::exception& e) {
        if (m_services.save()) log_failure("Property reference", "carried items", e); // else none to mark
        items.clear();
    }
    // The list needs a yes or no for each type, so a set of type ids is enough; the detail walks
    // the items again to find the places.
    std::set<qint64> carried;
    for (const EditableItem& item : items)
        for (const EditableProperty& p : item.properties)
            carried.insert(p.prop.property_name);

    auto* content = transparent_widget();
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const auto& [type, label] : listed)
        rows->addWidget(type_row(type, label, type == m_selected, carried.count(type) > 0));
    rows->addStretch(1);
    set_scroll_widget(m_list_area, content);
    // The column is as wide as its longest name needs, scroll bar and all: names are never cut.
    content->ensurePolished();
    // Only ever wider: a filter narrowing the list does not make the column jump.
    m_list_width = std::max(m_list_width, content->minimumSizeHint().width() +
                                              m_list_area->verticalScrollBar()->sizeHint().width() + 2);
    arrange();

    // There is one Use for each matching property, not for each item: an item holding the type
    // twice is listed and counted twice.
    std::vector<Use> uses;
    if (m_selected) {
        for (const EditableItem& item : items)
            for (const EditableProperty& p : item.properties)
                if (p.prop.property_name == *m_selected)
                    uses.push_back(Use{use_place(m_services, item), brinmarch::describe_property(p.prop)});
        set_scroll_widget(m_detail_area, detail(*tables, *m_selected, uses));
    } else {
        set_scroll_widget(m_detail_area, transparent_widget());
    }
}

// An unselected row has a transparent 1 px border instead of none, so its text does not shift when
// it is selected.
QWidget* PropertyReferenceScreen::type_row(int type, const QString& label, bool selected, bool carried)
{
    auto* row = new ReferenceRow([this, type] { select_type(type); });
    row->setObjectName(QStringLiteral("type_row_") + QString::number(type));
    own_style(row, QStringLiteral("border-radius: 6px; background: %1; border: 1px solid %2;")
                       .arg(selected ? gold_tint(0.15) : QStringLiteral("transparent"),
                            selected ? gold_border(0.5) : QStringLiteral("transparent")));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(8);
    QLabel* name = body(label, tok(selected ? Tok::GOLD : Tok::TEXT), 12.5);
    // One line, whole: a long single word ("UseLimitationSpecificAlignment") cannot wrap.
    name->setWordWrap(false);
    name->setObjectName(QStringLiteral("type_label"));
    line->addWidget(name, 1);
    if (carried) {
        QLabel* dot = status_dot();
        dot->setObjectName(QStringLiteral("carried_dot"));
        dot->setToolTip(QStringLiteral("One of your items carries this."));
        line->addWidget(dot);
    }
    line->addWidget(mono(QString::number(type), tok(Tok::TEXT_3), 11));
    return row;
}

QWidget* PropertyReferenceScreen::detail(const brinmarch::ItemPropertyTables& tables, int type,
                                         const std::vector<Use>& uses)
{
    auto* content = transparent_widget();
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 8, 0);
    lines->setSpacing(12);

    // Set when the inspected entry is of the type on show. The "This entry" box, the highlights
    // and the editing below all hang on it; without it the pane is plain browsing.
    const std::optional<brinmarch::ItemProperty> decoded =
        m_property && m_property->property_name == type ? m_property : std::nullopt;
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    const auto subtypes = tables.subtype_options(type);
    const std::optional<int> cost_table = tables.cost_table_for(type);
    // Stays null both without a cost table and with one that has no rows. The entry then shows its
    // bare number, and the Values block says that the property takes none.
    std::shared_ptr<const brinmarch::IdTextMap> costs;
    if (cost_table) {
        auto options = tables.cost_options(*cost_table);
        if (!options.empty()) costs = std::make_shared<const brinmarch::IdTextMap>(std::move(options));
    }
    const auto params = tables.param1_options(type);

    if (decoded) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("this_entry"));
        own_style(box, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;")
                           .arg(gold_tint(0.12), gold_border(0.4)));
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(12, 10, 12, 10);
        inside->setSpacing(4);
        inside->addWidget(cap_label(QStringLiteral("This entry")));
        QLabel* said =
            body(brinmarch::describe_property(*decoded, brinmarch::default_property_vocabulary(), &tables),
                 tok(Tok::GOLD), 14);
        said->setObjectName(QStringLiteral("entry_description"));
        inside->addWidget(said);
        // Adds the label when the row exists and has text: value 5 gives "Subtype 5 = Cold" if row
        // 5 reads "Cold", else "Subtype 5". The lookup uses the options before drop_reserved(), so
        // a reserved row is still named.
        auto coded = [](const char* field, qint64 value,
                        const std::shared_ptr<const brinmarch::IdTextMap>& options) {
            QString text = QLatin1String(field) + QLatin1Char(' ') + QString::number(value);
            if (options) {
                const auto at = options->find(value);
                if (at != options->end() && !at->second.isEmpty()) text += QStringLiteral(" = ") + at->second;
            }
            return text;
        };
        QStringList parts{coded("Subtype", decoded->subtype, subtypes),
                          coded("CostValue", decoded->cost_value, costs)};
        // Param1Value is added just for types that have parameters, while the other two fields are
        // shown regardless.
        if (params && !params->empty()) parts << coded("Param1Value", decoded->param1_value, params);
        QLabel* values = body(parts.join(QStringLiteral("   ")), tok(Tok::TEXT_2), 12);
        values->setObjectName(QStringLiteral("entry_values"));
        inside->addWidget(values);
        lines->addWidget(box);
    }

    QLabel* title = heading(type_label(tables, type), 18);
    title->setObjectName(QStringLiteral("type_heading"));
    lines->addWidget(title);
    lines->addWidget(mono(QStringLiteral("property id ") + QString::number(type), tok(Tok::TEXT_3), 11.5));

    // Uses belong to browsing; for an inspected entry the box above is shown instead.
    if (!decoded) {
        lines->addWidget(cap_label(QStringLiteral("On your items (") + QString::number(uses.size()) +
                                   QStringLiteral(")")));
        if (uses.empty()) {
            lines->addWidget(body(QStringLiteral("None of your items carry this."), tok(Tok::TEXT_3), 12.5));
        } else {
            auto* panel = new Panel;
            panel->setObjectName(QStringLiteral("uses"));
            // The caption gives the full count, while the rows stop at REFERENCE_SHOWN and
            // more_line() accounts for the rest.
            for (std::size_t i = 0; i < uses.size() && i < std::size_t(REFERENCE_SHOWN); ++i) {
                auto* row = new QWidget;
                own_style(row, QStringLiteral("background: transparent;"));
                // Stacked, so a long item name and its description both stay whole in the
                // narrow column beside the tree.
                auto* line = new QVBoxLayout(row);
                line->setContentsMargins(0, 2, 0, 2);
                line->setSpacing(1);
                line->addWidget(body(uses[i].where, tok(Tok::TEXT), 12.5));
                line->addWidget(body(uses[i].description, tok(Tok::TEXT_2), 12));
                panel->body_layout()->addWidget(row);
            }
            if (uses.size() > std::size_t(REFERENCE_SHOWN))
                panel->body_layout()->addWidget(more_line(qint64(uses.size()) - REFERENCE_SHOWN));
            lines->addWidget(panel);
        }
    }

    // Editing needs an entry on show, an editor to receive the press, and editing switched on. If
    // one is missing, field() returns an empty name, and option_block() then builds inert rows.
    const bool can_edit = decoded && m_editor && m_services.editing();
    auto field = [&](const char* name) { return can_edit ? QString::fromLatin1(name) : QString(); };
    // The argument is evaluated before this lambda can test decoded, so each call guards its own
    // read of the entry. The 0 passed without an entry is dropped here and does not highlight row
    // 0.
    auto highlight = [&](qint64 value) { return decoded ? std::optional<qint64>(value) : std::nullopt; };

    lines->addWidget(
        option_block(QStringLiteral("Subtypes"),
                     drop_reserved(subtypes, strict, highlight(decoded ? decoded->subtype : 0)),
                     QStringLiteral("What the property applies to \u2014 which ability, skill, damage "
                                    "type or spell."),
                     highlight(decoded ? decoded->subtype : 0), field("Subtype")));
    lines->addWidget(option_block(
        QStringLiteral("Values"), drop_reserved(costs, strict, highlight(decoded ? decoded->cost_value : 0)),
        QStringLiteral("The magnitudes the game accepts. A property's stored CostValue is "
                       "a row in this table, not the number itself."),
        highlight(decoded ? decoded->cost_value : 0), field("CostValue")));
    // Parameters get no block when nothing is left, unlike the two blocks above, which then say so
    // in a sentence. The first test is needed because absent options come back as nullopt.
    const auto kept_params = drop_reserved(params, strict, highlight(decoded ? decoded->param1_value : 0));
    if (kept_params && !kept_params->empty())
        lines->addWidget(option_block(QStringLiteral("Parameters"), kept_params, QString(),
                                      highlight(decoded ? decoded->param1_value : 0), field("Param1Value")));
    lines->addStretch(1);
    return content;
}

// An empty `field` makes the block read-only: the caption loses its "click to set" and the rows
// get no callback.
QWidget* PropertyReferenceScreen::option_block(const QString& title,
                                               const std::optional<brinmarch::IdTextMap>& options,
                                               const QString& blurb, std::optional<qint64> highlight,
                                               const QString& field)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("block_") + title);
    own_style(block, QStringLiteral("background: transparent;"));
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    // Absent and empty options both count as 0 and end in the "takes no" sentence. The count
    // covers the rows left after drop_reserved(), including those past the display limit.
    const qint64 count = options ? qint64(options->size()) : 0;
    QString caption = title + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
    if (!field.isEmpty()) caption += QStringLiteral("  \u00b7  click to set");
    QLabel* cap = cap_label(caption);
    cap->setObjectName(QStringLiteral("block_caption"));
    lines->addWidget(cap);
    if (!blurb.isEmpty()) lines->addWidget(body(blurb, tok(Tok::TEXT_3), 11.5));
    if (count == 0) {
        lines->addWidget(
            body(QStringLiteral("This property takes no ") + title.toLower() + QStringLiteral("."),
                 tok(Tok::TEXT_3), 12));
        return block;
    }

    // The highlighted row goes first so that the cut at REFERENCE_SHOWN cannot drop it. With
    // highlight 80 in rows 0 to 99, the order is 80, 0, 1 and so on, and 40 rows are left for the
    // "more" line. A highlight that is not among the options adds nothing.
    std::vector<std::pair<qint64, QString>> order;
    if (highlight) {
        const auto at = options->find(*highlight);
        if (at != options->end()) order.emplace_back(*at);
    }
    for (const auto& entry : *options)
        if (!highlight || entry.first != *highlight) order.emplace_back(entry);

    auto* panel = new Panel(nullptr, -1, 0);
    panel->setObjectName(QStringLiteral("options"));
    for (std::size_t i = 0; i < order.size() && i < std::size_t(REFERENCE_SHOWN); ++i) {
        const auto [row_value, label] = order[i];
        const bool lit = highlight && row_value == *highlight;
        std::function<void()> press;
        // The editor is captured by value, because a press may lead to inspect_property()
        // replacing m_editor while the call is still running.
        if (!field.isEmpty()) press = [editor = m_editor, field, value = row_value] { editor(field, value); };
        auto* row = new ReferenceRow(press);
        row->setObjectName(QStringLiteral("option_") + QString::number(row_value));
        own_style(row, QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;")
                           .arg(lit ? gold_tint(0.16) : QStringLiteral("transparent"), hairline(0.06)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(10);
        line->addWidget(body(label, tok(lit ? Tok::GOLD : Tok::TEXT), 12.5), 1);
        if (lit) line->addWidget(body(QStringLiteral("this entry"), tok(Tok::GOLD), 11));
        line->addWidget(mono(QStringLiteral("row ") + QString::number(row_value), tok(Tok::TEXT_3), 11));
        panel->body_layout()->addWidget(row);
    }
    lines->addWidget(panel);
    if (order.size() > std::size_t(REFERENCE_SHOWN))
        lines->addWidget(more_line(qint64(order.size()) - REFERENCE_SHOWN));
    return block;
}

} // namespace quillmoor::ui
