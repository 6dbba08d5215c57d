// The window's repair tools end to end, driven through the dialog hook: Fix appearances over a
// small installed game and hak folder, Rescue item powers with the fake compiler, the recompute
// item, and the removals of what they added.
#include "quillmoor/ui/dialogs/repair_actions.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/appearance_fix.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/edits/prc_recompute.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/scripts/script_compiler.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/appearance_wizard.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/ui_test_support.h"
#include "repair_fixtures.h"
#include "support/art_fixtures.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/key_bif_builder.h"
#include "support/memory_table_reader.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using namespace repair_fixtures;

namespace
{

// QStringLiteral needs a literal, so FAKE_NWNSC has to be a macro that expands to a quoted path;
// the build has to define it.
const QString FAKE = QStringLiteral(FAKE_NWNSC);

// Runs the whole cycle on one save: scan, wizard, extraction into a hak, then a removal refused
// and a removal accepted. The later steps depend on the files and staged edits the earlier ones
// leave behind.
TEST_F(FixAppearances, ExtractsThroughTheWizardThenTheRemovalTakesTheArtBack)
{
    use_save(parts());
    // Taken before anything is written, so the comparison at the end shows that the removal leaves
    // no hak, manifest or other trace in the folder.
    const auto folder_before = save_builder::snapshot(m_world.hak_folder());
    Answers answers(m_services);
    int rows_own = 0;
    int rows_all = 0;
    // The hook runs in place of the wizard's own modal loop. Its counts are kept in outer
    // variables so they can be checked once the fix has finished.
    answers.wizard = [&](AppearanceWizardDialog& w) {
        // The window waits for no job behind the wizard: no hourglass, and it takes input again.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(m_window.isEnabled());
        rows_own = w.row_count();
        // The character's body is known, so the wizard can scan again for every body.
        EXPECT_TRUE(w.body_box()->isEnabled());
        // Ticking the box starts another scan that finishes later, so the event loop has to be
        // pumped until rescanning() clears before the rows are counted. Both scans give 2 rows in
        // this fixture.
        w.body_box()->setChecked(true);
        EXPECT_TRUE(ui_test::pump_until([&] { return !w.rescanning(); }));
        rows_all = w.row_count();
        w.body_box()->setChecked(false);
        w.set_all(AppearanceChoice::extract);
        return int(QDialog::Accepted);
    };
    // The call returns while the scan is still to come back; until_done lets the scan, the wizard
    // and the fix run to their end before anything is checked.
    actions().fix_appearances();
    until_done();

    EXPECT_EQ(rows_own, 2);
    EXPECT_EQ(rows_all, 2);
    ASSERT_EQ(answers.boxes.size(), 1u) << answers.titles().join(u',').toStdString();
    const Shown& done = answers.boxes[0];
    EXPECT_EQ(done.title, QStringLiteral("Appearances updated"));
    ASSERT_TRUE(QFile::exists(hak_file()));
    brinmarch::ErfReader reader;
    // The expected number of art files is read from the written hak itself, so the message must
    // agree with what was really packed and not with a constant kept here.
    const int packed = int(reader.list_resources(hak_file()).size());
    EXPECT_GT(packed, 0);
    EXPECT_EQ(done.text,
              QStringLiteral("Fixed 2 item(s), bundling %1 art file(s) into a hak and adding it to this "
                             "save's hak list. Save the game to keep the changes — the gear then renders "
                             "correctly in-world and in the inventory.")
                  .arg(packed));
    EXPECT_EQ(done.notified, 1) << "the footer shows the fix before the box does";
    // The new hak goes after the module's own entry, which must stay in the list and keep its
    // place.
    EXPECT_EQ(module_hak_names(session()), (QStringList{"module_art", hak_name()}));
    // The fix is more than one staged edit, since it touches the items as well as the module's hak
    // list.
    EXPECT_GT(pending(), 1u);
    EXPECT_TRUE(actions().has_appearance_hak());
    EXPECT_TRUE(actions().shown(RepairAction::remove_appearance_hak));

    // No leaves everything; Yes deletes the hak and the manifest, and the save keeps its entry.
    answers.boxes.clear();
    // The boxes pile up in answers, so they are cleared before each step; otherwise the titles of
    // the earlier steps would count in the next comparison.
    answers.question = QMessageBox::No;
    actions().remove_appearance_hak();
    EXPECT_EQ(answers.titles(), QStringList{"Remove extracted art?"});
    EXPECT_TRUE(QFile::exists(hak_file()));
    answers.boxes.clear();
    answers.question = QMessageBox::Yes;
    actions().remove_appearance_hak();
    // Yes brings two boxes, the question and then the result, where No brought the question alone.
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].text,
              QStringLiteral(
                  "Delete the 1 appearance hak(s) this editor created in your hak folder? Saves that use "
                  "them will show default pictures again until re-extracted. Your saves are not "
                  "otherwise changed."));
    EXPECT_EQ(answers.boxes[1].title, QStringLiteral("Removed"));
    EXPECT_EQ(answers.boxes[1].text, QStringLiteral("Deleted 1 hak file(s)."));
    // Equal snapshots mean the manifest went with the hak; had it stayed, the folder would differ
    // by one file.
    EXPECT_EQ(save_builder::snapshot(m_world.hak_folder()), folder_before);
    EXPECT_FALSE(actions().shown(RepairAction::remove_appearance_hak));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// An unreadable list of added art leaves the removal on offer: it is set aside, the player is told
