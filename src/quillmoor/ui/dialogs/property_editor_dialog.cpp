/*
 * Two dialogs for changing stored numbers, and a function that asks for a script variable's new
 * value. PropertyEditorDialog builds its rows from the game tables in the constructor, and row
 * visibility then decides what counts: edits() reads shown rows only, and changed_edits() drops
 * whatever still equals the property passed in. PropertyEditDialog holds one spin box and
 * remembers the number it first displayed, so changed() compares with that and not with the stored
 * value. ask_variable_value() chooses between a text prompt and that spin box by the kind of value
 * stored, and hands back text either way.
 */
#include "quillmoor/ui/dialogs/property_editor_dialog.h"

#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/option_combos.h"
#include "quillmoor/ui/kit/dialog_style.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quillmoor::ui
{

namespace
{

// The box has no parent yet: the caller must add it to the dialog's layout, which then gives it
// one.
QDialogButtonBox* ok_cancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QComboBox* option_combo()
{
    auto* combo = new QComboBox;
    // Long names must not push the dialog off the screen.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(24);
    return combo;
}

// Plain text, as the words can come from a game table or the save: markup inside a name is shown
// as typed and not rendered.
QLabel* bold(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Decides whether the uses row is shown, and through that whether edits() reports uses per day at
// all.
bool carries_uses(qint64 type)
{
    return type == brinmarch::PROPERTY_CAST_SPELL || type == brinmarch::PROPERTY_ONHIT_CAST_SPELL;
}

} // namespace

// Every control is created whatever the property; rows that do not apply are hidden, not left out.
// The accessors therefore never return null, and edits() can tell by visibility which fields
// belong to this property.
PropertyEditorDialog::PropertyEditorDialog(const brinmarch::ItemProperty& property,
                                           const brinmarch::ItemPropertyTables& tables, qint64 uses_per_day,
                                           const brinmarch::PropertyVocabulary* names, QWidget* parent)
    : QDialog(parent), m_property(property), m_uses_per_day(uses_per_day), m_picked(property.subtype)
{
    setWindowTitle(QStringLiteral("Edit Property"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // A type without a label, or with an empty one, still gets a readable line: type 15 then shows
    // as "Property 15".
    const std::optional<QString> label = tables.property_name_label(property.property_name);
    m_type =
        bold(label && !label->isEmpty() ? *label : QStringLiteral("Property %1").arg(property.property_name));
    m_form->addRow(QStringLiteral("Property:"), m_type);

    m_subtypes = property_subtypes(tables, property.property_name, names);
    m_subtype = option_combo();
    m_subtype_button = new QPushButton;
    m_form->addRow(QStringLiteral("Subtype:"), m_subtype);
    m_form->addRow(QStringLiteral("Subtype:"), m_subtype_button);
    // At most one of the two subtype rows is shown: the picker button above the threshold, the
    // combo for shorter lists, and neither when the type has no subtypes, so the subtype is then
    // not edited.
    const bool many = m_subtypes.size() > SUBTYPE_PICKER_THRESHOLD;
    m_form->setRowVisible(m_subtype, !many && !m_subtypes.empty());
    m_form->setRowVisible(m_subtype_button, many);
    if (many) {
        // A stored subtype that the table lacks, or lists without a name, stays visible by number,
        // such as "(id 300)".
        const auto it = m_subtypes.find(m_picked);
        m_subtype_button->setText(subtype_button_text(it != m_subtypes.end() && !it->second.isEmpty()
                                                          ? it->second
                                                          : QStringLiteral("(id %1)").arg(m_picked)));
        connect(m_subtype_button, &QPushButton::clicked, this, [this] { pick_subtype(); });
    } else if (!m_subtypes.empty()) {
        fill_by_name(m_subtype, m_subtypes);
        select_or_keep(m_subtype, property.subtype);
    }

    // A cost table of one row offers no choice.
    const brinmarch::IdTextMap costs = tables.cost_options(property.cost_table);
    m_value = option_combo();
    m_form->addRow(QStringLiteral("Value:"), m_value);
    m_form->setRowVisible(m_value, costs.size() > 1);
    if (costs.size() > 1) {
        fill_by_id(m_value, costs);
        select_or_keep(m_value, property.cost_value);
    }

    // The options may be missing altogether or present but empty; both hide the row and leave the
    // parameter out of the edits.
    const auto params = tables.param1_options(property.property_name);
    m_param = option_combo();
    m_form->addRow(QStringLiteral("Param:"), m_param);
    m_form->setRowVisible(m_param, params && !params->empty());
    if (params && !params->empty()) {
        fill_by_id(m_param, *params);
        select_or_keep(m_param, property.param1);
    }

    m_uses = new QSpinBox;
    m_uses->setRange(0, 255);
    // Clamped while still 64 bits wide, so the cast to int cannot wrap: 300 shows as 255 and -1 as
    // 0.
    m_uses->setValue(int(std::clamp<qint64>(uses_per_day, 0, 255)));
    m_form->addRow(QStringLiteral("Uses/day (255 = unlimited):"), m_uses);
    m_form->setRowVisible(m_uses, carries_uses(property.property_name));

    layout->addLayout(m_form);
    layout->addWidget(ok_cancel(this));
}

PropertyEditorDialog::~PropertyEditorDialog() = default;

bool PropertyEditorDialog::row_shown(QWidget* field) const
{
    return m_form->isRowVisible(field);
}

// The choice lives in m_picked, which edits() reads; the button text only displays it. Cancelling
// the picker leaves both as they were.
void PropertyEditorDialog::pick_subtype()
{
    const std::optional<qint64> id = choose_subtype(this, m_subtypes, m_picked);
    if (!id) return;
    m_picked = *id;
    const auto it = m_subtypes.find(m_picked);
    m_subtype_button->setText(subtype_button_text(it != m_subtypes.end() && !it->second.isEmpty()
                                                      ? it->second
                                                      : QStringLiteral("(id %1)").arg(m_picked)));
}

PropertyEdits PropertyEditorDialog::edits() const
{
    PropertyEdits e;
    // The button has no value of its own, so its row takes the id from m_picked. Hidden rows leave
    // their member unset, and a combo that was never filled is not read.
    if (row_shown(m_subtype_button))
        e.subtype = m_picked;
    else if (row_shown(m_subtype))
        e.subtype = current_id(m_subtype);
    if (row_shown(m_value)) e.cost_value = current_id(m_value);
    if (row_shown(m_param)) e.param1 = current_id(m_param);
    if (row_shown(m_uses)) e.uses_per_day = m_uses->value();
    return e;
}

PropertyEdits PropertyEditorDialog::changed_edits() const
{
    // An unset member never equals a plain number, so hidden fields stay unset here. With a stored
    // cost value of 3, choosing 3 resets the member and choosing 5 keeps it.
    PropertyEdits e = edits();
    if (e.subtype == m_property.subtype) e.subtype.reset();
    if (e.cost_value == m_property.cost_value) e.cost_value.reset();
    if (e.param1 == m_property.param1) e.param1.reset();
    if (e.uses_per_day == m_uses_per_day) e.uses_per_day.reset();
    return e;
}

PropertyEditDialog::PropertyEditDialog(const QString& description, const QString& caption,
                                       WholeNumber current, const ValueEditOptions& options, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(options.title);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bold(description));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_spin = new SelectAllSpinBox;
    // The range goes in before the value, and m_shown is read back from the box afterwards. A
    // stored 300 in a 0 to 255 box is thus remembered as 255, and an untouched OK counts as no
    // change.
    m_spin->set_range(options.range);
    m_spin->set_special_text(options.special_text);
    m_spin->set_value(current);
    m_shown = m_spin->value();
    auto* caption_label = new QLabel(caption);
    caption_label->setTextFormat(Qt::PlainText);
    form->addRow(caption_label, m_spin);
    layout->addLayout(form);
    layout->addWidget(ok_cancel(this));
    style_dialog(this);
}

PropertyEditDialog::~PropertyEditDialog() = default;

WholeNumber PropertyEditDialog::value() const
{
    return m_spin->value();
}

bool PropertyEditDialog::changed() const
{
    return m_spin->value() != m_shown;
}

namespace
{

bool is_text_value(const brinmarch::GffValue& value)
{
    return std::holds_alternative<brinmarch::Bytes>(value) ||
           std::holds_alternative<brinmarch::LocString>(value);
}

// Signed and unsigned numbers each go into WholeNumber without a cast between them. Any other kind
// gives none, and ask_variable_value() then ends without asking.
std::optional<WholeNumber> whole_of(const brinmarch::GffValue& value)
{
    if (const auto* i = std::get_if<std::int64_t>(&value)) return WholeNumber(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&value)) return WholeNumber(*u);
    return std::nullopt;
}

} // namespace

std::optional<QString> ask_variable_value(QWidget* parent, const Variable& variable, const QString& spin_name)
{
    // Type 2 is a real even when a damaged file stored something else under it.
    if (is_text_value(variable.value) || std::holds_alternative<float>(variable.value) ||
        std::holds_alternative<double>(variable.value) || variable.type_code == 2) {
        const QString now = variable.value_text();
        const PromptResult typed = prompt_text(parent, QStringLiteral("Edit Variable"), variable.name, now);
        if (!typed.ok || typed.text == now) return std::nullopt;
        return typed.text;
    }
    const std::optional<WholeNumber> now = whole_of(variable.value);
    if (!now) return std::nullopt;
    ValueEditOptions options;
    // The limits of a signed 32-bit integer, whichever integer kind the variable was stored as.
    options.range = brinmarch::StorableRange{-2147483648LL, 2147483647ULL};
    options.title = QStringLiteral("Edit Value");
    PropertyEditDialog dialog(variable.name, variable.type_name() + QLatin1Char(':'), *now, options, parent);
    dialog.spin()->setObjectName(spin_name);
    style_dialog(&dialog);
    if (run_modal(dialog) != QDialog::Accepted || !dialog.changed()) return std::nullopt;
    return dialog.value().text();
}

} // namespace quillmoor::ui
