// The Character screen over a stand-in window: the header, the sheet and the combat panel show
// what the character file holds and what is staged, and its steppers stage only real changes.
#include "quillmoor/ui/screens/character_screen.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/memory_table_reader.h"
#include "support/qt_printers.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffType;

namespace
{

// Services given to the screen in place of the real window's. The game tables stay null until a
// test fills them, so by default no race or class row can be looked up. The inherited part
// supplies m_save, m_editing, m_rule_mode and m_notified, which the tests set or read directly.
struct StandIn : ui_test::StandInServices {
    // Read through class_level_editing_enabled(), so a test has to set it before it builds the
    // screen that should see it.
    bool m_class_levels = false;

    bool class_level_editing_enabled() const override { return m_class_levels; }
    std::shared_ptr<const brinmarch::RaceTable> m_races;
    std::shared_ptr<const brinmarch::ClassTable> m_classes;
    // No hak stack is offered, so the tests reach no game archives and the tables come only from
    // the memory readers below.
    std::optional<brinmarch::HakStack> hak_stack() override { return std::nullopt; }
    std::shared_ptr<const brinmarch::RaceTable> race_table() override { return m_races; }
    std::shared_ptr<const brinmarch::ClassTable> class_table() override { return m_classes; }
    std::shared_ptr<const brinmarch::CharacterInfo> character_info() override
    {
        return staged_character_info();
    }
};

QString label_text(QWidget* root, const QString& name)
{
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

// Rows are named by the stored field, as in "ability_Str". The result is null when no such row
// exists, and the abilities tab itself must already be built, since its body is dereferenced here.
QWidget* ability_row(CharacterScreen& screen, const QString& field)
{
    return screen.tab_body(QStringLiteral("abilities"))
        ->findChild<QWidget*>(QStringLiteral("ability_") + field);
}

// Looks up in two steps, because the statistics share the label name "value": first the widget
// named for the statistic, then the label inside it. Searching the whole tab for "value" would
// return whichever came first.
QString stat_value(CharacterScreen& screen, const QString& name)
{
    QWidget* stat = screen.tab_body(QStringLiteral("abilities"))->findChild<QWidget*>(name);
    return stat ? label_text(stat, QStringLiteral("value")) : QStringLiteral("<none>");
}

// Gives each test its own temporary save folder and services. A test writes a save with one of the
// use functions, sets the flags it needs on m_services, and only then builds a CharacterScreen
// over them.
class CharacterScreenTest : public ::testing::Test
{
protected:
    // The theme is global to the process, so it is set again here and no test depends on what an
    // earlier one left behind.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
    }

    // Writes the parts as a save folder under m_saves and points the services at it. The folder
    // name is fixed, so a test that calls this more than once first moves m_saves to a new
    // directory.
    void use(const save_builder::Parts& parts)
    {
        const QString folder = save_builder::write_save(m_saves, QStringLiteral("000001 - Hero"), parts);
        m_services.m_save = SaveGame{folder};
    }

    // The synthetic player with some fields changed, on both character trees.
    // An elf (+2 Dex, -2 Con) with a race table that says so.
    void use_elf()
    {
        // The race is stored as a row number of racialtypes: 1 picks the Elf row of the table
        // below. Everything else stays as the synthetic player has it, including its Dex of 14.
        use_player([](brinmarch::GffStruct& p) { p.set("Race", GffField::integer(GffType::Byte, 1)); });
        auto tables = std::make_shared<MemoryTableReader>();
        // In a 2DA the first column is the row number and the next lines up with the first
        // heading, so row 1 reads Label Elf, DexAdjust 2, ConAdjust -2. The blank second line
        // belongs to the format.
        tables->add(QStringLiteral("racialtypes"), QStringLiteral("2DA V2.0\n\n"
                                                                  "   Label  DexAdjust ConAdjust\n"
                                                                  "0  Dwarf  0         2\n"
                                                                  "1  Elf    2         -2\n"));
        m_services.m_races = std::make_shared<const brinmarch::RaceTable>(tables);
    }
    // Applies change to the parsed character file, then writes the save. The callback gets the
    // root struct and may set, replace or remove any field before anything reaches the disk.
    void use_player(const std::function<void(brinmarch::GffStruct&)>& change)
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
        change(bic.root);
        parts.player_bic = brinmarch::write_gff(bic);
        // The module keeps its own copy of the player, so the changed root goes there too, as the
        // only entry of the list. Changing just the character file would leave the two trees
        // disagreeing.
        parts.module.root.set("Mod_PlayerList", GffField::list(GffList({bic.root})));
        use(parts);
    }

    // Declared first, so it is destroyed last: the services, and any session they hold, are gone
    // before the directory is deleted.
    QTemporaryDir m_dir;
    QString m_saves;
    StandIn m_services;
};

} // namespace

TEST(CharacterScreenValues, ModifiersRoundDownAndLevelsStartOnTheTriangleOfThousands)
{
    // Modifiers are (score - 10) / 2 rounded down, not towards zero. Score 7 gives -1.5 and must
    // read -2, and 9 gives -0.5 and must read -1; plain C++ integer division would return -1 and
    // 0.
    const std::vector<std::pair<int, int>> modifiers{{1, -5}, {7, -2}, {8, -1}, {9, -1}, {10, 0},
                                                     {11, 0}, {12, 1}, {15, 2}, {17, 3}, {0, -5}};
    for (auto [score, modifier] : modifiers)
        EXPECT_EQ(ability_modifier_of(score), modifier) << score;
    // Zero carries a plus sign as well, so an unmodified value still reads as a modifier.
    EXPECT_EQ(signed_text(0), QStringLiteral("+0"));
    EXPECT_EQ(signed_text(-3), QStringLiteral("-3"));
    EXPECT_EQ(grouped(2000000), QStringLiteral("2,000,000"));
    // Level n starts at 1000 * n * (n - 1) / 2. Level 5 gives 1000 * 5 * 4 / 2 = 10,000 and level
    // 40 gives 1000 * 40 * 39 / 2 = 780,000.
    const std::vector<std::pair<int, qint64>> starts{{1, 0}, {2, 1000}, {5, 10000}, {6, 15000}, {40, 780000}};
    for (auto [level, xp] : starts)
        EXPECT_EQ(level_start_xp(level), xp) << level;
}

