#include "brinmarch/game_data/game_names.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_names.h"
#include "support/erf_builder.h"
#include "support/key_bif_builder.h"
#include "support/tlk_builder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// dialog.tlk entries: 0 Alertness, 1 Cleave, 2 Fireball, 3 Bless (Bonus Feat), 4 Magic Missile
// (Cast Spell), 5 empty, 6 Acid Splash (On Hit).
const std::vector<QByteArray> TALK = {"Alertness",     "Cleave", "Fireball",   "Bonus Alertness",
                                      "Magic Missile", "",       "Acid Splash"};

// Base feats: a named row, a row named by its label only, a deleted row, a row whose StrRef
// has no text. Four lines in all.
const QByteArray BASE_FEAT = "2DA V2.0\n\n"
                             "   LABEL         FEAT\n"
                             "0  Alertness     0\n"
                             "1  Power_Attack  ****\n"
                             "2  DELETED       ****\n"
                             "3  Cleave_Label  5\n";
// The hak's full replacement: one base name changed, and two feats past the base lines, one
// named through the module's own talk table (not read: its label stands).
const QByteArray HAK_FEAT = "2DA V2.0\n\n"
                            "   LABEL         FEAT\n"
                            "0  Alertness     0\n"
                            "1  Power_Attack  ****\n"
                            "2  DELETED       ****\n"
                            "3  Cleave_Label  1\n"
                            "4  Warblade_Feat 16777300\n"
                            "5  ****          ****\n"
                            "6  Iaijutsu      ****\n";
const QByteArray BASE_SPELLS = "2DA V2.0\n\n"
                               "   Label          Name\n"
                               "0  Acid_Fog       ****\n"
                               "1  Fireball       2\n"
                               "2  ****           ****\n";
const QByteArray HAK_SPELLS = "2DA V2.0\n\n"
                              "   Label          Name\n"
                              "0  Acid_Fog       ****\n"
                              "1  Fireball       2\n"
                              "3  Bladesong      ****\n";
const QByteArray IPRP_FEATS =
    "2DA V2.0\n\n   Name Label    Cost\n0  3    Alertness 1\n1  **** Horse_Menu 1\n";
const QByteArray IPRP_SPELLS = "2DA V2.0\n\n"
                               "   Label          Name  CasterLvl\n"
                               "0  Acid_Fog       ****  11\n"
                               "1  Magic_Missile  4     3\n"
                               "2  Reserved_2     ****  ****\n";
// The hak adds a class past the base game's.
const QByteArray HAK_CLASSES =
    "2DA V2.0\n\n   Label        Name\n4  Fighter_Hak  ****\n39 Morninglord  ****\n";
const QByteArray IPRP_ONHIT = "2DA V2.0\n\n   Label       Name\n0  Acid_Splash 6\n";

struct Install {
    QTemporaryDir dir;
    QString game() const { return dir.filePath("game"); }
    QString hak() const { return dir.filePath("hak/prc_test.hak"); }

    Install()
    {
        std::vector<fixtures::BifResource> res{
            {"feat", 2017, BASE_FEAT},
            {"spells", 2017, BASE_SPELLS},
            {"iprp_feats", 2017, IPRP_FEATS},
            {"iprp_spells", 2017, IPRP_SPELLS},
            {"iprp_onhitspell", 2017, IPRP_ONHIT},
        };
        EXPECT_TRUE(fixtures::write_install(game(), {{"data\\base.bif", res}}));
        EXPECT_TRUE(
            fixtures::write_game_file(game(), "lang/en/data/dialog.tlk", fixtures::build_tlk_strings(TALK)));
        QDir().mkpath(dir.filePath("hak"));
        EXPECT_TRUE(erf_builder::write_file(hak(), erf_builder::build({{"feat", 2017, HAK_FEAT},
                                                                       {"spells", 2017, HAK_SPELLS},
                                                                       {"classes", 2017, HAK_CLASSES}})));
    }
    HakStack stack() const { return HakStack({hak()}, game()); }
};

ItemProperty prop(qint64 type, qint64 subtype, qint64 cost_value)
{
    ItemProperty p;
    p.property_name = type;
    p.subtype = subtype;
    p.cost_table = 3;
    p.cost_value = cost_value;
    return p;
}

std::vector<QString> names_of(const std::vector<FeatName>& lines)
{
    std::vector<QString> names;
    for (const FeatName& line : lines)
        names.push_back(line.name);
    return names;
}

} // namespace

