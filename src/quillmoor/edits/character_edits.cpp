/*
 * Reads the player character's fields, skills, feats and templates for display, and applies the
 * edits to them. An edit works on the structs character_players gives, the module's player first
 * and then the mirror, and skips a tree that lacks the field or list. The first edit of a value
 * captures how it stood in the module's player, in state kept on the editor, and the ledger row is
 * then judged against that capture, so an edit back to the original takes its row out again. The
 * order matters: check, capture, write, mark dirty, then file the row. A race change is built on
 * top of the field and feat edits.
 */
#include "quillmoor/edits/character_edits.h"

#include "brinmarch/formats/abilities.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/natural_sort.h"
#include "brinmarch/rules/level_up.h"
#include "brinmarch/rules/prc_registry.h"
#include "quillmoor/edits/character_trees.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/game_tables.h"
#include "quillmoor/edits/hit_points.h"
#include "quillmoor/edits/row_names.h"

#include <algorithm>

namespace quillmoor
{

using namespace brinmarch;

// The whole-number fields in the order player_fields lists them, with the bounds handed on to its
// callers. SetCharacterField does not consult these bounds; it checks only what the stored type
// can hold, so an ability of 120 is outside 1 to 100 here but is not refused there on that
// account.
const std::vector<IntFieldSpec> CHARACTER_FIELDS = [] {
    std::vector<IntFieldSpec> fields{{"Gold", "Gold", 0, 2000000000},
                                     {"Experience", "Experience (XP)", 0, 2000000000}};
    // Label and display name are paired by index, so ABILITY_NAMES must follow the order of
    // ABILITY_FIELDS and be at least as long.
    for (std::size_t i = 0; i < ABILITY_FIELDS.size(); ++i)
        fields.push_back({ABILITY_FIELDS[i], ABILITY_NAMES[i], 1, 100});
    fields.insert(fields.end(), {{"GoodEvil", "Good–Evil (100 = Good)", 0, 100},
                                 {"LawfulChaotic", "Lawful–Chaotic (100 = Lawful)", 0, 100},
                                 {"Age", "Age", 0, 100000},
                                 {"CurrentHitPoints", "Current HP", 0, 32000},
                                 {"FortSaveThrow", "Fortitude save", -128, 127},
                                 {"RefSaveThrow", "Reflex save", -128, 127},
                                 {"WillSaveThrow", "Will save", -128, 127}});
    return fields;
}();

namespace
{

struct NameSpec {
    const char* label;
    const char* display;
};
const NameSpec NAME_FIELDS[] = {{"FirstName", "First name"}, {"LastName", "Last name"}};

// How the character stood before its first edits, in the module's player except where noted. An
// entry is written once, when its value is first edited, and later edits only compare against it;
// overwriting one would make the ledger show the wrong starting value.
struct CharacterOriginals {
    std::map<QString, std::optional<FieldValue>> fields; // none: the field was absent
    // Keyed by position in SkillList, which is also the skill's id.
    std::map<int, qint64> skills;
    // Unset until the first feat edit, which keeps "not captured yet" apart from a character with
    // no feats.
    std::optional<std::set<int>> feats;
    std::map<QString, Bytes> name_bytes; // a name's text as read, whose encoding edits keep
    // A feat's entry as it stood before it was removed, by tree (0 module.ifo, 1 the mirror) and
    // id: given again, it comes back with what the game kept in it (its Uses).
    std::map<std::pair<size_t, int>, GffStruct> removed_feats;
};

// The reference is to the one state held by the editor, so what one edit captures is there for the
// next.
CharacterOriginals& originals(SaveEditor& editor)
{
    return editor.family_state<CharacterOriginals>("character");
}

Bytes label_of(const QString& field)
{
    return field.toLatin1();
}

QString quoted_change(const QString& was, const QString& now)
{
    return QStringLiteral("“%1”→“%2”").arg(was, now);
}

bool is_whole_number_type(GffType type)
{
    return storable_range(type).has_value();
}

// None both when the field is absent and when it holds something other than bytes, so a caller can
// tell a missing field from an empty resref.
std::optional<QString> stored_text(const GffStruct& s, const Bytes& label)
{
    if (const Bytes* b = s.get_bytes(label)) return gff_text::decode(*b);
    return std::nullopt;
}

// An absent name and an empty one both give an empty string; callers that must tell them apart ask
// contains() as well.
QString name_text(const GffStruct& s, const Bytes& label, CodePage page)
{
    if (const LocString* ls = s.get_locstring(label)) return gff_text::decode(ls->text(), page);
    return QString();
}

// Files the row while the edit still differs from the original and takes it out otherwise. The key
// is the field alone, without `where`, so the row is found again whatever place the later edit
// names.
void stage_or_unstage(SaveEditor& editor, bool stands, const QString& field, const QString& where,
                      const QString& summary)
{
    if (stands)
        editor.stage({CHAR_FIELD_KIND, {field}, where.isEmpty() ? field : where, summary});
    else
        editor.unstage(CHAR_FIELD_KIND, {field});
}

// Rebuilds the feat rows from scratch as the difference between the captured feats and those the
// module's player holds now. Captured {1, 2} and now {2, 5} gives "add" for 5 and "remove" for 1;
// a feat added and then removed leaves no row. capture_feats must have run first, since the
// captured set is dereferenced unchecked. The mirror's feats are not looked at.
void rebuild_feat_rows(SaveEditor& editor)
{
    editor.ledger().remove_if([](const PendingChange& r) { return r.kind == FEAT_KIND; });
    const std::set<int>& before = *originals(editor).feats;
    const std::set<int> now = feat_ids(SaveEditor::player_struct(editor.module_tree()));
    auto file = [&](const QString& verb, int id) {
        QString summary = verb + QStringLiteral(" feat");
        if (!row_is_base_feat(editor, id)) summary += QStringLiteral(" (PRC — may not persist)");
        editor.stage({FEAT_KIND, {verb, qint64(id)}, row_feat_name(editor, id), summary});
    };
    for (int id : now)
        if (!before.count(id)) file(QStringLiteral("add"), id);
    for (int id : before)
        if (!now.count(id)) file(QStringLiteral("remove"), id);
}

// Must run before an edit touches FeatList, or the changed list would be taken for the original.
// Later calls leave the first capture alone.
void capture_feats(SaveEditor& editor)
{
    CharacterOriginals& o = originals(editor);
    if (!o.feats) o.feats = feat_ids(SaveEditor::player_struct(editor.module_tree()));
}

} // namespace

// Exactly 16 characters pass and 17 throw; an empty resref passes. Because non-ASCII is refused
// too, the count of characters is also the count of bytes stored.
void check_resref(const QString& field, const QString& resref)
{
    const bool ascii = std::all_of(resref.begin(), resref.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (resref.size() > 16 || !ascii)
        throw SaveEditError(
            QStringLiteral("%1 must be at most 16 ASCII characters (a CRESREF field), not “%2”")
                .arg(field, resref));
}

// The field a ledger row is about, read back from the key that stage_or_unstage files; none for a
// row of another kind or a key that does not start with text.
std::optional<QString> staged_field(const PendingChange& row)
{
    if (row.kind != CHAR_FIELD_KIND || row.key.empty()) return std::nullopt;
    if (const auto* label = std::get_if<QString>(&row.key.front())) return *label;
    return std::nullopt;
}

std::optional<int> staged_skill(const PendingChange& row)
{
    if (row.kind != SKILL_KIND || row.key.empty()) return std::nullopt;
    if (const auto* index = std::get_if<qint64>(&row.key.front())) return int(*index);
    return std::nullopt;
}

// A feat row's key is the verb and then the id, as rebuild_feat_rows files it, so the id is the
// second part and a shorter key gives none.
std::optional<int> staged_feat(const PendingChange& row)
{
    if (row.kind != FEAT_KIND || row.key.size() < 2) return std::nullopt;
    if (const auto* id = std::get_if<qint64>(&row.key[1])) return int(*id);
    return std::nullopt;
}

std::vector<CharacterField> player_fields(SaveEditor& editor)
{
    return player_fields(SaveEditor::player_struct(editor.module_tree()), save_code_page(editor));
}

// With no editor to ask for the save's code page, the page is worked out from the player struct
// itself.
std::vector<CharacterField> player_fields(const GffStruct& player)
{
    return player_fields(player, gff_text::code_page_of(player));
}

// Lists only the fields the player has, so an absent one is left out instead of shown as zero. The
// order is fixed: whole numbers, names, then race, appearance and portrait.
std::vector<CharacterField> player_fields(const GffStruct& player, CodePage page)
{
    std::vector<CharacterField> out;
    for (const IntFieldSpec& spec : CHARACTER_FIELDS)
        if (player.contains(spec.label))
            out.push_back({QString::fromLatin1(spec.label), QString::fromUtf8(spec.display),
                           QStringLiteral("int"), stored_int(player, spec.label), spec.minimum,
                           spec.maximum});
    // Names have no numeric range; the two zeros only fill the bounds.
    for (const NameSpec& spec : NAME_FIELDS)
        if (player.contains(spec.label))
            out.push_back({QString::fromLatin1(spec.label), QString::fromUtf8(spec.display),
                           QStringLiteral("name"), name_text(player, spec.label, page), 0, 0});
    if (player.contains("Race"))
        out.push_back({QStringLiteral("Race"), QStringLiteral("Race"), QStringLiteral("race"),
                       stored_int(player, "Race")});
    if (player.contains("Appearance_Type"))
        out.push_back({QStringLiteral("Appearance_Type"), QStringLiteral("Appearance"),
                       QStringLiteral("appearance"), stored_int(player, "Appearance_Type")});
    if (player.contains("Portrait"))
        out.push_back({QStringLiteral("Portrait"), QStringLiteral("Portrait"), QStringLiteral("resref"),
                       stored_text(player, "Portrait").value_or(QString())});
    return out;
}

// None has two meanings here: the field has not been edited yet, or it was edited but the module's
// player had no such value at the time.
std::optional<FieldValue> original_field_value(SaveEditor& editor, const QString& field)
{
    const auto& fields = originals(editor).fields;
    const auto it = fields.find(field);
    return it == fields.end() ? std::nullopt : it->second;
}

std::vector<EditableSkill> player_skills(SaveEditor& editor)
{
    return player_skills(SaveEditor::player_struct(editor.module_tree()));
}

// A skill has no id of its own in the list: its position is the id, used for the name here and as
// the index SetSkillRank takes.
std::vector<EditableSkill> player_skills(const GffStruct& player)
{
    std::vector<EditableSkill> out;
    if (const GffList* skills = player.get_list("SkillList")) {
        const CharacterReference& reference = default_reference();
        for (size_t i = 0; i < skills->structs.size(); ++i)
            out.push_back({int(i), reference.skill_name(qint64(i)), stored_int(skills->structs[i], "Rank")});
    }
    return out;
}

namespace
{

// Shared by both player_feats overloads, which differ only in where names and the base-feat test
// come from. feat_ids gives a set, so a feat stored twice is listed once.
template <class Name, class Base>
std::vector<PlayerFeat> feats_named(const GffStruct& player, Name name, Base base)
{
    std::vector<PlayerFeat> out;
    for (int id : feat_ids(player))
        out.push_back({id, name(id), base(id)});
    // The ids arrive in ascending order and the sort is stable, so feats that share a name stay in
    // id order.
    std::stable_sort(out.begin(), out.end(), [](const PlayerFeat& a, const PlayerFeat& b) {
        return brinmarch::win_less(a.name, b.name);
    });
    return out;
}

} // namespace

std::vector<PlayerFeat> player_feats(SaveEditor& editor)
{
    // Named as the feat rows name them.
    return feats_named(
        SaveEditor::player_struct(editor.module_tree()), [&](int id) { return row_feat_name(editor, id); },
        [&](int id) { return row_is_base_feat(editor, id); });
}

std::vector<PlayerFeat> player_feats(const GffStruct& player)
{
    const CharacterReference& reference = default_reference();
    return feats_named(
        player, [&](int id) { return reference.feat_name(id); },
        [&](int id) { return reference.is_base_feat(id); });
}

std::vector<AbilityTotal> ability_breakdown(SaveEditor& editor, const RaceTable* races,
                                            const ItemNamer& item_namer, const ClassTable* classes)
{
    return brinmarch::ability_breakdown(SaveEditor::player_struct(editor.module_tree()), races, item_namer,
                                        classes);
}

SpellResistance spell_resistance(SaveEditor& editor, const TableReader* tables, const ItemNamer& item_namer,
                                 const FeatNamer& feat_namer, int monk_level, int character_level)
{
    return brinmarch::spell_resistance(SaveEditor::player_struct(editor.module_tree()), tables, item_namer,
                                       feat_namer, monk_level, character_level);
}

// Looks at worn items only, not at the rest of the inventory. Each name appears once, in the order
// first met; without an equipment list the result is empty.
std::vector<QString> applied_templates(SaveEditor& editor)
{
    std::vector<QString> out;
    const GffList* worn = SaveEditor::player_struct(editor.module_tree()).get_list("Equip_ItemList");
    if (!worn) return out;
    for (const GffStruct& item : worn->structs)
        for (const QString& name : template_names(item))
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    return out;
}

// Sets a whole-number field in each tree that has it. With 14 stored, setting 16 files "14→16",
// and setting 14 again takes the row out, because the comparison is with the first captured value
// and not with the last edit.
void SetCharacterField::apply(SaveEditor& editor) const
{
    const Bytes label = label_of(field);
    const std::vector<GffStruct*> players = character_players(editor);
    // Every tree is checked before any is written, so a refused value leaves the trees as they
    // were and captures nothing.
    for (GffStruct* player : players)
        if (const GffField* f = player->field(label)) {
            if (!is_whole_number_type(f->type))
                throw SaveEditError(QStringLiteral("%1 does not hold a whole number").arg(field));
            check_storable(field, f->type, value);
        }
    GffStruct& module_player = *players.front();
    auto& fields = originals(editor).fields;
    // Tests for the key, not the value: a captured none is a real entry, meaning the field was
    // absent, and must not be captured again.
    if (!fields.count(field))
        fields[field] = module_player.contains(label)
                            ? std::optional<FieldValue>(stored_int(module_player, label))
                            : std::nullopt;
    // The maximum hit points count the Constitution modifier once for every level, and the saves
    // the Con, Dex and Wis modifiers; the race adjusts all three.
    const bool counted = field == QLatin1String("Con") || field == QLatin1String("Dex") ||
                         field == QLatin1String("Wis") || field == QLatin1String("Race");
    // The rule terms have to be read before the write and settled after it, tree by tree, because
    // the old modifiers can no longer be worked out once the new score is stored.
    for (GffStruct* player : players)
        if (const GffField* f = player->field(label)) {
            const RuleTerms rule_before = counted ? rule_terms(editor, *player) : RuleTerms{};
            // Keeps the type the field already has, so the edit changes the value and not the
            // layout of the file.
            player->set_scalar(label, f->type, std::int64_t(value));
            if (counted) keep_rule_terms(editor, *player, rule_before);
        }
    editor.mark_character_dirty();
    // When the field was absent at capture there is no old number to compare with: the row then
    // stands as soon as the module's player has the field, and shows "?" for the old value.
    const std::optional<FieldValue>& captured = fields[field];
    const qint64* was = captured ? std::get_if<qint64>(&*captured) : nullptr;
    const qint64 now = stored_int(module_player, label);
    const bool stands = module_player.contains(label) && (!was || now != *was);
    stage_or_unstage(editor, stands, field, where,
                     QStringLiteral("%1→%2").arg(was ? QString::number(*was) : QStringLiteral("?")).arg(now));
}

// Follows the same course as SetCharacterField, for fields that hold bytes. The comparison with
// the original is case-sensitive, so a change of letter case alone counts as an edit.
void SetCharacterResref::apply(SaveEditor& editor) const
{
    check_resref(field, resref);
    const Bytes label = label_of(field);
    const std::vector<GffStruct*> players = character_players(editor);
    for (GffStruct* player : players)
        if (const GffField* f = player->field(label); f && !std::holds_alternative<Bytes>(f->value))
            throw SaveEditError(QStringLiteral("%1 does not hold a resref").arg(field));
    GffStruct& module_player = *players.front();
    auto& fields = originals(editor).fields;
    if (!fields.count(field)) {
        const auto text = stored_text(module_player, label);
        fields[field] = text ? std::optional<FieldValue>(*text) : std::nullopt;
    }
    for (GffStruct* player : players)
        if (const GffField* f = player->field(label)) player->set_scalar(label, f->type, resref.toLatin1());
    editor.mark_character_dirty();
    const QString* captured = fields[field] ? std::get_if<QString>(&*fields[field]) : nullptr;
    const QString was = captured ? *captured : QString();
    stage_or_unstage(editor, module_player.contains(label) && resref != was, field, where,
                     quoted_change(was, resref));
}

// Sets the inline text of a localized name. The decoded original serves the comparison and the
// summary, the original bytes serve the encoding, and both are captured together on the first
// edit.
void SetCharacterName::apply(SaveEditor& editor) const
{
    const Bytes label = label_of(field);
    const std::vector<GffStruct*> players = character_players(editor);
    for (GffStruct* player : players)
        if (const GffField* f = player->field(label); f && !std::holds_alternative<LocString>(f->value))
            throw SaveEditError(QStringLiteral("%1 does not hold a name").arg(field));
    GffStruct& module_player = *players.front();
    auto& fields = originals(editor).fields;
    if (!fields.count(field)) {
        fields[field] = name_text(module_player, label, save_code_page(editor));
        const LocString* ls = module_player.get_locstring(label);
        originals(editor).name_bytes[field] = ls ? ls->text() : Bytes();
    }
    // Encoded once and before the loop, so both trees receive the same bytes and a text that is
    // refused here changes neither.
    const Bytes bytes = storable_text(editor, field, text, originals(editor).name_bytes[field]);
    for (GffStruct* player : players) {
        GffField* f = player->field(label);
        if (!f) continue;
        LocString& ls = std::get<LocString>(f->value);
        // A name without any substring gets one with id 0; otherwise only the first is replaced
        // and the others keep their text.
        if (ls.substrings.empty())
            ls.substrings.push_back({0, bytes});
        else
            ls.substrings.front().text = bytes;
        // A strref of -1 means no talk-table entry, so the name comes from the text just stored
        // and not from a string table.
        ls.strref = -1;
    }
    editor.mark_character_dirty();
    const QString* captured = fields[field] ? std::get_if<QString>(&*fields[field]) : nullptr;
    const QString was = captured ? *captured : QString();
    stage_or_unstage(editor, module_player.contains(label) && text != was, field, where,
                     quoted_change(was, text));
}

// The module's player must have the skill, or the edit throws. The mirror may hold a shorter list
// and is then passed over.
void SetSkillRank::apply(SaveEditor& editor) const
{
    const std::vector<GffStruct*> players = character_players(editor);
    GffList* skills = players.front()->get_list("SkillList");
    if (!skills) throw SaveEditError(QStringLiteral("character has no skills"));
    if (skill < 0 || size_t(skill) >= skills->structs.size())
        throw SaveEditError(QStringLiteral("skill %1 out of range").arg(skill));
    const QString field = QStringLiteral("skill %1 rank").arg(skill);
    // Gathered while checking and written only afterwards, so a refused rank changes no tree. The
    // range check above guarantees the module's entry, which is therefore the first one. The
    // pointers hold because the lists do not change size in between.
    std::vector<GffStruct*> entries;
    for (GffStruct* player : players) {
        GffList* list = player->get_list("SkillList");
        if (!list || size_t(skill) >= list->structs.size()) continue; // the mirror lacks it
        GffStruct& entry = list->structs[size_t(skill)];
        const GffField* f = entry.field("Rank");
        // An entry without a Rank is treated as a Byte here, and the write below creates it with
        // that same type; the two fallbacks must agree.
        check_storable(field, f ? f->type : GffType::Byte, rank);
        entries.push_back(&entry);
    }
    auto& ranks = originals(editor).skills;
    if (!ranks.count(skill)) ranks[skill] = stored_int(*entries.front(), "Rank");
    for (GffStruct* entry : entries) {
        const GffField* f = entry->field("Rank");
        entry->set_scalar("Rank", f ? f->type : GffType::Byte, std::int64_t(rank));
    }
    editor.mark_character_dirty();
    const ChangeKey key{qint64(skill)};
    const qint64 was = ranks[skill];
    // Compares with the rank before the first edit: 4→6 files a row, and going back to 4 takes it
    // out.
    if (was == rank)
        editor.unstage(SKILL_KIND, key);
    else
        editor.stage({SKILL_KIND, key, where.isEmpty() ? QStringLiteral("Skill %1").arg(skill) : where,
                      QStringLiteral("rank %1→%2").arg(was).arg(rank)});
}

// Names the whole list without an index, because a feat edit changes which entries the list has
// and not the contents of one.
std::vector<SaveAddress> AddFeat::addresses() const
{
    return {{PLAYER_SCOPE, {{Bytes("FeatList"), std::nullopt}}}};
}
std::vector<SaveAddress> RemoveFeat::addresses() const
{
    return {{PLAYER_SCOPE, {{Bytes("FeatList"), std::nullopt}}}};
}

// Adds the feat to each tree that has a FeatList without it. Adding a feat already held changes no
// list, and the rebuilt rows then come out the same.
void AddFeat::apply(SaveEditor& editor) const
{
    check_storable(QStringLiteral("Feat"), GffType::Word, feat);
    const std::vector<GffStruct*> players = character_players(editor);
    capture_feats(editor);
    // Keyed by tree as well as feat, since the module's entry and the mirror's may differ and each
    // must return to its own list.
    std::map<std::pair<size_t, int>, GffStruct>& removed = originals(editor).removed_feats;
    bool first = true;
    for (size_t tree = 0; tree < players.size(); ++tree) {
        GffStruct* player = players[tree];
        GffList* feats = player->get_list("FeatList");
        if (feats && !feat_ids(*player).count(feat)) {
            const RuleTerms rule_before =
                counts_in_max_hit_points(feat) ? rule_terms(editor, *player) : RuleTerms{};
            // A new entry takes the struct type of its neighbours, or 1 in an empty list. It is
            // replaced outright when a removed entry for this feat was kept.
            GffStruct entry(feats->structs.empty() ? 1 : feats->structs.front().struct_type);
            entry.set("Feat", GffField::integer(GffType::Word, feat));
            if (const auto it = removed.find({tree, feat}); it != removed.end()) {
                entry = std::move(it->second);
                removed.erase(it);
            }
            // Declared once, for the module's list only, with the index the new entry is about to
            // take: a list of 7 gives 7. It must be read before the push_back, which would make it
            // 8.
            if (first)
                editor.renumber({Renumbering::Shape::Insertion,
                                 PLAYER_SCOPE,
                                 {{Bytes("FeatList"), std::nullopt}},
                                 int(feats->structs.size())});
            feats->structs.push_back(std::move(entry));
            if (counts_in_max_hit_points(feat)) keep_rule_terms(editor, *player, rule_before);
        }
        first = false;
    }
    editor.mark_character_dirty();
    rebuild_feat_rows(editor);
}

// Removes every entry of the feat from each tree and keeps one per tree for AddFeat to give back.
void RemoveFeat::apply(SaveEditor& editor) const
{
    const std::vector<GffStruct*> players = character_players(editor);
    capture_feats(editor);
    std::map<std::pair<size_t, int>, GffStruct>& removed = originals(editor).removed_feats;
    bool first = true;
    for (size_t tree = 0; tree < players.size(); ++tree) {
        GffStruct* player = players[tree];
        if (GffList* feats = player->get_list("FeatList")) {
            const RuleTerms rule_before =
                counts_in_max_hit_points(feat) ? rule_terms(editor, *player) : RuleTerms{};
            // Runs from the end so that an erase does not shift the entries still to be visited. A
            // feat at 2 and 5 is erased at 5 and then at 2, and both indices are right when they
            // are declared.
            for (size_t i = feats->structs.size(); i-- > 0;)
                if (feats->structs[i].get_int("Feat") == feat) {
                    // Copied before the erase destroys it. With duplicates a later pass overwrites
                    // the earlier copy, so the one nearest the front is kept.
                    removed.insert_or_assign({tree, feat}, feats->structs[i]);
                    feats->structs.erase(feats->structs.begin() + qsizetype(i));
                    if (first)
                        editor.renumber({Renumbering::Shape::Removal,
                                         PLAYER_SCOPE,
                                         {{Bytes("FeatList"), std::nullopt}},
                                         int(i)});
                }
            if (counts_in_max_hit_points(feat)) keep_rule_terms(editor, *player, rule_before);
        }
        first = false;
    }
    editor.mark_character_dirty();
    rebuild_feat_rows(editor);
}

namespace
{

// The feats the classes held grant by themselves at the levels held (List 3 of their feat tables).
std::set<int> class_granted_feats(const TableReader& reader, const GffStruct& player)
{
    std::set<int> out;
    const std::optional<Table2da> classes = reader.read_2da(QStringLiteral("classes"));
    if (!classes) return out;
    // A class whose feat table is unset or cannot be read adds nothing, and the other classes are
    // still counted.
    for (const auto& [class_id, level] : character_classes(player)) {
        const std::optional<QStringView> name = classes->cell(class_id, u"FeatsTable");
        if (!name || Table2da::is_unset(*name)) continue;
        const std::optional<Table2da> table = reader.read_2da(name->toString().toLower());
        if (!table) continue;
        for (const Table2da::RowView row : *table) {
            // None for a missing column as well as for a cell that is not a number, so such a row
            // fails the test below.
            const auto number = [&](QStringView column) {
                const std::optional<QStringView> c = row.cell_ci(column);
                return c ? parse_int_cell(*c) : std::nullopt;
            };
            const std::optional<int> feat = number(u"FeatIndex");
            const std::optional<int> granted = number(u"GrantedOnLevel");
            // With 5 levels in the class, a feat granted at level 3 counts, while one at level 7
            // or with a value below 1 does not.
            if (feat && number(u"List") == 3 && granted && *granted >= 1 && *granted <= level)
                out.insert(*feat);
        }
    }
    return out;
}

} // namespace

// Works out which feats a change of race would take and give, without changing anything. If the
// old race gives {1, 2}, the new one {2, 3}, and the player holds 1 and 2 from race alone, then 1
// is removed, 3 is added and 2 stays.
RaceFeatChange race_feat_change(SaveEditor& editor, qint64 race)
{
    RaceFeatChange out;
    const GffStruct& player = SaveEditor::player_struct(editor.module_tree());
    const qint64 old_race = stored_int(player, "Race");
    const HakStack* stack = session_stack(editor);
    // Without game data, for an unchanged race or where either race is not a base one, no feats
    // change. The range test also guards the narrowing of `race` to int below.
    if (!stack || race == old_race || !player.contains("Race") || !is_base_race(old_race) ||
        !is_base_race(race) || race < 0 || race > INT_MAX)
        return out;
    const std::set<int> old_feats = brinmarch::race_feats(*stack, int(old_race));
    const std::set<int> new_feats = brinmarch::race_feats(*stack, int(race));
    const std::set<int> held = feat_ids(player);
    // The first level's entry records the race's feats beside its own picks, so only the later
    // levels' picks tell a chosen feat.
    std::set<int> given = class_granted_feats(*stack, player);
    if (const GffList* history = player.get_list("LvlStatList"))
        for (size_t i = 1; i < history->structs.size(); ++i)
            if (const GffList* feats = history->structs[i].get_list("FeatList"))
                for (const GffStruct& f : feats->structs)
                    if (const auto id = f.get_int("Feat")) given.insert(int(*id));
    // A racial feat goes only if it is held, the new race does not give it too, and neither a
    // class nor a later level's pick accounts for it.
    for (int feat : old_feats)
        if (held.count(feat) && !new_feats.count(feat) && !given.count(feat)) out.removed.push_back(feat);
    for (int feat : new_feats)
        if (!held.count(feat)) out.added.push_back(feat);
    return out;
}

// The feat change must be worked out before Race is written: race_feat_change compares with the
// stored race, and would find no difference afterwards. The feats are then edited one at a time,
// removals before additions.
void change_race(SaveEditor& editor, qint64 race, const QString& where)
{
    const RaceFeatChange feats = race_feat_change(editor, race);
    const SaveEditor::Flow flow(editor);
    set_character_field(editor, QStringLiteral("Race"), race, where);
    for (int feat : feats.removed)
        remove_feat(editor, feat);
    for (int feat : feats.added)
        add_feat(editor, feat);
}

} // namespace quillmoor
