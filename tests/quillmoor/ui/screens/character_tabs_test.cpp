// The Character screen's Details, Skills and Feats tabs over a stand-in window: what they show of
// a real character file and of a save built in code, the editors each field kind gets, and that
// every editor stages only a real change.
#include "quillmoor/ui/screens/character_screen.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/natural_sort.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/rules/prc_advisor.h"
#include "character_tables.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/folder_table_reader.h"
#include "support/key_bif_builder.h"
#include "support/qt_printers.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;
using namespace character_tables;

namespace
{

// Services the tests steer: each test sets the fields below and the screen asks for them through
// the overrides. Those overrides read the fields at each call, so a field changed between two
// refreshes shows in the second one without a new screen.
struct StandIn : ui_test::StandInServices {
    std::optional<QString> m_game_root;
    // Gates hak_stack(): while false the screen gets no stack at all, even when m_hak and
    // m_game_root are set. The feat tests use this to compare a tab without the save's haks and
    // one with them.
    bool m_with_stack = false;
    std::optional<QString> m_hak;
    std::shared_ptr<const brinmarch::LookTables> m_looks;
    std::optional<brinmarch::FeatAdvice> m_advice;
    // Takes precedence over m_advice, since prc_advise() tests it first.
    bool m_advice_throws = false;
    // Counts the requests to prewarm the PRC index, so that a test can tell that a read-only Feats
    // tab asks for none and an editable one asks once.
    int m_prewarmed = 0;

    std::optional<QString> game_root() const override { return m_game_root; }
    std::shared_ptr<const brinmarch::LookTables> look_tables() const override { return m_looks; }
    // Builds a new stack for each call from the current m_hak and m_game_root. No hak gives a
    // stack of the game alone, which is not the same answer as having no stack.
    std::optional<brinmarch::HakStack> hak_stack() override
    {
        if (!m_with_stack) return std::nullopt;
        session(); // the window's stack comes from the session's module.ifo
        return brinmarch::HakStack(m_hak ? QStringList{*m_hak} : QStringList{}, m_game_root);
    }
    std::optional<brinmarch::FeatAdvice> prc_advise(int feat_id) override
    {
        if (m_advice_throws) throw std::runtime_error("feat index unreadable");
        // The canned advice is stamped with the feat that was asked about, so one FeatAdvice
        // serves whichever id the test picks. With no advice set the result stays empty, which is
        // the "no advice" case.
        if (m_advice) m_advice->feat_id = feat_id;
        return m_advice;
    }
    void prewarm_prc_index() override { ++m_prewarmed; }
    std::shared_ptr<const brinmarch::CharacterInfo> character_info() override
    {
        return staged_character_info();
    }
};

// What the hook saw, and how it answers: message boxes with `answer`, an id picker by choosing
// `pick` (cancelling when it is none).
struct Modal {
    // Window titles in the order the dialogs opened. A picker followed by a warning gives two
    // entries, so comparing the whole list also proves that no further dialog appeared.
    QStringList titles;
    // Filled by message boxes only, so its first entry belongs to the first box and not to a
    // picker that opened before it.
    QStringList texts;
    // The ids listed in the id picker, in its own order. Where the picker has categories they are
    // read under "all", after the other two were visited.
    std::vector<qint64> offered;
    QStringList offered_names;
    bool had_categories = false;
    // The ids shown under "taken" and under "applicable". It stays empty when the picker has no
    // category control.
    std::map<QString, std::set<qint64>> by_category;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::optional<qint64> pick;
    std::set<qint64> unpickable; // ids of the rows the picker would not let be chosen
    // The portrait picker: the base resref to choose, cancelling when none.
    std::optional<QString> portrait;
    QString portrait_current;
    // The hook writes to the fields above through this, so it is declared last: they exist before
    // it is installed and outlive it. For the same reason a Modal has to stay where it was built.
    // Keeping it inside a block or a loop body limits it to that step and starts each step with
    // empty lists.
    ScopedModalHook hook{[this](QDialog& dialog) {
        titles.append(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            texts.append(box->text());
            return int(answer);
        }
        if (auto* picker = qobject_cast<PortraitPickerDialog*>(&dialog)) {
            portrait_current = picker->chosen();
            if (!portrait) return int(QDialog::Rejected);
            picker->choose(*portrait);
            return int(QDialog::Accepted);
        }
        // Whatever is neither a message box nor a portrait picker has to be an id picker. Any
        // other dialog fails the test and is cancelled, so it cannot block the run.
        auto* picker = qobject_cast<IdPickerDialog*>(&dialog);
        if (!picker) {
            ADD_FAILURE() << "unexpected dialog";
            return int(QDialog::Rejected);
        }
        had_categories = picker->category_control() != nullptr;
        // Each category is selected in turn and its rows are noted, which leaves the picker on the
        // last one visited.
        if (had_categories)
            for (const char* key : {"taken", "applicable"}) {
                picker->choose_category(QString::fromLatin1(key));
                const auto ids = picker->visible_ids();
                by_category[QString::fromLatin1(key)] = std::set<qint64>(ids.begin(), ids.end());
            }
        // Back to the full list before the rows are read. Otherwise the picker would still be on
        // "applicable", and a feat outside that category could not be picked below.
        if (had_categories) picker->choose_category(QStringLiteral("all"));
        offered = picker->visible_ids();
        QAbstractItemModel* model = picker->table()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            offered_names << model->index(r, 1).data().toString();
            // The row's id is stored under Qt::UserRole in column 0, and the name is in column 1.
            // A feat the character holds already is still listed, but without the selectable flag.
            if (!(model->index(r, 0).flags() & Qt::ItemIsSelectable))
                unpickable.insert(model->index(r, 0).data(Qt::UserRole).toLongLong());
        }
        // Cancelling comes after the lists were recorded, so a Modal with no pick is also the way
        // to look at what a picker offers without staging anything.
        if (!pick) return int(QDialog::Rejected);
        // The position of the id in offered is used as the table row, which relies on
        // visible_ids() and the table's model having the same order. An id that is not offered
        // cancels the picker, so the test then fails on its missing edit.
        const auto it = std::find(offered.begin(), offered.end(), *pick);
        if (it == offered.end()) return int(QDialog::Rejected);
        picker->table()->setCurrentIndex(model->index(int(it - offered.begin()), 0));
        return int(QDialog::Accepted);
    }};
};

QString text_of(QWidget* root, const QString& name)
{
    if (!root) return QStringLiteral("<no row>");
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

// Base feats 0 to 239 of a game built in code, and a hak adding two more (240, 241), which are
// therefore PRC feats. Names are letters, so that only an id holds digits; Cleave (6) needs Power
// Attack (28), and feat 2 is "Armour 10". Line 100 is a gap, as deleted feats leave one.
constexpr int BASE_FEATS = 240;
// The first id past the base table, whose rows end at 239. It exists only in the hak's table, and
// that is what makes it a PRC feat here.
constexpr int PRC_FEAT = 240;
// Writes i in base 26 with a as zero, most significant letter first: 0 gives "a", 25 gives "z", 26
// gives "ba", and 240, being 9 * 26 + 6, gives "jg". The loop tests at its end so that 0 still
// yields one letter.
QString letters(int i)
{
    QString out;
    do {
        out.prepend(QChar(u'a' + i % 26));
        i /= 26;
    } while (i > 0);
    return out;
}
QByteArray feat_table(int rows)
{
    QByteArray text = "2DA V2.0\n\n   LABEL FEAT PREREQFEAT1\n";
    for (int i = 0; i < rows; ++i) {
        if (i == 100) continue;
        // Labels use underscores because a 2DA cell ends at a space; the screen shows them as
        // spaces, so "Armour_10" reads "Armour 10". That digit is deliberate: a filter for 10 then
        // finds feat 2 by its name and others by their id.
        const QString label = i == 0            ? QStringLiteral("Alertness")
                              : i == 2          ? QStringLiteral("Armour_10")
                              : i == 6          ? QStringLiteral("Cleave")
                              : i == 28         ? QStringLiteral("Power_Attack")
                              : i >= BASE_FEATS ? QStringLiteral("Prc_") + letters(i)
                                                : QStringLiteral("Feat_") + letters(i);
        // Only Cleave names a required feat. The FEAT column is empty (****) in every line, so
        // there is no talk-table number and names have to come from LABEL.
        text += QByteArray::number(i) + ' ' + label.toLatin1() + " **** " + (i == 6 ? "28" : "****") + '\n';
    }
    return text;
}
// The game at `game`, and the hak at `hak`.
void write_feat_game(const QString& game, const QString& hak)
{
    // A failed ASSERT leaves only this function and not the test that called it, though the test
    // is still marked as failed.
    ASSERT_TRUE(fixtures::write_install(game, {{QStringLiteral("data\\base_2da.bif"),
                                                {{QStringLiteral("feat"), 2017, feat_table(BASE_FEATS)}}}}));
    // The hak repeats the whole table with two rows more, not just the additions, because a table
    // in a hak replaces the game's table of the same name.
    ASSERT_TRUE(erf_builder::write_file(
        hak, erf_builder::build({{QStringLiteral("feat"), 2017, feat_table(BASE_FEATS + 2)}})));
}

// Google Test makes a new fixture for each test, so the folder, the services and the session start
// afresh. A test first writes a save with one of the use functions, then sets the services and
// builds a screen over them.
class CharacterTabs : public ::testing::Test
{
protected:
    // The validity check comes first, because every later path is built inside the temporary
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
    }

    void use(const save_builder::Parts& parts)
    {
        // Counts on across the tests of a run, so each save gets a folder of its own, such as
        // "000001 - Hero" and then "000002 - Hero". A test can therefore call this twice.
        static int n = 0;
        const QString folder = save_builder::write_save(
            m_saves, QStringLiteral("%1 - Hero").arg(++n, 6, 10, QLatin1Char('0')), parts);
        // The old session holds the previous save's trees and staged changes, so it goes before
        // the new save is set. The other services, such as the edit gate and the rule mode, keep
        // their values.
        m_services.m_session.reset();
        m_services.m_save = SaveGame{folder};
    }

    // The synthetic player with some fields changed, on both character trees.
    void use_player(const std::function<void(GffStruct&)>& change)
    {
        // The change is made once, on the tree parsed from player.bic, and the result is stored in
        // both places. The character file and the module then agree, whichever of the two the
        // screen reads.
        save_builder::Parts parts = save_builder::synthetic_parts();
        brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
        change(bic.root);
        parts.player_bic = brinmarch::write_gff(bic);
        // Replaces the whole player list with this one character, so there is no second player the
        // screen could show instead.
        parts.module.root.set("Mod_PlayerList", GffField::list(GffList({bic.root})));
        use(parts);
    }

    // A real character file as the save's player, in module.ifo and as player.bic.
    std::optional<brinmarch::Gff> use_real(const QString& name)
    {
        // Returns the parsed file for the test to compare with, or nothing when the fixture is
        // absent; in that case the save in use is left as it was.
        const QString path = corpus::find(QStringLiteral("gff/") + name);
        if (path.isEmpty()) return std::nullopt;
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.player_bic = corpus::read(path);
        brinmarch::Gff file = brinmarch::read_gff(parts.player_bic);
        parts.module.root.set("Mod_PlayerList", GffField::list(GffList({file.root})));
        use(parts);
        return file;
    }

    // The staged changes, as a copy. It asks for the current session and does not open one, so
    // checking for changes has no side effect, and a save without a session counts as having none.
    std::vector<PendingChange> pending()
    {
        return m_services.current_session() ? m_services.current_session()->pending_changes()
                                            : std::vector<PendingChange>{};
    }

    // Shows the tab and returns its body. A refresh can replace the body or rows in it, so tests
    // call this again after an edit and do not keep using the old pointers.
    QWidget* tab(CharacterScreen& screen, const char* key)
    {
        screen.show_tab(QString::fromLatin1(key));
        return screen.tab_body(QString::fromLatin1(key));
    }

    // Declared before the services so that it is destroyed after them: the session is gone by the
    // time the folder with its save is deleted.
    QTemporaryDir m_dir;
    QString m_saves;
    StandIn m_services;
};

