// The character families over real characters written by the game.
#include "quillmoor/edits/character_edits.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/game_tables.h"
#include "quillmoor/edits/hit_points.h"
#include "quillmoor/edits/spellbook_edits.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/skill_repricing.h"
#include "character_session.h"
#include "support/corpus.h"
#include "support/fixture_install.h"
#include "support/folder_table_reader.h"

#include <QDir>

using namespace quillmoor;
using namespace character_session;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffType;
using brinmarch::LevelGains;

namespace
{

const QStringList CHARACTERS{QStringLiteral("testwizardpc1.bic"), QStringLiteral("testbardrddpc1.bic")};
const Bytes CLASS_LIST("ClassList");
const Bytes HISTORY("LvlStatList");

struct Tables {
    std::shared_ptr<const FolderTableReader> reader;
    brinmarch::RaceTable races;
    brinmarch::ClassTable classes;
    explicit Tables(std::shared_ptr<const FolderTableReader> r) : reader(r), races(r), classes(r) {}
};

std::unique_ptr<Tables> fixture_tables()
{
    const QString folder = corpus::find(QStringLiteral("2da/classes.2da"));
    if (folder.isEmpty() || !fixture_install::install()) return nullptr;
    return std::make_unique<Tables>(std::make_shared<const FolderTableReader>(QFileInfo(folder).path()));
}

// The session reads the game's own tables, as the window's does, so its hit points count the
// Constitution the race and classes grant.
void read_game_tables(SaveEditor& ed)
{
    set_game_folders(ed, fixture_install::install()->root, std::nullopt);
}

// The modifier of the character's own score: base, race and classes, as the saves count it.
int own_modifier(const GffStruct& player, const char* ability, const Tables& tables)
{
    for (const brinmarch::AbilityTotal& t :
         brinmarch::ability_breakdown(player, &tables.races, {}, &tables.classes))
        if (t.field == QLatin1String(ability)) {
            int score = t.base;
            for (const brinmarch::Component& c : t.components)
                if (c.kind == brinmarch::ComponentKind::Race || c.kind == brinmarch::ComponentKind::Class)
                    score += c.amount;
            return brinmarch::ability_modifier(score);
        }
    return 0;
}

// A save whose player record and mirror are the real character.
std::optional<save_builder::Parts> real_save(const QString& name)
{
    const QString path = corpus::find(QStringLiteral("gff/") + name);
    if (path.isEmpty()) return std::nullopt;
    save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
    return parts;
}

int class_level_of(const GffStruct& player, int class_id)
{
    for (const GffStruct& c : player.get_list(CLASS_LIST)->structs)
        if (c.get_int("Class") == class_id) return int(stored_int(c, "ClassLevel"));
    return 0;
}

int total_level(const GffStruct& player)
{
    int total = 0;
    for (const GffStruct& c : player.get_list(CLASS_LIST)->structs)
        total += int(stored_int(c, "ClassLevel"));
    return total;
}

// The player struct with the labels of `edited` taken from `from`.
GffStruct with_fields_of(GffStruct target, const GffStruct& from, const std::vector<const char*>& edited)
{
    for (const char* label : edited)
        if (const brinmarch::GffField* f = from.field(label)) target.set(label, *f);
    return target;
}

std::map<int, std::vector<std::int64_t>> known_lists(const GffStruct& class_entry)
{
    std::map<int, std::vector<std::int64_t>> out;
    for (const GffStruct::Entry& e : class_entry.fields) {
        const auto kind = spell_list_label(e.label);
        if (!kind || kind->first != u"Known") continue;
        std::vector<std::int64_t> ids;
        for (const GffStruct& s : std::get<GffList>(e.field.value).structs)
            ids.push_back(*s.get_int("Spell"));
        std::sort(ids.begin(), ids.end());
        if (!ids.empty()) out[kind->second] = ids;
    }
    return out;
}

} // namespace

namespace quillmoor
{
void PrintTo(const LevelEntry& e, std::ostream* os)
{
    *os << "level " << e.character_level << " class " << e.class_id << " roll " << e.hit_die << " skills {";
    for (const auto& [skill, rank] : e.skill_deltas)
        *os << skill << ":" << rank << " ";
    *os << "} feats {";
    for (int f : e.feats)
        *os << f << " ";
    *os << "} ability " << (e.ability ? e.ability->toStdString() : "none") << " spells {";
    for (const auto& [level, ids] : e.spells_known)
        *os << level << ":" << ids.size() << " ";
    *os << "} epic " << e.epic;
}
} // namespace quillmoor