TEST(GameNames, FillWhatTheReferenceDoesNotName)
{
    Install install;
    CharacterReference shipped;
    shipped.feat_names = {{"Alertness (shipped)", 7}};
    shipped.spell_names = {{0, "Acid Fog (shipped)"}};
    PropertyVocabulary vocabulary;
    vocabulary.names = std::make_shared<const IdTextMap>(
        IdTextMap{{12, "Bonus Feat"}, {15, "Cast Spell"}, {82, "On Hit Cast Spell"}});
    const GameNames names(install.stack(), load_tlk(dialog_tlk_path(install.game())), shipped, vocabulary);
    const CharacterReference& r = names.reference();

    // Base lines run to the base game's count, named by the hak's table: talk table, then label,
    // and a deleted or empty row is no feat. What the reference names stands.
    EXPECT_EQ(names_of(r.feat_names),
              (std::vector<QString>{"Alertness (shipped)", "Power Attack", "Unknown", "Cleave"}));
    EXPECT_EQ(r.feat_names[0].description_ref, 7);
    // Past them the hak's feats are PRC feats; a module talk-table name falls back to the label.
    EXPECT_EQ(r.prc_feat_names, (IdTextMap{{4, "Warblade Feat"}, {6, "Iaijutsu"}}));
    EXPECT_TRUE(r.is_base_feat(3));
    EXPECT_FALSE(r.is_base_feat(4));
    EXPECT_EQ(r.feat_name(6), "Iaijutsu");
    EXPECT_EQ(r.all_feat_ids().size(), 6u);
    // Spells come through the haks too: the hak's table wins over the base game's.
    EXPECT_EQ(r.spell_names, (IdTextMap{{0, "Acid Fog (shipped)"}, {1, "Fireball"}, {3, "Bladesong"}}));
    EXPECT_EQ(r.spell_name(2), "Unknown spell 2");
    EXPECT_EQ(r.all_spell_ids().size(), 3u); // the spell picker's list

    // Property lines name their feat and spell, with the spell's caster level.
    const PropertyVocabulary& v = names.vocabulary();
    EXPECT_EQ(v.reference, &r);
    EXPECT_EQ(describe_property(prop(12, 0, 65535), v), "Bonus Feat: Bonus Alertness");
    EXPECT_EQ(describe_property(prop(12, 1, 65535), v), "Bonus Feat: Horse Menu");
    EXPECT_EQ(describe_property(prop(15, 1, 1), v), "Cast Spell: Magic Missile (level 3, single use)");
    EXPECT_EQ(describe_property(prop(15, 0, 13), v), "Cast Spell: Acid Fog (level 11, unlimited use)");
    EXPECT_EQ(describe_property(prop(15, 2, 13), v), "Cast Spell");
    EXPECT_EQ(describe_property(prop(82, 0, 1), v), "On Hit Cast Spell: Acid Splash");
}

// A hak's class reads as the class picker names it, wherever a class is named; a stock class
// keeps its own name.
TEST(GameNames, AHaksClassIsNamedAsItsTableLabelsIt)
{
    Install install;
    const GameNames names(install.stack(), std::nullopt, CharacterReference{}, PropertyVocabulary{});
    EXPECT_EQ(class_name(39, names.reference()), "Morninglord");
    EXPECT_EQ(class_name(4, names.reference()), "Fighter");
    EXPECT_EQ(class_name(40, names.reference()), "Class 40");
    EXPECT_EQ(class_name(39), "Class 39");
}

TEST(GameNames, ShippedNamesWinAndNothingInstalledAddsNothing)
{
    Install install;
    PropertyVocabulary vocabulary;
    vocabulary.feats = std::make_shared<const IdTextMap>(IdTextMap{{0, "Shipped"}});
    vocabulary.spell_levels = std::make_shared<const IdTextMap>(IdTextMap{{1, "9"}});
    const GameNames names(install.stack(), std::nullopt, CharacterReference{}, vocabulary);
    EXPECT_EQ(names.vocabulary().feats->at(0), "Shipped");
    EXPECT_EQ(names.vocabulary().feats->at(1), "Horse Menu");
    EXPECT_EQ(names.vocabulary().spell_levels->at(1), "9");
    // Without a talk table every name is its label.
    EXPECT_EQ(names.reference().feat_name(0), "Alertness");
    EXPECT_EQ(names.reference().feat_name(3), "Cleave Label");
    EXPECT_EQ(names.vocabulary().spells->at(1), "Magic Missile");

    CharacterReference shipped;
    shipped.spell_names = {{5, "Light"}};
    const GameNames none(HakStack(), std::nullopt, shipped, vocabulary);
    EXPECT_TRUE(none.reference().feat_names.empty());
    EXPECT_TRUE(none.reference().prc_feat_names.empty());
    EXPECT_EQ(none.reference().spell_names, shipped.spell_names);
    EXPECT_EQ(none.vocabulary().feats, vocabulary.feats); // the shipped map itself, uncopied
}

TEST(GameNames, ReadOncePerStack)
{
    Install install;
    const std::shared_ptr<const GameNames> first = GameNames::for_stack(install.stack());
    EXPECT_EQ(GameNames::for_stack(install.stack()), first);
    EXPECT_EQ(first->reference().spell_name(3), "Bladesong");
    // Another hak list is another set of tables.
    const std::shared_ptr<const GameNames> base = GameNames::for_stack(HakStack({}, install.game()));
    EXPECT_NE(base, first);
    EXPECT_EQ(base->reference().spell_name(3), "Unknown spell 3");
    EXPECT_TRUE(base->reference().prc_feat_names.empty());
}