// Merely looking at a character must not open an editing session, so the header and the sheet have
// to get their values from the save itself. The session is checked both after construction and
// after everything has been read.
TEST_F(CharacterScreenTest, HeaderShowsTheCharacterWithoutOpeningASession)
{
    use_player([](brinmarch::GffStruct& p) {
        p.set("Deity", GffField::string(GffType::CExoString, QByteArray("Tymora")));
        p.set("LawfulChaotic", GffField::integer(GffType::Byte, 50));
        p.set("GoodEvil", GffField::integer(GffType::Byte, 85));
        // Only the maximum is set here; the 58 expected in "58 / 61" further down is the synthetic
        // player's current value.
        p.set("MaxHitPoints", GffField::integer(GffType::Short, 61));
    });
    CharacterScreen screen(m_services);
    EXPECT_FALSE(m_services.current_session());
    QWidget* header = screen.header();
    EXPECT_EQ(label_text(header, QStringLiteral("character_name")), QStringLiteral("Aldra Vennick"));
    EXPECT_EQ(label_text(header, QStringLiteral("alignment_badge")), QStringLiteral("Neutral Good"));
    // Fighter 5 and Wizard 3 make level 8, so the bar runs to the start of level 9: 1000 * 9 * 8 /
    // 2 = 36,000.
    EXPECT_EQ(label_text(header, QStringLiteral("xp_text")), QStringLiteral("XP 28,000 / 36,000"));
    QStringList texts;
    // These facts are looked for among all label texts, so the check does not depend on the names
    // or the order of the labels.
    for (auto* l : header->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Deity: Tymora")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Gold: 2,480")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Fighter 5, Wizard 3")));
    EXPECT_EQ(header->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^swatch_"))).size(), 4);
    EXPECT_EQ(label_text(screen.tab_body(QStringLiteral("abilities")), QStringLiteral("hit_points")),
              QStringLiteral("58 / 61"));
    EXPECT_FALSE(m_services.current_session());
}

// The header's badge and the sheet's race line name the alignment as the game does: the middle
// of both axes is "True Neutral", not "Neutral Neutral".
TEST_F(CharacterScreenTest, TheAlignmentIsNamedAsTheGameNamesIt)
{
    struct Case {
        qint64 lawful_chaotic, good_evil;
        const char* name;
    };
    // The pairs sit on the band edges: 31 and 69 still count as neutral, while 30 on the good-evil
    // axis is already Evil. Only when both axes are neutral does the name become "True Neutral";
    // with one neutral axis the plain word stays, as in "Neutral Good".
    const std::vector<Case> cases{{50, 50, "True Neutral"},    {31, 69, "True Neutral"},
                                  {50, 85, "Neutral Good"},    {0, 0, "Chaotic Evil"},
                                  {100, 50, "Lawful Neutral"}, {50, 30, "Neutral Evil"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, because use() writes the same folder name every time. It
        // is declared before the screen, so the save is still on disk for as long as the screen
        // exists.
        QTemporaryDir dir;
        m_saves = dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
        use_player([&](brinmarch::GffStruct& p) {
            p.set("LawfulChaotic", GffField::integer(GffType::Byte, c.lawful_chaotic));
            p.set("GoodEvil", GffField::integer(GffType::Byte, c.good_evil));
        });
        CharacterScreen screen(m_services);
        EXPECT_EQ(label_text(screen.header(), QStringLiteral("alignment_badge")),
                  QString::fromLatin1(c.name));
        QStringList texts;
        for (auto* l : screen.tab_body(QStringLiteral("abilities"))->findChildren<QLabel*>())
            texts << l->text();
        // The leading comma and space pick out the line where the alignment follows the race, and
        // a count of one proves that it appears there exactly once.
        EXPECT_EQ(texts.filter(QStringLiteral(", ") + QString::fromLatin1(c.name)).size(), 1)
            << texts.join(u'|').toStdString();
    }
}

TEST_F(CharacterScreenTest, EdgeFactsOfTheHeader)
{
    // One character per row. The classes flag chooses between an empty class list and a list with
    // a single class at level 1; xp_text is the full text expected in the header.
    struct Case {
        const char* what;
        qint64 experience;
        qint64 level;
        bool classes;
        QString xp_text;
    };
    // Level 1 at 500 is half way; experience past the next level fills the bar and says the
    // character may level up, not "5,000 / 1,000".
    const std::vector<Case> cases{{"half", 500, 1, false, QStringLiteral("XP 500 / 1,000")},
                                  {"beyond", 5000, 1, true, QStringLiteral("XP 5,000 — ready to level up")},
                                  {"at", 1000, 1, true, QStringLiteral("XP 1,000 — ready to level up")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        m_saves = dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
        use_player([&](brinmarch::GffStruct& p) {
            p.set("Experience", GffField::integer(GffType::Dword, c.experience));
            // The list is written even when it is empty, so the "half" case covers a ClassList
            // with no entries, not a missing field. Its experience is still measured against
            // 1,000, the start of level 2.
            GffList classes;
            if (c.classes) {
                classes.structs.emplace_back(2);
                classes.structs.back().set("Class", GffField::integer(GffType::Int, 4));
                classes.structs.back().set("ClassLevel", GffField::integer(GffType::Short, 1));
            }
            p.set("ClassList", GffField::list(classes));
            // Without the field the header must leave the deity out altogether, not show the word
            // with nothing after it.
            p.remove("Deity");
        });
        CharacterScreen screen(m_services);
        QWidget* header = screen.header();
        EXPECT_EQ(label_text(header, QStringLiteral("xp_text")), c.xp_text);
        QStringList texts;
        for (auto* l : header->findChildren<QLabel*>())
            texts << l->text();
        // The dash stands in for the class list, so it must be there exactly when there are no
        // classes. The test compares whole label texts, so the dash inside "XP 5,000 — ready to
        // level up" does not count.
        EXPECT_EQ(texts.contains(QStringLiteral("—")), !c.classes);
        EXPECT_FALSE(texts.filter(QStringLiteral("Deity")).size());
        EXPECT_FALSE(screen.tab_body(QStringLiteral("abilities"))
                         ->findChild<QLabel*>(QStringLiteral("spell_resistance")));
    }
}

// Covers the path from a staged edit to the display: the row gains a "before" label with the
// stored score, its score and modifier follow the staged value, and only the tab holding the
// change gets the mark.
TEST_F(CharacterScreenTest, AStagedScoreShowsThePreEditValueAndMarksTheTab)
{
    use(save_builder::synthetic_parts());
    CharacterScreen screen(m_services);
    // Qt reads a single ampersand in button text as a shortcut marker, so a literal one is stored
    // doubled and shown once.
    EXPECT_EQ(screen.tabs()->button(QStringLiteral("abilities"))->text(),
              QStringLiteral("Abilities && Combat"));
    EXPECT_FALSE(ability_row(screen, QStringLiteral("Str"))->findChild<QLabel*>(QStringLiteral("before")));

    // This works on the session only and the screen is not told, so refresh() has to follow before
    // the new score can be seen. 16 becomes 18, and (18 - 10) / 2 gives the +4 expected below.
    set_character_field(m_services.session(), QStringLiteral("Str"), 18, QStringLiteral("Strength"));
    screen.refresh();
    QWidget* str = ability_row(screen, QStringLiteral("Str"));
    EXPECT_EQ(label_text(str, QStringLiteral("before")), QStringLiteral("16"));
    EXPECT_EQ(label_text(str, QStringLiteral("score")), QStringLiteral("18"));
    EXPECT_EQ(label_text(str, QStringLiteral("modifier")), QStringLiteral("+4"));
    EXPECT_EQ(screen.tabs()->button(QStringLiteral("abilities"))->text(),
              QStringLiteral("Abilities && Combat ●"));
    // The staged field is shown on another tab, so this one keeps its plain title.
    EXPECT_EQ(screen.tabs()->button(QStringLiteral("details"))->text(), QStringLiteral("Details"));
    // Cha 8 reads -1, and with no component there is no total.
    QWidget* cha = ability_row(screen, QStringLiteral("Cha"));
    EXPECT_EQ(label_text(cha, QStringLiteral("modifier")), QStringLiteral("-1"));
    EXPECT_FALSE(cha->findChild<QLabel*>(QStringLiteral("in_play")));
    EXPECT_EQ(cha->findChild<QLabel*>(QStringLiteral("modifier"))->toolTip(),
              QStringLiteral("Derived from the score — the engine recomputes it."));
}

// The modifier and the initiative must come from the score in play, not from the stored one.
// Stored Dex 15 alone would give +2; with the racial +2 it is 17, which gives +3, so the expected
// value tells the two apart.
TEST_F(CharacterScreenTest, ARacialBonusShowsTheScoreInPlayAndTheInitiative)
{
    // An elf: +2 Dex, -2 Con.
    use_player([](brinmarch::GffStruct& p) {
        p.set("Race", GffField::integer(GffType::Byte, 1));
        p.set("Dex", GffField::integer(GffType::Byte, 15));
    });
    auto tables = std::make_shared<MemoryTableReader>();
    tables->add(QStringLiteral("racialtypes"), QStringLiteral("2DA V2.0\n\n"
                                                              "   Label  StrAdjust DexAdjust ConAdjust\n"
                                                              "0  Dwarf  0         0         2\n"
                                                              "1  Elf    0         2         -2\n"));
    m_services.m_races = std::make_shared<const brinmarch::RaceTable>(tables);
    // The game tables come with the session.
    m_services.session();
    CharacterScreen screen(m_services);
    QWidget* dex = ability_row(screen, QStringLiteral("Dex"));
    ASSERT_TRUE(dex->findChild<QLabel*>(QStringLiteral("in_play")));
    EXPECT_EQ(label_text(dex, QStringLiteral("in_play")), QStringLiteral("→ 17"));
    EXPECT_EQ(label_text(dex, QStringLiteral("modifier")), QStringLiteral("+3"));
    EXPECT_EQ(dex->findChild<QLabel*>(QStringLiteral("modifier"))->toolTip(),
              QStringLiteral("Derived from the score in play, as the engine derives it."));
    // Only the start is compared. The text breaks off after the tab that follows "+2", so the name
    // given to the source is left to the breakdown test below.
    EXPECT_TRUE(dex->findChild<QLabel*>(QStringLiteral("in_play"))
                    ->toolTip()
                    .startsWith(QStringLiteral(
                        "Dexterity 17 in play\n    15\tbase, as stored in the save\n    +2\t")));
    EXPECT_EQ(stat_value(screen, QStringLiteral("initiative")), QStringLiteral("+3"));
}

// The breakdown names the race and the classes as the sheet does, with the game's names, not the
// tables' labels.
TEST_F(CharacterScreenTest, TheBreakdownNamesTheRaceAndClassesAsTheSheetDoes)
{
    use_player([](brinmarch::GffStruct& p) {
        p.set("Race", GffField::integer(GffType::Byte, 5));
        GffList classes;
        classes.structs.emplace_back(2);
        // Class ids are row numbers of the classes table, so 37 has to meet row 37 of the table
        // built below.
        classes.structs.back().set("Class", GffField::integer(GffType::Int, 37));
        classes.structs.back().set("ClassLevel", GffField::integer(GffType::Short, 4));
        p.set("ClassList", GffField::list(classes));
    });
    auto tables = std::make_shared<MemoryTableReader>();
    tables->add(QStringLiteral("racialtypes"), QStringLiteral("2DA V2.0\n\n"
                                                              "   Label    StrAdjust IntAdjust ChaAdjust\n"
                                                              "5  HalfOrc  2         -2        -2\n"));
    QString classes = QStringLiteral("2DA V2.0\n\n   Label StatGainTable\n");
    // Filler rows 0 to 36, so that the class really sits on row 37. Four asterisks are the 2DA
    // mark for an empty cell, so these rows name no stat table and grant nothing.
    for (int id = 0; id < 37; ++id)
        classes += QStringLiteral("%1 **** ****\n").arg(id);
    // StatGainTable holds the name of another table, which is where the class's ability gains by
    // level are kept. The name is upper case here and lower case where that table is added, and
    // the two still have to meet.
    tables->add(QStringLiteral("classes"), classes + QStringLiteral("37 Dragon_Disciple CLS_STAT_DRADIS\n"));
    tables->add(
        QStringLiteral("cls_stat_dradis"),
        QStringLiteral("2DA V2.0\n\n   Level Str Dex Con Wis Int Cha\n0 1 0 0 0 0 0 0\n1 2 2 0 0 0 0 0\n"));
    m_services.m_races = std::make_shared<const brinmarch::RaceTable>(tables);
    m_services.m_classes = std::make_shared<const brinmarch::ClassTable>(tables);
    CharacterScreen screen(m_services);
    const QString tip =
        ability_row(screen, QStringLiteral("Str"))->findChild<QLabel*>(QStringLiteral("in_play"))->toolTip();
    // 16 stored, +2 race and +2 class make 20. The names prove their origin: the tables say
    // "HalfOrc" and "Dragon_Disciple", and neither spelling may reach the player.
    EXPECT_EQ(tip, QStringLiteral("Strength 20 in play\n    16\tbase, as stored in the save\n"
                                  "    +2\tHalf-Orc (race)\n    +2\tRed Dragon Disciple 4 (class)"));
    QStringList texts;
    for (auto* l : screen.tab_body(QStringLiteral("abilities"))->findChildren<QLabel*>())
        texts << l->text();
    // The comma selects the line where the race is followed by the alignment, so the same race
    // named elsewhere would not be counted.
    EXPECT_EQ(texts.filter(QStringLiteral("Half-Orc, ")).size(), 1);
    EXPECT_EQ(texts.filter(QStringLiteral("Red Dragon Disciple 4")).size(), 1);
}

// The extra "in play" label on some rows must not push their numbers out of line with the rest.
// Each position is collected in a set, and a set of size one means all six rows agree.
TEST_F(CharacterScreenTest, AbilityNumbersLineUpWhetherOrNotARowHasAScoreInPlay)
{
    // An elf: Dex and Con show a score in play, the other four do not.
    use_elf();
    m_services.session();
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "steppers" : "numbers");
        // Set before the screen is built, because it decides whether a row holds a stepper or a
        // plain score label.
        m_services.m_editing = editing;
        CharacterScreen screen(m_services);
        screen.resize(1280, 900);
        screen.show();
        // Positions mean nothing until the layout has run, so the screen is shown at a fixed size
        // and left to settle before anything is measured.
        ASSERT_TRUE(ui_test::settle(&screen));
        // These two checks guard the test itself: without at least one row of each kind the
        // comparison below would pass trivially.
        ASSERT_TRUE(ability_row(screen, QStringLiteral("Dex"))->findChild<QLabel*>(QStringLiteral("in_play")));
        ASSERT_FALSE(ability_row(screen, QStringLiteral("Str"))->findChild<QLabel*>(QStringLiteral("in_play")));
        const QString number = editing ? QStringLiteral("stepper") : QStringLiteral("score");
        std::set<int> number_x, modifier_x;
        for (const char* field : {"Str", "Dex", "Con", "Int", "Wis", "Cha"}) {
            QWidget* row = ability_row(screen, QString::fromLatin1(field));
            QWidget* shown = row->findChild<QWidget*>(number);
            ASSERT_TRUE(shown) << field;
            // Mapped to the row rather than read from x(), since the widget may sit inside a
            // nested container whose own position would be missed.
            number_x.insert(shown->mapTo(row, QPoint(0, 0)).x());
            modifier_x.insert(row->findChild<QLabel*>(QStringLiteral("modifier"))->mapTo(row, QPoint(0, 0)).x());
        }
        EXPECT_EQ(number_x.size(), 1u);
        EXPECT_EQ(modifier_x.size(), 1u);
    }
}

// Passing over a stepper and leaving it must not stage anything, even when the displayed value
// differs from the stored one because it was clamped. Otherwise merely visiting an out-of-range
// score would overwrite it.
TEST_F(CharacterScreenTest, SteppersStageOnlyARealChange)
{
    // Stored far above what strict rules offer: shown clamped, never staged by merely passing over.
    use_player([](brinmarch::GffStruct& p) { p.set("Str", GffField::integer(GffType::Byte, 250)); });
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    auto* step = ability_row(screen, QStringLiteral("Str"))->findChild<Stepper*>();
    ASSERT_TRUE(step);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(step, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(step, &leave);
    // The signal is emitted by hand, as if the field had lost focus with nothing typed. This is
    // the moment at which a clamped value could be mistaken for an edit.
    Q_EMIT step->spin()->editingFinished();
    // Both outcomes are fine: no session was opened, or one was opened and holds no change.
    EXPECT_TRUE(!m_services.current_session() || m_services.current_session()->pending_changes().empty());
    EXPECT_EQ(m_services.m_notified, 0);

    // A real change stages the field under the ability's name.
    auto* dex = ability_row(screen, QStringLiteral("Dex"))->findChild<Stepper*>();
    ASSERT_TRUE(dex);
    // set_value() is followed by editingFinished, which is what commits the number. The synthetic
    // Dex is 14, so 16 is a real change and gives exactly one pending entry and one notification.
    dex->spin()->set_value(WholeNumber(16));
    Q_EMIT dex->spin()->editingFinished();
    ASSERT_TRUE(m_services.current_session());
    const auto pending = m_services.current_session()->pending_changes();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().kind, QStringLiteral("char-field"));
    EXPECT_EQ(pending.front().where, QStringLiteral("Dexterity"));
    EXPECT_EQ(m_services.m_notified, 1);
}

// A click stages by itself once the clicks pause, and the steps of one stepper make one row.
TEST_F(CharacterScreenTest, StepperClicksStageAfterAPauseAndFoldIntoOneRow)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    for (int n = 1; n <= 2; ++n) {
        // Looked up afresh in every round, since the refresh at the end of the previous one may
        // have replaced the row and its stepper.
        auto* dex = ability_row(screen, QStringLiteral("Dex"))->findChild<Stepper*>();
        ASSERT_TRUE(dex);
        dex->plus_cap()->click();
        // No events have been processed since the click, so the count must still be that of the
        // previous round: 0 on the first pass, 1 on the second.
        EXPECT_EQ(m_services.m_notified, n - 1) << "a click alone stages nothing yet";
        ASSERT_TRUE(ui_test::pump_until([&] { return m_services.m_notified == n; })) << n;
        screen.refresh(); // as the window's notify_changed does
    }
    ASSERT_TRUE(m_services.current_session());
    const auto pending = m_services.current_session()->pending_changes();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().where, QStringLiteral("Dexterity"));
    // Two clicks are staged one after the other, yet the summary runs from the stored 14 to the
    // final 16. A row kept for each step would end in 14→15 or 15→16 instead.
    EXPECT_TRUE(pending.front().summary.endsWith(QStringLiteral("14→16"))) << pending.front().summary.toStdString();
}

