// The two dialogs of the repairs: the appearance wizard's rows, choices and body-mode rescans, and
// the rescue-power dialog's review list and the rescue it runs in place.
#include "quillmoor/ui/dialogs/appearance_wizard.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "repair_dialog_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::ItemReport;
using namespace repair_dialog_fixtures;

namespace
{

// The choice texts a row offers, in order, and the one checked.
QStringList offered(QButtonGroup* group)
{
    // The texts come from the accessible names because the words a user sees stand in labels of
    // their own beside the radios.
    QStringList out;
    for (QAbstractButton* b : group->buttons())
        out << b->accessibleName();
    return out;
}

QString checked(QButtonGroup* group)
{
    QAbstractButton* b = group->checkedButton();
    // With nothing checked this gives an empty string, so a comparison fails with a readable
    // message and no null button is touched.
    return b ? b->accessibleName() : QString();
}

// Serves both as the accessible name to expect and as the label text to look for when the words
// themselves are clicked.
const QString KEEP_TEXT = QStringLiteral("Keep original (looks right only where its haks load)");

} // namespace

TEST(AppearanceWizard, EachRowOffersWhatItsReportAllowsAndStartsOnTheBestChoice)
{
    set_theme(QStringLiteral("dark"));
    // The four rows cover each combination: neither match nor plan, a match only, a plan only, and
    // both. The last one has a match number but no score.
    const AppearanceEntries entries{{item_path(0), report("plain")},
                                    {item_path(1), report("near", 12, 0.876)},
                                    {item_path(2), report("one", std::nullopt, std::nullopt, 1)},
                                    {item_path(3), report("three", 40, std::nullopt, 3)}};
    AppearanceWizardDialog d(entries);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Fix Item Appearances"));
    EXPECT_EQ(d.size(), QSize(680, 560));
    ASSERT_EQ(d.row_count(), 4);
    // The score 0.876 is expected as 87%, so the percentage is cut off and not rounded up to 88.
    // The checked texts give the order of preference: extract where there is a plan, else the
    // closest match, else keep.
    const struct {
        QStringList offered;
        QString checked;
    } rows[] = {
        {{KEEP_TEXT}, KEEP_TEXT},
        {{KEEP_TEXT, "Closest match (87% similar)"}, "Closest match (87% similar)"},
        {{KEEP_TEXT, "Extract original art → hak (true look in this save, 1 file)"},
         "Extract original art → hak (true look in this save, 1 file)"},
        // A match without a score counts as 0 % alike.
        {{KEEP_TEXT, "Closest match (0% similar)",
          "Extract original art → hak (true look in this save, 3 files)"},
         "Extract original art → hak (true look in this save, 3 files)"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(offered(d.row_choices(i)), rows[i].offered) << i;
        EXPECT_EQ(checked(d.row_choices(i)), rows[i].checked) << i;
    }
    // Every caption shows upper-cased; missing pictures show a dash.
    QStringList captions;
    for (const QLabel* l : d.findChildren<QLabel*>())
        captions << l->text();
    for (const char* caption : {"SET ALL:", "ITEM", "ORIGINAL", "IN-GAME NOW", "CLOSEST", "CHOICE"})
        EXPECT_TRUE(captions.contains(QLatin1String(caption))) << caption;
    // Four rows with three picture columns each (original, in-game now, closest) make 12 dashes,
    // as no pictures were handed in.
    EXPECT_EQ(captions.count(QStringLiteral("—")), 12);

    // Set all Extract leaves the rows without a plan on what they had.
    d.set_all(AppearanceChoice::keep);
    // Going through keep first matters: rows 2 and 3 start on extract by default, so without it
    // this call would have nothing to change. Rows 0 and 1 have no plan and stay on keep.
    d.set_all(AppearanceChoice::extract);
    QStringList choices;
    for (const Decision& decision : d.decisions())
        choices << decision.choice;
    EXPECT_EQ(choices, (QStringList{"keep", "keep", "extract", "extract"}));
    // Only rows 1 and 3 have a match. Row 2 keeps the extract it got from the call before, and row
    // 0 still has keep alone.
    d.set_all(AppearanceChoice::match);
    choices.clear();
    for (const Decision& decision : d.decisions())
        choices << decision.choice;
    EXPECT_EQ(choices, (QStringList{"keep", "match", "extract", "match"}));
    // Decisions come in row order and carry the path and the report along, so a caller can tell
    // which item each choice is for.
    EXPECT_EQ(d.decisions()[3].item_path, item_path(3));
    EXPECT_EQ(d.decisions()[3].report.resref, QStringLiteral("three"));

    // A click on a choice's words picks it, as a radio's own text would.
    QLabel* keep_words = nullptr;
    // Button 0 is the keep choice. Its words are looked for under the radio's own parent, since
    // every row has a label with the same text and a search of the whole dialog could find another
    // row's.
    for (QLabel* l : d.row_choices(3)->button(0)->parentWidget()->findChildren<QLabel*>())
        if (l->text() == KEEP_TEXT) keep_words = l;
    ASSERT_TRUE(keep_words);
    // Row 3 stands on match at this point, so only a working click can bring it to keep.
    ui_test::click(keep_words);
    EXPECT_EQ(checked(d.row_choices(3)), KEEP_TEXT);
}

TEST(AppearanceWizard, TheBodyBoxRescansOncePerModeAndAFailedRescanChangesNothing)
{
    set_theme(QStringLiteral("dark"));
    // Without a rescan the box shows the caller's mode and stays put.
    for (const bool mode : {false, true}) {
        // No rescan function is passed here, which is what disables the box. Both modes are tried
        // because the box must show the mode it was given even though it can't be changed.
        AppearanceWizardDialog d({{item_path(0), report("a")}}, nullptr, mode);
        EXPECT_FALSE(d.body_box()->isEnabled());
        EXPECT_EQ(d.body_box()->isChecked(), mode);
        EXPECT_EQ(d.body_box()->text(), QStringLiteral("All body types"));
    }

    int calls = 0;
    // The rescan answers with another resref and a second row, so new rows can't be mistaken for
    // the ones the wizard started with.
    AppearanceWizardDialog d(
        {{item_path(0), report("own", std::nullopt, std::nullopt, 1)}}, nullptr, false, [&](bool all) {
            ++calls;
            // The rescan is never asked for the false mode: the entries handed to the constructor
            // already are that mode's rows.
            EXPECT_TRUE(all);
            return AppearanceEntries{{item_path(0), report("all", std::nullopt, std::nullopt, 4)},
                                     {item_path(1), report("more")}};
        });
    EXPECT_TRUE(d.body_box()->isEnabled());
    EXPECT_TRUE(
        d.body_box()->toolTip().contains(QStringLiteral("\nOn: extract every gender/phenotype variant")));
    // Moves the row off its default, extract. If the choice were carried over the rescan, the
    // check for extract further down would fail.
    d.row_choices(0)->button(0)->setChecked(true);
    d.body_box()->setChecked(true);
    // The box only starts the scan. The new rows arrive through the event loop, so nothing about
    // them may be checked before this wait ends.
    ASSERT_TRUE(ui_test::pump_until([&] { return !d.rescanning(); }));
    // Off and on again must be served from rows already held: the starting entries for off, the
    // first scan's for on. That is why no scan is running right after and the count stays at 1.
    d.body_box()->setChecked(false);
    d.body_box()->setChecked(true);
    EXPECT_FALSE(d.rescanning()) << "each mode is scanned once";
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(d.full_body());
    ASSERT_EQ(d.row_count(), 2);
    EXPECT_EQ(d.decisions()[0].report.resref, QStringLiteral("all"));
    // Rows are rebuilt with their defaults.
    EXPECT_EQ(d.decisions()[0].choice, QStringLiteral("extract"));
    // The hourglass is an application-wide override cursor, so one left on the stack would outlast
    // this dialog and show over every other window.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A rescan that fails keeps the rows and the mode, says so, and the box shows the mode again.
    AppearanceWizardDialog failing(
        {{item_path(0), report("kept")}}, nullptr, false,
        [](bool) -> AppearanceEntries { throw std::runtime_error("hak unreadable"); });
    QStringList shown;
    // The hook answers the error box in the user's place. It has to be installed before the box is
    // ticked, because the message comes up while the wait below turns the event loop.
    ScopedModalHook hook([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_TRUE(box);
        if (box) shown << box->text();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no hourglass over the box";
        return int(QMessageBox::Ok);
    });
    failing.body_box()->setChecked(true);
    ASSERT_TRUE(ui_test::pump_until([&] { return !failing.rescanning(); }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("hak unreadable")));
    // The test ticked this box itself, so finding it clear proves that the wizard set it back when
    // the scan failed.
    EXPECT_FALSE(failing.body_box()->isChecked());
    EXPECT_FALSE(failing.full_body());
    ASSERT_EQ(failing.row_count(), 1);
    EXPECT_EQ(failing.decisions()[0].report.resref, QStringLiteral("kept"));
}

namespace
{

struct StepState {
    // The marks the tests expect are ○ for waiting, ⏳ for running, ✓ for done and ✗ for failed.
    QString glyph;
    QString text;
};

std::vector<StepState> steps(const QDialog& d)
{
    // Rows are found by the object name "step" and come in child order, so tests can index them
    // from top to bottom. A dialog that has not built its progress list gives an empty vector.
    std::vector<StepState> out;
    for (const QWidget* row : d.findChildren<QWidget*>(QStringLiteral("step"))) {
        const auto* glyph = row->findChild<QLabel*>(QStringLiteral("glyph"));
        QString text;
        // The step's words are in the label that is not the glyph. With more than one such label
        // the last would win.
        for (const QLabel* l : row->findChildren<QLabel*>())
            if (l != glyph) text = l->text();
        out.push_back({glyph ? glyph->text() : QString(), text});
    }
    return out;
}

bool shows(const QDialog& d, const QString& text)
{
    // isVisibleTo() asks whether the label would be seen if the dialog were shown. Most tests
    // never call show(), where isVisible() would be false throughout, and labels hidden on purpose
    // still don't count.
    for (const QLabel* l : d.findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(&d)) return true;
    return false;
}

std::map<QString, SourceMatch> by_tag(std::initializer_list<SourceMatch> matches)
{
    std::map<QString, SourceMatch> out;
    // emplace() keeps the first match when a tag is given twice.
    for (const SourceMatch& m : matches)
        out.emplace(m.tag, m);
    return out;
}

} // namespace

namespace
{

// Lets a held job go when the test's scope ends, whatever happened, before the dialog waiting
// for it is destroyed.
struct LetGo {
    // Held by reference, so the semaphore has to be declared before this guard and outlive it.
    QSemaphore& go;
    // 100 permits are far more than the jobs a test holds, so each waiting acquire() gets through
    // even if a failed check left the test early. Unused permits do no harm.
    ~LetGo() { go.release(100); }
};

} // namespace

// A rescan runs off the GUI thread: the wizard keeps turning, busy meanwhile, and takes the new
// rows once the scan is back. A wizard closed and destroyed before that waits for it.
TEST(AppearanceWizard, WhileItScansAgainTheGuiTurnsAndAClosedWizardWaitsForTheScan)
{
    set_theme(QStringLiteral("dark"));
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed mid-scan" : "kept");
        // Both semaphores are declared before the wizard and so are destroyed after it; the job on
        // the worker uses them until the wizard has waited for it. One reports that the job began,
        // the other holds it there.
        QSemaphore started;
        QSemaphore go;
        auto wizard = std::make_unique<AppearanceWizardDialog>(
            AppearanceEntries{{item_path(0), report("own", std::nullopt, std::nullopt, 1)}}, nullptr, false,
            [&](bool) {
                started.release();
                go.acquire();
                return AppearanceEntries{{item_path(0), report("all")}, {item_path(1), report("more")}};
            });
        // Locals are destroyed in reverse order, so declaring the guard after the wizard makes it
        // release the job first. The other way round, a failed ASSERT would leave the wizard's
        // destructor waiting for a job nobody lets go.
        const LetGo let_go{go};
        // Refers into the unique_ptr, so it must not be used after wizard.reset() below.
        AppearanceWizardDialog& d = *wizard;
        d.body_box()->setChecked(true);
        // This blocks the GUI thread, so it can succeed only if the job runs on another one. The
        // limit of 10000 ms turns a job that never starts into a failure and not a hang.
        ASSERT_TRUE(started.tryAcquire(1, 10000));
        EXPECT_TRUE(d.rescanning());
        EXPECT_FALSE(d.body_box()->isEnabled()) << "no second scan while one runs";
        EXPECT_FALSE(d.ok_button()->isEnabled()) << "the choices are of rows about to go";
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        bool turned = false;
        // A zero timer fires only when the event loop turns, so the flag proves that the GUI is
        // alive while the scan is still held.
        QTimer::singleShot(0, [&] { turned = true; });
        EXPECT_TRUE(ui_test::pump_until([&] { return turned; }));
        EXPECT_EQ(d.row_count(), 1) << "the old rows stay until the scan is back";
        if (closed) {
            d.reject();
            EXPECT_EQ(d.result(), int(QDialog::Rejected));
            // The permit must come before reset(): the destructor waits for the scan on this very
            // thread, and nobody else could release it.
            go.release();
            wizard.reset();
            // Gives whatever the scan may have queued a chance to run after the wizard is gone, so
            // a late answer to a destroyed dialog would show up here.
            ui_test::pump();
        } else {
            // The old rows were counted while the job was held. Only now can the scan return, and
            // the row count goes from 1 to 2.
            go.release();
            ASSERT_TRUE(ui_test::pump_until([&] { return !d.rescanning(); }));
            EXPECT_EQ(d.row_count(), 2);
            EXPECT_TRUE(d.full_body());
            EXPECT_TRUE(d.body_box()->isEnabled());
            EXPECT_TRUE(d.ok_button()->isEnabled());
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// A port runs off the GUI thread: the dialog keeps turning with the port's hourglass up, refuses
// to close, and one destroyed all the same waits for the port and bundles nothing.
TEST(RescuePowerDialog, WhileAPortRunsTheGuiTurnsAndADestroyedDialogBundlesNothing)
{
    set_theme(QStringLiteral("dark"));
    // One power needs a port and one is a plain copy, so there is work left after the held port
    // that must not begin.
    const auto matches = by_tag({branch("Slow"), copyable("Copy")});
    QSemaphore started;
    QSemaphore go;
    int finalized = 0;
    auto dialog = std::make_unique<RescuePowerDialog>(
        std::vector<OrphanPower>{orphan("Slow"), orphan("Copy")}, matches, true, true,
        [&](const QString&) -> PortAnswer {
            started.release();
            go.acquire();
            return {true, QStringLiteral("compiled"), copyable("Slow")};
        },
        [&](const std::vector<SourceMatch>&, const QStringList&) {
            ++finalized;
            return RescueOutcome{true, QStringLiteral("Powers rescued"), QStringLiteral("ok")};
        });
    const LetGo let_go{go};
    RescuePowerDialog& d = *dialog;
    d.rescue_button()->click();
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(ui_test::pump_until([&] { return turned; }));
    const std::vector<StepState> during = steps(d);
    // The three steps are compiling Slow, bundling Copy and adding the scripts to the save.
    ASSERT_EQ(during.size(), 3u);
    EXPECT_EQ(during[0].glyph, QStringLiteral("⏳"));
    // Copy still waits, because bundling comes after the ports.
    EXPECT_EQ(during[1].glyph, QStringLiteral("○"));
    // Both ways of closing are tried, since reject() and a close event reach the dialog by
    // different routes. Neither may end the run, so applying() stays true.
    d.reject();
    QCloseEvent close;
    QApplication::sendEvent(&d, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(d.applying());
    EXPECT_FALSE(d.finished());
    // Released before the dialog is destroyed, for its destructor waits on the port. The pump
    // afterwards would run a queued continuation if one were left, and that would raise the
    // finalized count.
    go.release();
    dialog.reset();
    ui_test::pump();
    EXPECT_EQ(finalized, 0);
}

TEST(RescuePowerDialog, TheReviewListsEachTagOnceWithWhatWasFoundForIt)
{
    set_theme(QStringLiteral("dark"));
    // Looks like a copyable match except for needs_compile, which is enough to replace the tick
    // box with a note.
    SourceMatch source_only = copyable("Src_Only");
    source_only.needs_compile = true;
    const auto matches =
        by_tag({copyable("Ring_X", 2), source_only, branch("Disp_B", ""), copyable("Cape_Z")});
    // Six orphans with five tags: Ring_X comes twice, Src_Only has a blank name that shows as
    // "(item)", and Lost has no entry in the matches.
    const std::vector<OrphanPower> orphans{orphan("Ring_X"),         orphan("Ring_X", "Second ring"),
                                           orphan("Src_Only", "  "), orphan("Disp_B"),
                                           orphan("Lost"),           orphan("Cape_Z")};
    // The compiler changes only what is offered for Disp_B, so the other checks must hold in both
    // rounds.
    for (const bool compiler : {false, true}) {
        SCOPED_TRACE(compiler);
        RescuePowerDialog d(orphans, matches, true, compiler);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Rescue item powers"));
        EXPECT_EQ(d.minimumWidth(), 540);
        EXPECT_EQ(d.rescue_button()->text(), QStringLiteral("Rescue selected"));
        // Two orphans of one tag make one entry.
        EXPECT_TRUE(shows(d, QStringLiteral("Ring of Home  —  Unique Power")));
        EXPECT_FALSE(shows(d, QStringLiteral("Second ring  —  Unique Power")));
        EXPECT_TRUE(shows(d, QStringLiteral("(item)  —  Unique Power")));
        ASSERT_TRUE(d.copy_box(QStringLiteral("Ring_X")));
        EXPECT_EQ(d.copy_box(QStringLiteral("Ring_X"))->text(),
                  QStringLiteral("Rescue from “Home Module.mod” (2 scripts)"));
        EXPECT_EQ(d.copy_box(QStringLiteral("Cape_Z"))->text(),
                  QStringLiteral("Rescue from “Home Module.mod” (1 script)"));
        EXPECT_TRUE(shows(d, QStringLiteral("Only the script source was found in “Home Module.mod”. It needs "
                                            "compiling before it can be bundled — not yet automated.")));
        EXPECT_TRUE(
            shows(d, QStringLiteral("No script for this power was found in your installed modules or haks. "
                                    "Nothing to rescue.")));
        // compile_box() gives null when the tag has no such box, so the pointer itself tells
        // whether the port is offered.
        EXPECT_EQ(bool(d.compile_box(QStringLiteral("Disp_B"))), compiler);
        if (compiler) {
            // Shown with its ampersand, not as a mnemonic.
            EXPECT_EQ(d.compile_box(QStringLiteral("Disp_B"))->text(),
                      QStringLiteral("Compile && bundle this power (experimental)"));
        }
        EXPECT_TRUE(shows(
            d, compiler ? QStringLiteral(
                              "The behaviour is a branch inside “disp” (in “Home Module.mod”). It can be "
                              "ported by compiling it into a tag-script:")
                        : QStringLiteral(
                              "The behaviour is a branch inside “disp” (in “Home Module.mod”). It can’t be "
                              "copied as-is — it needs a compiled port, but no NWScript compiler was "
                              "found. Source shown for reference:")));
        const auto views = d.findChildren<QPlainTextEdit*>();
        // Only Disp_B gets a source view. Its source was built empty, which is why the placeholder
        // is expected in it.
        ASSERT_EQ(views.size(), 1);
        EXPECT_EQ(views[0]->toPlainText(), QStringLiteral("(source unavailable)"));
        EXPECT_TRUE(views[0]->isReadOnly());
        EXPECT_EQ(views[0]->height(), 150);
        // The order is that of the orphans. The map of matches sorts by tag and would put Cape_Z
        // first.
        EXPECT_EQ(d.selected_tags(), (QStringList{"Ring_X", "Cape_Z"}));
        EXPECT_EQ(d.selected_compile_tags(), compiler ? QStringList{"Disp_B"} : QStringList{});
        EXPECT_FALSE(
            shows(d, QStringLiteral("⚠ This save’s module does not run tag-based item scripts, so a rescued "
                                    "script would never fire. Nothing can be rescued here.")));

        // "Rescue selected" follows the boxes.
        d.copy_box(QStringLiteral("Ring_X"))->setChecked(false);
        d.copy_box(QStringLiteral("Cape_Z"))->setChecked(false);
        // With a compiler this box starts ticked and would keep the button enabled by itself, so
        // it has to be cleared too. Without one there is no box to clear.
        if (QCheckBox* c = d.compile_box(QStringLiteral("Disp_B"))) c->setChecked(false);
        EXPECT_FALSE(d.rescue_button()->isEnabled());
        d.copy_box(QStringLiteral("Cape_Z"))->setChecked(true);
        EXPECT_TRUE(d.rescue_button()->isEnabled());
        EXPECT_EQ(d.selected_tags(), QStringList{"Cape_Z"});
    }

    // A module without tag-based scripts: warned, and nothing can be ticked.
    RescuePowerDialog off(orphans, matches, false, true);
    EXPECT_TRUE(
        shows(off, QStringLiteral("⚠ This save’s module does not run tag-based item scripts, so a rescued "
                                  "script would never fire. Nothing can be rescued here.")));
    for (const QCheckBox* box : off.findChildren<QCheckBox*>()) {
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
        EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
    }
    EXPECT_FALSE(off.rescue_button()->isEnabled());

    // Without a finalising step the dialog only collects the selection.
    RescuePowerDialog collect(orphans, matches, true, true);
    // The click accepts the dialog at once and builds no progress list. The selection can still be
    // read after that, which is how a caller gets it.
    collect.rescue_button()->click();
    EXPECT_EQ(collect.result(), int(QDialog::Accepted));
    EXPECT_EQ(collect.selected_tags(), (QStringList{"Ring_X", "Cape_Z"}));
    EXPECT_EQ(collect.selected_compile_tags(), QStringList{"Disp_B"});
    EXPECT_TRUE(steps(collect).empty());
}

// Runs the same rescue twice, once with a bundling that succeeds and once with one that throws,
// and compares the steps during it with those after it.
TEST(RescuePowerDialog, APowerShowsAsRescuedOnlyOnceItsHakIsWritten)
{
    set_theme(QStringLiteral("dark"));
    const auto matches = by_tag({copyable("Ring_X"), copyable("Cape_Z")});
    const std::vector<OrphanPower> orphans{orphan("Ring_X"), orphan("Cape_Z")};
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written);
        std::vector<StepState> during;
        std::vector<QString> bundled;
        // The callback needs the dialog but is handed to its constructor, before there is one. The
        // pointer is set right after construction, and the callback runs only on the click.
        RescuePowerDialog* self = nullptr;
        // Without a port function and with copies only, the bundling runs inside click(), so the
        // results can be checked straight after it with no wait.
        RescuePowerDialog d(
            orphans, matches, true, false, {},
            [&](const std::vector<SourceMatch>& chosen, const QStringList& failures) {
                during = steps(*self);
                for (const SourceMatch& m : chosen)
                    bundled.push_back(m.tag);
                EXPECT_TRUE(failures.isEmpty());
                // Neither Escape nor the close control ends a running rescue.
                self->reject();
                QCloseEvent close;
                QApplication::sendEvent(self, &close);
                EXPECT_FALSE(close.isAccepted());
                EXPECT_TRUE(self->applying());
                // What the exception says is expected in the dialog as the reason, under the
                // heading "Couldn't rescue".
                if (!written) throw std::runtime_error("hak folder is read-only");
                return RescueOutcome{true, QStringLiteral("Powers rescued"), QStringLiteral("Bundled.")};
            });
        self = &d;
        d.rescue_button()->click();
        EXPECT_EQ(bundled, (std::vector<QString>{"Ring_X", "Cape_Z"}));
        // No compile rows; while the bundling runs no power is ticked off yet.
        ASSERT_EQ(during.size(), 3u);
        EXPECT_EQ(during[0].text, QStringLiteral("Bundling “Ring_X”"));
        EXPECT_EQ(during[1].text, QStringLiteral("Bundling “Cape_Z”"));
        EXPECT_EQ(during[2].text, QStringLiteral("Adding the scripts to the save…"));
        for (const StepState& s : during)
            EXPECT_EQ(s.glyph, QStringLiteral("⏳")) << s.text.toStdString();

        // The bundling is all or nothing: both power rows take the same mark as the final step, so
        // a failed write leaves no power shown as rescued.
        const std::vector<StepState> after = steps(d);
        for (const StepState& s : after)
            EXPECT_EQ(s.glyph, written ? QStringLiteral("✓") : QStringLiteral("✗")) << s.text.toStdString();
        EXPECT_TRUE(shows(d, written ? QStringLiteral("Powers rescued") : QStringLiteral("Couldn't rescue")));
        if (!written) {
            EXPECT_TRUE(shows(d, QStringLiteral("hak folder is read-only")));
        }
        EXPECT_FALSE(d.applying());
        // Rejected is also a QDialog's result before it is closed, so this shows that the end of
        // the rescue did not accept the dialog by itself.
        EXPECT_EQ(d.result(), int(QDialog::Rejected)) << "still open";
        ASSERT_TRUE(d.close_button());
        d.close_button()->click();
        // The close control accepts the dialog after a failure too.
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
    }
}

TEST(RescuePowerDialog, WhileItRunsTheStepsStayTogetherAndTheHourglassIsDrawn)
{
    set_theme(QStringLiteral("dark"));
    const auto matches = by_tag({copyable("Ring_X"), copyable("Cape_Z")});
    const std::vector<OrphanPower> orphans{orphan("Ring_X"), orphan("Cape_Z")};
    RescuePowerDialog* self = nullptr;
    std::vector<int> gaps;
    std::vector<QImage> glyphs;
    RescuePowerDialog d(orphans, matches, true, false, {},
                        [&](const std::vector<SourceMatch>&, const QStringList&) {
                            // Makes the dialog larger, so that rows which shared out the spare
                            // height would drift apart and miss the gap of 8 checked below.
                            // Settling comes next because positions are read right after.
                            self->resize(560, 640);
                            EXPECT_TRUE(ui_test::settle(self));
                            const QList<QWidget*> rows = self->findChildren<QWidget*>(QStringLiteral("step"));
                            // QRect::bottom() is the last row of pixels inside the rectangle,
                            // hence the extra 1. A step at y 0 with height 20 has its bottom at
                            // 19; with the next at y 28 the gap is 28 - 19 - 1 = 8.
                            for (qsizetype i = 1; i < rows.size(); ++i)
                                gaps.push_back(rows[i]->y() - rows[i - 1]->geometry().bottom() - 1);
                            // The running mark looks the same whatever font is asked for: it is
                            // drawn, not looked up in a font that may lack it.
                            auto* glyph = rows[0]->findChild<QLabel*>(QStringLiteral("glyph"));
                            // A glyph taken from a font could differ between these two families,
                            // so equal pictures show that the font plays no part.
                            for (const char* family : {"DejaVu Sans", "No Such Font"}) {
                                QFont font = glyph->font();
                                font.setFamily(QString::fromLatin1(family));
                                glyph->setFont(font);
                                glyphs.push_back(glyph->grab().toImage());
                            }
                            return RescueOutcome{true, QStringLiteral("Powers rescued"), QStringLiteral("ok")};
                        });
    self = &d;
    // Shown before the click, as this test measures positions and pixels and not just texts.
    d.show();
    d.rescue_button()->click();
    // Three steps have two gaps between them. The count also proves that the callback ran, since
    // the loop over an empty vector would check nothing.
    ASSERT_EQ(gaps.size(), 2u);
    for (int gap : gaps)
        EXPECT_EQ(gap, 8);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0], glyphs[1]);
    const QColor gold(tok(Tok::GOLD));
    int gold_pixels = 0;
    // Counts the pixels that are exactly the theme's gold; each comparison adds 0 or 1. Two blank
    // pictures would be equal as well, so the comparison above needs this to show that something
    // was drawn.
    for (int y = 0; y < glyphs[0].height(); ++y)
        for (int x = 0; x < glyphs[0].width(); ++x)
            gold_pixels += glyphs[0].pixelColor(x, y).rgb() == gold.rgb();
    EXPECT_GT(gold_pixels, 10);
}