// where it was kept, and the fix's own haks are offered by their name form.
TEST_F(FixAppearances, AnUnreadableListOfAddedArtIsSetAsideAndItsHaksOffered)
{
    use_save(parts());
    const QString manifest = QDir(m_world.hak_folder()).filePath(APPEARANCE_MANIFEST);
    // Clears a manifest that may already be there. The result is ignored because a file that is
    // absent is just as good a start.
    QFile::remove(manifest);
    {
        // Both files live in this inner scope so that they are flushed and closed before the
        // actions below read the folder.
        QFile f(manifest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // JSON cut off inside its array, so parsing fails and no file name can be taken from it.
        f.write("{\"files\": [");
        QFile hak(hak_file());
        ASSERT_TRUE(hak.open(QIODevice::WriteOnly));
        // The bytes are no real hak. Only the file's name can mark it as one of the fix's own,
        // which is what the removal has to go by here.
        hak.write("an earlier run's hak");
    }
    EXPECT_TRUE(actions().shown(RepairAction::remove_appearance_hak));
    Answers answers(m_services);
    answers.question = QMessageBox::Yes;
    actions().remove_appearance_hak();
    // The order matters: the player hears that the list was set aside before being asked to delete
    // anything, and the result comes last.
    ASSERT_EQ(answers.titles(),
              (QStringList{"List of added art set aside", "Remove extracted art?", "Removed"}));
    EXPECT_TRUE(answers.boxes[0].text.contains(QDir::toNativeSeparators(manifest + QStringLiteral(".unreadable"))))
        << answers.boxes[0].text.toStdString();
    // The count comes to 1 although the manifest named nothing, so the hak found by its name was
    // both offered and deleted.
    EXPECT_EQ(answers.boxes[2].text, QStringLiteral("Deleted 1 hak file(s)."));
    EXPECT_FALSE(QFile::exists(hak_file()));
    EXPECT_FALSE(actions().shown(RepairAction::remove_appearance_hak));
}

// Each row stops the fix at a different point: before the scan can start, after it finds nothing,
// and at the wizard. All must end with nothing staged, an unchanged folder and a usable window.
TEST_F(FixAppearances, StopsAtItsBoxAndChangesNothingWhenThereIsNothingToDo)
{
    struct Case {
        const char* name;
        bool broken;
        bool game;
        bool accept;
        QStringList titles;
    };
    for (const Case& c : {Case{"no game install", true, false, true, {"Game files needed"}},
                          Case{"nothing broken", false, true, true, {"Nothing to fix"}},
                          Case{"wizard cancelled", true, true, false, {}}}) {
        SCOPED_TRACE(c.name);
        // Every case loads its own save, so broken items from one case cannot leak into the next.
        use_save(parts(c.broken));
        // An empty optional is how the services say that no game install is known.
        m_services.m_game = c.game ? std::optional<QString>(m_world.game_folder()) : std::nullopt;
        const auto folder_before = save_builder::snapshot(m_world.hak_folder());
        Answers answers(m_services);
        bool asked = false;
        answers.wizard = [&](AppearanceWizardDialog&) {
            asked = true;
            return int(c.accept ? QDialog::Accepted : QDialog::Rejected);
        };
        actions().fix_appearances();
        until_done();
        EXPECT_EQ(answers.titles(), c.titles);
        // The wizard is expected exactly where no box is: the cancelled case has an empty title
        // list, and the other two stop at their box without opening it.
        EXPECT_EQ(asked, c.titles.isEmpty());
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(save_builder::snapshot(m_world.hak_folder()), folder_before);
        EXPECT_TRUE(m_window.isEnabled());
    }
}

// Builds a fix that succeeds in its first half and fails in its second, to show that edits already
// staged are undone and do not stay as half a repair.
TEST_F(FixAppearances, AFixThatFailsPartWayIsTakenBackAndTheFooterIsCurrentBeforeTheError)
{
    // No hak list to extend: the matches are staged first, then adding the hak is refused.
    use_save(parts(true, false));
    const auto folder_before = save_builder::snapshot(m_world.hak_folder());
    Answers answers(m_services);
    bool matched = false;
    answers.wizard = [&](AppearanceWizardDialog& w) {
        // Rows without a closest match may not take this choice, so the loop below reads the
        // buttons back and records whether at least one row really is a match. Without one,
        // nothing would be staged before the failure.
        w.set_all(AppearanceChoice::match);
        for (int i = 0; i < w.row_count(); ++i)
            matched = matched || w.row_choices(i)->checkedId() == int(AppearanceChoice::match);
        // The last row is switched to extract so that the fix needs a hak, and with it a hak list
        // to add it to. The button is tested first because a group returns null for an id it does
        // not hold.
        if (QAbstractButton* extract =
                w.row_choices(w.row_count() - 1)->button(int(AppearanceChoice::extract)))
            extract->setChecked(true);
        return int(QDialog::Accepted);
    };
    actions().fix_appearances();
    until_done();
    EXPECT_TRUE(matched) << "the fixture should offer a closest match";
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("Fix appearances failed"));
    // The error has to name the missing field, so the player learns what stopped the fix.
    EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("Mod_HakList")))
        << answers.boxes[0].text.toStdString();
    // One notification had already gone out when the box opened, so the footer behind the error no
    // longer counts the edits that were taken back.
    EXPECT_EQ(answers.boxes[0].notified, 1);
    EXPECT_EQ(pending(), 0u);
    // The withdrawn edits must not wait on the redo stack either, where a redo would bring half of
    // the fix back.
    EXPECT_FALSE(session().can_redo());
    EXPECT_EQ(save_builder::snapshot(m_world.hak_folder()), folder_before);
}

