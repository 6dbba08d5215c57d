/*
 * Holds the window's fixed section tables and the lookups over them. The section key ties
 * everything together: a change kind leads to a key, and a key leads to the section's record or
 * its blurb. The keys are plain strings repeated in each table, so a new or renamed one must be
 * spelt the same, case included, in all of them; the compiler does not check it. Each lookup scans
 * its table from the top, returns a copy of the first match, and answers with an empty optional
 * when nothing matches.
 */
#include "quillmoor/ui/window/sections.h"

#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/edits/world_state.h"

namespace quillmoor::ui {

// The array size is fixed at 8 here and in the header. A larger size without a matching entry
// would still compile and leave a default section with an empty key at the end. The last value in
// each entry is the advanced flag.
const std::array<Section, 8> SECTIONS = {{
    {QStringLiteral("character"), QStringLiteral("Character"), QStringLiteral("CH"), false},
    {QStringLiteral("inventory"), QStringLiteral("Inventory & Equipment"), QStringLiteral("IN"), false},
    {QStringLiteral("spellbook"), QStringLiteral("Spellbook"), QStringLiteral("SP"), false},
    {QStringLiteral("quests"), QStringLiteral("Quests & World State"), QStringLiteral("QW"), false},
    {QStringLiteral("party"), QStringLiteral("Party & Campaign"), QStringLiteral("PC"), false},
    {QStringLiteral("area"), QStringLiteral("Area Contents"), QStringLiteral("AR"), false},
    {QStringLiteral("raw"), QStringLiteral("Raw Data (GFF)"), QStringLiteral("RD"), true},
    {QStringLiteral("backups"), QStringLiteral("Backups & Diff"), QStringLiteral("BK"), true},
}};

// Found by key and not by position, so the order need not follow that of SECTIONS.
const std::array<std::pair<QString, QString>, 8> SECTION_BLURBS = {{
    {QStringLiteral("character"),
     QStringLiteral("The core character record \u2014 abilities, alignment, skills, feats and looks.")},
    {QStringLiteral("inventory"),
     QStringLiteral("Equipped slots, the carried bag, and each item's magical properties.")},
    {QStringLiteral("spellbook"),
     QStringLiteral("Known & memorized spells per caster class and level, with PRC prestige spellbooks flagged.")},
    {QStringLiteral("quests"),
     QStringLiteral("Journal entries and per-module local/global boolean, number and string variables.")},
    {QStringLiteral("party"), QStringLiteral("Party-wide gold/XP and campaign-persistent global variables.")},
    {QStringLiteral("area"),
     QStringLiteral("Browse an area's stores, creatures and containers \u2014 edit store pricing, add, remove and "
                    "duplicate the items in the world, and change their magical properties.")},
    {QStringLiteral("raw"),
     QStringLiteral("Advanced: browse and edit the underlying GFF struct/field tree directly, with the "
                    "item-property reference foldable alongside it.")},
    {QStringLiteral("backups"), QStringLiteral("Restore a previous auto-backup, or diff two saves field-by-field.")},
}};

namespace {

// Change kind to section key. An added item is the inventory's also when the Area Contents screen
// stages it: the item lands in the character's inventory. A hak put at the head of the module's
// list belongs to no section.
constexpr std::pair<QLatin1StringView, const char*> KIND_SECTIONS[] = {
    {CHAR_FIELD_KIND, "character"},
    {SKILL_KIND, "character"},
    {FEAT_KIND, "character"},
    {CLASS_KIND, "character"},
    {RECLASS_KIND, "character"},
    {SPELL_KIND, "spellbook"},
    {PROPERTY_KIND, "inventory"},
    {PROP_ADD_KIND, "inventory"},
    {PROP_REMOVE_KIND, "inventory"},
    {ADD_ITEM_KIND, "inventory"},
    {STORE_KIND, "area"},
    {AREA_ITEM_KIND, "area"},
    {AREA_VARIABLE_KIND, "area"},
    {RAW_KIND, "raw"},
    {VARIABLE_KIND, "quests"},
    {MODULE_FIELD_KIND, "party"},
};

} // namespace

// A new change kind needs its own entry in KIND_SECTIONS; until then it is treated like a kind
// without a section. RAW_KIND, for example, gives "raw".
std::optional<QString> section_for_kind(const QString& kind)
{
    for (const auto& [k, section] : KIND_SECTIONS) {
        // The table holds Latin-1 literals so that it can be constexpr; a QString is made only for
        // the match.
        if (kind == k)
            return QString::fromLatin1(section);
    }
    return std::nullopt;
}

std::optional<Section> by_key(const QString& key)
{
    for (const Section& s : SECTIONS) {
        // An empty key is refused even if an entry has one, as a default-constructed Section does.
        if (s.key == key && !key.isEmpty())
            return s;
    }
    return std::nullopt;
}

// Needs no test for an empty key, since every entry has a non-empty one.
std::optional<QString> section_blurb(const QString& key)
{
    for (const auto& [k, blurb] : SECTION_BLURBS) {
        if (k == key)
            return blurb;
    }
    return std::nullopt;
}

} // namespace quillmoor::ui