// Plays the pointer entering a widget and leaving it again, which makes a Stepper commit the
// clicks it has collected. The cursor itself is moved far off too, so that its real position
// agrees with the leave event.
void leave(QWidget* w)
{
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(w, &enter);
    QCursor::setPos(QPoint(-1000, -1000));
    QEvent out(QEvent::Leave);
    QApplication::sendEvent(w, &out);
}

} // namespace

// Real characters the game wrote: what the three tabs show against the file read by hand.
TEST_F(CharacterTabs, RealCharactersShowWhatTheirFileHolds)
{
    const QString game = m_dir.filePath(QStringLiteral("game"));
    if (!write_game_tables(game)) GTEST_SKIP() << "no 2DA fixtures";
    m_services.m_game_root = game;
    // The expected names and key abilities are read straight from the fixture folder, while the
    // screen gets the same tables out of the packed game. A fault in packing or looking up the
    // tables therefore shows as a difference.
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/skills.2da"))).absolutePath());
    const brinmarch::Table2da skills_2da = tables.read_2da(QStringLiteral("skills")).value();
    const brinmarch::Table2da feat_2da = tables.read_2da(QStringLiteral("feat")).value();

    struct Case {
        const char* file;
        const char* race;
    };
    for (const Case& c : {Case{"testbardrddpc1.bic", "Half-Elf"}, Case{"testmonkpc.bic", "Human"}}) {
        SCOPED_TRACE(c.file);
        // Each round writes a new save and drops the session, so the check at the end of the loop
        // holds for each character separately.
        const auto file = use_real(QString::fromLatin1(c.file));
        // A skip leaves the whole test, so if the first character is missing the second is not
        // tried either.
        if (!file) GTEST_SKIP() << "no fixture " << c.file;
        const GffStruct& p = file->root;
        CharacterScreen screen(m_services);

        // Details: every stored value as the file holds it.
        QWidget* details = tab(screen, "details");
        // Finds a field's row by the name detail_ plus the field. A field without a row gives
        // null, which text_of() turns into a visible mismatch.
        auto row = [&](const char* field) {
            return details->findChild<QWidget*>(QStringLiteral("detail_") + QLatin1String(field));
        };
        for (const char* field : {"Gold", "Experience", "GoodEvil", "LawfulChaotic", "Age",
                                  "CurrentHitPoints", "FortSaveThrow", "RefSaveThrow", "WillSaveThrow"})
            EXPECT_EQ(text_of(row(field), QStringLiteral("value")), QString::number(p.get_int(field).value()))
                << field;
        EXPECT_EQ(text_of(row("Race"), QStringLiteral("value")), QString::fromLatin1(c.race));
        // No look tables here: the appearance shows its number.
        EXPECT_EQ(text_of(row("Appearance_Type"), QStringLiteral("value")),
                  QStringLiteral("#") + QString::number(p.get_int("Appearance_Type").value()));
        EXPECT_EQ(text_of(row("Portrait"), QStringLiteral("value")),
                  QString::fromLatin1(*p.get_bytes("Portrait")));
        EXPECT_EQ(text_of(row("FirstName"), QStringLiteral("value")),
                  QString::fromUtf8(p.get_locstring("FirstName")->text()));
        // These must have no row in Details, or the same score could be edited in two places.
        for (const char* ability : {"Str", "Dex", "Con", "Int", "Wis", "Cha"})
            EXPECT_FALSE(row(ability)) << ability << " is edited on the sheet card";

        // Skills: each rank, and the total its key ability gives it (nothing worn adds to skills).
        QWidget* skills = tab(screen, "skills");
        // A skill is known by its position: entry i of the list, row i of skills.2da and the
        // widget skill_i are the same skill. The entries hold no id of their own here.
        const GffList* list = p.get_list("SkillList");
        ASSERT_TRUE(list);
        EXPECT_EQ(
            int(skills->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^skill_\\d+$"))).size()),
            int(list->structs.size()));
        for (int i = 0; i < int(list->structs.size()); ++i) {
            SCOPED_TRACE(i);
            QWidget* r = skills->findChild<QWidget*>(QStringLiteral("skill_") + QString::number(i));
            const qint64 rank = list->structs[std::size_t(i)].get_int("Rank").value();
            EXPECT_EQ(text_of(r, QStringLiteral("rank")), QString::number(rank));
            const QString key = skills_2da.value(i, u"KeyAbility");
            // A skill with no key ability in the table has no expected total, so only its rank is
            // checked.
            if (key.isEmpty() || key == QLatin1String("****")) continue;
            // Turns the table's spelling into the field's: "DEX" becomes "Dex", which is the name
            // the score is stored under.
            const QString field = key.left(1) + key.mid(1).toLower();
            const qint64 score = p.get_int(field.toLatin1()).value();
            // The modifier rounds down, also below 10. Division in C++ drops the fraction towards
            // zero, so (9 - 10) / 2 would give 0; the second branch gives -((11 - 9) / 2) = -1.
            // Likewise 8 gives -1, 7 gives -2, and 15 gives 2.
            const qint64 modifier = score >= 10 ? (score - 10) / 2 : -((11 - score) / 2);
            EXPECT_EQ(text_of(r, QStringLiteral("total")), QString::number(rank + modifier))
                << key.toStdString();
        }
        EXPECT_EQ(text_of(skills->findChild<QWidget*>(QStringLiteral("skill_0")), QStringLiteral("name")),
                  QStringLiteral("Animal Empathy"));

        // Feats: one row per distinct id of the file, named as the game's feat table names it (its
        // label, with no talk table here), in name order, none of them a PRC feat.
        QWidget* feats = tab(screen, "feats");
        // A set, because a character file may list the same feat twice while the tab shows one row
        // for it and counts it once.
        std::set<qint64> ids;
        for (const GffStruct& f : p.get_list("FeatList")->structs)
            ids.insert(f.get_int("Feat").value());
        EXPECT_EQ(text_of(feats, QStringLiteral("feat_count")), QStringLiteral("%1 feats").arg(ids.size()));
        QStringList names;
        for (QFrame* r : feats->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^feat_\\d+$")))) {
            // Drops the five characters of "feat_". The anchored pattern has already ruled out
            // feat_count, feat_filter and other names without a number.
            const qint64 id = r->objectName().mid(5).toLongLong();
            EXPECT_TRUE(ids.count(id)) << id;
            EXPECT_EQ(text_of(r, QStringLiteral("id")), QString::number(id));
            EXPECT_EQ(text_of(r, QStringLiteral("name")),
                      feat_2da.value(int(id), u"LABEL").replace(QLatin1Char('_'), QLatin1Char(' ')));
            for (QLabel* l : r->findChildren<QLabel*>())
                EXPECT_NE(l->text(), QStringLiteral("PRC")) << id;
            names << text_of(r, QStringLiteral("name"));
        }
        // Each row's id was found in the file above, so equal counts catch a feat that has no row.
        EXPECT_EQ(names.size(), int(ids.size()));
        QStringList sorted = names;
        // Sorted with the same comparison as the file names of the platform, so digits count as
        // numbers. The sort is stable so that feats with equal names stay in the order shown and
        // cannot cause a false mismatch.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString& a, const QString& b) { return brinmarch::win_less(a, b); });
        EXPECT_EQ(names, sorted);
        // Showing the tabs opened no session.
        EXPECT_FALSE(m_services.current_session());
    }
}

TEST_F(CharacterTabs, DetailsGroupTheFieldsAndGiveEachKindItsEditor)
{
    // Values picked for the checks below: race 1 shows as Elf, appearance 6 as its bare number,
    // and 58 maximum hit points become the Strict limit for the current ones.
    use_player([](GffStruct& p) {
        p.set("Appearance_Type", GffField::integer(GffType::Word, 6));
        p.set("GoodEvil", GffField::integer(GffType::Byte, 85));
        p.set("FortSaveThrow", GffField::integer(GffType::Char, 7));
        p.set("Race", GffField::integer(GffType::Byte, 1));
        p.set("MaxHitPoints", GffField::integer(GffType::Short, 58));
    });
    CharacterScreen view(m_services);
    QWidget* details = tab(view, "details");
    // Group headings are told from values by their look: upper case, more than three characters
    // and not starting with a digit. That leaves out numbers, "#6" and a "PRC" badge. The length
    // is tested before front(), which must not be called on an empty string.
    QStringList captions;
    for (QLabel* l : details->findChildren<QLabel*>())
        if (l->text() == l->text().toUpper() && l->text().size() > 3 && !l->text().front().isDigit())
            captions << l->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("PROGRESS"), QStringLiteral("ALIGNMENT & AGE"),
                                     QStringLiteral("HEALTH & SAVES"), QStringLiteral("IDENTITY")}));
    EXPECT_FALSE(details->findChild<QWidget*>(QStringLiteral("group_Other")));
    EXPECT_EQ(text_of(details->findChild<QWidget*>(QStringLiteral("detail_Race")), QStringLiteral("value")),
              QStringLiteral("Elf"));
    // With editing off the tab has values only. The second half of the test builds another screen
    // with editing on, for which the same rows hold steppers, a text field or a pick button.
    EXPECT_FALSE(details->findChild<Stepper*>());
    EXPECT_FALSE(details->findChild<QLineEdit*>());

    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    details = tab(screen, "details");
    auto row = [&](const char* field) {
        return details->findChild<QWidget*>(QStringLiteral("detail_") + QLatin1String(field));
    };
    EXPECT_EQ(row("FirstName")->findChild<QLineEdit*>()->text(), QStringLiteral("Aldra"));
    EXPECT_EQ(row("FirstName")->findChild<QLineEdit*>()->width(), 220);
    EXPECT_EQ(row("Race")->findChild<QPushButton*>(QStringLiteral("pick"))->text(), QStringLiteral("Elf"));
    EXPECT_EQ(row("Appearance_Type")->findChild<QPushButton*>(QStringLiteral("pick"))->text(),
              QStringLiteral("#6"));
    EXPECT_EQ(row("Portrait")->findChild<QPushButton*>(QStringLiteral("pick"))->text(),
              QStringLiteral("po_hu_f_05_"));

    // Each number's stepper offers the rule limits within the field's own range.
    struct Range {
        const char* mode;
        const char* field;
        std::int64_t low;
        // Unsigned while low is signed, like the stepper's own range, whose lower end may be
        // negative and whose upper end may need the full unsigned width.
        std::uint64_t high;
    };
    // Saving throws and alignment have the same limits in both modes. Current hit points differ:
    // Strict stops at the character's 58 maximum, Free goes on to 32000. A signed byte ends at
    // 127, hence the upper limit for the Fortitude save.
    for (const Range& r :
         {Range{"strict", "FortSaveThrow", 0, 127}, Range{"free", "FortSaveThrow", 0, 127},
          Range{"strict", "GoodEvil", 0, 100}, Range{"free", "GoodEvil", 0, 100},
          Range{"strict", "CurrentHitPoints", 0, 58}, Range{"free", "CurrentHitPoints", 0, 32000},
          Range{"strict", "Gold", 0, 2000000000}, Range{"strict", "Experience", 0, 2000000000}}) {
        SCOPED_TRACE(testing::Message() << r.mode << " " << r.field);
        m_services.m_rule_mode = QString::fromLatin1(r.mode);
        // The mode is read on a refresh, so the rows are fetched again afterwards; a stepper found
        // earlier may have been replaced by one with new bounds.
        screen.refresh();
        details = tab(screen, "details");
        auto* step = row(r.field) ? row(r.field)->findChild<Stepper*>() : nullptr;
        ASSERT_TRUE(step);
        EXPECT_EQ(step->spin()->range().min, r.low);
        EXPECT_EQ(step->spin()->range().max, r.high);
    }
}