// The scan runs off the GUI thread: the window keeps turning, busy and refusing to close, and the
// fix goes on once the scan is back. A window destroyed meanwhile waits for the scan and gets
// nothing of it: no box, no wizard, nothing staged or written.
TEST_F(FixAppearances, WhileItsScanRunsTheWindowTurnsBusyAndAWindowDestroyedGetsNothing)
{
    use_save(parts());
    // While this lives, background jobs stop until let_go is called, which gives the test a fixed
    // moment in the middle of the scan.
    HeldJobs held;
    Answers answers(m_services);
    int wizards = 0;
    answers.wizard = [&](AppearanceWizardDialog& w) {
        ++wizards;
        w.set_all(AppearanceChoice::extract);
        return int(QDialog::Accepted);
    };

    actions().fix_appearances();
    // Waits for the job to be caught. Without it the checks below could run before the scan has
    // begun.
    ASSERT_TRUE(held.job_held());
    EXPECT_TRUE(RepairActions::busy(&m_window));
    EXPECT_FALSE(m_window.isEnabled());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    bool turned = false;
    // A zero timer fires only when the event loop turns, so it shows that the GUI thread is not
    // blocked while the scan is held.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(ui_test::pump_until([&] { return turned; }));
    EXPECT_FALSE(m_window.close()) << "the window stays while the scan runs";
    // The wizard needs the scan's result, so it cannot have opened yet.
    EXPECT_EQ(wizards, 0);
    held.let_go();
    until_done();
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(answers.titles(), QStringList{"Appearances updated"});
    EXPECT_GT(pending(), 0u);
    EXPECT_TRUE(m_window.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The second half starts from a fresh save, so the edits staged by the first fix do not count
    // in the pending check below.
    use_save(parts());
    answers.boxes.clear();
    const auto folder_before = save_builder::snapshot(m_world.hak_folder());
    // A window of its own, since the fixture's has to outlive the test body. The wizard counter
    // stays at 1 from the first half, and any rise would mean the destroyed window was served.
    auto window = std::make_unique<QWidget>();
    // The RepairActions object is a temporary that is gone at the end of this line, so the running
    // scan must not depend on it.
    RepairActions(m_services, window.get()).fix_appearances();
    ASSERT_TRUE(held.job_held());
    // Released before the window is destroyed because the destructor waits for the scan; the other
    // way round it would wait for a job that is still held.
    held.let_go();
    window.reset();
    // Gives a result already queued for the dead window its chance to arrive, so the checks below
    // would catch it.
    ui_test::pump();
    EXPECT_EQ(wizards, 1);
    EXPECT_TRUE(answers.boxes.empty()) << answers.titles().join(u',').toStdString();
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(save_builder::snapshot(m_world.hak_folder()), folder_before);
    // The hourglass belongs to the application and not to the window, so it has to be taken off
    // even when the window is gone.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A prefix is built from p, the sex, the race letter and the phenotype. Row 6 for a woman of
// phenotype 2 gives p, f, h and 2, hence pfh2; a row that cannot supply the parts gives nullopt.
TEST(CharBodyPrefixes, ComeFromThePartBasedAppearanceRowOnly)
{
    MemoryTableReader tables;
    // Row 0 has its model type in lower case and row 6 pads its race letter inside quotes, so the
    // lookup must ignore case and trim. Row 7 is not part-based, and row 8 is but has the
    // empty-cell mark **** for its race.
    tables.add(QStringLiteral("appearance"), QStringLiteral("2DA V2.0\n\n   LABEL MODELTYPE RACE\n"
                                                            "0  Dwarf p D\n6  Human P \" H \"\n"
                                                            "7  Badger S ****\n8  Odd P ****\n"));
    struct Case {
        const char* name;
        std::optional<int> appearance;
        std::optional<int> phenotype;
        bool female;
        std::optional<QStringList> prefixes;
    };
    // A missing phenotype counts as 0 and still gives a prefix, pmh0, while a missing appearance
    // gives none. Row 40 lies beyond the table's end.
    const Case cases[] = {
        {"a man, phenotype missing", 6, std::nullopt, false, QStringList{"pmh0"}},
        {"a woman of the large phenotype", 6, 2, true, QStringList{"pfh2"}},
        {"model type in lower case", 0, 0, false, QStringList{"pmd0"}},
        {"not part-based", 7, 0, false, std::nullopt},
        {"no race letter", 8, 0, false, std::nullopt},
        {"no such row", 40, 0, false, std::nullopt},
        {"no appearance", std::nullopt, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brinmarch::GffStruct player(0);
        // The fields are set only when the case has a value, so a missing one is truly absent from
        // the struct and not stored as zero.
        if (c.appearance) player.set("Appearance_Type", word(*c.appearance));
        if (c.phenotype) player.set("Phenotype", integer(*c.phenotype));
        EXPECT_EQ(char_body_prefixes(player, c.female, tables), c.prefixes);
    }
    // With neither a field on the character nor a table to look in, the answer is still nullopt.
    EXPECT_EQ(char_body_prefixes(brinmarch::GffStruct(0), false, MemoryTableReader()), std::nullopt);
}

// ---- Rescue item powers

const char DISPATCHER[] =
    "void main()\n{\n    object o = GetItemActivated();\n"
    "    if (GetTag(o) == \"Ring_X\") {\n        // needs: DoRing\n        // fake: sleep 0.3\n"
    "        DoRing();\n    }\n}\n";

// A game with one stock script, a user folder whose module holds the ring's dispatcher and whose
// hak defines what the branch needs, and a save whose character carries the ring.
class RescuePowers : public Repairs
{
protected:
    void SetUp() override
    {
        Repairs::SetUp();
        // The install carries nwscript as well as a stock script, because a compile needs the
        // game's language spec; the test without a game folder relies on its absence.
        ASSERT_TRUE(
            fixtures::write_install(path("game"), {{"data\\scripts.bif",
                                                    {{"nw_stock", 2010, "stock"}, {"nwscript", 2009, "// spec"}}}}));
        // The defines and needs comments are read by the fake compiler, which takes DoRing as
        // known only if a script that declares it is found. Taking this hak away is how the
        // failure test breaks the compile.
        write(path("user/hak/cep2_core0.hak"),
              erf_builder::build({{QStringLiteral("zz_helpers"), RES_TYPE_NSS,
                                   QByteArray("// defines: DoRing\nvoid DoRing()\n{\n}\n")}}));
        // The dispatcher sits in another module than the save's own, so the ring's script is
        // missing from the save but can be found in the user folder.
        write(path("user/modules/Home Module.mod"),
              erf_builder::build({{QStringLiteral("disp"), RES_TYPE_NSS, QByteArray(DISPATCHER)},
                                  {QStringLiteral("x2_inc_switches"), RES_TYPE_NSS,
                                   QByteArray("// defines: X2_ITEM_EVENT_ACTIVATE\n")}},
                                 erf_builder::TAG_MOD));
        m_services.m_hak = path("user/hak");
        m_services.m_game = path("game");
        // The lambda reads m_search at each call and not now, so a test can still replace the
        // whole search after SetUp. The source that was there is kept for TearDown.
        m_previous_search = set_compiler_search_source([this] { return m_search; });
        // Points the search straight at the fake compiler, so no real one installed on the machine
        // is picked up.
        m_search.environment.insert(QString::fromLatin1(COMPILER_VARIABLE), FAKE);
        m_search.temp_root = path("tmp");
        QDir().mkpath(path("tmp"));
    }
    // The installed lambda captures this fixture, so it has to be replaced before the fixture is
    // destroyed; a later search would otherwise call into a dead object.
    void TearDown() override { set_compiler_search_source(std::move(m_previous_search)); }

    // With ring false the item carries the tag of a stock script in place of Ring_X, and the
    // rescue then has nothing to find.
    save_builder::Parts parts(bool ring = true)
    {
        save_builder::Parts p = save_builder::synthetic_parts();
        brinmarch::GffStruct& root = p.module.root;
        // The save's module already lists the hak that holds the helpers, and the rescue has to
        // append to this list without dropping the entry.
        root.set("Mod_HakList", brinmarch::GffField::list(GffList({hak_entry("cep2_core0")})));
        brinmarch::GffStruct var(0);
        // Turns on tag-based item scripts in the module, the switch under which an item's tag
        // names the script that runs for it.
        var.set("Name", text("X2_SWITCH_ENABLE_TAGBASED_SCRIPTS"));
        var.set("Type", dword(1));
        var.set("Value", integer(1));
        root.get_list("VarTable")->structs.push_back(var);
        brinmarch::GffStruct item(0);
        item.set("BaseItem", integer(52));
        item.set("Tag", text(ring ? "Ring_X" : "NW_STOCK"));
        item.set("LocalizedName", loc("Ring of Home"));
        item.set("PropertiesList", brinmarch::GffField::list(GffList({make_property_struct(15, 329, 3, 1)})));
        // The item is put on the first player in the list, the character this save is about, and
        // replaces whatever that character carried.
        root.get_list("Mod_PlayerList")
            ->structs[0]
            .set("ItemList", brinmarch::GffField::list(GffList({item})));
        return p;
    }

    QString path(const char* relative) const { return m_dir.filePath(QLatin1String(relative)); }
    // Returns void because ASSERT_TRUE needs it. A failed assert leaves only this helper, so the
    // caller carries on and the message has to name the file.
    static void write(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(erf_builder::write_file(file, bytes)) << file.toStdString();
    }
    QString hak_file() const
    {
        // The name is computed from the save's name by the same function the rescue uses, so the
        // tests find the file without repeating how such a name is formed.
        return QDir(m_dir.filePath(QStringLiteral("user/hak")))
            .filePath(rescue_hak_name_for(QStringLiteral("000001 - Repair")) + QStringLiteral(".hak"));
    }

    CompilerSearch m_search;
    CompilerSearchSource m_previous_search;
};

// Follows one power from the review dialog through compile, hak and manifest to the removal, and
// checks in passing that the dialog stays alive during a slow compile.
TEST_F(RescuePowers, CompilesTheRingsBranchWithTheFakeCompilerThenTheRemovalDeletesIt)
{
    use_save(parts());
    Answers answers(m_services);
    int ticks = 0;
    QStringList glyphs_while_compiling;
    answers.rescue = [&](RescuePowerDialog& d) {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(m_window.isEnabled()) << "the scan gave the window back";
        QCheckBox* box = d.compile_box(QStringLiteral("Ring_X"));
        EXPECT_TRUE(box && box->isChecked());
        // The compile takes a while: the dialog keeps painting and shows it running.
        QTimer timer;
        // The timer runs on the GUI thread, so it ticks only while the dialog lets the event loop
        // turn. A compile that blocked the thread would leave the count near zero.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Ticks before the start and after the end are left out, so the count speaks for the
            // compile alone.
            if (!d.applying()) return;
            ++ticks;
            // The rows are laid out, still pending, a turn before the first compile starts.
            if (auto* glyph = d.findChild<QLabel*>(QStringLiteral("glyph")); glyph && glyph->text() != QStringLiteral("○"))
                glyphs_while_compiling << glyph->text();
        });
        timer.start();
        // The click only starts the work. The loop has to be pumped until finished() holds, and
        // the timer above gets its turns in that time.
        d.rescue_button()->click();
        EXPECT_TRUE(ui_test::pump_until([&] { return d.finished(); }));
        timer.stop();
        EXPECT_TRUE(d.finished());
        bool rescued = false;
        for (const QLabel* l : d.findChildren<QLabel*>())
            rescued = rescued || l->text() == QStringLiteral("Powers rescued");
        EXPECT_TRUE(rescued);
        EXPECT_TRUE(QFile::exists(hak_file())) << "the hak is written when the dialog says so";
        d.close_button()->click();
        // The hook passes on the result the dialog gave itself when it was closed, so the caller
        // sees what a real run would return.
        return d.result();
    };
    actions().rescue_powers();
    until_done();

    // Success is reported inside the dialog, so no message box may follow it.
    EXPECT_TRUE(answers.boxes.empty()) << answers.titles().join(u',').toStdString();
    // The script asks the fake compiler to sleep 0.3 s, which leaves room for about 30 ticks of 10
    // ms. Asking for 5 leaves slack for a slow machine.
    EXPECT_GE(ticks, 5);
    ASSERT_FALSE(glyphs_while_compiling.isEmpty());
    // The first sign other than the pending one must be the running one; a jump straight to done
    // would mean the progress was never painted.
    EXPECT_EQ(glyphs_while_compiling.front(), QStringLiteral("⏳"));
    // The manifest records the bare file name, and it is by this list that the removal later knows
    // the hak as its own.
    EXPECT_EQ(rescue_hak_manifest(path("user/hak")), QStringList{QFileInfo(hak_file()).fileName()});
    EXPECT_EQ(module_hak_names(session()),
              (QStringList{"cep2_core0", rescue_hak_name_for(QStringLiteral("000001 - Repair"))}));
    EXPECT_GE(m_services.m_notified, 1);
    EXPECT_TRUE(actions().shown(RepairAction::remove_rescued_powers));

    actions().remove_rescued_powers();
    // No answer was set in this test, so the removal goes through on the default one that Answers
    // gives.
    ASSERT_EQ(answers.titles(), (QStringList{"Remove rescued powers?", "Removed"}));
    EXPECT_EQ(answers.boxes[0].text,
              QStringLiteral(
                  "Delete the 1 rescue hak(s) this editor created in your hak folder? Saves that use them "
                  "lose the rescued power again until re-rescued. Your saves are not otherwise changed."));
    EXPECT_EQ(answers.boxes[1].text, QStringLiteral("Deleted 1 hak file(s)."));
    EXPECT_FALSE(QFile::exists(hak_file()));
    EXPECT_FALSE(actions().has_rescue_hak());

    // Nothing left to remove: said so, and nothing asked.
    answers.boxes.clear();
    actions().remove_rescued_powers();
    EXPECT_EQ(answers.titles(), QStringList{"Nothing to remove"});
}

TEST_F(RescuePowers, AFailedPortIsReportedAndNothingIsStaged)
{
    // The helpers' hak is gone, so the branch never compiles.
    QFile::remove(path("user/hak/cep2_core0.hak"));
    use_save(parts());
    Answers answers(m_services);
    QString outcome;
    answers.rescue = [&](RescuePowerDialog& d) {
        // The port is still offered and the button still works, since the missing helper shows up
        // only when the branch is compiled.
        d.rescue_button()->click();
        EXPECT_TRUE(ui_test::pump_until([&] { return d.finished(); }));
        for (const QLabel* l : d.findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("No power could be ported:"))) outcome = l->text();
        d.close_button()->click();
        return d.result();
    };
    actions().rescue_powers();
    until_done();
    // The line number counts within the extracted branch and not within the dispatcher, and the
    // compiler's own message follows it unchanged.
    EXPECT_EQ(outcome, QStringLiteral(
                           "No power could be ported:\n• Ring_X: line 2 of the branch: NSC1020: Undeclared identifier \"DoRing\""));
    // With no power ported there is nothing to bundle, so neither a hak nor an entry in the hak
    // list may come of it.
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(QFile::exists(hak_file()));
}