TEST_F(CharacterScreenTest, AFailedStagingShowsEditFailed)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    // Free rules are chosen before the screen is built, so its steppers are made with the ranges
    // of that mode.
    m_services.m_rule_mode = QStringLiteral("free");
    CharacterScreen screen(m_services);
    screen.ensurePolished(); // built, as when first shown
    // The record loses its module player list under the screen, so staging cannot find the player.
    m_services.session().module_root().remove("Mod_PlayerList");
    QStringList titles;
    // Answers the dialog with Ok instead of leaving it open for a user, and notes its title. It
    // has to be in place before the edit is finished, because the dialog appears during that
    // signal.
    ScopedModalHook hook([&](QDialog& dialog) {
        titles << dialog.windowTitle();
        return int(QMessageBox::Ok);
    });
    auto* str = ability_row(screen, QStringLiteral("Str"))->findChild<Stepper*>();
    ASSERT_TRUE(str);
    str->spin()->set_value(WholeNumber(17));
    Q_EMIT str->spin()->editingFinished();
    // Comparing the whole list also proves that the user is told once and not several times.
    EXPECT_EQ(titles, QStringList{QStringLiteral("Edit failed")});
    // The window is told, so the screen is rebuilt and shows the stored value again.
    EXPECT_EQ(m_services.m_notified, 1);
    // A failed staging must leave nothing half recorded behind.
    EXPECT_TRUE(m_services.session().pending_changes().empty());
}

