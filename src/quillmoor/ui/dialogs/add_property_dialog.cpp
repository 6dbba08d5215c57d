/*
 * Collects one new item property in one of two modes, settled at construction by whether m_tables
 * is set. The type combo's item data is a property id in table mode and an index into m_templates
 * otherwise, so its meaning depends on the mode. type_changed() refills and shows or hides the
 * dependent rows, and that row visibility later tells subtype_chosen(), subtype() and
 * result_property() which control holds the answer. OK stays disabled until a type that has
 * subtypes has one chosen.
 */
#include "quillmoor/ui/dialogs/add_property_dialog.h"

#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/natural_sort.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/option_combos.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::ui
{

namespace
{

// A missing label and an empty one both fall back to the number: id 87 without a name reads "#87".
QString type_text(const brinmarch::ItemPropertyTables& tables, int id)
{
    const std::optional<QString> label = tables.property_name_label(id);
    return label && !label->isEmpty() ? *label : QStringLiteral("#%1").arg(id);
}

// Turns a null map into an empty one, so the caller can fill the combo and decide on hiding its
// row without a null check.
std::map<qint64, QString> or_empty(const std::shared_ptr<const brinmarch::IdTextMap>& map)
{
    return map ? *map : std::map<qint64, QString>{};
}

} // namespace

// Tables that are present but not available are dropped to null here, so the rest of the class
// needs to test only m_tables.
AddPropertyDialog::AddPropertyDialog(QWidget* parent, const brinmarch::ItemPropertyTables* tables,
                                     const brinmarch::PropertyVocabulary* names,
                                     std::optional<std::vector<brinmarch::PropertyTemplate>> templates)
    : QDialog(parent), m_tables(tables && tables->available() ? tables : nullptr), m_names(names),
      m_templates(templates ? std::move(*templates)
                  : names   ? brinmarch::addable_properties(*names)
                            : brinmarch::addable_properties())
{
    setWindowTitle(QStringLiteral("Add a Property"));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_type = new QComboBox;
    m_subtype = new QComboBox;
    m_subtype->setPlaceholderText(QStringLiteral("(choose)"));
    m_subtype_button = new QPushButton;
    m_value = new QComboBox;
    m_magnitude = new QSpinBox;
    m_param = new QComboBox;
    for (QComboBox* combo : {m_type, m_subtype, m_value, m_param}) {
        // Long names must not push the dialog off the screen.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(24);
    }
    m_form->addRow(QStringLiteral("Property:"), m_type);
    // Two rows share this caption because they are alternatives: type_changed() shows the combo,
    // the picker button, or neither.
    m_form->addRow(QStringLiteral("Subtype:"), m_subtype);
    m_form->addRow(QStringLiteral("Subtype:"), m_subtype_button);
    m_form->addRow(QStringLiteral("Value:"), m_value);
    m_form->addRow(QStringLiteral("Magnitude:"), m_magnitude);
    m_form->addRow(QStringLiteral("Param:"), m_param);
    layout->addLayout(m_form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    if (m_tables) {
        std::vector<std::pair<QString, int>> types;
        for (int id : m_tables->property_ids())
            types.emplace_back(type_text(*m_tables, id), id);
        // Stable, so types whose texts compare equal keep the order property_ids() gave them.
        std::stable_sort(types.begin(), types.end(), [](const auto& a, const auto& b) {
            return brinmarch::win_less(a.first, b.first);
        });
        for (const auto& [text, id] : types)
            m_type->addItem(text, id);
    } else {
        for (std::size_t i = 0; i < m_templates.size(); ++i)
            m_type->addItem(m_templates[i].label, int(i));
    }

    // Connected only after the combo is filled: adding the first item makes it current and would
    // already run type_changed(). The one call below then sets up the rows, also for an empty
    // combo.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { type_changed(); });
    connect(m_subtype_button, &QPushButton::clicked, this, [this] { pick_subtype(); });
    connect(m_subtype, &QComboBox::currentIndexChanged, this, [this] { update_ok(); });
    type_changed();
}

AddPropertyDialog::~AddPropertyDialog() = default;

// Asks the layout for the row's own setting. The widget's isVisible() would be false once the
// dialog has closed, which is when result_property() is read.
bool AddPropertyDialog::row_shown(QWidget* field) const
{
    return m_form->isRowVisible(field);
}

void AddPropertyDialog::type_changed()
{
    // An empty combo gives an invalid variant and so key 0; with no templates the bound check then
    // leaves tmpl null.
    const int key = m_type->currentData().toInt();
    const brinmarch::PropertyTemplate* tmpl = !m_tables && key >= 0 && std::size_t(key) < m_templates.size()
                                                  ? &m_templates[std::size_t(key)]
                                                  : nullptr;
    if (m_tables)
        m_subtypes = property_subtypes(*m_tables, key, m_names);
    else
        m_subtypes = tmpl ? tmpl->subtypes : std::map<qint64, QString>{};

    // A count equal to the threshold still uses the combo. With no subtypes both rows are hidden
    // and subtype_chosen() asks for nothing.
    const bool many = m_subtypes.size() > SUBTYPE_PICKER_THRESHOLD;
    m_form->setRowVisible(m_subtype_button, many);
    m_form->setRowVisible(m_subtype, !many && !m_subtypes.empty());
    // No subtype is preselected: a first row the player never chose would be staged on OK.
    m_picked.reset();
    m_subtype_button->setText(QStringLiteral("Choose…"));
    fill_by_name(m_subtype, m_subtypes);
    {
        // Index -1 makes the combo show its placeholder. The signal can be held back because
        // update_ok() is called right after.
        const QSignalBlocker quiet(m_subtype);
        m_subtype->setCurrentIndex(-1);
    }
    // Must follow the row visibility and the reset of m_picked, since subtype_chosen() reads both.
    update_ok();

    if (m_tables) {
        m_form->setRowVisible(m_magnitude, false);
        // A type without a cost table gets empty options, which hides the value row and makes
        // result_property() report value 0 and table 0.
        const std::optional<int> cost_table = m_tables->cost_table_for(key);
        const auto costs = cost_table ? m_tables->cost_options(*cost_table) : brinmarch::IdTextMap{};
        fill_by_id(m_value, costs);
        m_form->setRowVisible(m_value, !costs.empty());
        const auto params = or_empty(m_tables->param1_options(key));
        fill_by_id(m_param, params);
        m_form->setRowVisible(m_param, !params.empty());
    } else {
        m_form->setRowVisible(m_value, false);
        m_form->setRowVisible(m_param, false);
        const bool ranged = tmpl && tmpl->magnitude;
        m_form->setRowVisible(m_magnitude, ranged);
        if (ranged) {
            // The range goes first, because a spin box clamps a new value to the range it has at
            // that moment.
            m_magnitude->setRange(int(tmpl->magnitude->first), int(tmpl->magnitude->second));
            m_magnitude->setValue(int(tmpl->magnitude->first));
        }
    }
    // Hidden rows give their room back: the dialog closes up instead of keeping a gap.
    if (QLayout* l = layout()) {
        // Activating recalculates the layout after the row changes, so the size hint read next is
        // current. Only the height follows it; the width stays as the player left it.
        l->activate();
        resize(width(), l->sizeHint().height());
    }
}

void AddPropertyDialog::pick_subtype()
{
    // -1 stands for no earlier pick. When no id comes back, the previous pick and the button's
    // text stay as they were.
    const std::optional<qint64> id = choose_subtype(this, m_subtypes, m_picked.value_or(-1));
    if (!id) return;
    m_picked = *id;
    const auto it = m_subtypes.find(*id);
    m_subtype_button->setText(subtype_button_text(
        it != m_subtypes.end() && !it->second.isEmpty() ? it->second : QString::number(*id)));
    update_ok();
}

bool AddPropertyDialog::subtype_chosen() const
{
    // A type without subtypes counts as chosen, otherwise OK could not be enabled for it.
    if (m_subtypes.empty()) return true;
    return row_shown(m_subtype_button) ? m_picked.has_value() : m_subtype->currentIndex() >= 0;
}

void AddPropertyDialog::update_ok()
{
    m_ok->setEnabled(subtype_chosen());
}

// The name serves only the label. It is absent when the type has no subtypes or the picked one has
// no text: a picked id 12 with an empty name gives 12 and no name.
std::pair<qint64, std::optional<QString>> AddPropertyDialog::subtype() const
{
    if (m_subtypes.empty()) return {0, std::nullopt};
    if (row_shown(m_subtype_button)) {
        const qint64 id = m_picked.value_or(0);
        const auto it = m_subtypes.find(id);
        if (!m_picked || it == m_subtypes.end() || it->second.isEmpty()) return {id, std::nullopt};
        return {id, it->second};
    }
    return {current_id(m_subtype), m_subtype->currentText()};
}

NewProperty AddPropertyDialog::result_property() const
{
    NewProperty p;
    const auto [subtype_id, subtype_name] = subtype();
    p.subtype = subtype_id;
    const int key = m_type->currentData().toInt();
    if (!m_tables) {
        // With no matching template the result carries only the subtype, and the other fields keep
        // their defaults.
        if (key < 0 || std::size_t(key) >= m_templates.size()) return p;
        const brinmarch::PropertyTemplate& tmpl = m_templates[std::size_t(key)];
        p.property_name = tmpl.property_name;
        p.cost_table = tmpl.cost_table;
        // Templates store the magnitude itself as the cost value. A name "Resist", subtype "Fire"
        // and magnitude 5 give the label "Resist: Fire +5".
        p.cost_value = tmpl.magnitude ? m_magnitude->value() : 0;
        p.label = tmpl.label;
        if (subtype_name) p.label += QStringLiteral(": ") + *subtype_name;
        if (tmpl.magnitude) p.label += QStringLiteral(" +%1").arg(m_magnitude->value());
        return p;
    }
    p.property_name = key;
    const bool valued = row_shown(m_value);
    // In table mode the value is the id of the chosen option, while the label below takes its
    // text. param1 stays unset when its row is hidden, which differs from a chosen id of 0.
    p.cost_value = valued ? current_id(m_value) : 0;
    p.cost_table = m_tables->cost_table_for(key).value_or(0);
    if (row_shown(m_param)) p.param1 = current_id(m_param);
    p.label = m_type->currentText();
    if (subtype_name) p.label += QStringLiteral(": ") + *subtype_name;
    if (valued) p.label += QLatin1Char(' ') + m_value->currentText();
    return p;
}

} // namespace quillmoor::ui
