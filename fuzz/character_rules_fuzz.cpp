// The rules over arbitrary creature records: the breakdown, spell resistance and PRC's ledger
// never crash or hang, whatever the record holds.
#include "fuzz_targets.h"

#include "brinmarch/errors.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/table_reader.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prc_registry.h"
#include "brinmarch/rules/spell_resistance.h"

#include <QLoggingCategory>

#include <cstdlib>

using namespace brinmarch;

namespace {

// Serves four tiny tables from memory, so a run depends on the input bytes alone. Other names give
// nullopt, which puts the rules on their missing-table paths too.
class FixedTables : public TableReader
{
public:
    std::optional<Table2da> read_2da(const QString& name) const override
    {
        if (name == u"racialtypes")
            return parse_2da(QStringLiteral("2DA V2.0\n\n   Label StrAdjust ConAdjust\n0 A 2 -2\n1 B 0 0\n"));
        // The StatGainTable cell must name the table served by the next line, or that one is not
        // reached through the class.
        if (name == u"classes") return parse_2da(QStringLiteral("2DA V2.0\n\n   Label StatGainTable\n0 C cls_stat_c\n"));
        if (name == u"cls_stat_c") return parse_2da(QStringLiteral("2DA V2.0\n\n   Level Str\n0 1 1\n1 **** 2\n"));
        if (name == u"iprp_srcost") return parse_2da(QStringLiteral("2DA V2.0\n\n   Label\n0 Bonus_10\n1 Bonus_32\n"));
        return std::nullopt;
    }
};

int run(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false"));
        return true;
    }();
    (void)quiet;
    Gff gff;
    try {
        // Only FormatError is an accepted refusal; another exception leaves run and counts as a
        // finding.
        gff = read_gff(Bytes(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const FormatError&) {
        return 0;
    }
    auto tables = std::make_shared<FixedTables>();
    const RaceTable races(tables);
    const ClassTable classes(tables);
    const auto totals = ability_breakdown(gff.root, &races, {}, &classes);
    // One total per ability is owed even when the record lacks the fields.
    if (totals.size() != ABILITY_FIELDS.size()) std::abort();
    // Odd ids get a name with a resistance number in it, even ids one without. A negative odd id
    // such as -3 leaves -1, which still counts as odd.
    const auto names = [](int id) { return std::optional<QString>(id % 2 ? "Spell Resistance 12" : "Diamond Soul"); };
    const SpellResistance sr = spell_resistance(gff.root, tables.get(), {}, names, 5, 10);
    // When some source applies, its value must be the effective resistance; with none applying
    // there is nothing to compare.
    if (sr.applies() && sr.applies()->value != sr.effective()) std::abort();
    // The list may be absent from the record, hence the null test.
    if (const GffList* items = gff.root.get_list("Equip_ItemList"))
        for (const GffStruct& item : items->structs) (void)template_names(item);
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(character_rules, run, {"gff"}, {".bic", ".utc"});