TEST_F(CharacterScreenTest, ClassLevelButtonsShowOnlyWhileEditingWithClassLevelEditingOn)
{
    use(save_builder::synthetic_parts());
    struct Case {
        bool editing;
        bool class_levels;
        bool shown;
    };
    // All four combinations of the two flags. Either one alone must not bring up the buttons; only
    // the last row, with both on, does.
    for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                         Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.editing << c.class_levels);
        m_services.m_editing = c.editing;
        m_services.m_class_levels = c.class_levels;
        CharacterScreen screen(m_services);
        QWidget* body = screen.tab_body(QStringLiteral("abilities"));
        auto* add = body->findChild<QPushButton*>(QStringLiteral("add_class_level"));
        EXPECT_EQ(bool(add), c.shown);
        EXPECT_EQ(bool(body->findChild<QPushButton*>(QStringLiteral("add_prc_recompute_widget"))), c.shown);
        // No level history in this save.
        EXPECT_FALSE(body->findChild<QPushButton*>(QStringLiteral("change_level_class")));
    }
}

// Only the character file is emptied; the module stays as synthetic_parts made it. The screen must
// still open, with a placeholder name and no experience bar.
TEST_F(CharacterScreenTest, NoCharacterRecordSaysSo)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    parts.player_bic.clear();
    use(parts);
    CharacterScreen screen(m_services);
    EXPECT_EQ(label_text(screen.header(), QStringLiteral("character_name")), QStringLiteral("(unnamed)"));
    EXPECT_FALSE(screen.header()->findChild<QWidget*>(QStringLiteral("xp_bar")));
    QStringList texts;
    for (auto* l : screen.tab_body(QStringLiteral("abilities"))->findChildren<QLabel*>())
        texts << l->text();
    // The whole list is compared, so the message must be the only label on the tab, with no empty
    // sheet rows around it.
    EXPECT_EQ(texts, QStringList{QStringLiteral("This save has no readable character record.")});
}