TEST(RealCharacters, EditsCommitOnlyWhatTheyChangeAndUndoRestoresBothTrees)
{
    const auto tables = fixture_tables();
    if (!tables || !real_save(CHARACTERS[0]))
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
    const brinmarch::LevelUpCalculator calc(*tables->reader);
    for (const QString& name : CHARACTERS) {
        SCOPED_TRACE(name.toStdString());
        SessionOver s(*real_save(name));
        read_game_tables(s.ed());
        const Gff module_before = s.ed().module_tree();
        const Bytes bic_before = corpus::read(corpus::find(QStringLiteral("gff/") + name));
        const GffStruct original = s.module_player();

        set_character_field(s.ed(), QStringLiteral("Str"), stored_int(original, "Str") + 2);
        const qint64 lore = player_skills(s.ed())[7].rank;
        set_skill_rank(s.ed(), 7, lore + 1);
        const int held = *feat_ids(original).begin();
        add_feat(s.ed(), 2);
        remove_feat(s.ed(), held);

        // A wizard level, with the gains the tables give and the modifiers of the breakdown.
        const int wizard_level = class_level_of(original, 10) + 1;
        const int character_level = total_level(original) + 1;
        const LevelGains wizard = *calc.gains(10, wizard_level, character_level);
        const LevelModifiers mods = level_modifiers(s.ed(), &tables->races, &tables->classes, 10);
        AddLevelChoices choices;
        choices.int_modifier = mods.intelligence;
        for (const auto& [feat, label] : wizard.granted_feats)
            choices.feats.push_back(feat);
        if (wizard.pick_school) choices.school = 5; // the bard's first wizard level
        add_class_level(s.ed(), 10, wizard, choices);
        for (int feat : choices.feats)
            add_feat(s.ed(), feat);

        // Level 2 re-classed to Sorcerer.
        const LevelEntry second = *level_entry(s.ed(), 1);
        const LevelGains old = *calc.gains(second.class_id, 2, 2);
        const LevelGains sorcerer = *calc.gains(9, 1, 2);
        reclass_level(s.ed(), 1, 9, sorcerer, old);

        // A spell into a list of the first class, and one out of it.
        const ClassSpellbook book = player_spellbook(s.ed()).front();
        const SpellList& list = book.lists.back();
        add_spell(s.ed(), book.class_index, list.list_field, 1);
        remove_spell(s.ed(), book.class_index, list.list_field, list.spells.front().first);

        const QString written =
            QDir(QFileInfo(s.folder()).path()).filePath(QStringLiteral("000002 - Written"));
        const SaveGame out = s.ed().save_as(written);
        SaveEditor reread(out);
        const std::vector<const char*> edited{
            "Str",          "SkillList",     "FeatList",         "ClassList",       "LvlStatList",
            "HitPoints",    "MaxHitPoints",  "CurrentHitPoints", "BaseAttackBonus", "FortSaveThrow",
            "RefSaveThrow", "WillSaveThrow", "Experience",   "SkillPoints"};
        Gff* written_bic = reread.player_bic_tree();
        ASSERT_TRUE(written_bic);
        for (Gff* tree : {&reread.module_tree(), written_bic}) {
            const bool is_module = tree == &reread.module_tree();
            SCOPED_TRACE(is_module ? "module.ifo" : "player.bic");
            GffStruct& player = SaveEditor::player_struct(*tree);
            // Put back the edited fields: the rest must be the original to the byte.
            Gff restored = *tree;
            SaveEditor::player_struct(restored) = with_fields_of(player, original, edited);
            EXPECT_EQ(write_gff(restored), is_module ? write_gff(module_before) : bic_before);

            EXPECT_EQ(stored_int(player, "Str"), stored_int(original, "Str") + 2);
            EXPECT_EQ(stored_int(player.get_list("SkillList")->structs[7], "Rank"), lore + 1);
            EXPECT_TRUE(feat_ids(player).count(2));
            EXPECT_FALSE(feat_ids(player).count(held));
            EXPECT_EQ(class_level_of(player, 10), wizard_level - (second.class_id == 10 ? 1 : 0));
            EXPECT_EQ(class_level_of(player, 9), 1);
            EXPECT_EQ(total_level(player), character_level);
            EXPECT_EQ(player.get_list(HISTORY)->structs.size(), size_t(character_level));
            EXPECT_EQ(stored_int(player, "BaseAttackBonus"), stored_int(original, "BaseAttackBonus") +
                                                                 wizard.bab_gain + sorcerer.bab_gain -
                                                                 old.bab_gain);
            // The rolls alone into HitPoints; the wizard level's Constitution, and its Toughness
            // when the character has the feat, only into the maximum.
            EXPECT_EQ(stored_int(player, "HitPoints"), stored_int(original, "HitPoints") +
                                                           wizard.hit_points(0) + sorcerer.hit_points(0) -
                                                           second.hit_die);
            const int toughness = feat_ids(original).count(TOUGHNESS_FEAT) ? 1 : 0;
            EXPECT_EQ(stored_int(player, "MaxHitPoints"), stored_int(original, "MaxHitPoints") +
                                                              wizard.hit_points(mods.con) + toughness +
                                                              sorcerer.hit_points(0) - second.hit_die);
            if (wizard.pick_school) {
                const std::vector<GffStruct>& classes = player.get_list(CLASS_LIST)->structs;
                const auto added = std::find_if(classes.begin(), classes.end(),
                                                [](const GffStruct& c) { return c.get_int("Class") == 10; });
                ASSERT_NE(added, classes.end());
                EXPECT_EQ(added->get_int("School"), 5);
            }
            EXPECT_EQ(stored_int(player, "WillSaveThrow"), stored_int(original, "WillSaveThrow") +
                                                               wizard.will_gain + sorcerer.will_gain -
                                                               old.will_gain);
            EXPECT_GE(stored_int(player, "Experience"),
                      brinmarch::BicFileReader::get_xp_for_level(character_level - 1));
            const GffStruct& level = player.get_list(HISTORY)->structs.back();
            EXPECT_EQ(level.get_int("LvlStatClass"), 10);
            EXPECT_EQ(level.get_int("LvlStatHitDie"), wizard.hit_points(0));
            const GffStruct& before_level = original.get_list(HISTORY)->structs.back();
            // Level 2's sorcerer points, none spent, are carried by every later level.
            const std::vector<GffStruct>& was = original.get_list(HISTORY)->structs;
            const qint64 carried = stored_int(was[0], "SkillPoints") + sorcerer.skill_points(0) -
                                   stored_int(was[1], "SkillPoints");
            const qint64 wizard_points = wizard.skill_points(mods.intelligence);
            EXPECT_EQ(stored_int(level, "SkillPoints"),
                      stored_int(before_level, "SkillPoints") + wizard_points + carried);
            EXPECT_EQ(stored_int(player, "SkillPoints"),
                      stored_int(original, "SkillPoints") + wizard_points + carried);
            std::vector<int> granted;
            for (const auto& [feat, label] : wizard.granted_feats)
                if (!feat_ids(original).count(feat) || feat == held) granted.push_back(feat);
            EXPECT_EQ(read_level_entry(level, 0).feats, granted);
        }

        while (s.ed().undo()) {
        }
        EXPECT_EQ(write_gff(s.ed().module_tree()), write_gff(module_before));
        EXPECT_EQ(write_gff(*s.ed().player_bic_tree()), bic_before);
        EXPECT_TRUE(s.ed().pending_changes().empty());
    }
}