// Follows four powers through one rescue: a port that works, one that returns a failure, one that
// throws, and a plain copy.
TEST(RescuePowerDialog, PortsRunOnAWorkerAndTheirFailuresReachTheBundling)
{
    set_theme(QStringLiteral("dark"));
    const auto matches = by_tag({branch("Good"), branch("Bad"), branch("Thrown"), copyable("Copy")});
    const std::vector<OrphanPower> orphans{orphan("Good"), orphan("Bad"), orphan("Thrown"), orphan("Copy")};
    const Qt::HANDLE gui = QThread::currentThreadId();
    // Filled on the worker and read only after finished() is true, when the ports are over.
    std::vector<Qt::HANDLE> compile_threads;
    QStringList reached;
    QStringList reached_failures;
    RescuePowerDialog d(
        orphans, matches, true, true,
        [&](const QString& tag) -> PortAnswer {
            compile_threads.push_back(QThread::currentThreadId());
            // A thrown error is treated like a returned failure: its text becomes the message for
            // this tag, and the ports and copies that remain still go on.
            if (tag == QLatin1String("Thrown")) throw std::runtime_error("temp folder full");
            if (tag == QLatin1String("Bad"))
                return {false, QStringLiteral("Undeclared identifier"), std::nullopt};
            SourceMatch ported = copyable("Good");
            return {true, QStringLiteral("compiled"), ported};
        },
        [&](const std::vector<SourceMatch>& chosen, const QStringList& failures) {
            // The ports leave the GUI thread, but the finalising step has to come back to it.
            EXPECT_EQ(QThread::currentThreadId(), gui);
            for (const SourceMatch& m : chosen)
                reached << m.tag;
            reached_failures = failures;
            return RescueOutcome{true, QStringLiteral("Powers rescued"), QStringLiteral("ok")};
        });
    d.rescue_button()->click();
    // With ports to run, click() returns before the work is done, so the results need this wait.
    ASSERT_TRUE(ui_test::pump_until([&] { return d.finished(); }));
    // Copy needs no port, so three of the four tags reach the compile function.
    ASSERT_EQ(compile_threads.size(), 3u);
    for (Qt::HANDLE t : compile_threads)
        EXPECT_NE(t, gui);
    // Copies come ahead of ported powers, although Good is the first orphan. Bad and Thrown gave
    // no match and are left out here; they arrive as failures in the form "tag: message".
    EXPECT_EQ(reached, (QStringList{"Copy", "Good"}));
    EXPECT_EQ(reached_failures, (QStringList{"Bad: Undeclared identifier", "Thrown: temp folder full"}));
    const std::vector<StepState> rows = steps(d);
    // Three compile rows, one bundling row for the copy, and the final step. Good gets no bundling
    // row beside its compile row.
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        const char* text;
        const char* glyph;
    } expected[] = {{"Compiling “Good”…", "✓"},
                    {"Compiling “Bad”…", "✗"},
                    {"Compiling “Thrown”…", "✗"},
                    {"Bundling “Copy”", "✓"},
                    {"Adding the scripts to the save…", "✓"}};
    // The expected texts hold curly quotes, ellipses and marks outside Latin-1, so they are
    // decoded as UTF-8. The last step ends in ✓ although two ports failed: a failed port marks its
    // own row only.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].text, QString::fromUtf8(expected[i].text));
        EXPECT_EQ(rows[i].glyph, QString::fromUtf8(expected[i].glyph)) << expected[i].text;
    }
    EXPECT_TRUE(shows(d, QStringLiteral("Rescuing selected powers…")));
    // Done: Escape may close it now.
    d.reject();
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
    EXPECT_FALSE(d.isVisible());
}