// A hidden tab only counts as stale until it is shown, which saves building what nobody looks at.
// Changing the skin does not build hidden tabs either; show_tab() is what brings biography up to
// date.
TEST_F(CharacterScreenTest, OnlyTheVisibleTabIsRebuilt)
{
    use(save_builder::synthetic_parts());
    CharacterScreen screen(m_services);
    EXPECT_FALSE(screen.is_stale(QStringLiteral("abilities")));
    EXPECT_TRUE(screen.is_stale(QStringLiteral("skills")));
    screen.set_skin(QStringLiteral("crimson"));
    EXPECT_EQ(screen.skin(), QStringLiteral("crimson"));
    EXPECT_TRUE(screen.is_stale(QStringLiteral("biography")));
    screen.show_tab(QStringLiteral("biography"));
    EXPECT_FALSE(screen.is_stale(QStringLiteral("biography")));
    EXPECT_EQ(screen.current_tab(), QStringLiteral("biography"));
}

// What a tab shows, in layout order: each widget's class and name, its text and tooltip, a
// stepper's value and range, and whether it is hidden.
QStringList shown(QWidget* root)
{
    QStringList out;
    // The two walkers call each other, so this one is declared before walk captures it by
    // reference and is filled in afterwards. Following the layouts gives the order on screen,
    // where findChildren would follow parentage.
    std::function<void(QLayout*)> walk_layout;
    std::function<void(QWidget*)> walk = [&](QWidget* w) {
        QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        // isHidden() reports only a widget that was hidden itself, so the result does not depend
        // on whether the screen around it is shown. With isVisible() every widget of an unshown
        // screen would look hidden.
        if (w->isHidden()) line += QStringLiteral(" hidden");
        if (auto* l = qobject_cast<QLabel*>(w)) line += QLatin1Char(' ') + l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) line += QLatin1Char(' ') + b->text();
        line += QLatin1Char(' ') + w->toolTip();
        if (auto* step = qobject_cast<Stepper*>(w)) {
            line += QStringLiteral(" %1 [%2, %3]")
                        .arg(step->value().to_signed().value_or(-1))
                        .arg(step->spin()->range().min)
                        .arg(step->spin()->range().max);
            out << line;
            // A stepper is described fully by its value and range, so its inner parts are not
            // listed.
            return;
        }
        out << line;
        if (w->layout()) walk_layout(w->layout());
    };
    walk_layout = [&](QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            // A layout item can also be a spacer, which is neither a widget nor a layout and is
            // passed over.
            if (item->widget())
                walk(item->widget());
            else if (item->layout())
                walk_layout(item->layout());
        }
    };
    walk(root);
    return out;
}