// From a level-1 record of each real character, its levels taken again one by one through the
// family, with the rolls, ranks, feats and spells its history records, give back what its file
// stores; the spells each level learns are what the tables say.
TEST(RealCharacters, TakingTheLevelsAgainFromLevelOneGivesBackTheStoredCharacter)
{
    const auto tables = fixture_tables();
    if (!tables || !real_save(CHARACTERS[0]))
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
    const brinmarch::LevelUpCalculator calc(*tables->reader);
    for (const QString& name : CHARACTERS) {
        SCOPED_TRACE(name.toStdString());
        save_builder::Parts parts = *real_save(name);
        const GffStruct stored = parts_player(parts);
        const GffList& history = *stored.get_list(HISTORY);
        for (const GffStruct& c : stored.get_list(CLASS_LIST)->structs)
            ASSERT_TRUE(brinmarch::is_base_class(*c.get_int("Class")));

        // Level 1: the first class at level 1 with what the first history entry recorded; the
        // saves keep what the feats and race add on top of the classes.
        const int first_class = int(*history.structs[0].get_int("LvlStatClass"));
        const int first_roll = int(*history.structs[0].get_int("LvlStatHitDie"));
        std::map<int, int> levels;
        std::vector<LevelGains> taken;
        for (size_t k = 0; k < history.structs.size(); ++k) {
            const int cls = int(*history.structs[k].get_int("LvlStatClass"));
            taken.push_back(*calc.gains(cls, ++levels[cls], int(k) + 1));
        }
        auto later = [&](int LevelGains::*gain) {
            int sum = 0;
            for (size_t k = 1; k < taken.size(); ++k)
                sum += taken[k].*gain;
            return sum;
        };
        auto to_level_one = [&](GffStruct& player) {
            GffStruct first_entry = *std::find_if(
                player.get_list(CLASS_LIST)->structs.begin(), player.get_list(CLASS_LIST)->structs.end(),
                [&](const GffStruct& c) { return c.get_int("Class") == first_class; });
            GffStruct entry(first_entry.struct_type);
            for (const GffStruct::Entry& e : first_entry.fields)
                if (!spell_list_label(e.label)) entry.set(e.label, e.field);
            entry.set_scalar("ClassLevel", GffType::Short, std::int64_t(1));
            for (const GffStruct::Entry& e : history.structs[0].fields)
                if (const auto kind = spell_list_label(e.label)) {
                    GffList spells;
                    for (const GffStruct& s : std::get<GffList>(e.field.value).structs)
                        spells.structs.push_back(new_spell_struct(entry, e.label, int(*s.get_int("Spell"))));
                    entry.set(e.label, GffField::list(spells));
                }
            player.set(CLASS_LIST, GffField::list(GffList({entry})));
            player.set(HISTORY, GffField::list(GffList({history.structs[0]})));
            player.set_scalar("BaseAttackBonus", GffType::Byte, std::int64_t(taken[0].bab_gain));
            player.set_scalar("HitPoints", GffType::Short, std::int64_t(first_roll));
            player.set_scalar("FortSaveThrow", GffType::Char,
                              *stored.get_int("FortSaveThrow") - later(&LevelGains::fort_gain));
            player.set_scalar("RefSaveThrow", GffType::Char,
                              *stored.get_int("RefSaveThrow") - later(&LevelGains::ref_gain));
            player.set_scalar("WillSaveThrow", GffType::Char,
                              *stored.get_int("WillSaveThrow") - later(&LevelGains::will_gain));
            player.set_scalar("Experience", GffType::Dword, std::int64_t(0));
            std::set<int> later_feats;
            for (size_t k = 1; k < history.structs.size(); ++k)
                for (int feat : read_level_entry(history.structs[k], int(k)).feats)
                    later_feats.insert(feat);
            std::vector<GffStruct>& feats = player.get_list("FeatList")->structs;
            feats.erase(std::remove_if(
                            feats.begin(), feats.end(),
                            [&](const GffStruct& f) { return later_feats.count(int(*f.get_int("Feat"))); }),
                        feats.end());
            for (GffStruct& skill : player.get_list("SkillList")->structs)
                skill.set_scalar("Rank", GffType::Byte, std::int64_t(0));
            for (size_t i = 0; i < history.structs[0].get_list("SkillList")->structs.size(); ++i)
                player.get_list("SkillList")
                    ->structs[i]
                    .set_scalar("Rank", GffType::Byte,
                                stored_int(history.structs[0].get_list("SkillList")->structs[i], "Rank"));
        };
        to_level_one(parts_player(parts));
        edit_mirror(parts, to_level_one);
        SessionOver s(parts);

        std::map<int, int> class_level{{first_class, 1}};
        for (size_t k = 1; k < history.structs.size(); ++k) {
            SCOPED_TRACE(k + 1);
            const LevelEntry want = read_level_entry(history.structs[k], int(k));
            const LevelGains& gains = taken[k];
            const int cls = want.class_id;
            // The spells a spontaneous caster learns are what the tables give.
            const std::map<int, int> counts =
                brinmarch::spells_known_gained(*tables->reader, cls, class_level[cls], class_level[cls] + 1);
            std::map<int, int> recorded;
            for (const auto& [spell_level, ids] : want.spells_known)
                recorded[spell_level] = int(ids.size());
            if (!counts.empty()) {
                EXPECT_EQ(recorded, counts);
            }
            ++class_level[cls];

            const LevelModifiers mods = level_modifiers(s.ed(), &tables->races, &tables->classes, cls);
            LevelGains rolled = gains;
            rolled.hit_die = want.hit_die; // the roll the game made, Constitution apart
            AddLevelChoices choices;
            choices.int_modifier = mods.intelligence;
            for (const EditableSkill& skill : player_skills(s.ed()))
                if (want.skill_deltas.count(skill.index))
                    choices.skill_ranks[skill.index] = skill.rank + want.skill_deltas.at(skill.index);
            choices.feats = want.feats;
            choices.ability = want.ability;
            choices.spells_known = want.spells_known;
            add_class_level(s.ed(), cls, rolled, choices);
            for (const auto& [skill, rank] : choices.skill_ranks)
                set_skill_rank(s.ed(), skill, rank);
            for (int feat : want.feats)
                add_feat(s.ed(), feat);
            if (name.contains(u"bard") && (k + 1 == 14 || k + 1 == 15)) {
                const int stored_int_modifier = int((stored_int(stored, "Int") - 10) / 2);
                EXPECT_EQ(gains.skill_points(mods.intelligence), 4);
                EXPECT_EQ(gains.skill_points(stored_int_modifier), 3);
            }
        }

        const GffStruct& player = s.module_player();
        for (const char* label :
             {"BaseAttackBonus", "HitPoints", "FortSaveThrow", "RefSaveThrow", "WillSaveThrow"})
            EXPECT_EQ(player.get_int(label), stored.get_int(label)) << label;
        std::vector<std::pair<int, int>> classes;
        for (const GffStruct& c : stored.get_list(CLASS_LIST)->structs)
            classes.emplace_back(int(*c.get_int("Class")), int(*c.get_int("ClassLevel")));
        EXPECT_EQ(player_classes(s.ed()), classes);
        for (size_t i = 0; i < classes.size(); ++i)
            EXPECT_EQ(known_lists(player.get_list(CLASS_LIST)->structs[i]),
                      known_lists(stored.get_list(CLASS_LIST)->structs[i]));
        for (size_t i = 0; i < stored.get_list("SkillList")->structs.size(); ++i)
            EXPECT_EQ(stored_int(player.get_list("SkillList")->structs[i], "Rank"),
                      stored_int(stored.get_list("SkillList")->structs[i], "Rank"));
        EXPECT_EQ(feat_ids(player), feat_ids(stored));
        const std::vector<LevelEntry> rebuilt = level_history(s.ed());
        ASSERT_EQ(rebuilt.size(), history.structs.size());
        for (size_t k = 1; k < rebuilt.size(); ++k) {
            LevelEntry want = read_level_entry(history.structs[k], int(k));
            EXPECT_EQ(rebuilt[k], want) << "level " << k + 1;
        }
        EXPECT_GE(stored_int(player, "Experience"),
                  brinmarch::BicFileReader::get_xp_for_level(qint64(history.structs.size()) - 1));
    }
}

