/*
 * Turns raw character data into what the Character screen shows: number texts, class names, the
 * portrait frame and the list filter field. Reading the haks, the class names or the portrait can
 * throw; such a failure is logged and a fallback takes its place, so one bad read costs a label or
 * a picture and not the whole tab. A filter field and its caller share two things: the row list,
 * held by shared pointer so that it can be refilled, and the filter text, held by reference so
 * that it outlasts the field.
 */
#include "quillmoor/ui/screens/character_tab_kit.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/views/derived_views.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

namespace quillmoor::ui
{

int ability_modifier_of(qint64 score)
{
    // The clamp keeps the narrowing to int from wrapping: a score of 5,000,000,000 counts as
    // 1,000,000 instead of becoming an unrelated number.
    return ability_modifier(int(std::clamp<qint64>(score, -1000000, 1000000)));
}

QString signed_text(qint64 value)
{
    return value >= 0 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
}

QString grouped(qint64 value)
{
    // The C locale leaves group separators out by default, so the options are reset to get
    // "15,000" whatever the system's locale is.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(value);
}

namespace
{

// Null without a hak stack or after a failed read; the caller must then fall back to the default
// reference.
std::shared_ptr<const brinmarch::GameNames> class_names_of(WindowServices& services)
{
    try {
        if (const std::optional<brinmarch::HakStack> stack = services.hak_stack())
            return brinmarch::GameNames::for_stack(*stack);
    } catch (const std::exception& e) {
        log_failure("class names", e);
    }
    return nullptr;
}

} // namespace

std::function<QString(qint64)> class_namer(WindowServices& services)
{
    // Looked up once and kept alive by the lambda, so the namer stays usable after this call but
    // does not follow a later change of haks.
    std::shared_ptr<const brinmarch::GameNames> names = class_names_of(services);
    return [names](qint64 class_id) {
        return brinmarch::class_name(class_id, names ? names->reference() : brinmarch::default_reference());
    };
}

QString classes_line(const brinmarch::CharacterInfo& info, WindowServices& services)
{
    const std::function<QString(qint64)> name = class_namer(services);
    QStringList parts;
    for (const auto& c : info.classes)
        parts << name(c.class_id) + QLatin1Char(' ') + QString::number(c.level);
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(", "));
}

QWidget* portrait_box(WindowServices& services, const brinmarch::CharacterInfo* info, int box,
                      const QString& placeholder, double placeholder_size, const QString& border, int radius)
{
    auto* frame = new QLabel;
    // Just the box that is PORTRAIT_W wide gets the portrait's own height; other sizes are square.
    frame->setFixedSize(box, box == PORTRAIT_W ? PORTRAIT_H : box);
    frame->setAlignment(Qt::AlignCenter);
    // In a style sheet the later declaration wins, so a transparent background from label_qss is
    // cut out; otherwise it would hide the chip colour set first.
    own_style(frame, QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
                             .arg(tok(Tok::ICON_CHIP), border)
                             .arg(radius) +
                         label_qss(MONO_FAMILY, placeholder_size, tok(Tok::TEXT_3))
                             .remove(QStringLiteral("background: transparent;")) +
                         QStringLiteral(" font-weight: 600;"));
    std::optional<QPixmap> pixmap;
    if (info && !info->portrait_resref.trimmed().isEmpty()) {
        try {
            if (auto path = services.portrait_path(info->portrait_resref, services.save()))
                pixmap = tga_to_pixmap(*path, box);
        } catch (const std::exception& e) {
            log_failure("portrait", e);
        }
    }
    // No portrait, a failed read and a null picture all end at the placeholder.
    if (pixmap && !pixmap->isNull())
        frame->setPixmap(*pixmap);
    else
        frame->setText(placeholder);
    return frame;
}

QString tab_input_qss()
{
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                          " font-family: %4; font-size: %5; padding: 5px 8px; selection-background-color: %6;"
                          " selection-color: %7; } QLineEdit:focus { border-color: %8; }")
        .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(UI_FAMILY), font_px(12),
             gold_tint(0.5), tok(Tok::GOLD), gold_border(0.5));
}

bool filter_keeps(const FilterRow& row, const QString& text)
{
    // Only the typed text is lowered here, so the haystack must be lower case already. Blank text
    // trims to the empty string, which every haystack contains, so it keeps each row.
    return row.haystack.contains(text.trimmed().toLower());
}

// A filter over `rows` that starts from `kept` and keeps every change there. The rows may be
// refilled later; the filter then works on what they hold.
QLineEdit* filter_field(const QString& name, const QString& placeholder, FilterRows rows, QString& kept)
{
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(tab_input_qss());
    // Set before the connection below, so restoring the text does not run the handler.
    field->setText(kept);
    auto apply = [rows](const QString& text) {
        for (const FilterRow& r : *rows)
            if (r.widget) r.widget->setVisible(filter_keeps(r, text));
    };
    // Rows start shown.
    if (!kept.trimmed().isEmpty()) apply(kept);
    // `kept` is held by reference and must outlive the field. With the field as context, the
    // connection ends when the field does.
    QObject::connect(field, &QLineEdit::textChanged, field, [apply, &kept](const QString& text) {
        kept = text;
        apply(text);
    });
    return field;
}

Panel* list_panel()
{
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    return panel;
}


} // namespace quillmoor::ui