TEST(RescuePowerDialog, WithoutTheLanguageSpecNoPortIsOfferedAndSaysWhereToSetTheGame)
{
    set_theme(QStringLiteral("dark"));
    const auto matches = by_tag({branch("Disp_B", "")});
    RescuePowerDialog d({orphan("Disp_B")}, matches, true,
                        CompileOffer::refused(QStringLiteral("the game's nwscript.nss was not found")));
    // A refused offer creates no box at all, not a disabled one.
    EXPECT_EQ(d.compile_box(QStringLiteral("Disp_B")), nullptr);
    // The refusal's reason is set into the middle of the sentence word for word, so it has to be
    // written as a clause that fits there.
    EXPECT_TRUE(shows(d, QStringLiteral("The behaviour is a branch inside “disp” (in “Home Module.mod”). It can’t be "
                                        "copied as-is — it needs a compiled port, but the game's nwscript.nss was "
                                        "not found. Source shown for reference:")));
    // The only orphan can be neither copied nor ported, so there is nothing to select.
    EXPECT_FALSE(d.rescue_button()->isEnabled());
}

// A reason to refuse ends the rescue before the ports, so nobody waits for compiles whose result
// could not be bundled.
TEST(RescuePowerDialog, ARefusalComesBeforeAnyCompile)
{
    set_theme(QStringLiteral("dark"));
    const auto matches = by_tag({branch("Good"), copyable("Copy")});
    int compiles = 0;
    int finalized = 0;
    RescuePowerDialog d(
        {orphan("Good"), orphan("Copy")}, matches, true, true,
        [&](const QString&) -> PortAnswer {
            ++compiles;
            return {true, QStringLiteral("compiled"), copyable("Good")};
        },
        [&](const std::vector<SourceMatch>&, const QStringList&) {
            ++finalized;
            return RescueOutcome{true, QStringLiteral("Powers rescued"), QStringLiteral("ok")};
        });
    // Set after construction and before the click, which is when it is asked. The text it returns
    // is what the dialog shows as the reason.
    d.set_refusal([] { return std::optional<QString>(QStringLiteral("module has no Mod_HakList to extend")); });
    d.rescue_button()->click();
    EXPECT_EQ(compiles, 0);
    EXPECT_EQ(finalized, 0);
    // No wait is needed: the refusal is settled inside click(), without a worker.
    EXPECT_TRUE(d.finished());
    EXPECT_TRUE(shows(d, QStringLiteral("Couldn't rescue")));
    EXPECT_TRUE(shows(d, QStringLiteral("module has no Mod_HakList to extend")));
    // Steps that never started are marked as failed too, so none is left looking as if it were
    // still waiting.
    for (const StepState& s : steps(d))
        EXPECT_EQ(s.glyph, QStringLiteral("✗")) << s.text.toStdString();
}