TEST_F(RescuePowers, WithoutTheGamesLanguageSpecNoPortIsOffered)
{
    // No game folder: every port would fail on its first line.
    m_services.m_game = std::nullopt;
    use_save(parts());
    Answers answers(m_services);
    // Starts as true so that the check below fails if the review never opens; only the hook can
    // turn it to false.
    bool offered = true;
    QString said;
    answers.rescue = [&](RescuePowerDialog& d) {
        offered = d.compile_box(QStringLiteral("Ring_X")) != nullptr;
        for (const QLabel* l : d.findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("nwscript.nss"))) said = l->text();
        return int(QDialog::Rejected);
    };
    actions().rescue_powers();
    until_done();
    EXPECT_FALSE(offered);
    // The player has to be told both what is missing and which setting cures it.
    EXPECT_TRUE(said.contains(QStringLiteral("the game's nwscript.nss was not found")) &&
                said.contains(QStringLiteral("Game installation folder in Settings")))
        << said.toStdString();
}

TEST_F(RescuePowers, AModuleWithNoHakListIsRefusedBeforeAnythingCompiles)
{
    save_builder::Parts p = parts();
    // The count of 1 proves the field was there and is now gone, so the refusal below really comes
    // from its absence.
    ASSERT_EQ(p.module.root.remove("Mod_HakList"), 1);
    use_save(p);
    Answers answers(m_services);
    QString outcome;
    answers.rescue = [&](RescuePowerDialog& d) {
        d.rescue_button()->click();
        EXPECT_TRUE(ui_test::pump_until([&] { return d.finished(); }));
        // The text is compared in full, so the label must give the precise reason and not just
        // report some failure.
        for (const QLabel* l : d.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("module has no Mod_HakList to extend")) outcome = l->text();
        // The compile never ran: its step is not ticked off.
        for (const QWidget* step : d.findChildren<QWidget*>(QStringLiteral("step")))
            if (const QLabel* glyph = step->findChild<QLabel*>(QStringLiteral("glyph"))) {
                // A tick here would claim a compile that was never started, because the missing
                // list is noticed first.
                EXPECT_NE(glyph->text(), QStringLiteral("✓"));
            }
        d.close_button()->click();
        return d.result();
    };
    actions().rescue_powers();
    until_done();
    // Stays empty if the hook never ran or the reason was not shown, so this one check covers
    // both.
    EXPECT_FALSE(outcome.isEmpty());
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(QFile::exists(hak_file()));
}

