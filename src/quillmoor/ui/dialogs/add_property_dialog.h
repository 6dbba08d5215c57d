#pragma once

#include "brinmarch/game_data/item_properties.h"

#include <QDialog>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QPushButton;
class QSpinBox;

namespace brinmarch
{
class ItemPropertyTables;
}

namespace quillmoor::ui
{

// One new item property, as the session's add_item_property and add_area_property take it.
struct NewProperty {
    qint64 property_name = 0;
    qint64 subtype = 0;
    qint64 cost_value = 0;
    qint64 cost_table = 0;
    std::optional<qint64> param1; // none: no parameter (the session writes 255)
    QString label;                // for the ledger
    bool operator==(const NewProperty&) const = default;
};

// Builds one new magical property. With readable item-property tables every game property type is
// offered and its subtype, value and parameter come from that type's own tables, so anything built
// is a combination the engine knows; without them, the fixed templates whose cost value is their
// magnitude.
class AddPropertyDialog : public QDialog
{
    Q_OBJECT
public:
    // `tables` may be null or unavailable; it and `names` (the feat, spell and skill names, such
    // as GameNames gives) must outlive the dialog. Without `templates`, the fixed templates named
    // through `names`.
    explicit AddPropertyDialog(
        QWidget* parent, const brinmarch::ItemPropertyTables* tables,
        const brinmarch::PropertyVocabulary* names = nullptr,
        std::optional<std::vector<brinmarch::PropertyTemplate>> templates = std::nullopt);
    ~AddPropertyDialog() override;

    // Read after acceptance.
    NewProperty result_property() const;
    // Whether the player chose a subtype where the type has any; OK waits for it.
    bool subtype_chosen() const;

    bool table_mode() const { return m_tables != nullptr; }
    QFormLayout* form() const { return m_form; }
    QComboBox* type_combo() const { return m_type; }
    QComboBox* subtype_combo() const { return m_subtype; }
    QPushButton* subtype_button() const { return m_subtype_button; }
    QComboBox* value_combo() const { return m_value; }
    QSpinBox* magnitude_box() const { return m_magnitude; }
    QComboBox* param_combo() const { return m_param; }
    QPushButton* ok_button() const { return m_ok; }
    // Whether the form row of that control is shown.
    bool row_shown(QWidget* field) const;

private:
    void type_changed();
    void pick_subtype();
    void update_ok();
    std::pair<qint64, std::optional<QString>> subtype() const;

    const brinmarch::ItemPropertyTables* m_tables = nullptr;
    const brinmarch::PropertyVocabulary* m_names = nullptr;
    std::vector<brinmarch::PropertyTemplate> m_templates;
    std::map<qint64, QString> m_subtypes; // of the current type
    std::optional<qint64> m_picked; // through the picker; none until the player chooses
    QFormLayout* m_form = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_subtype = nullptr;
    QPushButton* m_subtype_button = nullptr;
    QComboBox* m_value = nullptr;
    QSpinBox* m_magnitude = nullptr;
    QComboBox* m_param = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace quillmoor::ui
