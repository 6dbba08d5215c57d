/*
 * Turns the bytes of a character file into a plain summary: identity, scores, classes, spells,
 * feats, skills and items. The bytes are opened as an on-demand GFF and one walk goes from the
 * root struct down, decoding a field when its label and type match. A missing or mistyped field
 * leaves a default, while an exception from the GFF layer ends the decode and yields a placeholder
 * carrying the error. Items are read recursively along a chain of open containers, and the same
 * item reader serves callers that bring their own GFF or walk.
 */
#include "brinmarch/formats/bic_reader.h"

#include "brinmarch/log.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>

namespace brinmarch {

namespace {

const QLoggingCategory& log_() { return get_logger(QStringLiteral("brinmarch.formats.bic_reader")); }

struct NamedId {
    int id;
    const char* name;
};

// The ids have gaps (21, 22 and 26 to 28 are absent), so the table is searched by id and never
// indexed by it.
constexpr NamedId RACE_MEMBERS[] = {
    {0, "DWARF"},       {1, "ELF"},         {2, "GNOME"},         {3, "HALFLING"},   {4, "HALF_ELF"},
    {5, "HALF_ORC"},    {6, "HUMAN"},       {7, "ABERRATION"},    {8, "ANIMAL"},     {9, "BEAST"},
    {10, "CONSTRUCT"},  {11, "DRAGON"},     {12, "GOBLINOID"},    {13, "MONSTROUS"}, {14, "ORC"},
    {15, "REPTILIAN"},  {16, "ELEMENTAL"},  {17, "FEY"},          {18, "GIANT"},     {19, "MAGICAL_BEAST"},
    {20, "OUTSIDER"},   {23, "SHAPECHANGER"}, {24, "UNDEAD"},     {25, "VERMIN"},    {29, "OOZE"},
};

// Ids 39 and 40 have no entry, so get_class_name gives "Class 39" and "Class 40" for them.
constexpr NamedId CLASS_MEMBERS[] = {
    {0, "BARBARIAN"},         {1, "BARD"},
    {2, "CLERIC"},            {3, "DRUID"},
    {4, "FIGHTER"},           {5, "MONK"},
    {6, "PALADIN"},           {7, "RANGER"},
    {8, "ROGUE"},             {9, "SORCERER"},
    {10, "WIZARD"},           {11, "ABERRATION"},
    {12, "ANIMAL"},           {13, "CONSTRUCT"},
    {14, "HUMANOID"},         {15, "MONSTROUS"},
    {16, "ELEMENTAL"},        {17, "FEY"},
    {18, "DRAGON"},           {19, "UNDEAD"},
    {20, "COMMONER"},         {21, "BEAST"},
    {22, "GIANT"},            {23, "MAGICAL_BEAST"},
    {24, "OUTSIDER"},         {25, "SHAPECHANGER"},
    {26, "VERMIN"},           {27, "SHADOWDANCER"},
    {28, "HARPER_SCOUT"},     {29, "ARCANE_ARCHER"},
    {30, "ASSASSIN"},         {31, "BLACKGUARD"},
    {32, "CHAMPION_OF_TORM"}, {33, "WEAPON_MASTER"},
    {34, "PALE_MASTER"},      {35, "SHIFTER"},
    {36, "DWARVEN_DEFENDER"}, {37, "RED_DRAGON_DISCIPLE"},
    {38, "OOZE"},             {41, "PURPLE_DRAGON_KNIGHT"},
};

// HALF_ELF -> "Half Elf"
template <size_t N>
std::optional<QString> member_words(const NamedId (&members)[N], qint64 id)
{
    for (const NamedId& m : members) {
        if (m.id != id)
            continue;
        QStringList words = QString::fromLatin1(m.name).toLower().split(QLatin1Char('_'));
        for (QString& w : words)
            if (!w.isEmpty())
                w[0] = w[0].toUpper();
        return words.join(QLatin1Char(' '));
    }
    return std::nullopt;
}

// The file name without its last suffix, as a path's stem: "a.b.bic" -> "a.b", ".bic" -> ".bic".
QString file_stem(const QString& name)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot at either end starts no suffix, so "name." is kept whole.
    return dot > 0 && dot < file.size() - 1 ? file.left(dot) : file;
}

// Relies on the integer types holding the lowest type numbers, with Int64 the last of them.
bool is_integer_type(quint32 type) { return type <= quint32(GffType::Int64); }

bool is_text_type(quint32 type)
{
    return type == quint32(GffType::CExoString) || type == quint32(GffType::CResRef) ||
           type == quint32(GffType::CExoLocString);
}

qint64 saturating_add(qint64 a, qint64 b)
{
    qint64 sum;
    // A sum can overflow only when both operands have the same sign, so the sign of b tells which
    // limit was passed. Plain signed overflow would be undefined behaviour, and the class levels
    // added here come straight from the file.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// One struct's fields by label, decoded only when asked and only when the type fits, so a
// field of an unexpected type is ignored however broken its data is.
class Fields {
public:
    Fields(GffWalk& walk, const std::vector<GffFieldRef>& fields) : m_walk(walk), m_map(gff_field_map(fields))
    {
    }

    bool has(const char* label) const { return m_map.contains(QLatin1String(label)); }

    // Any of the eight integer types.
    std::optional<qint64> integer(const char* label) const
    {
        const GffFieldRef* f = find(label);
        return f && is_integer_type(f->type) ? on_demand_integer(m_walk.value(*f)) : std::nullopt;
    }
    // The strict form: a field of another integer type counts as absent, so the caller's default
    // stands.
    std::optional<qint64> integer(const char* label, GffType type) const
    {
        const GffFieldRef* f = find(label);
        return f && f->type == quint32(type) ? on_demand_integer(m_walk.value(*f)) : std::nullopt;
    }
    qint64 integer_or(const char* label, qint64 fallback) const { return integer(label).value_or(fallback); }

    // A CEXOSTRING, CRESREF or CEXOLOCSTRING's text; with `type`, only that type.
    QString text(const char* label) const
    {
        const GffFieldRef* f = find(label);
        return f && is_text_type(f->type) ? on_demand_text(m_walk.value(*f)) : QString();
    }
    QString text(const char* label, GffType type) const
    {
        const GffFieldRef* f = find(label);
        return f && f->type == quint32(type) ? on_demand_text(m_walk.value(*f)) : QString();
    }

    // The elements are struct indices. No value means there is no List field of that label, which
    // callers can tell from a list without elements.
    std::optional<std::vector<quint32>> list(const char* label) const
    {
        const GffFieldRef* f = find(label);
        if (!f || f->type != quint32(GffType::List))
            return std::nullopt;
        return gff_list(m_walk.value(*f));
    }

    // The pointer leads into m_map, so it must not be used after this object is gone.
    const GffFieldRef* find(const char* label) const
    {
        const auto it = m_map.constFind(QLatin1String(label));
        return it == m_map.constEnd() ? nullptr : &*it;
    }

private:
    // Held by reference: the walk must outlive this object, and every decode through it uses the
    // caller's walk.
    GffWalk& m_walk;
    GffFieldMap m_map;
};

// Each fallback is the member's own initial value, so an absent label leaves that part of the
// property as constructed.
ItemProperty read_property(GffWalk& walk, qint64 index)
{
    const Fields f(walk, walk.fields(index));
    ItemProperty p;
    p.property_name = f.integer_or("PropertyName", p.property_name);
    p.subtype = f.integer_or("Subtype", p.subtype);
    p.cost_table = f.integer_or("CostTable", p.cost_table);
    p.cost_value = f.integer_or("CostValue", p.cost_value);
    p.param1 = f.integer_or("Param1", p.param1);
    p.param1_value = f.integer_or("Param1Value", p.param1_value);
    return p;
}

// `open` holds the containers the item sits in, outermost first.
InventoryItem read_item_at(GffWalk& walk, qint64 index, std::vector<qint64>& open)
{
    // Only a struct found inside itself is refused. With 5 and 9 open, meeting 5 again throws,
    // while the same struct listed twice side by side does not. The check comes before the fields
    // are read, so a cycle ends at its first repeat.
    if (std::find(open.begin(), open.end(), index) != open.end())
        throw FormatError(
            QStringLiteral("Item struct %1 holds itself: its containers form a cycle").arg(index));
    // The size of the chain is the item's depth, 0 for a top item, so one exactly
    // MAX_CONTAINER_DEPTH containers deep is still read. The limit also bounds this function's
    // recursion, which a long chain without a cycle could otherwise drive until the stack ran out.
    if (qint64(open.size()) > BicFileReader::MAX_CONTAINER_DEPTH)
        throw FormatError(QStringLiteral("Item containers nest deeper than %1 levels (struct %2)")
                              .arg(BicFileReader::MAX_CONTAINER_DEPTH)
                              .arg(index));
    const Fields f(walk, walk.fields(index));
    InventoryItem item;
    item.tag = f.text("Tag").trimmed();
    item.resref = f.text("TemplateResRef").trimmed();
    item.name = f.text("LocalizedName").trimmed();
    if (item.name.isEmpty()) {
        // The StrRef lets the name resolver look the name up in the talk table.
        const GffFieldRef* loc = f.find("LocalizedName");
        // text() also accepts the two plain string types, which carry no StrRef, so the type is
        // tested again before the raw value is read as a localized string.
        if (loc && loc->type == quint32(GffType::CExoLocString))
            item.name_strref = walk.gff().read_locstring_strref(loc->raw);
        // The resref is preferred and the tag stands in for it: a tag of "ring" alone gives
        // "(unnamed: ring)".
        const QString& id = item.resref.isEmpty() ? item.tag : item.resref;
        item.name = id.isEmpty() ? QStringLiteral("(unnamed item)")
                                 : QStringLiteral("(unnamed: ") + id + QLatin1Char(')');
    }
    item.base_item = f.integer_or("BaseItem", -1);
    const qint64 stack = f.integer_or("StackSize", 0);
    // A missing StackSize and a stored 0 both become 1; other values pass unchanged.
    item.stack_size = stack == 0 ? 1 : stack;
    item.identified = f.integer_or("Identified", 0) != 0;
    item.stolen = f.integer_or("Stolen", 0) != 0;
    QString description = f.text("DescIdentified");
    if (description.isEmpty())
        description = f.text("Description");
    item.description = description.trimmed();
    item.model_part = f.integer_or("ModelPart1", 0);
    item.model_part2 = f.integer_or("ModelPart2", 0);
    item.model_part3 = f.integer_or("ModelPart3", 0);
    item.armor_torso = f.integer_or("ArmorPart_Torso", 0);
    item.armor_robe = f.integer_or("ArmorPart_Robe", 0);
    if (const auto properties = f.list("PropertiesList")) {
        item.properties.reserve(properties->size());
        for (quint32 p : *properties)
            item.properties.push_back(read_property(walk, p));
    }
    if (const auto contents = f.list("ItemList")) {
        item.contents.reserve(contents->size());
        // The item is on the chain just while its contents are read. Without the pop, a later
        // sibling that refers to the same struct would be taken for a cycle. An exception skips
        // the pop, but the chain belongs to read_top_item and is discarded with it.
        open.push_back(index);
        for (quint32 c : *contents)
            item.contents.push_back(read_item_at(walk, c, open));
        open.pop_back();
    }
    return item;
}

// Starts an empty chain for each top item, so depth and cycles are judged within that item alone,
// while the walk carries on across items.
InventoryItem read_top_item(GffWalk& walk, qint64 index)
{
    std::vector<qint64> open;
    return read_item_at(walk, index, open);
}

// The game never shares a struct between two places, but other writers may; the walk's
// budget keeps that linear in the file's size.
GffWalk summary_walk(const OnDemandGff& gff)
{
    return GffWalk(gff, GffWalk::SharedStructs::allowed);
}

// KnownList0 ... MemorizedList9: the spell level, else -1.
int spell_list_level(const QString& label)
{
    for (QLatin1String prefix : {QLatin1String("KnownList"), QLatin1String("MemorizedList")}) {
        // Exactly one character may follow the prefix: "KnownList3" gives 3, while "KnownList" and
        // "KnownList10" give -1.
        if (label.size() == prefix.size() + 1 && label.startsWith(prefix)) {
            const QChar digit = label.back();
            if (digit >= QLatin1Char('0') && digit <= QLatin1Char('9'))
                return digit.unicode() - '0';
        }
    }
    return -1;
}

// Every part is read through the one walk made here, so its budget covers the character as a
// whole. Nothing is caught: an exception from any part loses the summary, and read_summary puts a
// placeholder in its place.
CharacterInfo decode(const OnDemandGff& gff, const QString& stem)
{
    GffWalk walk = summary_walk(gff);
    // Struct 0 is the root of a GFF file.
    const Fields top(walk, walk.fields(0));
    CharacterInfo info;

    const QString first = top.text("FirstName", GffType::CExoLocString).trimmed();
    const QString last = top.text("LastName", GffType::CExoLocString).trimmed();
    // With both parts present a space joins them; with one missing, plain concatenation leaves no
    // stray space.
    info.name = first.isEmpty() || last.isEmpty() ? first + last : first + QLatin1Char(' ') + last;
    if (info.name.isEmpty())
        info.name = stem;

    // The range is tested before the cast, so a number outside 0 to 2 leaves the default gender.
    if (const auto g = top.integer("Gender"); g && *g >= 0 && *g <= 2)
        info.gender = static_cast<Gender>(*g);
    info.race_id = top.integer_or("Race", info.race_id);
    info.alignment_good_evil = top.integer_or("GoodEvil", info.alignment_good_evil);
    info.alignment_lawful_chaotic = top.integer_or("LawfulChaotic", info.alignment_lawful_chaotic);
    // Where a type is named, that type alone is accepted: an Experience stored as Int is ignored
    // and the default kept. The integer_or reads around it take any integer type.
    info.experience = top.integer("Experience", GffType::Dword).value_or(info.experience);
    info.hit_points = top.integer_or("MaxHitPoints", info.hit_points);
    info.portrait_resref = top.text("Portrait", GffType::CResRef);
    info.gold = top.integer("Gold", GffType::Dword).value_or(info.gold);
    info.deity = top.text("Deity", GffType::CExoString);
    info.subrace = top.text("Subrace", GffType::CExoString);
    info.biography = top.text("Description", GffType::CExoLocString);
    info.age = top.integer("Age", GffType::Int).value_or(info.age);
    info.armor_class = top.integer_or("ArmorClass", info.armor_class);
    info.base_attack_bonus = top.integer("BaseAttackBonus", GffType::Byte).value_or(info.base_attack_bonus);
    info.save_fortitude = top.integer_or("FortSaveThrow", info.save_fortitude);
    info.save_reflex = top.integer_or("RefSaveThrow", info.save_reflex);
    info.save_will = top.integer_or("WillSaveThrow", info.save_will);
    info.current_hit_points = top.integer_or("CurrentHitPoints", info.current_hit_points);
    // A score that is missing or not stored as a Byte is left unwritten here and not set to 0.
    for (const char* label : ABILITY_FIELDS)
        if (const auto score = top.integer(label, GffType::Byte))
            info.abilities[QString::fromLatin1(label)] = *score;

    qint64 level = 0;
    // Shared by all classes, so spell_ids lists each id once, in the order first met.
    QSet<qint64> seen_spells;
    for (quint32 element : top.list("ClassList").value_or(std::vector<quint32>())) {
        // Kept in a vector because the fields are used twice: in order for the spell lists, whose
        // labels vary by level, and then by label for the class itself.
        const std::vector<GffFieldRef> fields = walk.fields(element);
        for (const GffFieldRef& list : fields) {
            const int spell_level = list.type == quint32(GffType::List) ? spell_list_level(list.label) : -1;
            if (spell_level < 0)
                continue;
            for (quint32 spell : gff_list(walk.value(list))) {
                for (const GffFieldRef& sf : walk.fields(spell)) {
                    if (sf.label != QLatin1String("Spell") || !is_integer_type(sf.type))
                        continue;
                    const std::optional<qint64> id = on_demand_integer(walk.value(sf));
                    if (!id)
                        continue;
                    if (!seen_spells.contains(*id)) {
                        seen_spells.insert(*id);
                        info.spell_ids.push_back(*id);
                    }
                    // The lowest level wins: a spell met in KnownList3 and later in MemorizedList2
                    // ends with level 2, whichever classes the lists belong to.
                    auto [it, inserted] = info.spell_levels.try_emplace(*id, spell_level);
                    if (!inserted && spell_level < it->second)
                        it->second = spell_level;
                }
            }
        }
        // The spell lists were read before this point, so their spells count even when the entry
        // adds no class.
        const Fields f(walk, fields);
        // A class id that is not an integer counts as no class at all.
        if (const auto class_id = f.integer("Class")) {
            const qint64 class_level = f.integer_or("ClassLevel", 0);
            info.classes.push_back({*class_id, class_level});
            level = saturating_add(level, class_level);
        }
    }
    // Experience decides the level just when the class levels add up to 0. If that gives nothing
    // either, the level is 1.
    if (level == 0 && info.experience > 0)
        level = BicFileReader::get_level_from_xp(info.experience);
    info.level = level == 0 ? 1 : level;

    QSet<qint64> seen_feats;
    for (quint32 element : top.list("FeatList").value_or(std::vector<quint32>())) {
        for (const GffFieldRef& ff : walk.fields(element)) {
            if (ff.label != QLatin1String("Feat") || !is_integer_type(ff.type))
                continue;
            // A repeated feat keeps its first place and is dropped after that.
            if (const auto feat = on_demand_integer(walk.value(ff)); feat && !seen_feats.contains(*feat)) {
                seen_feats.insert(*feat);
                info.feat_ids.push_back(*feat);
            }
        }
    }

    for (quint32 element : top.list("SkillList").value_or(std::vector<quint32>())) {
        // An entry without a usable Rank still adds a 0, unlike a feat without an id, because
        // leaving it out would shift the ranks after it to other positions.
        qint64 rank = 0;
        for (const GffFieldRef& sf : walk.fields(element))
            if (sf.label == QLatin1String("Rank") && is_integer_type(sf.type))
                rank = on_demand_integer(walk.value(sf)).value_or(rank);
        info.skill_ranks.push_back(rank);
    }

    if (const auto equipped = top.list("Equip_ItemList"))
        info.equipped_items = BicFileReader::read_equipped(walk, *equipped);
    if (const auto items = top.list("ItemList")) {
        info.inventory_items.reserve(items->size());
        for (quint32 element : *items)
            info.inventory_items.push_back(read_top_item(walk, element));
    }
    return info;
}

// Lets a failed read still return an entry with a name to show; is_valid tells it from a real
// character, and error_message says why.
CharacterInfo placeholder(const QString& stem, const QString& error)
{
    CharacterInfo info;
    info.name = stem;
    info.level = 1;
    info.is_valid = false;
    info.error_message = error;
    return info;
}

// FormatError and IoError build their text with toStdString, which gives UTF-8, so it is read back
// as UTF-8.
QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The message is passed as an argument and not as the format, since a percent sign in a file name
// would otherwise be taken for a conversion.
void log_error(const QString& message) { qCCritical(log_(), "%s", qUtf8Printable(message)); }

// Decodes the bytes; `walk_failure` is the log line of a failure after the header was accepted.
CharacterInfo read_summary(const Bytes& bytes, const QString& name, const QString& walk_failure)
{
    const QString stem = file_stem(name);
    // Declared outside the first try so that the opened file outlives it. Opening and decoding
    // then have separate handlers, each with its own log line.
    std::optional<OnDemandGff> gff;
    try {
        gff.emplace(bytes);
    } catch (const std::exception& e) {
        log_error(QStringLiteral("Error parsing BIC file %1: %2").arg(name, error_text(e)));
        return placeholder(stem, error_text(e));
    }
    try {
        return decode(*gff, stem);
    } catch (const std::exception& e) {
        // Both values go into one arg() call, so a "%2" inside the file name is not replaced by
        // the error text.
        log_error(walk_failure.arg(name, error_text(e)));
        return placeholder(stem, error_text(e));
    }
}

} // namespace

QString equip_slot_name(qint64 slot)
{
    // The number must equal an entry's bit as a whole; it is not tested bit by bit.
    for (const EquipSlotName& s : EQUIP_SLOT_NAMES)
        if (s.bit == slot)
            return QString::fromLatin1(s.name);
    return QStringLiteral("Slot %1").arg(slot);
}

std::optional<CharacterInfo> BicFileReader::read_file(const QString& path) const
{
    // No value is returned just for a path that does not exist. A file that cannot be opened, is
    // too large or does not decode gives a placeholder.
    if (!QFileInfo::exists(path)) {
        log_error(QStringLiteral("BIC file does not exist: %1").arg(path));
        return std::nullopt;
    }
    QFile file(path);
    Bytes bytes;
    if (file.open(QIODevice::ReadOnly)) {
        // Far larger than any character the game writes: refused before a byte is read.
        if (file.size() > MAX_CHARACTER_FILE_BYTES) {
            const QString error = QStringLiteral("the file is too large for a character file (%1 bytes)").arg(file.size());
            log_error(QStringLiteral("Error reading BIC file %1: %2").arg(path, error));
            return placeholder(file_stem(path), error);
        }
        bytes = file.readAll();
    }
    // Tests for a failed open and a failed read together, as both leave their error on the file
    // object. Without it, a file that did not open would go on to the decoder as empty bytes.
    if (file.error() != QFileDevice::NoError) {
        const QString error = IoError(path, file.errorString()).message();
        log_error(QStringLiteral("Error reading BIC file %1: %2").arg(path, error));
        return placeholder(file_stem(path), error);
    }
    return read_summary(bytes, path, QStringLiteral("Error reading BIC file %1: %2"));
}

// The name need not be a real path: it goes into the log line, and its stem becomes the
// character's name when the data holds none.
CharacterInfo BicFileReader::read_bytes(const Bytes& bytes, const QString& name) const
{
    return read_summary(bytes, name, QStringLiteral("Error reading in-memory BIC %1: %2"));
}

// Counts the thresholds reached, so experience below the first gives 0 and experience past the
// last gives the size of the table.
int BicFileReader::get_level_from_xp(qint64 experience)
{
    int level = 0;
    for (qint64 threshold : LEVEL_XP)
        if (threshold <= experience)
            ++level;
    return level;
}

// Levels outside the table are clamped to its ends. With rising thresholds, entry n is the least
// experience for which get_level_from_xp returns n + 1, so the result marks the end of level n and
// not its start.
qint64 BicFileReader::get_xp_for_level(qint64 level)
{
    if (level < 0)
        return LEVEL_XP.front();
    return level >= qint64(LEVEL_XP.size()) ? LEVEL_XP.back() : LEVEL_XP[size_t(level)];
}

// Makes a walk for this one item. Callers reading several items from one file can pass a walk to
// the other overload and share it.
InventoryItem BicFileReader::read_item(const OnDemandGff& gff, qint64 index)
{
    GffWalk walk = summary_walk(gff);
    return read_item(walk, index);
}

InventoryItem BicFileReader::read_item(GffWalk& walk, qint64 index)
{
    return read_top_item(walk, index);
}

std::vector<EquippedItem> BicFileReader::read_equipped(const OnDemandGff& gff, const std::vector<quint32>& elements)
{
    GffWalk walk = summary_walk(gff);
    return read_equipped(walk, elements);
}

std::vector<EquippedItem> BicFileReader::read_equipped(GffWalk& walk, const std::vector<quint32>& elements)
{
    std::vector<EquippedItem> out;
    out.reserve(elements.size());
    for (quint32 element : elements) {
        EquippedItem e;
        // The slot is not a labelled field: it is the struct type of the list element, so it is
        // read from the GFF itself and not through Fields.
        e.slot = walk.gff().struct_type(element);
        e.slot_name = equip_slot_name(e.slot);
        e.item = read_top_item(walk, element);
        out.push_back(std::move(e));
    }
    return out;
}

QString get_race_name(qint64 race_id)
{
    // An id without an entry is shown by number: 21 gives "Race 21".
    return member_words(RACE_MEMBERS, race_id).value_or(QStringLiteral("Race %1").arg(race_id));
}

QString get_class_name(qint64 class_id)
{
    return member_words(CLASS_MEMBERS, class_id).value_or(QStringLiteral("Class %1").arg(class_id));
}

QString get_gender_name(qint64 gender_id)
{
    if (gender_id == 0)
        return QStringLiteral("Male");
    if (gender_id == 1)
        return QStringLiteral("Female");
    return QStringLiteral("Other");
}

QString get_alignment_title(qint64 law_chaos, qint64 good_evil)
{
    // Both bounds are exclusive, so 33 to 66 is Neutral on either axis, 67 is Lawful and 32 is
    // Chaotic. A law value of 50 with a good value of 80 gives "Neutral Good".
    const QString lc = law_chaos > 66 ? QStringLiteral("Lawful")
                       : law_chaos < 33 ? QStringLiteral("Chaotic")
                                        : QStringLiteral("Neutral");
    const QString ge = good_evil > 66 ? QStringLiteral("Good")
                       : good_evil < 33 ? QStringLiteral("Evil")
                                        : QStringLiteral("Neutral");
    // Neutral on both axes has a title of its own; joining the words would give "Neutral Neutral".
    if (lc == QLatin1String("Neutral") && ge == QLatin1String("Neutral"))
        return QStringLiteral("True Neutral");
    return lc + QLatin1Char(' ') + ge;
}

} // namespace brinmarch