// The fixture wizard (a Gnome: Int 16 at level 1, raised at 4, 8 and 12 to 19) and the bard /
// Red Dragon Disciple (Int 12, +2 from the disciple's ninth level at character level 14): a level
// re-classed is priced with the Intelligence it had then, a level added with its own point on
// Intelligence counts it, and the die alone goes into HitPoints.
TEST(RealCharacters, LevelsArePricedWithTheirOwnIntelligenceAndRollIntoHitPoints)
{
    const auto tables = fixture_tables();
    if (!tables || !real_save(CHARACTERS[0]) || !real_save(CHARACTERS[1]))
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
    const brinmarch::LevelUpCalculator calc(*tables->reader);
    constexpr int ROGUE = 8, WIZARD = 10;

    // Level 1 re-classed to Rogue: (8 + the Int modifier then) x 4.
    for (const auto& [name, points] : {std::pair{CHARACTERS[0], 44}, std::pair{CHARACTERS[1], 36}}) {
        SCOPED_TRACE(name.toStdString());
        SessionOver s(*real_save(name));
        const LevelModifiers mods = level_modifiers(s.ed(), &tables->races, &tables->classes, ROGUE, 0);
        const LevelGains rogue = *calc.gains(ROGUE, 1, 1, character_snapshot(s.ed()).race);
        EXPECT_EQ(rogue.skill_points(mods.intelligence), points);
        ReclassChoices choices;
        choices.int_modifier = mods.intelligence;
        choices.int_modifier_with_point = mods.int_with_point;
        reclass_level(s.ed(), 0, ROGUE, rogue, calc.gains(level_entry(s.ed(), 0)->class_id, 1, 1), choices);
        for (GffStruct* player : {&s.module_player(), &s.bic_player()})
            EXPECT_EQ(stored_int(player->get_list(HISTORY)->structs[0], "SkillPoints"), points);
    }

    // The wizard's sixteenth level, its point on Intelligence (19 to 20): 2 + 5 points, as its own
    // eighth level (17 to 18) recorded 2 + 4.
    SessionOver s(*real_save(CHARACTERS[0]));
    read_game_tables(s.ed());
    const GffStruct original = s.module_player();
    const LevelModifiers mods = level_modifiers(s.ed(), &tables->races, &tables->classes, WIZARD);
    const LevelGains wizard = *calc.gains(WIZARD, 6, 16, character_snapshot(s.ed()).race);
    ASSERT_TRUE(wizard.ability_increase);
    AddLevelChoices choices;
    choices.int_modifier = mods.intelligence;
    choices.int_modifier_with_point = mods.int_with_point;
    choices.ability = QStringLiteral("Int");
    add_class_level(s.ed(), WIZARD, wizard, choices);
    set_character_field(s.ed(), QStringLiteral("Int"), 20);
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        EXPECT_EQ(stored_int(player->get_list(HISTORY)->structs.back(), "SkillPoints"), 7);
        EXPECT_EQ(stored_int(*player, "HitPoints"), 80 + 4);
        EXPECT_EQ(stored_int(*player, "CurrentHitPoints"), 80 + 4);
        // The die, the Gnome's Constitution modifier (16: +3) and Toughness.
        EXPECT_EQ(mods.con, 3);
        EXPECT_EQ(stored_int(*player, "MaxHitPoints"), stored_int(original, "MaxHitPoints") + 4 + 3 + 1);
    }
}

