#include "quillmoor/ui/window/sections.h"

namespace quillmoor::ui {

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

// Change kind to section key. "add-item" is the inventory's also when the Area Contents screen
// stages it: the item lands in the character's inventory.
const std::array<std::pair<const char*, const char*>, 16> KIND_SECTIONS = {{
    {"char-field", "character"},
    {"skill", "character"},
    {"feat", "character"},
    {"class", "character"},
    {"reclass", "character"},
    {"spell", "spellbook"},
    {"property", "inventory"},
    {"prop-add", "inventory"},
    {"prop-remove", "inventory"},
    {"add-item", "inventory"},
    {"store", "area"},
    {"area-item", "area"},
    {"area-variable", "area"},
    {"raw", "raw"},
    {"variable", "quests"},
    {"module-field", "party"},
}};

} // namespace

std::optional<QString> section_for_kind(const QString& kind)
{
    for (const auto& [k, section] : KIND_SECTIONS) {
        if (kind == QLatin1String(k))
            return QString::fromLatin1(section);
    }
    return std::nullopt;
}

std::optional<Section> by_key(const QString& key)
{
    for (const Section& s : SECTIONS) {
        if (s.key == key && !key.isEmpty())
            return s;
    }
    return std::nullopt;
}

std::optional<QString> section_blurb(const QString& key)
{
    for (const auto& [k, blurb] : SECTION_BLURBS) {
        if (k == key)
            return blurb;
    }
    return std::nullopt;
}

} // namespace quillmoor::ui
