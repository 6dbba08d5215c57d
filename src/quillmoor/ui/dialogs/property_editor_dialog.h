#pragma once

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff_types.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDialog>
#include <QString>

#include <map>
#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brinmarch
{
class ItemPropertyTables;
struct PropertyVocabulary;
} // namespace brinmarch

namespace quillmoor
{
struct Variable;
}

namespace quillmoor::ui
{

// The fields of one item property an edit sets, as the session's set_property and
// set_area_property take them; an absent member is left as stored.
struct PropertyEdits {
    std::optional<qint64> subtype;
    std::optional<qint64> cost_value;
    std::optional<qint64> param1;
    std::optional<qint64> uses_per_day;
    bool empty() const { return !subtype && !cost_value && !param1 && !uses_per_day; }
    bool operator==(const PropertyEdits&) const = default;
};

// Uses per day stored when a property has none: no limit.
inline constexpr qint64 UNLIMITED_USES = 255;

// Edits one existing magical property of an item: its subtype, value, parameter and, for the
// spell-casting types, uses per day, each only as a choice among the rows the game's tables
// define, so no edit stores a value the engine does not know. The type itself stays.
class PropertyEditorDialog : public QDialog
{
    Q_OBJECT
public:
    // `tables` and `names` (the feat, spell and skill names, such as GameNames gives; may be null)
    // must outlive the dialog.
    PropertyEditorDialog(const brinmarch::ItemProperty& property, const brinmarch::ItemPropertyTables& tables,
                         qint64 uses_per_day = UNLIMITED_USES,
                         const brinmarch::PropertyVocabulary* names = nullptr, QWidget* parent = nullptr);
    ~PropertyEditorDialog() override;

    // Read after acceptance: every field whose control is shown, changed or not.
    PropertyEdits edits() const;
    // The same without the fields still as stored; empty when OK changes nothing.
    PropertyEdits changed_edits() const;

    QFormLayout* form() const { return m_form; }
    QLabel* type_label() const { return m_type; }
    QComboBox* subtype_combo() const { return m_subtype; }
    QPushButton* subtype_button() const { return m_subtype_button; }
    QComboBox* value_combo() const { return m_value; }
    QComboBox* param_combo() const { return m_param; }
    QSpinBox* uses_box() const { return m_uses; }
    bool row_shown(QWidget* field) const;

private:
    void pick_subtype();

    brinmarch::ItemProperty m_property;
    qint64 m_uses_per_day = UNLIMITED_USES;
    std::map<qint64, QString> m_subtypes;
    qint64 m_picked = 0;
    QFormLayout* m_form = nullptr;
    QLabel* m_type = nullptr;
    QComboBox* m_subtype = nullptr;
    QPushButton* m_subtype_button = nullptr;
    QComboBox* m_value = nullptr;
    QComboBox* m_param = nullptr;
    QSpinBox* m_uses = nullptr;
};

struct ValueEditOptions {
    brinmarch::StorableRange range{0, 255};
    // Shown in place of the minimum when not empty.
    QString special_text;
    QString title = QStringLiteral("Edit Property");
};

// One whole number under a caption, held inside the field's range; the range may span any GFF
// integer kind (storable_range).
class PropertyEditDialog : public QDialog
{
    Q_OBJECT
public:
    PropertyEditDialog(const QString& description, const QString& caption, WholeNumber current,
                       const ValueEditOptions& options = {}, QWidget* parent = nullptr);
    ~PropertyEditDialog() override;

    // Read after acceptance.
    WholeNumber value() const;
    // Whether the number differs from the one shown at opening. A stored value outside the range
    // opens clamped; accepting it untouched is no change, so the stored value stays.
    bool changed() const;

    SelectAllSpinBox* spin() const { return m_spin; }

private:
    SelectAllSpinBox* m_spin = nullptr;
    WholeNumber m_shown;
};

// Asks for a script variable's new value: a text prompt for texts and reals, the whole-number
// editor (its spin box named `spin_name`) for the rest. None when cancelled or left unchanged, so
// the stored value (and any bytes text cannot hold) stays.
std::optional<QString> ask_variable_value(QWidget* parent, const Variable& variable,
                                          const QString& spin_name);

} // namespace quillmoor::ui