// Steppers and editors stage only a real change; a stored value outside the offered range is shown
// as it is and staged only when the player moves it.
TEST_F(CharacterTabs, EditorsStageOnlyARealChange)
{
    // Bytes that are no text in the first name: editing anything else must leave them alone.
    use_player([](GffStruct& p) {
        // The byte E9 followed by "ra" is not valid UTF-8, so what the name field displays cannot
        // be turned back into the stored bytes. The escape ends before the r, as r is no
        // hexadecimal digit.
        brinmarch::LocString name;
        name.strref = -1;
        name.substrings.push_back({0, QByteArray("Ald\xE9ra")});
        p.set("FirstName", GffField::locstring(name));
        // A signed field below the 0 that its stepper offers, so the stepper has to show a value
        // outside its own range.
        p.set("FortSaveThrow", GffField::integer(GffType::Char, -2));
        // Below the Strict minimum of an ability score.
        p.set("Wis", GffField::integer(GffType::Byte, 0));
        // Far above the Strict cap of a level-8 character.
        p.get_list("SkillList")->structs[3].set("Rank", GffField::integer(GffType::Byte, 40));
    });
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    // Stands in for the window, which refreshes the screen after each notified change. Widgets
    // found before an edit may be gone once this has run.
    m_services.m_on_notify = [&] { screen.refresh(); };

    auto* wis =
        tab(screen, "abilities")->findChild<QWidget*>(QStringLiteral("ability_Wis"))->findChild<Stepper*>();
    ASSERT_TRUE(wis);
    // The range starts at 1 and yet the field reads 0: the stored score is displayed and not
    // pulled up to the minimum.
    EXPECT_EQ(wis->spin()->range().min, 1);
    EXPECT_EQ(wis->spin()->findChild<QLineEdit*>()->text(), QStringLiteral("0"));
    // Leaving the widget and finishing the edit are the two events that make it commit. Both are
    // sent without a change, and neither may stage the nearest allowed value.
    leave(wis);
    Q_EMIT wis->spin()->editingFinished();

    QWidget* details = tab(screen, "details");
    auto* fort = details->findChild<QWidget*>(QStringLiteral("detail_FortSaveThrow"))->findChild<Stepper*>();
    ASSERT_TRUE(fort);
    EXPECT_EQ(fort->spin()->findChild<QLineEdit*>()->text(), QStringLiteral("-2"));
    leave(fort);
    Q_EMIT fort->spin()->editingFinished();
    auto* first = details->findChild<QWidget*>(QStringLiteral("detail_FirstName"))->findChild<QLineEdit*>();
    ASSERT_TRUE(first);
    Q_EMIT first->editingFinished();

    QWidget* skills = tab(screen, "skills");
    auto* rank = skills->findChild<QWidget*>(QStringLiteral("skill_3"))->findChild<Stepper*>();
    ASSERT_TRUE(rank);
    EXPECT_EQ(rank->spin()->findChild<QLineEdit*>()->text(), QStringLiteral("40"));
    // 40 ranks against a limit of 8 + 3 = 11. The stored rank stays on display although it is far
    // over it.
    EXPECT_EQ(rank->spin()->range().max, 11u);
    leave(rank);
    Q_EMIT rank->spin()->editingFinished();
    // Covers the four editors tried so far: Wisdom, the Fortitude save, the first name and the
    // skill rank. No notification either, as there was nothing to refresh for.
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(m_services.m_notified, 0);

    // Moved towards the range by the player, one step for one click: staged under the skill's name.
    rank->minus_cap()->click();
    leave(rank);
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending().front().kind, QStringLiteral("skill"));
    // One step from 40 gives 39, which is still above the maximum of 11. A click outside the range
    // moves the value by one and does not clamp it to the limit.
    EXPECT_EQ(pending().front().summary, QStringLiteral("rank 40→39"));
    EXPECT_EQ(pending().front().where, brinmarch::default_reference().skill_name(3));
    EXPECT_TRUE(screen.tabs()->button(QStringLiteral("skills"))->text().endsWith(QStringLiteral(" ●")));

    // The name left alone keeps the bytes that are no text.
    EXPECT_EQ(
        SaveEditor::player_struct(m_services.session().module_tree()).get_locstring("FirstName")->text(),
        QByteArray("Ald\xE9ra"));

    // A name changed for real is staged under its display text.
    details = tab(screen, "details");
    first = details->findChild<QWidget*>(QStringLiteral("detail_FirstName"))->findChild<QLineEdit*>();
    // Setting the text from code does not emit editingFinished, so the signal is sent by hand. The
    // commit refreshes the screen and may replace this field, which is why the tab is fetched
    // again afterwards.
    first->setText(QStringLiteral("Aldra"));
    Q_EMIT first->editingFinished();
    ASSERT_EQ(pending().size(), 2u);
    EXPECT_EQ(pending().back().where, QStringLiteral("First name"));
    details = tab(screen, "details");

    // A detail number stages through its stepper under the field's display text.
    auto* gold = details->findChild<QWidget*>(QStringLiteral("detail_Gold"))->findChild<Stepper*>();
    // Sets a value and then commits it, the way a typed number arrives, in contrast to the clicks
    // on the skill above.
    gold->spin()->set_value(WholeNumber(2500));
    Q_EMIT gold->spin()->editingFinished();
    ASSERT_EQ(pending().size(), 3u);
    EXPECT_EQ(pending().back().where, QStringLiteral("Gold"));
    EXPECT_EQ(pending().back().summary, QStringLiteral("2480→2500"));
    // Details never carries the tab marker.
    EXPECT_EQ(screen.tabs()->button(QStringLiteral("details"))->text(), QStringLiteral("Details"));
}

