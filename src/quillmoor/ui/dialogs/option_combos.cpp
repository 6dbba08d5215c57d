/*
 * Moves 64-bit ids in and out of combo boxes: each row carries its id as item data, so the fill
 * functions, select_or_keep and current_id agree on an entry whatever its row or text.
 */
#include "quillmoor/ui/dialogs/option_combos.h"

#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/natural_sort.h"

#include <QComboBox>

#include <algorithm>
#include <vector>

namespace quillmoor::ui
{

namespace
{

void fill(QComboBox* combo, const std::vector<std::pair<qint64, QString>>& rows)
{
    // Clearing and adding rows both move the current index; blocked, a refill reaches no listener
    // until the caller selects something.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const auto& [id, name] : rows)
        combo->addItem(name, QVariant::fromValue<qlonglong>(id));
}

} // namespace

std::map<qint64, QString> property_subtypes(const brinmarch::ItemPropertyTables& tables, qint64 type,
                                            const brinmarch::PropertyVocabulary* names)
{
    // Shares ownership of the chosen map, which keeps it alive until it is copied out below.
    std::shared_ptr<const brinmarch::IdTextMap> named;
    if (names) {
        if (type == brinmarch::PROPERTY_BONUS_FEAT)
            named = names->feats;
        else if (type == brinmarch::PROPERTY_CAST_SPELL)
            named = names->spells;
        else if (type == brinmarch::PROPERTY_ONHIT_CAST_SPELL)
            named = names->onhit_spells;
        else if (std::find(brinmarch::SKILL_SUBTYPE_PROPERTIES.begin(),
                           brinmarch::SKILL_SUBTYPE_PROPERTIES.end(),
                           type) != brinmarch::SKILL_SUBTYPE_PROPERTIES.end())
            named = names->skills;
    }
    // Names that are not shipped and not read from the game leave the table's own labels.
    if (!named || named->empty()) named = tables.subtype_options(type);
    // Still null when the tables have no subtypes for this type either; the caller then gets an
    // empty map.
    return named ? *named : std::map<qint64, QString>{};
}

void fill_by_name(QComboBox* combo, const std::map<qint64, QString>& options)
{
    std::vector<std::pair<qint64, QString>> rows(options.begin(), options.end());
    // The rows arrive in id order from the map, and a stable sort keeps that order among equal
    // names.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return brinmarch::win_less(a.second, b.second);
    });
    fill(combo, rows);
}

void fill_by_id(QComboBox* combo, const std::map<qint64, QString>& options)
{
    fill(combo, {options.begin(), options.end()});
}

void select_or_keep(QComboBox* combo, qint64 value)
{
    int index = combo->findData(QVariant::fromValue<qlonglong>(value));
    if (index < 0) {
        // With ids 1 and 2 listed, value 9 becomes row 0 and moves the others down one.
        combo->insertItem(0, QStringLiteral("(current: %1)").arg(value),
                          QVariant::fromValue<qlonglong>(value));
        index = 0;
    }
    combo->setCurrentIndex(index);
}

qint64 current_id(const QComboBox* combo)
{
    // With no current entry the data is invalid and this returns 0, the same as a real id 0.
    return combo->currentData().toLongLong();
}

} // namespace quillmoor::ui
