#pragma once

#include "brinmarch/formats/gff_types.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDialog>
#include <QModelIndex>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

class QLineEdit;
class QSortFilterProxyModel;
class QTreeView;

namespace brinmarch
{
struct CharacterReference;
}

namespace quillmoor::ui
{

class IdPickerModel;
class IdPickerFilter;

struct PickerItem {
    qint64 id = 0;
    QString name;
};
using PickerItems = std::vector<PickerItem>;

struct IdPickerOptions {
    // Marked ids show "  (label)" after their name; an empty label marks nothing visibly.
    std::set<qint64> mark_ids;
    QString mark_label;
    // Rows shown but not pickable (greyed, never current): what choosing would change nothing.
    std::set<qint64> unpickable_ids;
    QString value_header = QStringLiteral("Name");
    // Category segments; the key "all" admits every row, any other key the ids mapped to it.
    KeyedLabels categories;
    std::map<qint64, QString> category_of;
    // A free number under the table, bounded by the field it is for.
    bool allow_value = false;
    brinmarch::StorableRange value_range{INT32_MIN, INT32_MAX};
    std::optional<WholeNumber> initial;
};

// Picks one id from a searchable table of (id, name). The table is a model behind a filter proxy,
// so thousands of rows filter per keystroke without a widget per row.
class IdPickerDialog : public QDialog
{
    Q_OBJECT
public:
    IdPickerDialog(const QString& title, const PickerItems& items, const IdPickerOptions& options = {},
                   QWidget* parent = nullptr);
    ~IdPickerDialog() override;

    // Read after acceptance. With a free value, the number in the box (none when it does not fit
    // a signed 64-bit id); otherwise the current row's id, none without one.
    std::optional<qint64> selected_id() const;
    // The free value at its full width; none without allow_value.
    std::optional<WholeNumber> selected_value() const;
    // With a free value: whether the box differs from the initial value, so the caller stages
    // nothing for an unchanged one. Without: whether any row is chosen.
    bool changed() const;

    QLineEdit* search_field() const { return m_search; }
    QTreeView* table() const { return m_table; }
    SegmentedControl* category_control() const { return m_categories; }
    SelectAllSpinBox* value_box() const { return m_value; }
    // Ids of the visible rows, top to bottom.
    std::vector<qint64> visible_ids() const;
    // Makes a segment current and filters, as a click on it does.
    void choose_category(const QString& key);

private:
    void filter();
    void make_current(const QModelIndex& proxy_index);
    // The first visible row that may be chosen, in display order.
    QModelIndex first_pickable() const;

    IdPickerModel* m_model = nullptr;
    IdPickerFilter* m_filter = nullptr;
    QLineEdit* m_search = nullptr;
    QTreeView* m_table = nullptr;
    SegmentedControl* m_categories = nullptr;
    SelectAllSpinBox* m_value = nullptr;
    WholeNumber m_initial;
};

// Rows for every feat or spell id given: the name the names give it (the shipped reference, or
// the player's own game through GameNames when the reference lacks it), else "#" and the id.
// More subtypes than this are chosen through the id picker instead of a combo box.
inline constexpr std::size_t SUBTYPE_PICKER_THRESHOLD = 200;

// Opens "Choose Subtype" over the subtypes, through the modal hook, starting at `current`; the
// chosen id, or none when cancelled or nothing was chosen.
std::optional<qint64> choose_subtype(QWidget* parent, const std::map<qint64, QString>& subtypes,
                                     qint64 current);
// What the subtype button shows: the subtype's name (or `unnamed`), three blanks and "(change…)".
QString subtype_button_text(const QString& name);

PickerItems feat_items(const std::vector<qint64>& ids, const brinmarch::CharacterReference* names);
PickerItems spell_items(const std::vector<qint64>& ids, const brinmarch::CharacterReference* names);

} // namespace quillmoor::ui