TEST_F(CharacterTabs, AFailedEditShowsEditFailedAndRefreshes)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    QWidget* skills = tab(screen, "skills");
    // The session loses the player under the screen, so staging cannot find the skill.
    m_services.session().module_root().remove("Mod_PlayerList");
    Modal modal;
    auto* rank = skills->findChild<QWidget*>(QStringLiteral("skill_0"))->findChild<Stepper*>();
    ASSERT_TRUE(rank);
    // The click only changes the number in the field; the commit on the next line is what tries to
    // stage it and fails.
    rank->plus_cap()->click();
    Q_EMIT rank->spin()->editingFinished();
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Edit failed")});
    // One notification although nothing was staged: after a failed edit the screen still has to go
    // back to what the session holds, as the field shows a value that was not accepted.
    EXPECT_EQ(m_services.m_notified, 1);
    EXPECT_TRUE(pending().empty());
}

TEST_F(CharacterTabs, RaceAndAppearancePickersStageOnlyAnotherChoice)
{
    // The looks of a hak built in code: appearance.2da rows 0 to 7.
    const QString looks = m_dir.filePath(QStringLiteral("looks.hak"));
    // Eight rows, labelled Look_0 to Look_7, and row 6 is the look the player gets below.
    QByteArray appearance = "2DA V2.0\n\n   LABEL\n";
    for (int i = 0; i < 8; ++i)
        appearance += QByteArray::number(i) + " Look_" + QByteArray::number(i) + '\n';
    ASSERT_TRUE(erf_builder::write_file(
        looks, erf_builder::build({{QStringLiteral("appearance"), 2017, appearance}})));
    // Look tables with no game folder and one hak, so the names the picker shows can only come
    // from the table built above.
    m_services.m_looks = std::make_shared<const brinmarch::LookTables>(std::nullopt, QStringList{looks});
    use_player([](GffStruct& p) { p.set("Appearance_Type", GffField::integer(GffType::Word, 6)); });
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    // Goes through tab() on each call, because a staged choice refreshes the screen and the
    // earlier row may be gone.
    auto row = [&](const char* field) {
        return tab(screen, "details")->findChild<QWidget*>(QStringLiteral("detail_") + QLatin1String(field));
    };
    EXPECT_EQ(row("Appearance_Type")->findChild<QPushButton*>(QStringLiteral("pick"))->text(),
              QStringLiteral("Look 6"));

    struct Case {
        const char* what;
        const char* field;
        std::optional<qint64> pick;
        QMessageBox::StandardButton answer;
        QStringList titles;
        // The number of staged changes after the case, counted over the whole run. The session is
        // kept from one case to the next, so the order of the cases matters.
        std::size_t rows;
    };
    const QString race = QStringLiteral("Race");
    const QString prc = QStringLiteral("PRC race");
    const QString look = QStringLiteral("Appearance");
    // Choosing race 6 stages the first change. Picking look 6 next leaves the count at 1, as it is
    // the stored look, and look 3 brings it to 2. For the race, too, cancelling and choosing the
    // stored value come first, while the count is still 0.
    const std::vector<Case> cases = {
        {"race picker cancelled", "Race", std::nullopt, QMessageBox::Yes, {race}, 0},
        {"the stored race again", "Race", 1, QMessageBox::Yes, {race}, 0},
        {"another base race", "Race", 6, QMessageBox::Yes, {race}, 1},
        {"the stored look again", "Appearance_Type", 6, QMessageBox::Yes, {look}, 1},
        {"another look", "Appearance_Type", 3, QMessageBox::Yes, {look}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the click, so that the check at the end of the round sees only this round's
        // notifications.
        const int notified = m_services.m_notified;
        const std::size_t before = pending().size();
        Modal modal;
        modal.pick = c.pick;
        modal.answer = c.answer;
        row(c.field)->findChild<QPushButton*>(QStringLiteral("pick"))->click();
        EXPECT_EQ(modal.titles, c.titles);
        EXPECT_EQ(pending().size(), c.rows);
        // Nothing staged is nothing refreshed.
        EXPECT_EQ(m_services.m_notified, notified + (c.rows > before ? 1 : 0));
    }
    EXPECT_EQ(pending().at(0).where, QStringLiteral("Race"));
    EXPECT_EQ(pending().at(1).where, QStringLiteral("Appearance"));
    EXPECT_EQ(pending().at(1).summary, QStringLiteral("6→3"));

    // A race that is no base race (PRC's) shows its badge, and changing from it asks first.
    use_player([](GffStruct& p) { p.set("Race", GffField::integer(GffType::Byte, 200)); });
    CharacterScreen prc_screen(m_services);
    // The callback now refreshes the second screen. use_player() has dropped the old session as
    // well, so the staged race and look are gone and the count starts at 0 again.
    m_services.m_on_notify = [&] { prc_screen.refresh(); };
    QWidget* details = tab(prc_screen, "details");
    QStringList texts;
    for (QLabel* l : details->findChild<QWidget*>(QStringLiteral("detail_Race"))->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("PRC")));
    // No comes first: it must leave the list empty, and the same click answered with Yes then
    // stages the one change. In the other order a wrongly staged No would be hidden behind the
    // accepted edit.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        Modal modal;
        modal.pick = 6;
        modal.answer = answer;
        tab(prc_screen, "details")
            ->findChild<QWidget*>(QStringLiteral("detail_Race"))
            ->findChild<QPushButton*>(QStringLiteral("pick"))
            ->click();
        // The question is asked after the picker closed with a choice, and so a choice can still
        // be called off at that point.
        EXPECT_EQ(modal.titles, (QStringList{race, prc}));
        EXPECT_EQ(modal.texts,
                  QStringList{QStringLiteral(
                      "PRC builds its races from its own scripts and the creature skin, not from "
                      "this byte alone. Changing to or from one leaves the racial feats and abilities "
                      "as they are, and PRC may put the old race back.\n\nStage it anyway?")});
        EXPECT_EQ(pending().size(), answer == QMessageBox::Yes ? 1u : 0u);
    }
}

TEST_F(CharacterTabs, PortraitPickerStagesOnlyAnotherPortrait)
{
    const QString looks = m_dir.filePath(QStringLiteral("looks.hak"));
    // The table holds the resref without its prefix: the player's portrait po_hu_f_05_ is the row
    // hu_f_05_. The picker deals in the short form, and the prefix is back in the staged value.
    const QByteArray portraits = "2DA V2.0\n\n   BaseResRef Sex Race\n0 hu_f_05_ 1 6\n1 hu_m_01_ 0 6\n";
    ASSERT_TRUE(
        erf_builder::write_file(looks, erf_builder::build({{QStringLiteral("portraits"), 2017, portraits}})));
    m_services.m_looks = std::make_shared<const brinmarch::LookTables>(std::nullopt, QStringList{looks});
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    auto pick = [&] {
        tab(screen, "details")
            ->findChild<QWidget*>(QStringLiteral("detail_Portrait"))
            ->findChild<QPushButton*>(QStringLiteral("pick"))
            ->click();
    };
    // Two ways to change nothing: cancelling the picker, and choosing the portrait the character
    // has already.
    for (const std::optional<QString>& choice :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("hu_f_05_"))}) {
        Modal modal;
        modal.portrait = choice;
        pick();
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Choose a Portrait")});
        EXPECT_TRUE(pending().empty());
    }
    EXPECT_EQ(m_services.m_notified, 0);
    Modal modal;
    modal.portrait = QStringLiteral("hu_m_01_");
    pick();
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending().front().where, QStringLiteral("Portrait"));
    // The picker answered hu_m_01_ and the change holds po_hu_m_01_. Comparing the two forms as
    // they stand would have made the stored portrait look like a new one.
    EXPECT_EQ(pending().front().summary, QStringLiteral("“po_hu_f_05_”→“po_hu_m_01_”"));
    EXPECT_EQ(tab(screen, "details")
                  ->findChild<QWidget*>(QStringLiteral("detail_Portrait"))
                  ->findChild<QPushButton*>(QStringLiteral("pick"))
                  ->text(),
              QStringLiteral("po_hu_m_01_"));
}