namespace
{

// The level choices that take `want` again: its ranks, feats, point and spells, and the first
// level's domains or school the class entry of `stored` holds.
template <class Choices>
void choose_as_recorded(Choices& choices, const LevelEntry& want, const brinmarch::LevelGains& gains,
                        const GffStruct& stored)
{
    choices.feats = want.feats;
    choices.ability = want.ability;
    choices.spells_known = want.spells_known;
    for (const GffStruct& c : stored.get_list(CLASS_LIST)->structs) {
        if (c.get_int("Class") != gains.class_id) continue;
        if (gains.pick_domains)
            choices.domains = {int(stored_int(c, "Domain1")), int(stored_int(c, "Domain2"))};
        if (gains.pick_school) choices.school = int(stored_int(c, "School"));
    }
}

std::vector<qint64> recorded_points(const GffStruct& player)
{
    std::vector<qint64> out;
    for (const GffStruct& e : player.get_list(HISTORY)->structs)
        out.push_back(stored_int(e, "SkillPoints"));
    return out;
}

} // namespace

// Every real history taken again from nothing, level by level as the level-up flow stages it:
// each level records the unspent points the game recorded (its Intelligence then, its own point
// counted), HitPoints ends as the game's sum of rolls with CurrentHitPoints on the same scale,
// MaxHitPoints where the game keeps it, and a first Cleric or Wizard level is written with the
// domains or school the game wrote.
TEST(RealCharacters, EveryRealHistoryTakenFromNothingRecordsWhatTheGameRecorded)
{
    const auto tables = fixture_tables();
    const std::vector<QString> characters =
        tables ? save_builder::replayable_characters() : std::vector<QString>();
    if (characters.empty())
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
    const brinmarch::LevelUpCalculator calc(*tables->reader);
    for (const QString& path : characters) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
        const GffStruct stored = parts_player(parts);
        const GffList& history = *stored.get_list(HISTORY);
        const int race = int(stored.get_int("Race").value_or(-1));
        std::vector<LevelGains> taken;
        std::map<int, int> counted;
        for (size_t k = 0; k < history.structs.size(); ++k) {
            const int cls = int(*history.structs[k].get_int("LvlStatClass"));
            taken.push_back(*calc.gains(cls, ++counted[cls], int(k) + 1, race));
        }
        auto sum = [&](int LevelGains::*gain) {
            int total = 0;
            for (const LevelGains& g : taken)
                total += g.*gain;
            return total;
        };
        // Nothing taken yet: no class or history, the scores before every point, no ranks, none
        // of the feats the levels recorded, no hit points.
        auto to_nothing = [&](GffStruct& player) {
            player.set(CLASS_LIST, GffField::list({}));
            player.set(HISTORY, GffField::list({}));
            for (size_t k = 0; k < history.structs.size(); ++k)
                if (const auto ability = read_level_entry(history.structs[k], int(k)).ability)
                    player.set_scalar(ability->toLatin1(), player.field(ability->toLatin1())->type,
                                      std::int64_t(stored_int(player, ability->toLatin1()) - 1));
            for (const char* label : {"HitPoints", "CurrentHitPoints", "MaxHitPoints", "BaseAttackBonus",
                                      "Experience", "SkillPoints"})
                if (const brinmarch::GffField* f = player.field(label))
                    player.set_scalar(label, f->type, std::int64_t(0));
            // The saves less the tables' gains and less what the points and the classes' stat
            // gains added to the Con, Dex and Wis modifiers.
            const auto moved = [&](const char* ability) {
                return own_modifier(stored, ability, *tables) - own_modifier(player, ability, *tables);
            };
            player.set_scalar("FortSaveThrow", GffType::Char,
                              *stored.get_int("FortSaveThrow") - sum(&LevelGains::fort_gain) - moved("Con"));
            player.set_scalar("RefSaveThrow", GffType::Char,
                              *stored.get_int("RefSaveThrow") - sum(&LevelGains::ref_gain) - moved("Dex"));
            player.set_scalar("WillSaveThrow", GffType::Char,
                              *stored.get_int("WillSaveThrow") - sum(&LevelGains::will_gain) - moved("Wis"));
            std::set<int> recorded;
            for (size_t k = 0; k < history.structs.size(); ++k)
                for (int feat : read_level_entry(history.structs[k], int(k)).feats)
                    recorded.insert(feat);
            std::erase_if(player.get_list("FeatList")->structs,
                          [&](const GffStruct& f) { return recorded.count(int(*f.get_int("Feat"))) > 0; });
            for (GffStruct& skill : player.get_list("SkillList")->structs)
                skill.set_scalar("Rank", GffType::Byte, std::int64_t(0));
        };
        to_nothing(parts_player(parts));
        edit_mirror(parts, to_nothing);
        SessionOver s(parts);
        read_game_tables(s.ed());

        for (size_t k = 0; k < history.structs.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "level " << k + 1);
            const LevelEntry want = read_level_entry(history.structs[k], int(k));
            LevelGains rolled = taken[k];
            rolled.hit_die = want.hit_die; // the roll the game made
            const LevelModifiers mods =
                level_modifiers(s.ed(), &tables->races, &tables->classes, want.class_id);
            const SaveEditor::Flow flow(s.ed());
            AddLevelChoices choices;
            choices.int_modifier = mods.intelligence;
            choices.int_modifier_with_point = mods.int_with_point;
            choices.class_skills = brinmarch::class_skill_ids(*tables->reader, {want.class_id});
            for (const EditableSkill& skill : player_skills(s.ed()))
                if (want.skill_deltas.count(skill.index))
                    choices.skill_ranks[skill.index] = skill.rank + want.skill_deltas.at(skill.index);
            choose_as_recorded(choices, want, rolled, stored);
            add_class_level(s.ed(), want.class_id, rolled, choices);
            for (const auto& [skill, rank] : choices.skill_ranks)
                set_skill_rank(s.ed(), skill, rank);
            for (int feat : want.feats)
                add_feat(s.ed(), feat);
            if (want.ability)
                set_character_field(s.ed(), *want.ability,
                                    stored_int(s.module_player(), want.ability->toLatin1()) + 1);
            EXPECT_EQ(stored_int(s.module_player().get_list(HISTORY)->structs[k], "SkillPoints"),
                      stored_int(history.structs[k], "SkillPoints"))
                << "unspent skill points";
        }

        // MaxHitPoints as the game keeps it: the rolls, the Constitution modifier the character has
        // now for every level, and the level again for Toughness; a Pale Master's holds more.
        qint64 rolls = 0;
        for (const GffStruct& level : history.structs)
            rolls += stored_int(level, "LvlStatHitDie");
        const qint64 levels = qint64(history.structs.size());
        const int con = level_modifiers(s.ed(), &tables->races, &tables->classes).con;
        const qint64 rule = rolls + levels * con + (feat_ids(stored).count(TOUGHNESS_FEAT) ? levels : 0);
        if (class_level_of(stored, 34) == 0) {
            EXPECT_EQ(stored_int(stored, "MaxHitPoints"), rule);
        }
        for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
            EXPECT_EQ(stored_int(*player, "MaxHitPoints"), rule);
            EXPECT_EQ(stored_int(*player, "HitPoints"), stored_int(stored, "HitPoints"));
            EXPECT_EQ(stored_int(*player, "CurrentHitPoints"), stored_int(stored, "HitPoints"));
            EXPECT_EQ(recorded_points(*player), recorded_points(stored));
            for (const char* field :
                 {"Int", "BaseAttackBonus", "FortSaveThrow", "RefSaveThrow", "WillSaveThrow"})
                EXPECT_EQ(player->get_int(field), stored.get_int(field)) << field;
            const GffList& classes = *player->get_list(CLASS_LIST);
            ASSERT_EQ(classes.structs.size(), stored.get_list(CLASS_LIST)->structs.size());
            for (size_t i = 0; i < classes.structs.size(); ++i)
                for (const char* field : {"Class", "ClassLevel", "Domain1", "Domain2", "School"})
                    EXPECT_EQ(classes.structs[i].get_int(field),
                              stored.get_list(CLASS_LIST)->structs[i].get_int(field))
                        << field;
        }
        const std::vector<LevelEntry> rebuilt = level_history(s.ed());
        ASSERT_EQ(rebuilt.size(), history.structs.size());
        for (size_t k = 0; k < rebuilt.size(); ++k)
            EXPECT_EQ(rebuilt[k], read_level_entry(history.structs[k], int(k))) << "level " << k + 1;
    }
}

