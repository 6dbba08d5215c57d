#pragma once

#include <QString>

#include <map>

class QComboBox;

namespace brinmarch
{
class ItemPropertyTables;
struct PropertyVocabulary;
} // namespace brinmarch

namespace quillmoor::ui
{

// The subtypes of a property type. The feat, spell and skill types take theirs from `names` when
// given (GameNames completes the shipped names with the player's own game), else from the tables.
std::map<qint64, QString> property_subtypes(const brinmarch::ItemPropertyTables& tables, qint64 type,
                                            const brinmarch::PropertyVocabulary* names);

// Refills a combo box with (id -> name) options, each entry carrying its id: sorted by name
// without regard to case (equal names keep id order), or by id.
void fill_by_name(QComboBox* combo, const std::map<qint64, QString>& options);
void fill_by_id(QComboBox* combo, const std::map<qint64, QString>& options);
// Selects the entry carrying `value`; when none does, first inserts "(current: value)" carrying
// it, so an unknown stored value survives OK unchanged.
void select_or_keep(QComboBox* combo, qint64 value);
// The id the current entry carries.
qint64 current_id(const QComboBox* combo);

} // namespace quillmoor::ui