TEST_F(CharacterTabs, SkillsFilterAndCapByClassSkills)
{
    const QString game = m_dir.filePath(QStringLiteral("game"));
    // Only the last part needs the tables, so a failure is remembered here and the skip comes
    // after the checks that run without them.
    const bool tables = write_game_tables(game);
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    QWidget* skills = tab(screen, "skills");

    // Without class tables every skill is capped as a class skill: level 8 + 3.
    for (QFrame* r : skills->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^skill_\\d+$"))))
        EXPECT_EQ(r->findChild<Stepper*>()->spin()->range().max, 11u) << r->objectName().toStdString();

    auto* filter = skills->findChild<QLineEdit*>(QStringLiteral("skill_filter"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->placeholderText(), QStringLiteral("Filter skills…"));
    // Spaces around the word and capital letters show that the filter trims its text and ignores
    // case.
    filter->setText(QStringLiteral("  LORE "));
    QStringList shown;
    // Asks isHidden() and not isVisible(), because the screen itself was never shown: each row
    // would count as not visible, whatever the filter did.
    for (QFrame* r : skills->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^skill_\\d+$"))))
        if (!r->isHidden()) shown << text_of(r, QStringLiteral("name"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Lore")});
    // The filter stays across a rebuild.
    screen.refresh();
    // The refresh may have put a new body in place, so the filter is looked up again; its text is
    // kept as typed, spaces included.
    skills = screen.tab_body(QStringLiteral("skills"));
    EXPECT_EQ(skills->findChild<QLineEdit*>(QStringLiteral("skill_filter"))->text(),
              QStringLiteral("  LORE "));

    if (!tables) GTEST_SKIP() << "no 2DA fixtures for the class skills";
    // A fighter 5 / wizard 3: Lore (7) is a wizard class skill, Animal Empathy (0) no class's.
    m_services.m_game_root = game;
    // Class skills are looked up through the hak stack, so the game folder alone is not enough for
    // the limits to change.
    m_services.m_with_stack = true;
    screen.refresh();
    skills = screen.tab_body(QStringLiteral("skills"));
    // Uses the variable skills by reference, so it reads the current tab once that variable was
    // set again after a refresh.
    auto cap = [&](int index) {
        return skills->findChild<QWidget*>(QStringLiteral("skill_") + QString::number(index))
            ->findChild<Stepper*>()
            ->spin()
            ->range()
            .max;
    };
    // A class skill may reach the character level plus 3, here 5 + 3 + 3 = 11. It is enough that
    // one of the two classes has it.
    EXPECT_EQ(cap(7), 11u);
    // For a skill of neither class the limit is half of that, rounded down: 11 / 2 = 5.
    EXPECT_EQ(cap(0), 5u);
    m_services.m_rule_mode = QStringLiteral("free");
    screen.refresh();
    skills = screen.tab_body(QStringLiteral("skills"));
    // In Free mode the class rules no longer count and the limit is the largest value a byte can
    // hold.
    EXPECT_EQ(cap(0), 255u);
}

TEST_F(CharacterTabs, FeatsFilterByNameOrIdAndRemoveAsksOnlyForPrcFeats)
{
    write_feat_game(m_dir.filePath(QStringLiteral("game")), m_dir.filePath(QStringLiteral("prc.hak")));
    m_services.m_game_root = m_dir.filePath(QStringLiteral("game"));
    m_services.m_hak = m_dir.filePath(QStringLiteral("prc.hak"));
    use_player([&](GffStruct& p) {
        // Adds the PRC feat to the seven the synthetic player has already, which makes the eight
        // the count shows.
        GffStruct f(1);
        f.set("Feat", GffField::integer(GffType::Word, PRC_FEAT));
        p.get_list("FeatList")->structs.push_back(f);
    });
    CharacterScreen view(m_services);
    QWidget* feats = tab(view, "feats");
    EXPECT_EQ(text_of(feats, QStringLiteral("feat_count")), QStringLiteral("8 feats"));
    EXPECT_FALSE(feats->findChild<QPushButton*>(QStringLiteral("add_feat")));
    EXPECT_FALSE(feats->findChild<QPushButton*>(QStringLiteral("remove")));
    // The advice is wanted only when a feat is about to be added, so a tab that cannot edit does
    // not ask for the index to be prepared.
    EXPECT_EQ(m_services.m_prewarmed, 0);
    // The ids of the rows with a PRC badge. It looks at each label of a row by its text, as the
    // badge is told from the name and the id in no other way here.
    auto badges = [&](QWidget* body) {
        std::set<qint64> out;
        for (QFrame* r : body->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^feat_\\d+$"))))
            for (QLabel* l : r->findChildren<QLabel*>())
                if (l->text() == QLatin1String("PRC")) out.insert(r->objectName().mid(5).toLongLong());
        return out;
    };
    // The badge appears although the hak stack is still off: 240 lies beyond the game's own table,
    // and that alone marks the feat.
    EXPECT_EQ(badges(feats), std::set<qint64>{PRC_FEAT});

    auto* filter = feats->findChild<QLineEdit*>(QStringLiteral("feat_filter"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->placeholderText(), QStringLiteral("Filter feats by name or id…"));
    struct Needle {
        const char* text;
        std::set<qint64> shown;
    };
    // "10" finds feat 2 by its name, Armour 10, and feats 106 and 107 by their ids, so the filter
    // looks at both. An empty filter brings back all eight rows, and one that matches nothing
    // hides them all.
    for (const Needle& n : {Needle{"10", {2, 106, 107}}, Needle{" ARMOUR ", {2}},
                            Needle{"", {2, 3, 4, 41, 106, 107, 228, PRC_FEAT}}, Needle{"zz", {}}}) {
        SCOPED_TRACE(n.text);
        filter->setText(QString::fromLatin1(n.text));
        std::set<qint64> shown;
        for (QFrame* r : feats->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^feat_\\d+$"))))
            if (!r->isHidden()) shown.insert(r->objectName().mid(5).toLongLong());
        EXPECT_EQ(shown, n.shown);
    }
    filter->clear();

    // The services change first and the new screen is built after that, so it sees editing and the
    // hak stack from its first build on.
    m_services.m_editing = true;
    m_services.m_with_stack = true;
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    feats = tab(screen, "feats");
    EXPECT_EQ(m_services.m_prewarmed, 1);
    // With the save's haks the PRC feat has its name.
    EXPECT_EQ(text_of(feats->findChild<QWidget*>(QStringLiteral("feat_240")), QStringLiteral("name")),
              QStringLiteral("Prc ") + letters(PRC_FEAT));
    // Fetches the tab for each removal, since the previous one may have rebuilt it. A failed
    // ASSERT in here ends only the lambda.
    auto remove = [&](qint64 id) {
        QWidget* row =
            tab(screen, "feats")->findChild<QWidget*>(QStringLiteral("feat_") + QString::number(id));
        ASSERT_TRUE(row);
        auto* button = row->findChild<QPushButton*>(QStringLiteral("remove"));
        EXPECT_EQ(button->text(), QStringLiteral("×"));
        EXPECT_EQ(button->toolTip(), QStringLiteral("Remove ") + text_of(row, QStringLiteral("name")));
        button->click();
    };
    {
        // A feat of the base game goes without a question, so the list of titles has to stay
        // empty.
        Modal modal;
        remove(2);
        EXPECT_TRUE(modal.titles.isEmpty());
        ASSERT_EQ(pending().size(), 1u);
        EXPECT_EQ(pending().front().key, (ChangeKey{QStringLiteral("remove"), qint64(2)}));
        EXPECT_TRUE(screen.tabs()->button(QStringLiteral("feats"))->text().endsWith(QStringLiteral(" ●")));
    }
    {
        Modal modal;
        // The same PRC feat is tried twice. Declined, it leaves the one earlier change in the
        // list; agreed to in the next block, where the answer is back at its default of Yes, it
        // makes two.
        modal.answer = QMessageBox::No;
        remove(PRC_FEAT);
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("PRC feat")});
        EXPECT_EQ(modal.texts,
                  QStringList{QStringLiteral(
                      "This feat is managed by the PRC, which regenerates it from its own data on "
                      "rest, level-up or area load.\n\nThe edit will be staged, but it may not "
                      "stick in-game. Continue?")});
        EXPECT_EQ(pending().size(), 1u);
    }
    {
        Modal modal;
        remove(PRC_FEAT);
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("PRC feat")});
        EXPECT_EQ(pending().size(), 2u);
    }
}

// Without the game's feat list (no game folder, no reference data) the player is told so rather
// than shown an empty picker.
TEST_F(CharacterTabs, WithoutAFeatListAddingSaysTheListIsMissing)
{
    // The test needs a program without feat names from any source, so it can run only where no
    // reference data is installed.
    if (!brinmarch::default_reference().all_feat_ids().empty())
        GTEST_SKIP() << "reference data with feat names is installed";
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    Modal modal;
    // The click has to lead to a message box. Had an empty picker opened, its title would be in
    // the list and no text would have been recorded.
    tab(screen, "feats")->findChild<QPushButton*>(QStringLiteral("add_feat"))->click();
    ASSERT_EQ(modal.titles, QStringList{QStringLiteral("No feats to add")});
    EXPECT_TRUE(modal.texts[0].startsWith(QStringLiteral("No feat list was found")));
    EXPECT_TRUE(pending().empty());
}

// Feats without names sort by the number in their stand-in name, as their ids.
TEST_F(CharacterTabs, UnnamedFeatsAreListedInIdOrder)
{
    if (!brinmarch::default_reference().all_feat_ids().empty())
        GTEST_SKIP() << "reference data with feat names is installed";
    save_builder::Parts parts = save_builder::synthetic_parts();
    brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
    brinmarch::GffList feats;
    for (int feat : {100, 37, 2, 10}) {
        feats.structs.emplace_back(1);
        feats.structs.back().set("Feat", brinmarch::GffField::integer(brinmarch::GffType::Word, feat));
    }
    bic.root.set("FeatList", brinmarch::GffField::list(feats));
    // Only player.bic gets the new list; the module's player keeps the feats it had. The rows
    // expected below are therefore those of the character file, which a screen without a session
    // shows.
    parts.player_bic = brinmarch::write_gff(bic);
    use(parts);
    CharacterScreen screen(m_services);
    // The rows are compared by where they stand, so the screen needs a size, has to be shown, and
    // must have finished its layout before any position is read.
    screen.resize(1200, 900);
    screen.show_tab(QStringLiteral("feats"));
    screen.show();
    ASSERT_TRUE(ui_test::settle(&screen));
    std::vector<std::pair<int, qint64>> rows; // (top, id)
    // Goes through every widget of the tab and keeps those whose name is feat_ with a number after
    // it; feat_filter and the like fail the conversion and are passed over.
    for (QWidget* row : screen.tab_body(QStringLiteral("feats"))->findChildren<QWidget*>()) {
        const QString name = row->objectName();
        if (name.startsWith(QStringLiteral("feat_")) && row->isVisible())
            if (bool ok = false; name.mid(5).toLongLong(&ok), ok)
                rows.emplace_back(row->mapTo(&screen, QPoint(0, 0)).y(), name.mid(5).toLongLong());
    }
    // Pairs compare by their first part, so this sorts by height on screen. The order of the child
    // list would say nothing about what the player sees.
    std::sort(rows.begin(), rows.end());
    std::vector<qint64> shown;
    for (const auto& [top, id] : rows)
        shown.push_back(id);
    EXPECT_EQ(shown, (std::vector<qint64>{2, 10, 37, 100}));
}

TEST_F(CharacterTabs, AddingAFeat)
{
    write_feat_game(m_dir.filePath(QStringLiteral("game")), m_dir.filePath(QStringLiteral("prc.hak")));
    m_services.m_game_root = m_dir.filePath(QStringLiteral("game"));
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    auto add = [&] { tab(screen, "feats")->findChild<QPushButton*>(QStringLiteral("add_feat"))->click(); };

    // Without a hak stack: every feat of the game, no category switch; one already held is
    // shown marked, cannot be chosen, and records nothing.
    {
        // No pick is set, so the picker is cancelled after its rows were recorded, and looking
        // must leave neither a change nor an undo step behind.
        Modal modal;
        add();
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Add a Feat")});
        EXPECT_FALSE(modal.had_categories);
        // 239 feats: ids 0 to 239 without the gap at 100, which is checked on the next line.
        EXPECT_EQ(modal.offered.size(), std::size_t(BASE_FEATS - 1));
        EXPECT_EQ(std::count(modal.offered.begin(), modal.offered.end(), 100), 0);
        EXPECT_TRUE(modal.offered_names.contains(QStringLiteral("Cleave")));
        EXPECT_TRUE(modal.offered_names.contains(QStringLiteral("Armour 10  (already taken)")));
        EXPECT_FALSE(modal.offered_names.contains(QStringLiteral("Cleave  (already taken)")));
        // The held feats are narrowed to those the picker lists, so the comparison does not depend
        // on the table having a row for each of them.
        std::set<qint64> held;
        for (int feat : feat_ids(SaveEditor::player_struct(m_services.session().module_tree())))
            if (std::count(modal.offered.begin(), modal.offered.end(), feat)) held.insert(feat);
        EXPECT_TRUE(held.count(2));
        EXPECT_EQ(modal.unpickable, held);
        EXPECT_TRUE(pending().empty());
        EXPECT_EQ(m_services.m_notified, 0);
        EXPECT_FALSE(m_services.session().can_undo());
    }
    // A base feat is added at once and marked on its row and its tab.
    {
        Modal modal;
        modal.pick = 8;
        add();
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Add a Feat")});
        ASSERT_EQ(pending().size(), 1u);
        EXPECT_EQ(pending().front().key, (ChangeKey{QStringLiteral("add"), qint64(8)}));
        EXPECT_TRUE(screen.tabs()->button(QStringLiteral("feats"))->text().endsWith(QStringLiteral(" ●")));
        QWidget* row =
            screen.tab_body(QStringLiteral("feats"))->findChild<QWidget*>(QStringLiteral("feat_8"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->findChildren<QLabel*>().size(), 3); // the dot, the name, the id
    }

    // With the save's haks: the PRC feats are marked and ask first, with the advisor's word,
    // without it, and when the advisor fails.
    m_services.m_hak = m_dir.filePath(QStringLiteral("prc.hak"));
    m_services.m_with_stack = true;
    struct Case {
        const char* what;
        std::optional<brinmarch::FeatAdvice> advice;
        bool throws;
        QMessageBox::StandardButton answer;
        QString title;
        // Counted with feat 8 from the block above, so a declined case stays at 1 and the agreed
        // one ends at 2.
        std::size_t rows;
    };
    brinmarch::FeatAdvice advice;
    advice.label = QStringLiteral("Sneak Attack +1d6");
    advice.headline = QStringLiteral("Granted by class levels.");
    advice.direction = QStringLiteral("Take a level instead.");
    const QString prc_name = QStringLiteral("Prc ") + letters(PRC_FEAT);
    // The three declined cases come first and leave the feat unheld; once it is added it could not
    // be picked again. A missing advice and a failing advisor both fall back to the plain "PRC
    // feat" question, so an error there does not stop the edit.
    const std::vector<Case> cases = {
        {"advice, declined", advice, false, QMessageBox::No,
         QStringLiteral("Add PRC feat: Sneak Attack +1d6"), 1},
        {"no advice, declined", std::nullopt, false, QMessageBox::No, QStringLiteral("PRC feat"), 1},
        {"advisor failed, declined", std::nullopt, true, QMessageBox::No, QStringLiteral("PRC feat"), 1},
        {"advice, agreed", advice, false, QMessageBox::Yes, QStringLiteral("Add PRC feat: Sneak Attack +1d6"),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_services.m_advice = c.advice;
        m_services.m_advice_throws = c.throws;
        Modal modal;
        modal.pick = PRC_FEAT;
        modal.answer = c.answer;
        add();
        EXPECT_EQ(modal.titles, (QStringList{QStringLiteral("Add a Feat"), c.title}));
        EXPECT_TRUE(modal.offered_names.contains(prc_name + QStringLiteral("  (PRC)")));
        if (c.advice) {
            // The headline and the direction are joined by blank lines. value(0) gives an empty
            // string when no box was shown, so the check then fails without an index out of range.
            EXPECT_EQ(modal.texts.value(0),
                      QStringLiteral("Granted by class levels.\n\nTake a level instead.\n\n"
                                     "The edit will be staged either way. Continue?"));
        }
        EXPECT_EQ(pending().size(), c.rows);
    }

    // The categories: the feats held are Taken, those whose requirements the character meets
    // Applicable (Alertness asks nothing; Cleave needs Power Attack, which this fighter lacks).
    Modal modal;
    add();
    ASSERT_TRUE(modal.had_categories);
    // Taken follows the staged state and not the file: feats 8 and 240, both added in this test,
    // are in it.
    EXPECT_EQ(modal.by_category[QStringLiteral("taken")],
              (std::set<qint64>{2, 3, 4, 8, 41, 106, 107, 228, PRC_FEAT}));
    // Feat 2 is missing from this set though it asks for nothing, because a feat that is held is
    // no longer applicable. Feat 241 shows that the hak's feats are judged as well.
    const auto& applicable = modal.by_category[QStringLiteral("applicable")];
    EXPECT_TRUE(applicable.count(0));
    EXPECT_TRUE(applicable.count(PRC_FEAT + 1));
    EXPECT_FALSE(applicable.count(2));
    EXPECT_FALSE(applicable.count(6));
    // 241 feats: the hak's 242 rows without the gap at 100. Staged and held feats are included, as
    // the full list shows them marked.
    EXPECT_EQ(modal.offered.size(), std::size_t(BASE_FEATS + 1));
}

// A long feat list is not built anew for each staged edit, and fills in through the event loop:
// after every edit, undo, redo and discard, and when the haks rename a feat, the rows show what a
// sheet built from scratch shows, in the same order, with the same dots and the same filtering.
TEST_F(CharacterTabs, FeatRowsKeptAcrossEditsShowWhatAFreshTabShows)
{
    write_feat_game(m_dir.filePath(QStringLiteral("game")), m_dir.filePath(QStringLiteral("prc.hak")));
    m_services.m_game_root = m_dir.filePath(QStringLiteral("game"));
    m_services.m_hak = m_dir.filePath(QStringLiteral("prc.hak"));
    use_player([&](GffStruct& p) {
        GffList feats;
        // Every third base feat, feat 7 and the PRC feat.
        for (int id : {7, PRC_FEAT})
            feats.structs.emplace_back(1), feats.structs.back().set("Feat", GffField::integer(GffType::Word, id));
        // Ids 0 to 237 in steps of three are 80 feats, with 1 standing in the place of 99.
        // Together with feat 7 and the PRC feat that makes the 82 the count label shows.
        for (int id = 0; id < BASE_FEATS; id += 3) {
            feats.structs.emplace_back(1);
            feats.structs.back().set("Feat", GffField::integer(GffType::Word, id == 99 ? 1 : id));
        }
        p.set("FeatList", GffField::list(feats));
    });
    m_services.m_editing = true;

    // Each row in list order: its name, every label and button it shows, and whether it is hidden.
    auto rows_of = [](CharacterScreen& screen) {
        // The result starts with the count label and then has one line for each row, so its size
        // is the number of rows plus one: 83 for 82 feats.
        QStringList out;
        QWidget* body = screen.tab_body(QStringLiteral("feats"));
        out << text_of(body, QStringLiteral("feat_count"));
        auto* holder = body->findChild<QWidget*>(QStringLiteral("feat_rows"));
        if (!holder) return out;
        // Follows the layout and not the child list, because a row inserted later is the last
        // child wherever it stands on screen.
        for (int i = 0; i < holder->layout()->count(); ++i) {
            QWidget* row = holder->layout()->itemAt(i)->widget();
            QStringList parts{row->objectName(), row->isHidden() ? QStringLiteral("hidden") : QString()};
            for (int j = 0; j < row->layout()->count(); ++j) {
                QWidget* w = row->layout()->itemAt(j)->widget();
                // The marker dot is a label without text, so it is written out as a sign of its
                // own; otherwise a row that lost or gained its dot would be hard to tell apart.
                if (auto* l = qobject_cast<QLabel*>(w)) parts << (l->text().isEmpty() ? QStringLiteral("●") : l->text());
                if (auto* b = qobject_cast<QPushButton*>(w)) parts << b->text() + b->toolTip();
            }
            out << parts.join(QLatin1Char('|'));
        }
        return out;
    };
    // Builds a second screen over the same services and session, with the filter typed in, and
    // describes its rows. This is the yardstick: an updated list has to equal one that never went
    // through an update.
    auto fresh = [&](const QString& filter) {
        CharacterScreen screen(m_services);
        screen.show();
        screen.show_tab(QStringLiteral("feats"));
        screen.tab_body(QStringLiteral("feats"))->findChild<QLineEdit*>(QStringLiteral("feat_filter"))->setText(filter);
        // Waits for rows that arrive through the event loop. The shortest list in the steps below
        // has 81 feats, hence 82 entries, so the limit of 80 can be reached in each of them.
        ui_test::pump_until([&] { return rows_of(screen).size() > 80; });
        return rows_of(screen);
    };

    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    screen.show();
    screen.show_tab(QStringLiteral("feats"));
    // The first screenful at once, the rest a turn later.
    EXPECT_EQ(text_of(screen.tab_body(QStringLiteral("feats")), QStringLiteral("feat_count")),
              QStringLiteral("82 feats"));
    // Checked before the event loop has turned: if all 83 entries were there already, the list
    // would have been built in one go and opening the tab would have to wait for it.
    EXPECT_LT(rows_of(screen).size(), 83);
    ASSERT_TRUE(ui_test::pump_until([&] { return rows_of(screen).size() == 83; }));
    // Kept only to compare addresses later. The same body after each step means the rows were
    // updated in it.
    const QWidget* body = screen.tab_body(QStringLiteral("feats"));
    EXPECT_EQ(rows_of(screen), fresh(QString()));

    // Found once and used in all the steps, which works because the tab's body is not replaced;
    // the check at the end of each step would show it if it were.
    auto* filter = screen.tab_body(QStringLiteral("feats"))->findChild<QLineEdit*>(QStringLiteral("feat_filter"));
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* filter;
    };
    SaveEditor& session = m_services.session();
    // The steps build on each other in one session. Calls such as add_feat() do not go through the
    // screen, so each is followed by notify_changed(), which the remove button's own path does not
    // need. The first undo gives feat 7 back, as its removal was the last edit.
    const std::vector<Step> steps = {
        {"a feat removed by its button",
         [&] {
             screen.tab_body(QStringLiteral("feats"))
                 ->findChild<QWidget*>(QStringLiteral("feat_9"))
                 ->findChild<QPushButton*>(QStringLiteral("remove"))
                 ->click();
         },
         ""},
        {"a feat added, with a filter typed", [&] { add_feat(session, 8); m_services.notify_changed(); }, "feat_"},
        {"the same one added again", [&] { add_feat(session, 8); m_services.notify_changed(); }, "feat_"},
        {"another removed", [&] { remove_feat(session, 7); m_services.notify_changed(); }, ""},
        {"undo", [&] { session.undo(); m_services.notify_changed(); }, "1"},
        {"undo again", [&] { session.undo(); m_services.notify_changed(); }, "1"},
        {"redo", [&] { session.redo(); m_services.notify_changed(); }, ""},
        {"the haks name the PRC feat", [&] { m_services.m_with_stack = true; screen.refresh(); }, ""},
        {"discard", [&] { session.discard(); m_services.notify_changed(); }, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The filter is typed before the edit, so a row the edit creates has to come up hidden or
        // shown by itself, without a new keystroke to filter it.
        filter->setText(QString::fromLatin1(step.filter));
        step.act();
        ASSERT_TRUE(ui_test::settle(&screen));
        EXPECT_EQ(rows_of(screen), fresh(QString::fromLatin1(step.filter)));
        // Updated where it stands: the tab was not built anew.
        EXPECT_EQ(screen.tab_body(QStringLiteral("feats")), body);
    }
    // The last step discards everything, so a change left over here was staged outside the
    // session's record of edits.
    EXPECT_TRUE(pending().empty());
}

// The Skills tab is not built anew for each staged edit: after a stepper's commit, an edit of a
// rank or of the ability behind a skill, a rule-mode flip, undo, redo and discard, its rows show
// what a tab built from scratch shows, with the same dots, totals, bounds and filtering, and the
// rows the edit did not change are the same widgets.
TEST_F(CharacterTabs, SkillRowsKeptAcrossEditsShowWhatAFreshTabShows)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;

    // Each row in list order: its name, every label with its tooltip, its stepper's value and
    // bounds, and whether it is hidden.
    auto rows_of = [](CharacterScreen& screen) {
        QStringList out;
        QWidget* body = screen.tab_body(QStringLiteral("skills"));
        auto* panel = body->findChild<Panel*>(QStringLiteral("skill_panel"));
        if (!panel) return out;
        // Rows are read in layout order, for the same reason as in the feat test: the child list
        // does not tell where a replaced row stands.
        QLayout* list = panel->body_layout();
        for (int i = 0; i < list->count(); ++i) {
            QWidget* row = list->itemAt(i)->widget();
            // Layout items that are no widgets, such as spacing, have nothing to describe.
            if (!row) continue;
            QStringList parts{row->objectName(), row->isHidden() ? QStringLiteral("hidden") : QString()};
            for (int j = 0; j < row->layout()->count(); ++j) {
                QWidget* w = row->layout()->itemAt(j)->widget();
                if (auto* l = qobject_cast<QLabel*>(w))
                    parts << (l->text().isEmpty() ? QStringLiteral("●") : l->text()) + l->toolTip();
                // Value and bounds go in together, for example "3/0-11", so a row that kept its
                // number but missed a change of its limits still counts as different.
                if (auto* step = qobject_cast<Stepper*>(w))
                    parts << step->spin()->text() + QLatin1Char('/') + QString::number(step->spin()->range().min) +
                                 QLatin1Char('-') + QString::number(step->spin()->range().max) + step->toolTip() +
                                 step->spin()->toolTip();
            }
            out << parts.join(QLatin1Char('|'));
        }
        return out;
    };
    // The rows are read at once with no wait for the event loop, so this counts on the Skills tab
    // having its full list as soon as it is shown.
    auto fresh = [&](const QString& filter) {
        CharacterScreen screen(m_services);
        screen.show();
        screen.show_tab(QStringLiteral("skills"));
        screen.tab_body(QStringLiteral("skills"))->findChild<QLineEdit*>(QStringLiteral("skill_filter"))->setText(filter);
        return rows_of(screen);
    };
    auto row_widget = [](CharacterScreen& screen, int index) {
        return screen.tab_body(QStringLiteral("skills"))->findChild<QWidget*>(QStringLiteral("skill_") + QString::number(index));
    };

    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    screen.show();
    screen.show_tab(QStringLiteral("skills"));
    const QWidget* body = screen.tab_body(QStringLiteral("skills"));
    // Two empty lists would be equal as well, so this makes sure there is something to compare.
    ASSERT_GT(rows_of(screen).size(), 5);
    EXPECT_EQ(rows_of(screen), fresh(QString()));

    SaveEditor& session = m_services.session();
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* filter;
        // The row is named by its index and has to be the very same widget afterwards. With -1 no
        // row is held to that, as in a rule-mode flip, where the limits of any row may change.
        int unchanged; // a skill whose row the step leaves as it was, or -1
    };
    // The rule mode is a setting and no staged edit, so the undo after "free rules" takes back the
    // Intelligence change and leaves the mode alone. The second undo takes back the rank of skill
    // 0, and redo sets it again.
    const std::vector<Step> steps = {
        {"a rank raised by its stepper",
         [&] {
             auto* step = row_widget(screen, 1)->findChild<Stepper*>();
             step->plus_cap()->click();
             // Commits the click at once; a Stepper otherwise holds it back to gather further
             // clicks. The stepper may be replaced by the refresh that follows and is not used
             // again.
             step->settle_now();
         },
         "", 0},
        {"a rank set, with a filter typed", [&] { set_skill_rank(session, 0, 4); m_services.notify_changed(); }, "a", 1},
        {"the ability behind the skills",
         [&] { set_character_field(session, QStringLiteral("Int"), 18, QStringLiteral("Intelligence")); m_services.notify_changed(); },
         "", -1},
        {"free rules", [&] { m_services.m_rule_mode = QStringLiteral("free"); screen.refresh(); }, "", -1},
        {"undo", [&] { session.undo(); m_services.notify_changed(); }, "", 1},
        {"undo again", [&] { session.undo(); m_services.notify_changed(); }, "lore", 1},
        {"redo", [&] { session.redo(); m_services.notify_changed(); }, "", 1},
        {"strict rules", [&] { m_services.m_rule_mode = QStringLiteral("strict"); screen.refresh(); }, "", -1},
        {"discard", [&] { session.discard(); m_services.notify_changed(); }, "", -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        screen.tab_body(QStringLiteral("skills"))
            ->findChild<QLineEdit*>(QStringLiteral("skill_filter"))
            ->setText(QString::fromLatin1(step.filter));
        // The address is taken before the edit and compared after it, so a row that was rebuilt
        // with the same contents is caught, which the comparison of the texts would miss.
        const QWidget* kept = step.unchanged >= 0 ? row_widget(screen, step.unchanged) : nullptr;
        step.act();
        ASSERT_TRUE(ui_test::settle(&screen));
        EXPECT_EQ(rows_of(screen), fresh(QString::fromLatin1(step.filter)));
        // Updated where it stands: the tab was not built anew, nor the rows the step left alone.
        EXPECT_EQ(screen.tab_body(QStringLiteral("skills")), body);
        if (kept) {
            EXPECT_EQ(row_widget(screen, step.unchanged), kept);
        }
    }
    EXPECT_TRUE(pending().empty());
}

// The Details tab is not built anew for each staged edit: after a stepper's commit, a name, a
// rule-mode flip, undo, redo and discard, its rows show what a tab built from scratch shows, and the
// rows the edit did not change are the same widgets.
TEST_F(CharacterTabs, DetailRowsKeptAcrossEditsShowWhatAFreshTabShows)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;

    // Each row in order, with its group: every label, its stepper's value and bounds, the name edit's text.
    auto rows_of = [](CharacterScreen& screen) {
        QStringList out;
        QWidget* body = screen.tab_body(QStringLiteral("details"));
        for (Panel* panel : body->findChildren<Panel*>()) {
            QLayout* list = panel->body_layout();
            for (int i = 0; i < list->count(); ++i) {
                QWidget* row = list->itemAt(i)->widget();
                // Passes over rows that is_retired() reports, so one that was replaced but is
                // still in the layout does not appear beside its successor.
                if (!row || is_retired(row)) continue;
                QStringList parts{panel->objectName(), row->objectName()};
                for (int j = 0; j < row->layout()->count(); ++j) {
                    QWidget* w = row->layout()->itemAt(j)->widget();
                    // The style sheet is part of the description, so a label that has the right
                    // text in the wrong colour counts as a difference.
                    if (auto* l = qobject_cast<QLabel*>(w))
                        parts << (l->text().isEmpty() ? QStringLiteral("●") : l->text()) + l->styleSheet();
                    if (auto* e = qobject_cast<QLineEdit*>(w)) parts << e->text();
                    if (auto* b = qobject_cast<QPushButton*>(w)) parts << b->text();
                    if (auto* step = qobject_cast<Stepper*>(w))
                        parts << step->spin()->text() + QLatin1Char('/') + QString::number(step->spin()->range().min) +
                                     QLatin1Char('-') + QString::number(step->spin()->range().max) + step->toolTip();
                }
                out << parts.join(QLatin1Char('|'));
            }
        }
        return out;
    };
    auto fresh = [&] {
        CharacterScreen screen(m_services);
        screen.show();
        screen.show_tab(QStringLiteral("details"));
        return rows_of(screen);
    };
    auto row_widget = [](CharacterScreen& screen, const char* field) {
        return screen.tab_body(QStringLiteral("details"))->findChild<QWidget*>(QStringLiteral("detail_") + QLatin1String(field));
    };

    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    screen.show();
    screen.show_tab(QStringLiteral("details"));
    const QWidget* body = screen.tab_body(QStringLiteral("details"));
    ASSERT_GT(rows_of(screen).size(), 5);
    EXPECT_EQ(rows_of(screen), fresh());

    SaveEditor& session = m_services.session();
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* unchanged; // a field whose row the step leaves as it was, or null
        // The opposite check to unchanged: this row has to be a new widget after the step, which
        // shows that the edit reached it by way of a replaced row.
        const char* changed;   // a field whose row the step replaces, or null
    };
    // The last staged edit before the undo is the name, so undo and redo both replace the
    // FirstName row and leave Gold alone, with the rule mode staying free. Discard takes back the
    // gold as well, hence its row is the one that changes.
    const std::vector<Step> steps = {
        {"gold raised by its stepper",
         [&] {
             auto* step = row_widget(screen, "Gold")->findChild<Stepper*>();
             step->plus_cap()->click();
             step->settle_now();
         },
         "Experience", "Gold"},
        {"a name",
         [&] {
             set_character_name(session, QStringLiteral("FirstName"), QStringLiteral("Ada"), QStringLiteral("First name"));
             m_services.notify_changed();
         },
         "Gold", "FirstName"},
        {"free rules", [&] { m_services.m_rule_mode = QStringLiteral("free"); screen.refresh(); }, "FirstName", nullptr},
        {"undo", [&] { session.undo(); m_services.notify_changed(); }, "Gold", "FirstName"},
        {"redo", [&] { session.redo(); m_services.notify_changed(); }, "Gold", "FirstName"},
        {"strict rules", [&] { m_services.m_rule_mode = QStringLiteral("strict"); screen.refresh(); }, "FirstName", nullptr},
        {"discard", [&] { session.discard(); m_services.notify_changed(); }, nullptr, "Gold"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both addresses are read before the step runs, since the step may replace either row.
        const QWidget* kept = step.unchanged ? row_widget(screen, step.unchanged) : nullptr;
        const QWidget* replaced = step.changed ? row_widget(screen, step.changed) : nullptr;
        step.act();
        ASSERT_TRUE(ui_test::settle(&screen));
        EXPECT_EQ(rows_of(screen), fresh());
        EXPECT_EQ(screen.tab_body(QStringLiteral("details")), body);
        if (kept) EXPECT_EQ(row_widget(screen, step.unchanged), kept);
        if (replaced) EXPECT_NE(row_widget(screen, step.changed), replaced);
    }
    EXPECT_TRUE(pending().empty());
}

// A tab showing nothing an edit changed is not built anew for it, and one showing the change is.
TEST_F(CharacterTabs, TabsAreRebuiltOnlyForEditsTheyShow)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    screen.show();
    SaveEditor& session = m_services.session();
    struct Case {
        const char* what;
        std::function<void()> act;
        // The tabs of the three watched that must have a new body afterwards. Those not named must
        // keep the body they had, so an empty set means that none may be rebuilt.
        std::set<QString> rebuilt;
    };
    // The skill and the feat appear in none of the watched tabs. Closing the edit gate comes last,
    // as it swaps editors for plain values, while the effects tab has nothing that depends on it.
    const std::vector<Case> cases = {
        {"a skill rank", [&] { set_skill_rank(session, 0, 4); }, {}},
        {"a feat", [&] { add_feat(session, 8); }, {}},
        // Details replaces the rows of what changed in place.
        {"gold", [&] { set_character_field(session, QStringLiteral("Gold"), 4321, QStringLiteral("Gold")); }, {}},
        {"a first name",
         [&] { set_character_name(session, QStringLiteral("FirstName"), QStringLiteral("Ada"), QStringLiteral("First name")); },
         {QStringLiteral("biography")}},
        {"the bonuses view", [&] { screen.set_effects_view(QStringLiteral("bonuses")); }, {QStringLiteral("effects")}},
        {"the edit gate", [&] { m_services.m_editing = false; }, {QStringLiteral("details"), QStringLiteral("biography")}},
    };
    const QStringList tabs{QStringLiteral("details"), QStringLiteral("effects"), QStringLiteral("biography")};
    // Each tab is shown once before the cases start, so it has a body to compare with.
    for (const QString& t : tabs)
        screen.show_tab(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<QString, const QWidget*> before;
        for (const QString& t : tabs)
            before[t] = screen.tab_body(t);
        c.act();
        m_services.notify_changed();
        for (const QString& t : tabs) {
            // Shown first and compared after that, because a tab in the background may put off its
            // rebuild until it is looked at.
            screen.show_tab(t);
            EXPECT_EQ(screen.tab_body(t) != before[t], c.rebuilt.count(t) > 0) << t.toStdString();
        }
    }
    // What a rebuilt tab shows is the edit's.
    EXPECT_EQ(text_of(screen.tab_body(QStringLiteral("biography"))->findChild<QWidget*>(QStringLiteral("name_FirstName")),
                      QStringLiteral("value")),
              QStringLiteral("Ada"));
}

namespace
{

// The widget Tab (or Shift+Tab) goes to from `from`, as the toolkit walks the chain.
QWidget* tab_stop(QWidget* from, bool forward)
{
    // Walks the focus chain from the widget, passing over those that do not take Tab, hand their
    // focus to a proxy, are hidden or are disabled. The chain is a ring, so the walk ends at the
    // start at the latest and then returns from itself.
    QWidget* w = from;
    do {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(from->window()) &&
            w->isEnabled())
            return w;
    } while (w != from);
    return from;
}

// The steppers' fields of a tab, top to bottom.
QList<QWidget*> fields_on_screen(QWidget* body)
{
    // The visible steppers' fields, sorted by height within the tab. The sort is needed because a
    // rebuilt row is added at the end of the child list and would otherwise seem to be last.
    QList<QWidget*> out;
    for (Stepper* s : body->findChildren<Stepper*>())
        if (s->isVisibleTo(body)) out << s->spin();
    std::sort(out.begin(), out.end(), [body](QWidget* a, QWidget* b) {
        return a->mapTo(body, QPoint(0, 0)).y() < b->mapTo(body, QPoint(0, 0)).y();
    });
    return out;
}

} // namespace

// A row rebuilt after an edit keeps its place in the Tab chain: Tab and Shift+Tab go from each
// field to its neighbours on screen.
TEST_F(CharacterTabs, RowsRebuiltAfterAnEditKeepTheirPlaceInTheTabChain)
{
    use(save_builder::synthetic_parts());
    m_services.m_editing = true;
    struct Case {
        const char* tab;
        std::function<void(SaveEditor&)> edit;
    };
    // The first case rebuilds a row in the middle of the list and the second the very first one,
    // which has no stepper before it to be linked to. The third does the same for an ability,
    // whose rows are on another tab.
    const std::vector<Case> cases = {
        {"skills", [](SaveEditor& s) { set_skill_rank(s, 3, 2); }},
        {"skills", [](SaveEditor& s) { set_skill_rank(s, 0, 1); }},
        {"abilities", [](SaveEditor& s) { set_character_field(s, QStringLiteral("Con"), 15, QStringLiteral("Constitution")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // A button ahead of the screen, so the focus chain has a stop outside it and a misplaced
        // row would link to something other than a neighbouring field.
        auto* before = new QPushButton(QStringLiteral("before"));
        layout->addWidget(before);
        // Created without a parent and handed to the window by the layout, so the window deletes
        // it at the end of the round.
        auto* screen = new CharacterScreen(m_services);
        layout->addWidget(screen);
        m_services.m_on_notify = [&] { screen->refresh(); };
        // Tall enough for the long skill list, so the fields have their places one under the other
        // when they are sorted by height.
        window.resize(1200, 3000);
        window.show();
        screen->show_tab(QString::fromLatin1(c.tab));
        ASSERT_TRUE(ui_test::settle(&window));
        // The fields as first built. They serve only for their number and their addresses, as the
        // edit below deletes or replaces some of them.
        const QList<QWidget*> built = fields_on_screen(screen->tab_body(QString::fromLatin1(c.tab)));
        ASSERT_GT(built.size(), 3);

        c.edit(m_services.session());
        m_services.notify_changed();
        ASSERT_TRUE(ui_test::settle(&window));
        QWidget* body = screen->tab_body(QString::fromLatin1(c.tab));
        const QList<QWidget*> fields = fields_on_screen(body);
        ASSERT_EQ(fields.size(), built.size());
        int rebuilt = 0;
        for (QWidget* f : fields)
            rebuilt += built.contains(f) ? 0 : 1;
        // Without a new field the chain would be intact for the simple reason that nothing was
        // touched, and the checks below would prove nothing.
        ASSERT_GT(rebuilt, 0) << "the edit rebuilt no row";
        // Each pair of neighbours is checked in both directions, since the forward and backward
        // links of the chain are set separately. The loop stops one short of the end because it
        // looks at i + 1.
        for (int i = 0; i + 1 < fields.size(); ++i) {
            EXPECT_EQ(tab_stop(fields[i], true), fields[i + 1]) << "Tab from field " << i;
            EXPECT_EQ(tab_stop(fields[i + 1], false), fields[i]) << "Shift+Tab from field " << i + 1;
        }
        // Takes the edit back so that the next case starts from the stored character, as the
        // session is shared by the rounds.
        m_services.session().discard();
        // The callback refers to this round's screen, which is deleted with the window when the
        // round ends. Left in place, it would refresh a screen that no longer exists at the next
        // notification.
        m_services.m_on_notify = nullptr;
    }
}