// Every level of every real history re-classed away and back to its own class with what it
// recorded, as the re-class flow prices it: the history's unspent points and the three hit point
// fields come back as the game wrote them.
TEST(RealCharacters, EveryRealLevelReclassedAwayAndBackRecordsWhatTheGameRecorded)
{
    const auto tables = fixture_tables();
    const std::vector<QString> characters =
        tables ? save_builder::replayable_characters() : std::vector<QString>();
    if (characters.empty())
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
    const brinmarch::LevelUpCalculator calc(*tables->reader);
    int levels = 0;
    for (const QString& path : characters) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        const save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
        const GffStruct stored =
            save_builder::Parts(parts).module.root.get_list("Mod_PlayerList")->structs.front();
        const int race = int(stored.get_int("Race").value_or(-1));
        const size_t count = stored.get_list(HISTORY)->structs.size();
        for (size_t k = 0; k < count; ++k) {
            SCOPED_TRACE(testing::Message() << "level " << k + 1);
            SessionOver s(parts);
            read_game_tables(s.ed());
            const LevelEntry want = *level_entry(s.ed(), int(k));
            const int away = want.class_id == 8 ? 4 : 8; // Rogue, or Fighter for a rogue's level
            auto level_of = [&](int cls) {
                for (const auto& [id, level] : player_classes(s.ed()))
                    if (id == cls) return level;
                return 0;
            };
            auto reclass = [&](int from, int to, bool as_recorded) {
                const LevelModifiers mods =
                    level_modifiers(s.ed(), &tables->races, &tables->classes, to, int(k));
                LevelGains gains = *calc.gains(to, level_of(to) + 1, int(k) + 1, race);
                ReclassChoices choices;
                choices.con_modifier = mods.con;
                choices.int_modifier = mods.intelligence;
                choices.int_modifier_with_point = mods.int_with_point;
                choices.class_skills = brinmarch::class_skill_ids(*tables->reader, {to});
                choices.ability = want.ability; // the point stays where the level put it
                if (as_recorded) {
                    gains.hit_die = want.hit_die;
                    choices.skill_deltas = want.skill_deltas;
                    choose_as_recorded(choices, want, gains, stored);
                }
                reclass_level(s.ed(), int(k), to, gains,
                              calc.gains(from, std::max(1, level_of(from)), int(k) + 1, race), choices);
            };
            reclass(want.class_id, away, false);
            reclass(away, want.class_id, true);
            ++levels;
            // Points this level left that a later level spent are gone while the level is of a
            // class with fewer: those later levels cannot get them back.
            std::vector<qint64> points = recorded_points(stored);
            const bool spent_later = std::any_of(points.begin() + qsizetype(k) + 1, points.end(),
                                                 [&](qint64 p) { return p < points[k]; });
            for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
                std::vector<qint64> back = recorded_points(*player);
                if (spent_later) {
                    back.resize(k + 1);
                    points.resize(k + 1);
                }
                EXPECT_EQ(back, points);
                if (!spent_later) {
                    EXPECT_EQ(stored_int(*player, "SkillPoints"), stored_int(stored, "SkillPoints"));
                }
                EXPECT_EQ(stored_int(*player, "HitPoints"), stored_int(stored, "HitPoints"));
                EXPECT_EQ(stored_int(*player, "CurrentHitPoints"), stored_int(stored, "CurrentHitPoints"));
                EXPECT_EQ(stored_int(*player, "MaxHitPoints"), stored_int(stored, "MaxHitPoints"));
            }
            EXPECT_EQ(*level_entry(s.ed(), int(k)), want);
        }
    }
    EXPECT_GT(levels, 0);
}