TEST_F(RescuePowers, StopsAtItsBoxWhenItCannotStartOrFindsNothing)
{
    struct Case {
        const char* name;
        bool ring;
        bool user_folder;
        Shown box;
    };
    // The first row has a user folder but no orphaned power, the second a power but nowhere to
    // search or write. Each must end in its own box and give the window back.
    const Case cases[] = {
        {"nothing orphaned",
         false,
         true,
         {"Nothing to rescue",
          "No item on this character has a scripted power that is missing its script in this save."}},
        {"no user folder",
         true,
         false,
         {"No user folder",
          "Can't find your Neverwinter Nights user folder to search for scripts and write the rescue hak."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_save(parts(c.ring));
        // The hak folder is also what tells the rescue that a user folder exists, so clearing it
        // makes the second case.
        m_services.m_hak = c.user_folder ? std::optional<QString>(path("user/hak")) : std::nullopt;
        Answers answers(m_services);
        actions().rescue_powers();
        until_done();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, c.box.title);
        EXPECT_EQ(answers.boxes[0].text, c.box.text);
        EXPECT_TRUE(m_window.isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(RescuePowers, ACompilerInThePlayersOwnFoldersRunsOnlyAfterOneYes)
{
    // A Windows build under Downloads, run through CrossOver's wine (the fake stands in for both).
    const QString home = path("home");
    // The player's folders sit inside the test's temporary directory, so the search never looks at
    // the real home of whoever runs the test.
    const QString exe =
        QDir(home).filePath(QStringLiteral("Downloads/PRC8/nwn/nwnprc/trunk/tools/nwnsc.exe"));
    QDir().mkpath(QFileInfo(exe).path());
    QFile(FAKE).copy(exe);
    // A fresh search drops the environment variable from SetUp. A compiler named there would be
    // found without looking in the folders this test is about.
    m_search = CompilerSearch{};
    // The host is set by hand so that the macOS path through wine is taken on whatever platform
    // the tests run.
    m_search.host = brinmarch::HostOS::MacOS;
    m_search.home = home;
    m_search.crossover_wine = FAKE;
    use_save(parts());

    // The second round would answer No but must not be asked at all. That the port is still
    // offered there shows that the Yes of the first round was remembered.
    for (const auto& [answer, asked] :
         {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        Answers answers(m_services);
        answers.question = answer;
        bool offered = false;
        answers.rescue = [&](RescuePowerDialog& d) {
            offered = d.compile_box(QStringLiteral("Ring_X")) != nullptr;
            return int(QDialog::Rejected);
        };
        actions().rescue_powers();
        until_done();
        // Asked the first time only; the answer holds for this compiler from then on.
        EXPECT_EQ(answers.titles(), asked ? QStringList{"Run this compiler?"} : QStringList{});
        if (asked) {
            // The canonical path is compared because the temporary directory can be reached
            // through a symbolic link, in which case the plain path would differ from the one
            // shown.
            EXPECT_TRUE(
                answers.boxes[0].text.contains(QDir::toNativeSeparators(QFileInfo(exe).canonicalFilePath())))
                << answers.boxes[0].text.toStdString();
        }
        EXPECT_TRUE(offered);
    }

    // A player who says no gets the branch shown for reference, and no port.
    const QString other =
        QDir(home).filePath(QStringLiteral("Documents/PRC8/nwn/nwnprc/trunk/tools/nwnsc.exe"));
    // The approved copy is removed so that only the new one can be found. The question comes up
    // again for it, so a Yes holds for one compiler and not for others.
    QFile::remove(exe);
    QDir().mkpath(QFileInfo(other).path());
    QFile(FAKE).copy(other);
    Answers answers(m_services);
    answers.question = QMessageBox::No;
    // Starts as true, so a review that never opened would fail the check as well; the refusal must
    // still lead to the review.
    bool offered = true;
    answers.rescue = [&](RescuePowerDialog& d) {
        offered = d.compile_box(QStringLiteral("Ring_X")) != nullptr;
        return int(QDialog::Rejected);
    };
    actions().rescue_powers();
    until_done();
    EXPECT_EQ(answers.titles(), QStringList{"Run this compiler?"});
    EXPECT_FALSE(offered);
    EXPECT_EQ(pending(), 0u);
}

// The search runs off the GUI thread, the window busy meanwhile; a window destroyed before it is
// back waits for it and no review comes up.
TEST_F(RescuePowers, AWindowDestroyedWhileItSearchesWaitsAndOffersNothing)
{
    use_save(parts());
    HeldJobs held;
    Answers answers(m_services);
    int reviews = 0;
    answers.rescue = [&](RescuePowerDialog&) {
        ++reviews;
        return int(QDialog::Rejected);
    };
    auto window = std::make_unique<QWidget>();
    RepairActions(m_services, window.get()).rescue_powers();
    // The search has to be caught in the middle before the busy state is read, or it might be over
    // already.
    ASSERT_TRUE(held.job_held());
    EXPECT_TRUE(RepairActions::busy(window.get()));
    EXPECT_FALSE(window->isEnabled());
    EXPECT_FALSE(window->close());
    // The job is let go first because destroying the window waits for it to end.
    held.let_go();
    window.reset();
    // One more turn of the event loop, so that a late result would have brought up its review by
    // now.
    ui_test::pump();
    EXPECT_EQ(reviews, 0);
    EXPECT_TRUE(answers.boxes.empty()) << answers.titles().join(u',').toStdString();
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Kept, it goes on to the review once the search is back.
    actions().rescue_powers();
    ASSERT_TRUE(held.job_held());
    EXPECT_EQ(reviews, 0);
    held.let_go();
    until_done();
    EXPECT_EQ(reviews, 1);
}

// The summary may be null, when no hak was made, or present with zero powers. Both count as
// nothing rescued unless there are failures to list.
TEST(RescueReport, SaysWhatWasBundledAndWhatCouldNotBePorted)
{
    RescueSummary packed;
    packed.powers = 2;
    packed.scripts = 3;
    RescueSummary empty;
    const QString bundled = QStringLiteral("Bundled 3 script(s) for 2 power(s) into a hak and added it to "
                                           "this save's hak list. Save the game to keep "
                                           "it, then activate the item in-game to use the power. If it "
                                           "doesn't fire, the script may rely on content "
                                           "from its home module that this one lacks.");
    struct Case {
        const RescueSummary* summary;
        QStringList failures;
        bool ok;
        QString title;
        QString body;
    };
    // Success depends on the powers in the summary: two failures next to two rescued powers still
    // give ok and are added below the text, while failures alone turn the title into a refusal.
    const Case cases[] = {
        {&packed, {}, true, "Powers rescued", bundled},
        {&packed,
         {"Bad: x", "Worse: y"},
         true,
         "Powers rescued",
         bundled + "\n\nCould not port:\n• Bad: x\n• Worse: y"},
        {nullptr, {"Bad: x"}, false, "Couldn't rescue", "No power could be ported:\n• Bad: x"},
        {&empty, {}, false, "Nothing rescued", "No power was rescued."},
        {nullptr, {}, false, "Nothing rescued", "No power was rescued."},
    };
    for (const Case& c : cases) {
        const RescueOutcome outcome = rescue_report(c.summary, c.failures);
        EXPECT_EQ(outcome.ok, c.ok) << c.title.toStdString();
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(outcome.body, c.body);
    }
}

// ---- The recompute item

TEST_F(Repairs, TheRecomputeItemWithNoScriptBundledSaysSoAndStagesNothing)
{
    // This build ships the script: point the item at a file that is not there.
    struct Restore {
        // The setter returns the source it replaced, and the destructor puts it back. That happens
        // even when an ASSERT leaves the test early, so later tests find the shipped script again.
        RecomputeScriptSource previous;
        ~Restore() { set_recompute_script_source(std::move(previous)); }
    } restore{set_recompute_script_source([this] { return m_dir.filePath(QStringLiteral("none/prc_recompute.ncs")); })};
    use_save(save_builder::synthetic_parts());
    // The item is offered only when the services report class levels, so the flag is turned both
    // ways before the action itself is run.
    m_services.m_class_levels = true;
    EXPECT_TRUE(actions().shown(RepairAction::add_prc_recompute_widget));
    m_services.m_class_levels = false;
    EXPECT_FALSE(actions().shown(RepairAction::add_prc_recompute_widget));

    // The folder is only named here and not created, which lets the check below show that a
    // refused action does not even create it.
    m_services.m_hak = m_dir.filePath(QStringLiteral("user/hak"));
    Answers answers(m_services);
    // Goes through run, the way a button would, whereas the second half calls the method itself;
    // both must reach the same action.
    actions().run(RepairAction::add_prc_recompute_widget);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("PRC recompute item"));
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("The recompute item was not added.\n\n• Recompute widget "
                                                    "unavailable: prc_recompute.ncs is not bundled."));
    // The window is notified even though nothing was staged.
    EXPECT_EQ(m_services.m_notified, 1);
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(QFileInfo::exists(*m_services.m_hak));

    answers.boxes.clear();
    // With no folder to write to, the action stops earlier, at a box of its own, before the
    // missing script comes into play.
    m_services.m_hak.reset();
    actions().add_prc_recompute_widget();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("No user folder"));
    EXPECT_EQ(answers.boxes[0].text,
              QStringLiteral("Can't find your Neverwinter Nights user folder to write the widget hak."));
}

TEST_F(Repairs, TheRecomputeItemBringsTheShippedScriptInItsHak)
{
    // The macro is a string literal joined to the path at compile time, so the test reads the
    // script in the source tree and compares the hak with that very file.
    const QFile shipped(QStringLiteral(QUILLMOOR_SOURCE_DIR "/src/quillmoor/data/prc_recompute/prc_recompute.ncs"));
    ASSERT_TRUE(shipped.exists());
    save_builder::Parts parts = save_builder::synthetic_parts();
    // The action needs a hak list to add its own hak to, so the save gets one that already holds
    // an entry.
    parts.module.root.set("Mod_HakList", brinmarch::GffField::list(GffList({hak_entry("prc_2das")})));
    use_save(parts);
    m_services.m_class_levels = true;
    m_services.m_hak = m_dir.filePath(QStringLiteral("user/hak"));
    Answers answers(m_services);
    actions().run(RepairAction::add_prc_recompute_widget);

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("PRC recompute item"));
    EXPECT_TRUE(answers.boxes[0].text.startsWith(QStringLiteral("Added a “Recompute PRC Features” item")))
        << answers.boxes[0].text.toStdString();
    EXPECT_FALSE(answers.boxes[0].text.contains(QStringLiteral("not bundled")));
    const QString hak = QDir(*m_services.m_hak).filePath(QStringLiteral("hmrecomp.hak"));
    brinmarch::ErfReader reader;
    const auto resources = reader.list_resources(hak);
    // An assert and not an expectation, because the next lines index the first resource.
    ASSERT_EQ(resources.size(), 1);
    EXPECT_EQ(resources[0].filename(), QStringLiteral("prc_recompute.ncs"));
    // A second QFile, since the first is const and opening a file changes it.
    QFile file(shipped.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte, so a script that was cut short or altered on its way into the hak would be
    // noticed.
    EXPECT_EQ(reader.read_resource_bytes(hak, resources[0]), file.readAll());

    answers.boxes.clear();
    m_services.m_hak.reset();
    actions().add_prc_recompute_widget();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("No user folder"));
}

} // namespace