// A tab chosen before the screen's first paint is the only one built, and shows what a screen
// that built its first tab before switching shows.
TEST_F(CharacterScreenTest, ATabChosenBeforeTheFirstPaintIsTheOnlyOneBuilt)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen eager(m_services);
    eager.show();
    // This screen was shown first and so built abilities before switching; the other one below is
    // switched before it is shown. Both must end with the same skills tab.
    eager.show_tab(QStringLiteral("skills"));
    CharacterScreen chosen(m_services);
    chosen.show_tab(QStringLiteral("skills"));
    chosen.show();
    // Has to be checked before abilities is chosen below, since that builds it. A null body is how
    // an unbuilt tab is told from an empty one.
    EXPECT_EQ(chosen.tab_body(QStringLiteral("abilities")), nullptr);
    EXPECT_EQ(shown(chosen.tab_body(QStringLiteral("skills"))), shown(eager.tab_body(QStringLiteral("skills"))));
    chosen.show_tab(QStringLiteral("abilities"));
    eager.show_tab(QStringLiteral("abilities"));
    EXPECT_EQ(shown(chosen.tab_body(QStringLiteral("abilities"))),
              shown(eager.tab_body(QStringLiteral("abilities"))));
}

// The sheet keeps the lines an edit leaves as they were: after every edit, undo, redo and discard
// it shows what a sheet built from scratch shows.
TEST_F(CharacterScreenTest, TheSheetKeptAcrossEditsShowsWhatAFreshSheetShows)
{
    // An elf: +2 Dex, -2 Con.
    use_elf();
    m_services.m_editing = true;
    SaveEditor& session = m_services.session();
    CharacterScreen screen(m_services);
    // Lets a notification refresh the screen as the window would, so the steps exercise the same
    // path as a real edit.
    m_services.m_on_notify = [&] { screen.refresh(); };
    screen.show();
    // Builds a second screen over the same services and describes it. The result is plain text, so
    // nothing refers to that screen once it is gone.
    auto fresh = [&] {
        CharacterScreen built(m_services);
        built.show();
        return shown(built.tab_body(QStringLiteral("abilities")));
    };
    // Stages and then notifies, in that order, because the refresh set off by the notification
    // must already find the change in the session.
    auto set = [&](const char* field, qint64 value) {
        set_character_field(session, QString::fromLatin1(field), value, QString::fromLatin1(field));
        m_services.notify_changed();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool kept; // the card stays where it is
    };
    // The steps build on one another, so their order matters: undo takes back the Dex of 17 and
    // redo restores it, and discard then drops the strength, the dexterity and the hit points
    // together.
    const std::vector<Step> steps = {
        {"a score set by its stepper",
         [&] {
             auto* str = ability_row(screen, QStringLiteral("Str"))->findChild<Stepper*>();
             str->spin()->set_value(WholeNumber(18));
             Q_EMIT str->spin()->editingFinished();
         },
         true},
        {"the score that sets the initiative", [&] { set("Dex", 17); }, true},
        {"undo", [&] { session.undo(); m_services.notify_changed(); }, true},
        {"redo", [&] { session.redo(); m_services.notify_changed(); }, true},
        {"the hit points the card shows", [&] { set("CurrentHitPoints", 3); }, false},
        {"free rules widen every stepper", [&] { m_services.m_rule_mode = QStringLiteral("free"); screen.refresh(); }, true},
        {"discard", [&] { session.discard(); m_services.notify_changed(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Remembered only for its address. The step may delete the card, so the pointer is
        // compared afterwards and never dereferenced.
        const QWidget* card = screen.tab_body(QStringLiteral("abilities"))->findChild<QWidget*>(QStringLiteral("sheet_card"));
        step.act();
        EXPECT_EQ(shown(screen.tab_body(QStringLiteral("abilities"))), fresh());
        EXPECT_EQ(screen.tab_body(QStringLiteral("abilities"))->findChild<QWidget*>(QStringLiteral("sheet_card")) == card,
                  step.kept);
    }
    // After the discard Dex is 14 again, plus 2 for the elf makes 16, and (16 - 10) / 2 gives +3.
    // While 17 was staged the sum was 19, which gives +4.
    EXPECT_EQ(stat_value(screen, QStringLiteral("initiative")), QStringLiteral("+3"));
}

// The header is built again only when what it shows changed: after every edit, undo and skin
// change it shows what a fresh header shows.
TEST_F(CharacterScreenTest, TheHeaderFollowsEveryEditItShows)
{
    use(save_builder::synthetic_parts());
    SaveEditor& session = m_services.session();
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    auto fresh = [&] {
        CharacterScreen built(m_services);
        // The skin belongs to the screen and not to the save, so it has to be copied over or the
        // two headers would differ for that reason alone.
        built.set_skin(screen.skin());
        return shown(built.header());
    };
    auto set = [&](const char* field, qint64 value) {
        set_character_field(session, QString::fromLatin1(field), value, QString::fromLatin1(field));
        m_services.notify_changed();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool kept; // the name and portrait stay where they are: only the values changed
    };
    // As with the sheet, each step starts from what the previous one left: undo takes back the
    // alignment only, and discard later clears the score, the gold and the experience. Changing
    // the skin is the one step that replaces the name label.
    const std::vector<Step> steps = {
        {"a score the header does not show", [&] { set("Str", 18); }, true},
        {"gold", [&] { set("Gold", 4321); }, true},
        {"experience past the next level", [&] { set("Experience", 99000); }, true},
        {"alignment", [&] { set("LawfulChaotic", 10); }, true},
        {"undo", [&] { session.undo(); m_services.notify_changed(); }, true},
        {"another skin", [&] { screen.set_skin(QStringLiteral("crimson")); }, false},
        {"discard", [&] { session.discard(); m_services.notify_changed(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the step so that the same address afterwards proves the label was updated
        // in place and not built again.
        const QWidget* name = screen.header()->findChild<QWidget*>(QStringLiteral("character_name"));
        step.act();
        EXPECT_EQ(shown(screen.header()), fresh());
        EXPECT_EQ(screen.header()->findChild<QWidget*>(QStringLiteral("character_name")) == name, step.kept);
    }
    EXPECT_EQ(label_text(screen.header(), QStringLiteral("xp_text")), QStringLiteral("XP 28,000 / 36,000"));
}

// Real characters the game wrote: what the sheet shows against the file read by hand.
TEST_F(CharacterScreenTest, RealCharactersShowWhatTheirFileHolds)
{
    for (const QString& name : {QStringLiteral("testbardrddpc1.bic"), QStringLiteral("testmonkpc.bic")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = corpus::find(QStringLiteral("gff/") + name);
        // A missing fixture ends the whole test as skipped, not just this round of the loop.
        if (path.isEmpty()) GTEST_SKIP() << "no fixture " << name.toStdString();
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.player_bic = corpus::read(path);
        const brinmarch::Gff file = brinmarch::read_gff(parts.player_bic);
        parts.module.root.set("Mod_PlayerList", GffField::list(GffList({file.root})));
        QTemporaryDir dir;
        m_saves = dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
        use(parts);
        CharacterScreen screen(m_services);
        const brinmarch::GffStruct& p = file.root;
        // A field the file does not have counts as 0, so for such a field the sheet is expected to
        // show zero as well.
        auto number = [&](const char* label) { return p.get_int(label).value_or(0); };
        auto text = [&](const char* label) {
            const auto* loc = p.get_locstring(label);
            return loc ? QString::fromUtf8(loc->text()) : QString();
        };
        // Trimmed because a character with only one of the two names would otherwise keep a stray
        // space.
        const QString full = (text("FirstName") + QLatin1Char(' ') + text("LastName")).trimmed();
        EXPECT_EQ(label_text(screen.header(), QStringLiteral("character_name")), full);
        for (const char* field : {"Str", "Dex", "Con", "Int", "Wis", "Cha"})
            EXPECT_EQ(label_text(ability_row(screen, QString::fromLatin1(field)), QStringLiteral("score")),
                      QString::number(number(field)))
                << field;
        QWidget* tab = screen.tab_body(QStringLiteral("abilities"));
        EXPECT_EQ(label_text(tab, QStringLiteral("armor_class")), QString::number(number("ArmorClass")));
        // The maximum falls back to HitPoints when MaxHitPoints is missing or zero, so the
        // expected text has to make the same choice.
        EXPECT_EQ(label_text(tab, QStringLiteral("hit_points")),
                  QString::number(number("CurrentHitPoints")) + QStringLiteral(" / ") +
                      QString::number(number("MaxHitPoints") ? number("MaxHitPoints") : number("HitPoints")));
        EXPECT_EQ(stat_value(screen, QStringLiteral("base_attack_bonus")),
                  signed_text(number("BaseAttackBonus")));
        EXPECT_EQ(stat_value(screen, QStringLiteral("save_fortitude")), signed_text(number("FortSaveThrow")));
        EXPECT_EQ(stat_value(screen, QStringLiteral("save_reflex")), signed_text(number("RefSaveThrow")));
        EXPECT_EQ(stat_value(screen, QStringLiteral("save_will")), signed_text(number("WillSaveThrow")));
        // Takes the second word of the text: "XP 28,000 / 36,000" gives "28,000". It works just as
        // well for the "ready to level up" form, where the number stands in the same place.
        EXPECT_EQ(label_text(screen.header(), QStringLiteral("xp_text")).section(QLatin1Char(' '), 1, 1),
                  grouped(number("Experience")));
    }
}

namespace
{

// Builds one entry of EffectList. An empty tag leaves the type number as the only name, and a
// duration of 0 is what the screen shows as permanent.
brinmarch::GffStruct effect(const char* tag, int type, double duration, qint64 caster_level = 0,
                            std::optional<qint64> spell = std::nullopt)
{
    brinmarch::GffStruct e(2);
    e.set("CustomTag", GffField::string(GffType::CExoString, QByteArray(tag)));
    e.set("Type", GffField::integer(GffType::Dword, type));
    e.set("SubType", GffField::integer(GffType::Dword, 8));
    e.set("Duration", GffField::real(float(duration)));
    e.set("CasterLevel", GffField::integer(GffType::Dword, caster_level));
    // A missing spell is written as 4294967295, which is all 32 bits set.
    e.set("SpellId", GffField::integer(GffType::Dword, spell.value_or(4294967295)));
    return e;
}

QStringList row_texts(QWidget* body, const QString& row, const QString& child)
{
    QStringList out;
    for (QWidget* r : body->findChildren<QWidget*>(row))
        out << label_text(r, child);
    return out;
}

} // namespace

TEST_F(CharacterScreenTest, ActiveEffectsFoldIdenticalCopiesAndShowRawIds)
{
    use_player([](brinmarch::GffStruct& p) {
        p.remove("Equip_ItemList"); // nothing worn, for the bonuses view below
        GffList effects;
        // Three equal entries that must fold into one row marked "3×". The fourth has the same tag
        // but 12.5 seconds to run, so it is not identical and keeps a row of its own.
        for (int i = 0; i < 3; ++i)
            effects.structs.push_back(effect("blessing", 40, 0));
        effects.structs.push_back(effect("blessing", 40, 12.5));
        effects.structs.push_back(effect("", 7, 0, 4294967295));
        effects.structs.push_back(effect("", 7, 30, 6));
        p.set("EffectList", GffField::list(effects));
    });
    CharacterScreen screen(m_services);
    screen.show_tab(QStringLiteral("effects"));
    QWidget* body = screen.tab_body(QStringLiteral("effects"));
    // The rows keep the order of the list. The last two share type 7 but differ in duration and
    // caster level, so they stay apart although their titles read the same.
    EXPECT_EQ(row_texts(body, QStringLiteral("effect_row"), QStringLiteral("title")),
              (QStringList{QStringLiteral("3×  blessing"), QStringLiteral("blessing"),
                           QStringLiteral("Effect type 7"), QStringLiteral("Effect type 7")}));
    // 12.5 seconds are shown as 13, and the entries stored with 0 read "permanent".
    EXPECT_EQ(row_texts(body, QStringLiteral("effect_row"), QStringLiteral("duration")),
              (QStringList{QStringLiteral("permanent"), QStringLiteral("13s left"),
                           QStringLiteral("permanent"), QStringLiteral("30s left")}));
    // All bits set means no caster level.
    EXPECT_EQ(row_texts(body, QStringLiteral("effect_row"), QStringLiteral("caster_level")),
              (QStringList{QStringLiteral("<none>"), QStringLiteral("<none>"), QStringLiteral("<none>"),
                           QStringLiteral("caster level 6")}));
    EXPECT_EQ(body->findChildren<QWidget*>(QStringLiteral("effect_row"))
                  .front()
                  ->findChild<QLabel*>(QStringLiteral("title"))
                  ->toolTip(),
              QStringLiteral("The save carries 3 identical copies of this effect."));

    // The other view: nothing worn grants anything here, yet every source panel is there.
    screen.set_effects_view(QStringLiteral("bonuses"));
    // Fetched again, because changing the view may have replaced the body that the earlier pointer
    // refers to.
    body = screen.tab_body(QStringLiteral("effects"));
    QStringList texts;
    for (auto* l : body->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Nothing equipped on this character grants a magical property.")));
    EXPECT_TRUE(body->findChild<QWidget*>(QStringLiteral("classes_panel")));
    EXPECT_TRUE(body->findChild<QWidget*>(QStringLiteral("ongoing_panel")));
}

// Covers the empty message of each of the two views, since an empty panel without words could be
// taken for one that failed to load.
TEST_F(CharacterScreenTest, NoEffectsSaySoAndNoSpellEffectsReadNoneRunning)
{
    use(save_builder::synthetic_parts());
    CharacterScreen screen(m_services);
    screen.show_tab(QStringLiteral("effects"));
    QStringList texts;
    for (auto* l : screen.tab_body(QStringLiteral("effects"))->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("No active effects on this character.")));
    screen.set_effects_view(QStringLiteral("bonuses"));
    texts.clear();
    for (auto* l : screen.tab_body(QStringLiteral("effects"))->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("None running.")));
}

TEST_F(CharacterScreenTest, BiographyShowsNamesStagedNamesAndThePointerOnlyWhileEditing)
{
    // Removes the field itself, so the placeholder is tested for a missing biography and not for
    // an empty text.
    use_player([](brinmarch::GffStruct& p) { p.remove("Description"); });
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        m_services.m_editing = editing;
        CharacterScreen screen(m_services);
        screen.show_tab(QStringLiteral("biography"));
        QWidget* body = screen.tab_body(QStringLiteral("biography"));
        EXPECT_EQ(
            label_text(body->findChild<QWidget*>(QStringLiteral("name_FirstName")), QStringLiteral("value")),
            QStringLiteral("Aldra"));
        EXPECT_EQ(
            label_text(body->findChild<QWidget*>(QStringLiteral("name_LastName")), QStringLiteral("value")),
            QStringLiteral("Vennick"));
        EXPECT_EQ(label_text(body, QStringLiteral("biography")), QStringLiteral("(no biography written)"));
        EXPECT_EQ(bool(body->findChild<QLabel*>(QStringLiteral("details_pointer"))), editing);
    }
    // Staged before the screen below is built, so the new name and the tab's mark must appear at
    // the first build, without a refresh.
    set_character_name(m_services.session(), QStringLiteral("FirstName"), QStringLiteral("Mira"));
    CharacterScreen screen(m_services);
    screen.show_tab(QStringLiteral("biography"));
    QWidget* first =
        screen.tab_body(QStringLiteral("biography"))->findChild<QWidget*>(QStringLiteral("name_FirstName"));
    EXPECT_EQ(label_text(first, QStringLiteral("value")), QStringLiteral("Mira"));
    EXPECT_TRUE(screen.tabs()->button(QStringLiteral("biography"))->text().endsWith(QStringLiteral(" ●")));
}

// A marked tab is drawn in bold with an extra dot and needs more room. The width is taken before
// and after the edit, and settling first makes sure that the plain width is final.
TEST_F(CharacterScreenTest, ATabGrowsWithItsChangeMarkSoTheBoldLabelIsNotClipped)
{
    use(save_builder::synthetic_parts());
    CharacterScreen screen(m_services);
    screen.resize(1200, 800);
    screen.show();
    ASSERT_TRUE(ui_test::settle(&screen));
    QAbstractButton* tab = screen.tabs()->button(QStringLiteral("abilities"));
    const int plain = tab->minimumWidth();
    set_character_field(m_services.session(), QStringLiteral("Str"), 18);
    screen.refresh();
    EXPECT_GT(tab->minimumWidth(), plain);
}

// A theme switch rebuilds the window and its screens; the Character screen comes back on the tab,
// the skin and the effects' view it showed, not on Abilities & Combat.
TEST_F(CharacterScreenTest, AThemeSwitchBringsTheScreenBackWhereItWas)
{
    use(save_builder::synthetic_parts());
    ui_test::TestHost host;
    // The same folder is given to the host and to the scan below; the save lies in its "saves"
    // folder, where the fixture put it.
    host.m_ctx.game_user_dir = m_dir.path();
    const QString other_skin = skin_swatches().back().skin;
    for (const QString tab : {QStringLiteral("skills"), QStringLiteral("feats"), QStringLiteral("effects")}) {
        SCOPED_TRACE(tab.toStdString());
        // Every round starts from dark, because the round before ended on light and the switch
        // below must be a real change.
        set_theme(QStringLiteral("dark"));
        SaveEditorWindow window(scan_all_saves(m_dir.path(), {}), &host);
        auto* before = qobject_cast<CharacterScreen*>(window.screen(QStringLiteral("character")));
        ASSERT_TRUE(before);
        before->set_skin(other_skin);
        before->show_tab(tab);
        // Without this check a tab that failed to open would only show up after the switch and
        // look like a fault of the rebuild.
        ASSERT_EQ(before->current_tab(), tab);

        window.set_theme(QStringLiteral("light"));
        ASSERT_TRUE(ui_test::settle(&window));
        // The switch replaces the screens, so the pointer taken before must not be used again and
        // the screen is asked for anew.
        auto* after = qobject_cast<CharacterScreen*>(window.screen(QStringLiteral("character")));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->current_tab(), tab);
        EXPECT_EQ(after->skin(), other_skin);
        // The tab bar keeps a value of its own, so it is checked besides current_tab(): the right
        // page under the wrong highlighted tab would pass the first check.
        EXPECT_EQ(after->tabs()->value(), tab);
    }
    // Puts the global theme back for whatever runs next in this process.
    set_theme(QStringLiteral("dark"));
}