// A re-class re-prices the later levels whose Intelligence it changes. The fixture wizard's level
// 8 moved off Intelligence (17 to 18 no longer reached) leaves levels 9 to 11 a point fewer each;
// the same from level 4 reaches levels 8 to 11; the bard / Red Dragon Disciple's level 6 moved
// to Fighter puts the disciple's +2 Intelligence a level later, and level 14 loses a point. Each
// later level records its unspent points anew, never fewer than none, and the levels that spent
// what they no longer have are named before anything is staged.
TEST(RealCharacters, AReclassRepricesTheLaterLevelsWhoseIntelligenceItChanges)
{
    const auto tables = fixture_tables();
    if (!tables || !real_save(CHARACTERS[0]) || !real_save(CHARACTERS[1]))
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
    constexpr int FIGHTER = 4;
    using Short = std::vector<std::pair<int, qint64>>; // level number, points
    const struct {
        QString file;
        int index;
        std::optional<QString> ability;
        std::map<int, qint64> moves;
        Short over;
        std::vector<qint64> points; // what the history records after
    } cases[] = {
        // Levels 9 to 11 had spent all they had: each is a point short and records none.
        {CHARACTERS[0], 7, QStringLiteral("Str"), {{8, -1}, {9, -1}, {10, -1}}, {{9, 1}, {10, 1}, {11, 1}},
         {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
        {CHARACTERS[0], 3, std::nullopt, {{7, -1}, {8, -1}, {9, -1}, {10, -1}},
         {{8, 1}, {9, 1}, {10, 1}, {11, 1}}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
        // The point stays on Intelligence: nothing later moves; the fighter level's cheaper ranks
        // leave a point every later level carries.
        {CHARACTERS[0], 7, QStringLiteral("Int"), {}, {}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 1}},
        // Level 14 keeps a point fewer, which level 15 had spent.
        {CHARACTERS[1], 5, std::nullopt, {{13, -1}}, {{15, 1}}, {4, 0, 0, 0, 4, 0, 3, 6, 0, 0, 3, 0, 3, 6, 0}},
    };
    const brinmarch::LevelUpCalculator calc(*tables->reader);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file.toStdString() << " level " << c.index + 1);
        SessionOver s(*real_save(c.file));
        const GffStruct original = s.module_player();
        const LevelEntry old = *level_entry(s.ed(), c.index);
        ReclassChoices choices;
        choices.ability = c.ability;
        choices.budget_moves = later_budget_moves(original, *tables->reader, &tables->races, &tables->classes,
                                                  c.index, FIGHTER, c.ability, false);
        EXPECT_EQ(choices.budget_moves, c.moves);
        const LevelModifiers mods =
            level_modifiers(s.ed(), &tables->races, &tables->classes, FIGHTER, c.index);
        choices.int_modifier = mods.intelligence;
        choices.int_modifier_with_point = mods.int_with_point;
        choices.skill_deltas = old.skill_deltas; // as many ranks as before
        const std::optional<LevelGains> fighter = calc.gains(FIGHTER, 1, c.index + 1);
        EXPECT_EQ(reclass_overspent(s.ed(), c.index, *fighter, choices), c.over);
        reclass_level(s.ed(), c.index, FIGHTER, *fighter, calc.gains(old.class_id, 1, c.index + 1), choices);
        for (GffStruct* player : {&s.module_player(), &s.bic_player()})
            EXPECT_EQ(recorded_points(*player), c.points);
    }
}