// All four buttons at once still leave the equipment column without a sideways scroll, at 1280
// px and on a scaled-up laptop screen (1067 px wide, the screen about 880 of it).
TEST_F(FixAppearances, AllFourRepairButtonsFitTheInventoryHeader)
{
    use_save(parts());
    // The removal buttons appear on the strength of these records alone; no hak file has to exist
    // for this layout test.
    appearance_haks(m_world.hak_folder()).record({QStringLiteral("hm_12345678.hak")});
    rescue_haks(m_world.hak_folder()).record({QStringLiteral("hmpw_12345678.hak")});
    for (const int width : {1000, 880}) {
        // Built anew for each width, so the layout of the wider pass cannot carry over to the
        // narrow one.
        InventoryScreen inventory(m_services);
        inventory.resize(width, 640);
        inventory.show();
        // The layout has to come to rest first, since the scroll ranges read below are only final
        // after that.
        ASSERT_TRUE(ui_test::settle(&inventory));
        int buttons = 0;
        // Each button is found by the action's key as its object name, and the count makes sure
        // that a missing button does not pass unnoticed.
        for (const RepairActionInfo& info : REPAIR_ACTIONS)
            if (auto* button = inventory.findChild<QPushButton*>(QString::fromLatin1(info.key))) {
                ++buttons;
                EXPECT_TRUE(button->isVisible()) << width;
            }
        EXPECT_EQ(buttons, 4);
        for (const QScrollArea* area : inventory.findChildren<QScrollArea*>())
            if (area->isVisible()) {
                // A maximum of 0 means the content is no wider than its view. Hidden areas are
                // skipped because their ranges say nothing about what is on screen.
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << width;
            }
    }
}
