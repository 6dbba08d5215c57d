/*
 * Gathers the spell resistance that a character record grants through equipped items and feats,
 * and ranks the sources so the strongest comes first. Item properties hold only a row number, so
 * the cost table is read into a map before the items are walked; feats are then judged by row or
 * by name. The accessors rely on the final sort: the front is the source that counts and the rest
 * are overridden. Without a reader, a table or a feat namer there are simply fewer sources.
 */
#include "brinmarch/rules/spell_resistance.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/table_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <map>

namespace brinmarch
{
namespace
{

// Maps a cost table row to the number in its label, so a row labelled Bonus_12 gives 12. Rows
// whose label lacks the pattern, or whose number does not fit an int, are left out and so grant
// nothing.
std::map<qint64, int> cost_map(const TableReader* reader)
{
    std::map<qint64, int> out;
    if (!reader) return out;
    std::optional<Table2da> table;
    try {
        table = reader->read_2da(QString::fromLatin1(SR_COST_TABLE));
    } catch (...) {
        return out; // a table lookup never fails its caller: no costs, no item sources
    }
    if (!table) return out;
    static const QRegularExpression value_pattern(QStringLiteral("bonus_([0-9]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    for (const Table2da::RowView row : *table) {
        const auto label = row.cell(u"Label");
        if (!label) continue;
        const auto match = value_pattern.match(*label);
        if (!match.hasMatch()) continue;
        bool ok = false;
        const int value = match.captured(1).toInt(&ok);
        if (ok) out[row.index()] = value;
    }
    return out;
}

// A sum beyond the int range pins to the nearest limit instead of wrapping.
int clamp_int(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

} // namespace

std::optional<SpellResistanceSource> SpellResistance::applies() const
{
    if (sources.empty()) return std::nullopt;
    return sources.front();
}

std::vector<SpellResistanceSource> SpellResistance::overridden() const
{
    // begin() + 1 is not valid on an empty vector, hence the early return.
    if (sources.empty()) return {};
    return {sources.begin() + 1, sources.end()};
}

SpellResistance spell_resistance(const GffStruct& player, const TableReader* reader, const ItemNamer& item_namer,
                                 const FeatNamer& feat_namer, int monk_level, int character_level)
{
    SpellResistance result;
    const std::map<qint64, int> costs = cost_map(reader);

    if (const GffList* equipped = player.get_list("Equip_ItemList"); equipped && !costs.empty()) {
        for (const GffStruct& item : equipped->structs) {
            // The greatest value granted: cost tables need not rise with their rows.
            std::optional<int> best;
            if (const GffList* props = item.get_list("PropertiesList"))
                for (const GffStruct& p : props->structs) {
                    if (p.get_int("PropertyName") != std::optional<std::int64_t>(SR_PROPERTY)) continue;
                    const auto cost = p.get_int("CostValue");
                    if (!cost) continue;
                    const auto it = costs.find(*cost);
                    if (it == costs.end()) continue;
                    if (!best || it->second > *best) best = it->second;
                }
            // A zero value would only list a source that grants nothing.
            if (best && *best != 0)
                result.sources.push_back({item_label(item, item_namer, QStringLiteral("equipped item")), *best,
                                          QStringLiteral("item")});
        }
    }

    std::vector<int> feat_ids;
    if (const GffList* feats = player.get_list("FeatList"))
        for (const GffStruct& f : feats->structs) {
            const auto id = f.get_int("Feat");
            if (id && *id >= INT_MIN && *id <= INT_MAX) feat_ids.push_back(int(*id));
        }
    // Counted ahead of the main loop because an improvement may stand after Diamond Soul in the
    // list.
    int improved = 0;
    for (const int id : feat_ids)
        if (id >= FIRST_IMPROVED_SR_FEAT && id <= LAST_IMPROVED_SR_FEAT) ++improved;
    // Anchored at both ends so that a longer name with the same ending, such as an improved
    // feat's, is not taken as a source of its own.
    static const QRegularExpression sr_feat(QStringLiteral("^spell resistance ([0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const int id : feat_ids) {
        if (id == DIAMOND_SOUL_FEAT) {
            // Monk level 12 with two improvements gives 10 + 12 + 4 = 26. At monk level 0 the feat
            // adds nothing, and either way it is not looked up by name.
            if (monk_level != 0)
                result.sources.push_back({QStringLiteral("Diamond Soul (monk %1)").arg(monk_level),
                                          clamp_int(10 + qint64(monk_level) + 2 * qint64(improved)),
                                          QStringLiteral("feat")});
            continue;
        }
        if (!feat_namer) continue;
        QString name;
        try {
            if (const auto named = feat_namer(id)) name = named->trimmed();
        } catch (...) {
            continue; // a namer that fails names nothing
        }
        const auto m = sr_feat.match(name);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        if (!ok) continue;
        QString label = name;
        if (character_level != 0) label += QStringLiteral(" (+1 per level)");
        // Spell Resistance 10 at character level 8 gives 18.
        result.sources.push_back({label, clamp_int(n + character_level), QStringLiteral("feat")});
    }

    // Stable, so on equal values items stay ahead of feats, as they were added first.
    std::stable_sort(result.sources.begin(), result.sources.end(),
                     [](const SpellResistanceSource& a, const SpellResistanceSource& b) { return a.value > b.value; });
    return result;
}

} // namespace brinmarch
