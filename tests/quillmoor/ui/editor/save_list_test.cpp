// The window's save life: the save rows and thumbnails, selecting, re-scanning, the edit gate,
// the pending footer, discarding and the two commits, on real tiny save folders.
#include "quillmoor/ui/editor/window.h"

#include "brinmarch/errors.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/ledger.h"
#include "quillmoor/ui/editor/sections.h"
#include "quillmoor/ui/editor/thumbnails.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor;
using namespace quillmoor::ui;
using Snapshot = std::vector<std::pair<QString, QByteArray>>;

namespace {

// A screen that counts its refreshes; the character screen may carry a field that stages an
// edit when editing finishes, as the real numeric fields do.
struct CountingScreen : SectionScreen {
    // The counts live in the caller's map, held by reference, so they outlast screens that a
    // window destroys. The map must outlive each screen.
    explicit CountingScreen(std::map<QString, int>& counts, QString key) : m_counts(counts), m_key(std::move(key)) {}
    // The first refresh creates the entry at zero and raises it to 1, so after a clear() a screen
    // that was not refreshed reads as 0.
    void refresh() override { ++m_counts[m_key]; }
    std::map<QString, int>& m_counts;
    QString m_key;
};

// Every modal run, recorded and answered.
struct Modals {
    // What text holds depends on the kind: the message for a box, the starting folder for a folder
    // picker, nothing for the others.
    struct Shown {
        QString kind; // "box", "save", "open", "folder", other class names
        QString title;
        QString text;
    };
    QList<Shown> shown;
    // The defaults keep staged changes: a test that sets no answer cancels the discard question,
    // accepts the save dialog and rejects the folder picker.
    QMessageBox::StandardButton discard_answer = QMessageBox::Cancel;
    int save_answer = QDialog::Accepted;
    // While typed_name or backup is unset, the dialog keeps what it proposed itself.
    std::optional<QString> typed_name;
    std::optional<bool> backup;
    std::optional<QString> folder_choice;
    // Runs after the save dialog is recorded but before its fields are filled in, so a test can
    // look at the window's state at the moment the dialog opens.
    std::function<void()> on_save_dialog;

    // Called through the fixture's modal hook in place of a user; the returned number is the
    // dialog's result. Each dialog is recorded before it is answered, and a kind not handled here
    // is recorded by its class name and rejected, so an unexpected dialog turns up in the list of
    // shown ones.
    int answer(QDialog& dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            shown.append({QStringLiteral("box"), box->windowTitle(), box->text()});
            // Only the discard question takes the configured answer. Other boxes, such as "Saved"
            // or a failure notice, are acknowledged with Ok.
            if (box->windowTitle() == QLatin1String("Discard changes?"))
                return discard_answer;
            return QMessageBox::Ok;
        }
        if (qobject_cast<SaveDialog*>(&dialog)) {
            shown.append({QStringLiteral("save"), dialog.windowTitle(), {}});
            if (on_save_dialog)
                on_save_dialog();
            // The dialog's own name field and backup box, where it has them.
            if (auto* name = dialog.findChild<QLineEdit*>(); name && typed_name)
                name->setText(*typed_name);
            if (auto* box = dialog.findChild<QCheckBox*>(); box && backup)
                box->setChecked(*backup);
            return save_answer;
        }
        if (qobject_cast<OpenSaveDialog*>(&dialog)) {
            shown.append({QStringLiteral("open"), dialog.windowTitle(), {}});
            return QDialog::Accepted;
        }
        if (auto* picker = qobject_cast<QFileDialog*>(&dialog)) {
            // Recorded before the directory is changed below, so text keeps the folder the picker
            // opened at; the test of the no-saves page compares it with the home folder.
            shown.append({QStringLiteral("folder"), picker->windowTitle(), picker->directory().path()});
            if (!folder_choice)
                return QDialog::Rejected;
            picker->setDirectory(*folder_choice);
            picker->selectFile(*folder_choice);
            return QDialog::Accepted;
        }
        shown.append({QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle(), {}});
        return QDialog::Rejected;
    }
    QStringList titles() const
    {
        // In the order shown. Tests compare the whole list, so a dialog too many fails as well as
        // one missing.
        QStringList out;
        for (const Shown& s : shown)
            out << s.title;
        return out;
    }
    // Walks back from the newest entry and skips save dialogs and pickers, because a failure box
    // may follow one of those. The pointer reaches into shown, so it is good only until another
    // modal is recorded or the Modals object is replaced. Null means no box was shown.
    const Shown* last_box() const
    {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->kind == QLatin1String("box"))
                return &*it;
        return nullptr;
    }
};

// The session's module.ifo integers these tests edit, in the synthetic save.
const QList<QByteArray> MODULE_INTS = {"Mod_XPScale", "Mod_StartHour", "Mod_MinPerHour", "Mod_StartDay", "Mod_StartMonth"};

// Fails one file-system step of a commit.
struct FailingRename : FileOps {
    // Throws without calling the base class, so nothing moves on the disk and the commit has to
    // clear away what it had prepared.
    void rename(const QString& from, const QString&) override
    {
        throw brinmarch::IoError(from, QStringLiteral("injected rename failure"));
    }
};

// Another program (the game, say) creates the folder just as the commit looks for it.
struct RacingCreate : FileOps {
    // The first question about a "000002 - " path creates that folder and then asks the real file
    // system, which truthfully answers that it exists. The commit's own staging and aside names
    // are let through, since the race is meant for the destination alone. Number 2 is the one the
    // commit picks, as the test's single save holds number 1.
    bool exists(const QString& path) override
    {
        if (!raced && !path.endsWith(STAGING_SUFFIX) && !path.endsWith(ASIDE_SUFFIX) &&
            QFileInfo(path).fileName().startsWith(QLatin1String("000002 - "))) {
            raced = true;
            QDir().mkpath(path);
        }
        return FileOps::exists(path);
    }
    // Limits the race to one folder and tells the test that there is one to remove. The test
    // resets it for each case, because one object serves them all.
    bool raced = false;
};

// Swaps the process-wide file operations and puts the previous ones back at the end of the scope,
// also when an exception or a fatal assertion leaves it early. The object passed in is not owned
// and must outlive the scope.
struct ScopedFileOps {
    explicit ScopedFileOps(FileOps* ops) : previous(set_file_ops(ops)) {}
    ~ScopedFileOps() { set_file_ops(previous); }
    FileOps* previous;
};

// Each test gets a fresh fixture, and with it its own user folder, host, refresh counts and modal
// answers. The usual order is to write saves, open a window on them, stage edits, act through the
// buttons, and then compare the window, the recorded dialogs and the files.
class SaveListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that was not created.
        ASSERT_TRUE(m_dir.isValid());
        // The theme is shared by the whole process; setting it here makes each test start from
        // dark, whatever the previous one left.
        set_theme(QStringLiteral("dark"));
        m_host.m_ctx.game_user_dir = m_dir.path();
        m_saves_dir = QDir(m_dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves_dir);
    }

    // Works on a copy of m_parts, so a location given for one save does not carry over to the
    // next. Pass a null QString for a save without a location. The result is the new folder's
    // path.
    QString write(const QString& folder_name, const QString& location = QStringLiteral("Neverwinter - City Core"))
    {
        save_builder::Parts parts = m_parts;
        parts.location = location;
        return save_builder::write_save(m_saves_dir, folder_name, parts);
    }

    // One builder for each section, whose screen counts under that section's key. The key is
    // copied into the lambda because the loop variable is gone when the window calls it. The
    // lambda also holds this, so the builders must not outlive the fixture.
    ScreenBuilders builders()
    {
        ScreenBuilders out;
        for (const Section& s : SECTIONS)
            out[s.key] = [this, key = s.key](WindowServices&) -> QWidget* {
                return new CountingScreen(m_refreshes, key);
            };
        return out;
    }

    // Scans the disk at the moment of the call, so saves must be written first. One written later
    // appears only through reload_saves() or add_save().
    std::unique_ptr<SaveEditorWindow> window()
    {
        return std::make_unique<SaveEditorWindow>(scan_all_saves(m_dir.path(), {}), &m_host, nullptr, builders());
    }

    // Matches the folder's full name, number included, because two rows can share the name they
    // display. Null when no row matches. A theme switch or a re-scan makes new rows, so look the
    // row up again after either.
    static SaveRow* row_of(SaveEditorWindow& w, const QString& folder_name)
    {
        for (SaveRow* row : w.save_rows())
            if (row->save().name() == folder_name)
                return row;
        return nullptr;
    }

    // which indexes MODULE_INTS and must lie between 0 and 4; different indexes count as separate
    // changes. session() opens an editing session when the window has none, for example after a
    // commit. The window learns of the edit through notify_changed(); without it the footer and
    // buttons would keep their old state.
    static void stage_int(SaveEditorWindow& w, int which, std::int64_t value)
    {
        w.session().record(test_edits::SetModuleInt{{}, MODULE_INTS[which], value});
        w.notify_changed();
    }

    // Asks current_session(), which may be null, rather than session(), so that counting does not
    // itself open a session.
    static int pending(SaveEditorWindow& w)
    {
        return w.current_session() ? int(w.current_session()->pending_changes().size()) : 0;
    }

    // The texts of the footer's labels in order, including the closing "+N more" line when there
    // is one.
    static QStringList samples(SaveEditorWindow& w)
    {
        QStringList out;
        for (QLabel* label : w.footer_samples())
            out << label->text();
        return out;
    }

    // Reads the folder with a new editor of its own, so the value is what the commit put on the
    // disk and not what the window's session remembers.
    static std::optional<std::int64_t> module_int(const QString& folder, const QByteArray& label)
    {
        SaveEditor fresh(save_game_at(folder));
        return fresh.module_root().get_int(label);
    }

    // Declared first and so destroyed last: the folder stays until the other members are gone.
    QTemporaryDir m_dir;
    QString m_saves_dir;
    ui_test::TestHost m_host;
    save_builder::Parts m_parts = save_builder::synthetic_parts();
    std::map<QString, int> m_refreshes;
    Modals m_modals;
    // The lambda reaches m_modals through this. Being declared after it, the hook is removed
    // before the record it writes to is destroyed.
    ScopedModalHook m_hook{[this](QDialog& d) { return m_modals.answer(d); }};
};

} // namespace

TEST_F(SaveListTest, RowsShowTheNameWithoutNumberTheLocationAndTheCloudState)
{
    write(QStringLiteral("000004 - Into the Barrows"));
    write(QStringLiteral("000002 - No Number Here"), QString());
    // A folder that holds savenfo.txt but no game data is what the scan takes for a save left in
    // the cloud.
    QDir().mkpath(QDir(m_saves_dir).filePath(QStringLiteral("000009 - Far Away")));
    QFile info(QDir(m_saves_dir).filePath(QStringLiteral("000009 - Far Away/savenfo.txt")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("Somewhere");
    info.close();
    auto w = window();

    SaveRow* barrows = row_of(*w, QStringLiteral("000004 - Into the Barrows"));
    SaveRow* plain = row_of(*w, QStringLiteral("000002 - No Number Here"));
    SaveRow* cloud = row_of(*w, QStringLiteral("000009 - Far Away"));
    ASSERT_TRUE(barrows && plain && cloud);
    EXPECT_EQ(barrows->name_text(), QStringLiteral("Into the Barrows"));
    EXPECT_EQ(barrows->meta_text(), QStringLiteral("Neverwinter - City Core"));
    EXPECT_EQ(barrows->toolTip(), barrows->save().folder);
    EXPECT_EQ(plain->meta_text(), QStringLiteral("—"));
    EXPECT_EQ(cloud->meta_text(), QStringLiteral("In cloud — make available offline"));
    EXPECT_TRUE(cloud->toolTip().startsWith(cloud->save().folder + QStringLiteral("\n\nThis save is stored only in the cloud")));
    EXPECT_TRUE(cloud->toolTip().endsWith(QStringLiteral("“Always keep on this device” — then reopen.")));
    EXPECT_GE(barrows->minimumHeight(), 46);
    EXPECT_EQ(barrows->chip_rect().size(), QSize(SAVE_THUMB, SAVE_THUMB));
    // The cut falls after the first " - " alone, so later dashes stay in the name, and a folder
    // without a number keeps its name whole.
    EXPECT_EQ(save_base_name(QStringLiteral("000001 - A - B")), QStringLiteral("A - B"));
    EXPECT_EQ(save_base_name(QStringLiteral("Loose")), QStringLiteral("Loose"));

    // Exactly the current save's row is checked.
    ASSERT_TRUE(w->save());
    // Rows are matched to the current save by folder, and the gold name colour has to follow the
    // check mark on each row.
    for (SaveRow* row : w->save_rows()) {
        const bool current = row->save().folder == w->save()->folder;
        EXPECT_EQ(row->isChecked(), current) << row->save().name().toStdString();
        EXPECT_EQ(row->name_colour(), QColor(tok(current ? Tok::GOLD : Tok::TEXT))) << row->save().name().toStdString();
    }
    // The label above uses the full folder name with its number, and says "no location" where a
    // row shows a dash.
    EXPECT_EQ(w->save_label()->full_text(),
              w->save()->name() + QStringLiteral("  —  ") +
                  (w->save()->location.isEmpty() ? QStringLiteral("no location") : w->save()->location));
}

TEST_F(SaveListTest, ThumbnailsArriveFromWorkersAndStayForTheRun)
{
    // The number is padded to six digits: for i = 7 the folder is "000007 - Save 7".
    for (int i = 1; i <= 9; ++i)
        write(QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i));
    // A screenshot that does not decode keeps its chip.
    const QString broken = write(QStringLiteral("000010 - Broken Picture"));
    // Overwrites the picture write() made, so the file is there and gets tried, but fails to
    // decode.
    QFile shot(broken + QStringLiteral("/screen.tga"));
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly | QIODevice::Truncate));
    shot.write("not a picture");
    shot.close();

    // The decode counter runs on through the whole process, so tests compare differences and not
    // totals.
    const int decodes_before = save_thumbnail_decodes();
    auto w = window();
    auto filled = [&] {
        int n = 0;
        for (SaveRow* row : w->save_rows())
            n += row->has_thumbnail();
        return n;
    };
    // Nothing is decoded on the window's thread: the rows show their chips until pictures come.
    EXPECT_EQ(filled(), 0);
    // Nine and not ten: the broken picture does not fill its row.
    ASSERT_TRUE(ui_test::pump_until([&] { return filled() == 9; }));
    SaveRow* bad = row_of(*w, QStringLiteral("000010 - Broken Picture"));
    ASSERT_TRUE(bad);
    // Nine filled rows do not prove that the tenth file was tried. Waiting for the tenth decode
    // makes the missing thumbnail below a final result and not one still on its way.
    ASSERT_TRUE(ui_test::pump_until([&] { return save_thumbnail_decodes() - decodes_before == 10; }));
    // A few more turns of the event loop give a late picture or a repeated decode the chance to
    // show up.
    ui_test::pump(20);
    EXPECT_FALSE(bad->has_thumbnail());
    EXPECT_EQ(bad->chip_text(), QStringLiteral("SV"));
    EXPECT_EQ(save_thumbnail_decodes() - decodes_before, 10);

    // A rebuild and a re-scan make new rows that get every decoded picture at once, the failure
    // too, without reading a file again.
    w->set_theme(QStringLiteral("light"));
    w->reload_saves();
    EXPECT_EQ(filled(), 9);
    ui_test::pump(20);
    EXPECT_EQ(filled(), 9);
    // Eleven would mean that the broken file was read again: the failure has to be remembered like
    // a picture.
    EXPECT_EQ(save_thumbnail_decodes() - decodes_before, 10);
    // The window's set_theme() changed the theme of the whole process, so it is put back here.
    set_theme(QStringLiteral("dark"));
}

TEST_F(SaveListTest, AHugeScreenshotIsNeverRead)
{
    write(QStringLiteral("000001 - Small Picture"));
    const QString huge = write(QStringLiteral("000002 - Huge Picture"));
    const QString wide = write(QStringLiteral("000003 - Wide Picture"));
    {
        // Sparse: two gigabytes that take no room on the disk.
        QFile shot(huge + QStringLiteral("/screen.tga"));
        ASSERT_TRUE(shot.open(QIODevice::ReadWrite));
        // Growing the file keeps its first bytes, so its header still describes the original small
        // picture and the size alone is the reason to refuse it.
        ASSERT_TRUE(shot.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    {
        // A small file whose header claims a picture far larger than any screenshot.
        QFile shot(wide + QStringLiteral("/screen.tga"));
        ASSERT_TRUE(shot.open(QIODevice::ReadWrite));
        // The header of a TGA file is 18 bytes. Bytes 12 and 13 hold the width and 14 and 15 the
        // height, low byte first, so 0xff in all four claims 65535 by 65535. At 32 bits a pixel
        // that is 17179344900 bytes, about 17 GB, which a decoder trusting the header would try to
        // allocate.
        QByteArray header(18, '\0');
        header[2] = 10; // run-length true colour
        header[12] = char(0xff);
        header[13] = char(0xff);
        header[14] = char(0xff);
        header[15] = char(0xff);
        header[16] = 32;
        shot.seek(0);
        // Only the header is replaced. The picture data behind it stays, so the file remains small
        // and passes a check of the file size.
        shot.write(header);
    }
    // Called directly and before the counter is read, so whether these two calls count does not
    // matter to the check at the end.
    EXPECT_FALSE(decode_thumbnail(huge + QStringLiteral("/screen.tga")));
    EXPECT_FALSE(decode_thumbnail(wide + QStringLiteral("/screen.tga")));

    const int decodes_before = save_thumbnail_decodes();
    auto w = window();
    SaveRow* small = row_of(*w, QStringLiteral("000001 - Small Picture"));
    ASSERT_TRUE(small);
    ASSERT_TRUE(ui_test::pump_until([&] { return small->has_thumbnail(); }));
    // The refused files must be marked as known before their rows are judged; until then a missing
    // thumbnail could just mean that a worker has not reached them.
    ASSERT_TRUE(ui_test::pump_until([&] {
        return thumbnail_known(huge + QStringLiteral("/screen.tga")) &&
               thumbnail_known(wide + QStringLiteral("/screen.tga"));
    }));
    EXPECT_FALSE(row_of(*w, QStringLiteral("000002 - Huge Picture"))->has_thumbnail());
    EXPECT_FALSE(row_of(*w, QStringLiteral("000003 - Wide Picture"))->has_thumbnail());
    // Only the small one was read and decoded.
    EXPECT_EQ(save_thumbnail_decodes() - decodes_before, 1);
}

TEST_F(SaveListTest, ACloudSaveIsRefusedAndTheCurrentRowStaysHighlighted)
{
    write(QStringLiteral("000001 - Here"));
    QDir().mkpath(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Cloud")));
    // The file is left empty: its presence, not its text, makes the folder a cloud save.
    QFile marker(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Cloud/savenfo.txt")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    auto w = window();
    SaveRow* here = row_of(*w, QStringLiteral("000001 - Here"));
    SaveRow* cloud = row_of(*w, QStringLiteral("000002 - Cloud"));
    ASSERT_TRUE(here && cloud);
    ASSERT_TRUE(here->isChecked());

    // The click lands on a row that cannot be opened, so besides showing the box the window has to
    // leave the check mark on the row of the open save.
    cloud->click();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Save is in the cloud"));
    EXPECT_EQ(m_modals.shown[0].text,
              QStringLiteral("This save is stored only in the cloud and is not downloaded to this device, so it cannot "
                             "be opened yet.\n\nMake it available offline — for OneDrive, right-click the save folder "
                             "in File Explorer and choose “Always keep on this device” — then reopen it here."));
    EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Here")));
    EXPECT_TRUE(here->isChecked());
    EXPECT_FALSE(cloud->isChecked());

    // Clicking the selected row changes nothing and asks nothing.
    const int refreshed = m_refreshes[QStringLiteral("character")];
    here->click();
    EXPECT_TRUE(here->isChecked());
    EXPECT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_refreshes[QStringLiteral("character")], refreshed);
}

#ifdef Q_OS_UNIX
// A save that is on this device but cannot be opened says why, instead of the cloud note.
TEST_F(SaveListTest, ASaveThatCannotBeOpenedSaysWhy)
{
    write(QStringLiteral("000001 - Here"));
    const QString piped = QDir(m_saves_dir).filePath(QStringLiteral("000002 - Piped"));
    QDir().mkpath(piped);
    // Opening a named pipe for reading normally waits until something writes to it, so the scan
    // has to notice that this is no regular file instead of opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/game.sav")).constData(), 0600), 0);
    auto w = window();
    SaveRow* row = row_of(*w, QStringLiteral("000002 - Piped"));
    // The scan stores its reason in problem, and the tooltip shows the same text below the folder.
    ASSERT_TRUE(row && row->save().problem);
    EXPECT_EQ(row->meta_text(), QStringLiteral("Cannot be opened"));
    EXPECT_EQ(row->toolTip(), piped + QStringLiteral("\n\n") + *row->save().problem);
    row->click();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Save cannot be opened"));
    EXPECT_TRUE(m_modals.shown[0].text.contains(QStringLiteral("game.sav is not a regular file")));
    EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Here")));
}
#endif

// Switching saves and leaving the gate with staged changes ask first; Cancel changes nothing.
TEST_F(SaveListTest, DroppingStagedChangesAsksFirst)
{
    write(QStringLiteral("000001 - First"));
    write(QStringLiteral("000002 - Second"));
    // Both ways of dropping changes are tried with both answers. Each case opens its own window on
    // the same two saves, which stay unchanged because nothing is committed.
    struct Case {
        const char* name;
        bool switch_saves; // else leave the gate
        QMessageBox::StandardButton answer;
    };
    for (const Case& c : {Case{"switch, cancel", true, QMessageBox::Cancel}, Case{"switch, discard", true, QMessageBox::Discard},
                          Case{"leave, cancel", false, QMessageBox::Cancel},
                          Case{"leave, discard", false, QMessageBox::Discard}}) {
        SCOPED_TRACE(c.name);
        m_modals = Modals{};
        m_modals.discard_answer = c.answer;
        auto w = window();
        // Going to inventory and back leaves that screen hidden but visited, so the switch case
        // can check that it is brought up to date as well.
        w->set_section(QStringLiteral("inventory"));
        w->set_section(QStringLiteral("character"));
        w->edit_pill()->click();
        ASSERT_TRUE(w->editing());
        const QString before = w->save()->folder;
        for (int i = 0; i < 3; ++i)
            stage_int(*w, i, 50 + i);
        // Kept to show that Cancel leaves this very session in place and not a new one with the
        // same changes.
        SaveEditor* session = w->current_session();
        // Cleared after the set-up, so the counts below come from the click alone.
        m_refreshes.clear();

        SaveRow* other = nullptr;
        // Takes whichever row is not the current one, so the test does not depend on which save
        // the window opens on.
        for (SaveRow* row : w->save_rows())
            if (row->save().folder != before)
                other = row;
        ASSERT_TRUE(other);
        if (c.switch_saves)
            other->click();
        else
            w->edit_pill()->click();

        ASSERT_EQ(m_modals.shown.size(), 1);
        EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
        EXPECT_EQ(m_modals.shown[0].text,
                  QStringLiteral("%1 discards 3 staged change(s).\n\nDiscard them?")
                      .arg(c.switch_saves ? QStringLiteral("Switching saves") : QStringLiteral("Leaving edit mode")));
        // Besides the data, Cancel has to restore the look of the clicked control: the row or pill
        // must not stay toggled.
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_EQ(w->save()->folder, before);
            EXPECT_EQ(w->current_session(), session);
            EXPECT_EQ(pending(*w), 3);
            EXPECT_TRUE(w->editing());
            EXPECT_TRUE(w->edit_pill()->isChecked());
            EXPECT_EQ(w->edit_pill()->text(), QStringLiteral("Editing ✓"));
            EXPECT_TRUE(w->current_row()->isChecked());
            EXPECT_FALSE(other->isChecked());
            EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (3)"));
        } else if (c.switch_saves) {
            EXPECT_EQ(w->save()->folder, other->save().folder);
            // The old session belonged to the save left behind. The next edit opens one for the
            // new save.
            EXPECT_FALSE(w->current_session());
            EXPECT_TRUE(other->isChecked());
            EXPECT_TRUE(w->editing()); // the gate survives a switch
            EXPECT_EQ(m_refreshes[QStringLiteral("inventory")], 1);
            EXPECT_FALSE(w->is_stale(QStringLiteral("inventory")));
            EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
        } else {
            EXPECT_EQ(w->save()->folder, before);
            EXPECT_FALSE(w->editing());
            EXPECT_EQ(w->edit_pill()->text(), QStringLiteral("Edit"));
            // Checked through the number of changes, which is 0 both for an emptied session and
            // for none at all.
            EXPECT_EQ(pending(*w), 0);
            EXPECT_FALSE(w->footer()->isVisibleTo(w.get()));
        }
    }
}

TEST_F(SaveListTest, TheFooterShowsThreeSamplesAndCountsTheRest)
{
    write(QStringLiteral("000001 - Hero"));
    auto w = window();
    w->edit_pill()->click();
    EXPECT_TRUE(w->footer()->isVisibleTo(w.get()));
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_TRUE(samples(*w).isEmpty());
    EXPECT_FALSE(w->review_button()->isEnabled());
    EXPECT_FALSE(w->discard_button()->isEnabled());

    for (int i = 0; i < 5; ++i)
        stage_int(*w, i, 40 + i);
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (5)"));
    const QStringList shown = samples(*w);
    // Three samples and one line for the rest: 5 - 3 gives "+2 more".
    ASSERT_EQ(shown.size(), 4);
    const std::vector<PendingChange> changes = w->current_session()->pending_changes();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shown[i], QStringLiteral("●  %1: %2").arg(changes[size_t(i)].where, changes[size_t(i)].summary));
    EXPECT_EQ(shown[3], QStringLiteral("+2 more — see Review…"));
    // Edits to the module's integers light the dot of the raw section and not that of the
    // character.
    EXPECT_TRUE(w->nav_row(QStringLiteral("raw"))->is_dirty());
    EXPECT_FALSE(w->nav_row(QStringLiteral("character"))->is_dirty());
    EXPECT_TRUE(w->review_button()->isEnabled());
    EXPECT_TRUE(w->discard_button()->isEnabled());
    EXPECT_TRUE(w->save_as_button()->isEnabled());
    EXPECT_TRUE(w->overwrite_button()->isEnabled());

    // A long change is cut to one line of at most the sample width; a hak change lights no dot.
    w->current_session()->discard();
    // Staged by hand to strain the label twice: 200 wide letters overrun its width, and the line
    // break has to go because a sample is a single line.
    w->current_session()->stage({QStringLiteral("hak"), {QStringLiteral("x")}, QString(QLatin1Char('W')).repeated(200),
                                 QStringLiteral("first\nsecond")});
    w->notify_changed();
    ASSERT_EQ(w->footer_samples().size(), 1);
    QLabel* sample = w->footer_samples()[0];
    EXPECT_TRUE(sample->text().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(sample->text().contains(QLatin1Char('\n')));
    // Measured in the label's own font, since the limit is a width in pixels and not a number of
    // letters.
    EXPECT_LE(sample->fontMetrics().horizontalAdvance(sample->text()), CHIP_WIDTH);
    EXPECT_TRUE(sample->toolTip().startsWith(QStringLiteral("●  WWW")));
    // No section in the sidebar stands for hak changes, so each dot has to stay off.
    for (const Section& s : SECTIONS)
        EXPECT_FALSE(w->nav_row(s.key)->is_dirty()) << s.key.toStdString();

    // Review… opens the ledger, pinned to the right edge through resizes, and closes it.
    w->resize(1200, 800);
    w->show();
    w->review_button()->click();
    ASSERT_TRUE(w->ledger()->isVisible());
    w->resize(1000, 700);
    ui_test::pump();
    // The ledger's place depends on the window's size, so it must be worked out again on a resize:
    // at a width of 1000 its left edge is at 1000 - LEDGER_W, and its height is the window's less
    // the toolbar.
    EXPECT_EQ(w->ledger()->geometry(), QRect(w->width() - LEDGER_W, TOOLBAR_H, LEDGER_W, w->height() - TOOLBAR_H));
    w->review_button()->click();
    EXPECT_FALSE(w->ledger()->isVisible());
}

// The whole road: select, edit, undo, redo, Save as New, then Overwrite with and without a backup.
// Closing the window with staged changes asks as switching saves does, with Save as New… too.
TEST_F(SaveListTest, CloseWithStagedStepperClicksStillWaitingForTheirPauseAsksFirst)
{
    write(QStringLiteral("000001 - Hero"));
    m_modals.discard_answer = QMessageBox::Discard;
    auto w = window();
    w->show();
    w->edit_pill()->click();
    StepperSpec spec;
    spec.value = 0;
    // Stages an edit the way a real numeric field would, but only when the stepper commits, which
    // it puts off until the clicks pause.
    spec.on_commit = [&](WholeNumber v) { stage_int(*w, 0, v.to_signed().value()); };
    // Made a child of the window, which therefore deletes it, and to which it belongs when the
    // window closes.
    auto* s = new Stepper(spec, w.get());
    s->plus_cap()->click();
    // Proves that the edit has not been staged yet. Closing must first make the stepper commit and
    // only then count; otherwise the window would close without a question and lose the click.
    ASSERT_EQ(pending(*w), 0) << "the click waits for its pause";
    EXPECT_TRUE(w->close());
    ASSERT_FALSE(m_modals.shown.isEmpty());
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
}

// Each answer gets a window of its own with three staged changes. The window may close only when
// the changes were discarded or actually written; cancelling either dialog keeps it open.
TEST_F(SaveListTest, CloseWithStagedChangesAsksAndClosesOnlyOnceTheyAreSavedOrDiscarded)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    const Snapshot original = save_builder::snapshot(hero);
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        // The result of the save dialog, which matters only when the question was answered with
        // Save.
        int save_dialog;
        bool closes;
        bool new_save;
    };
    const Case cases[] = {
        {"cancel", QMessageBox::Cancel, QDialog::Accepted, false, false},
        {"discard", QMessageBox::Discard, QDialog::Accepted, true, false},
        {"save as new", QMessageBox::Save, QDialog::Accepted, true, true},
        {"save as new, then cancel its dialog", QMessageBox::Save, QDialog::Rejected, false, false},
    };
    // Number 1 is taken by the original, so 2 is the smallest free one.
    const QString fresh = QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero (edited)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case wrote. If it stayed, the check that no new save exists
        // would fail in the case after "save as new".
        QDir(fresh).removeRecursively();
        m_modals = Modals{};
        m_modals.discard_answer = c.answer;
        m_modals.save_answer = c.save_dialog;
        m_modals.typed_name = QStringLiteral("Hero (edited)");
        auto w = window();
        w->show();
        w->edit_pill()->click();
        for (int i = 0; i < 3; ++i)
            stage_int(*w, i, 50 + i);

        // close() returns whether the window accepted, so the returned value is itself the result
        // under test.
        EXPECT_EQ(w->close(), c.closes);
        ASSERT_FALSE(m_modals.shown.isEmpty());
        EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
        EXPECT_EQ(m_modals.shown[0].text, QStringLiteral("Closing the window discards 3 staged change(s).\n\n"
                                                         "Save them as a new save first, or discard them?"));
        EXPECT_EQ(QFileInfo(fresh).isDir(), c.new_save);
        if (c.new_save) {
            EXPECT_EQ(module_int(fresh, MODULE_INTS[0]), 50);
        }
        // This also covers the case where Save was chosen and its dialog then cancelled: going
        // back one step must lose nothing.
        if (!c.closes) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(pending(*w), 3);
        }
        EXPECT_EQ(save_builder::snapshot(hero), original) << "the original save is untouched";
    }

    // Nothing staged: no question.
    m_modals = Modals{};
    auto w = window();
    w->show();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(m_modals.shown.isEmpty());
}

TEST_F(SaveListTest, SaveAsNewThenOverwriteWithAndWithoutBackup)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    // Leaves a gap, so the new save must take number 2, the smallest free one, and not 4, the one
    // after the highest.
    write(QStringLiteral("000003 - Other"));
    const Snapshot original = save_builder::snapshot(hero);
    auto w = window();
    SaveRow* hero_row = row_of(*w, QStringLiteral("000001 - Hero"));
    ASSERT_TRUE(hero_row);
    hero_row->click();
    ASSERT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Hero")));
    w->edit_pill()->click();

    stage_int(*w, 0, 77);
    // A second change in another section: this one lights the dot of the character section.
    w->session().record(test_edits::SetSkill{3, 9});
    w->notify_changed();
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
    EXPECT_EQ(samples(*w).size(), 2);
    EXPECT_TRUE(w->nav_row(QStringLiteral("character"))->is_dirty());
    // Takes back the skill, the latest change, and leaves the integer staged. The redo below
    // brings it back and uses up what could be redone.
    w->undo_button()->click();
    EXPECT_EQ(pending(*w), 1);
    EXPECT_TRUE(w->redo_button()->isEnabled());
    EXPECT_TRUE(w->review_button()->isEnabled());
    w->redo_button()->click();
    EXPECT_EQ(pending(*w), 2);
    EXPECT_FALSE(w->redo_button()->isEnabled());

    // The proposed name is built from the name without its number, since the commit gives the copy
    // a number of its own.
    const SaveDialogOptions options = w->save_dialog_options(QStringLiteral("new"));
    EXPECT_EQ(options.save_name, QStringLiteral("000001 - Hero"));
    EXPECT_EQ(options.default_name, QStringLiteral("Hero (edited)"));
    EXPECT_EQ(options.change_count, 2);
    EXPECT_EQ(options.rule_mode, QStringLiteral("strict"));
    const QString backups = QDir(m_dir.path()).filePath(BACKUPS_FOLDER);
    EXPECT_EQ(QDir::cleanPath(options.backup_dir), QDir::cleanPath(backups));

    // Save as New: the smallest free number, listed first and selected, the session gone.
    m_modals.typed_name = QStringLiteral("  Hero (edited)  ");
    // The typed name has blanks at both ends, and the folder name below shows that they are
    // trimmed.
    w->save_as_button()->click();
    ASSERT_EQ(m_modals.titles(), (QStringList{QStringLiteral("Save"), QStringLiteral("Saved")}));
    EXPECT_EQ(m_modals.shown[1].text, QStringLiteral("Saved as “000002 - Hero (edited)”.\nYour original save is unchanged."));
    const QString fresh = QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero (edited)"));
    ASSERT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(save_builder::snapshot(hero), original);
    EXPECT_EQ(module_int(fresh, MODULE_INTS[0]), 77);
    ASSERT_TRUE(w->save());
    EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(fresh));
    EXPECT_EQ(w->save_rows()[0]->save().name(), QStringLiteral("000002 - Hero (edited)"));
    EXPECT_TRUE(w->save_rows()[0]->isChecked());
    SaveRow* fresh_row = w->save_rows()[0];
    EXPECT_TRUE(ui_test::pump_until([&] { return fresh_row->has_thumbnail(); }));
    EXPECT_EQ(w->save_rows()[0]->meta_text(), QStringLiteral("Neverwinter - City Core"));
    // The row from before the commit is still in use here: the new save joins the list without the
    // old rows being replaced.
    EXPECT_FALSE(hero_row->isChecked());
    // That session was bound to the original save; the next stage_int() opens one on the copy.
    EXPECT_FALSE(w->current_session());
    EXPECT_TRUE(w->editing());
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_FALSE(w->save_as_button()->isEnabled());

    // Overwrite with a backup: the old version moves into hollowmere_backups.
    m_modals = Modals{};
    stage_int(*w, 1, 21);
    w->overwrite_button()->click();
    ASSERT_EQ(m_modals.titles(), (QStringList{QStringLiteral("Overwrite save"), QStringLiteral("Saved")}));
    EXPECT_EQ(m_modals.shown[1].text, QStringLiteral("“000002 - Hero (edited)” was replaced.\nThe previous version is in:\n") +
                                          w->backups_dir());
    std::vector<Backup> kept = list_backups(backups);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].original_name, QStringLiteral("000002 - Hero (edited)"));
    // The backup must hold the value from before the overwrite. The first commit changed integer 0
    // and a skill, so integer 1 in the backup still equals the one in the original save.
    EXPECT_EQ(module_int(kept[0].folder, MODULE_INTS[1]), module_int(hero, MODULE_INTS[1]));
    EXPECT_EQ(module_int(fresh, MODULE_INTS[1]), 21);
    EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(fresh));
    EXPECT_FALSE(w->current_session());
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));

    // Overwrite without one: said plainly, and nothing more lands in the backups.
    m_modals = Modals{};
    stage_int(*w, 2, 5);
    // Goes straight to the commit without the dialog, which is why "Saved" is the only title
    // recorded.
    w->overwrite_with(false);
    ASSERT_EQ(m_modals.titles(), QStringList{QStringLiteral("Saved")});
    EXPECT_EQ(m_modals.shown[0].text,
              QStringLiteral("“000002 - Hero (edited)” was replaced.\nNo backup was kept — the previous version is gone."));
    // The one backup is that of the previous overwrite.
    EXPECT_EQ(list_backups(backups).size(), 1u);
    EXPECT_EQ(module_int(fresh, MODULE_INTS[2]), 5);
    EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(fresh));
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_FALSE(w->nav_row(QStringLiteral("raw"))->is_dirty());
    EXPECT_TRUE(samples(*w).isEmpty());
}

namespace {

// Looks, from inside the commit's archive write, at the thread it runs on and at the window.
struct WatchedWrite : FileOps {
    // Set by the test before the commit starts. The worker only passes the pointer on; the widget
    // itself is examined on the window's thread.
    QWidget* window = nullptr;
    bool off_gui_thread = false;
    bool window_disabled = false;
    bool bar_shown = false;
    brinmarch::ErfPlan write_erf(const QString& path, const QString& source,
                                 const brinmarch::ErfReplacements& replacements) override
    {
        off_gui_thread = QThread::currentThread() != qApp->thread();
        // A blocking queued call to an object of the calling thread never returns, so the question
        // is asked only from another thread. If the commit ran on the window's thread, the flags
        // would stay false and the test would fail instead of hanging.
        if (off_gui_thread)
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    // Widgets may be read only on their own thread, so this part runs there while
                    // the worker waits. The commit stands still meanwhile, so the answers describe
                    // the window in the middle of it. The call returns only if that thread keeps
                    // handling events during the commit.
                    window_disabled = !window->isEnabled();
                    const auto* bar = window->findChild<QProgressBar*>(QStringLiteral("commit_progress"));
                    // The test does not show its window, so isVisible() would be false for any
                    // child. isVisibleTo() asks whether the bar would be seen if the window were.
                    bar_shown = bar && bar->isVisibleTo(window);
                },
                Qt::BlockingQueuedConnection);
        // The real write follows, so the commit succeeds and the window's recovery can be checked
        // as well.
        return FileOps::write_erf(path, source, replacements);
    }
};

} // namespace

// A commit copies and reads back the whole save: it runs off the window's thread, the window
// disabled and a progress bar in the footer, and leaves the window as it was.
TEST_F(SaveListTest, ACommitRunsOffTheWindowsThreadWithAProgressBar)
{
    write(QStringLiteral("000001 - Hero"));
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "save as new");
        m_modals = Modals{};
        auto w = window();
        // The pill toggles, so clicking it while editing is already on would leave the mode.
        if (!w->editing())
            w->edit_pill()->click();
        // The second pass uses another number, so its edit is a real change even on the save that
        // the first pass wrote with 61.
        stage_int(*w, 0, overwrite ? 62 : 61);
        WatchedWrite watched;
        watched.window = w.get();
        {
            ScopedFileOps scoped(&watched);
            if (overwrite)
                w->overwrite_with(false);
            else
                w->save_as_new_named(QStringLiteral("Hero"));
        }
        EXPECT_EQ(m_modals.titles(), QStringList{QStringLiteral("Saved")});
        EXPECT_TRUE(watched.off_gui_thread);
        EXPECT_TRUE(watched.window_disabled);
        EXPECT_TRUE(watched.bar_shown);
        // The window has to be usable again and the bar gone, not merely hidden, once the commit
        // has returned.
        EXPECT_TRUE(w->isEnabled());
        EXPECT_FALSE(w->findChild<QProgressBar*>(QStringLiteral("commit_progress")));
    }
}

// Failures come from two sides: names refused before anything is written, and file steps that fail
// on the way. After each of them the files, the selected save, the session and its two changes
// must be what they were, so that the user can simply try again.
TEST_F(SaveListTest, AFailedCommitKeepsTheSaveTheSessionAndTheChanges)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    struct Case {
        const char* name;
        bool overwrite;
        std::function<FileOps*()> ops; // null: the real file system
        QString typed;
        QString title;
        QString text_part;
    };
    // Both objects stand outside the table because its lambdas hand out their addresses; they have
    // to live as long as the loop.
    FailingRename failing;
    RacingCreate racing;
    const std::vector<Case> cases = {
        {"new, destination appears", false, [&] { return &racing; }, QStringLiteral("Hero"), QStringLiteral("Save failed"),
         QStringLiteral("destination already exists: ")},
        {"new, rename fails", false, [&] { return &failing; }, QStringLiteral("Hero"), QStringLiteral("Save failed"),
         QStringLiteral("injected rename failure")},
        {"overwrite, rename fails", true, [&] { return &failing; }, QString(), QStringLiteral("Overwrite failed"),
         QStringLiteral("injected rename failure")},
        {"name climbs out", false, nullptr, QStringLiteral("../x"), QStringLiteral("Save failed"),
         QStringLiteral("cannot save as '../x': the name holds a folder separator")},
        {"name with a folder", false, nullptr, QStringLiteral("a/b"), QStringLiteral("Save failed"),
         QStringLiteral("folder separator")},
        {"windows character", false, nullptr, QStringLiteral("a:b"), QStringLiteral("Save failed"),
         QStringLiteral("which Windows does not allow")},
        {"control character", false, nullptr, QStringLiteral("a\tb"), QStringLiteral("Save failed"),
         QStringLiteral("control character")},
        {"trailing dot", false, nullptr, QStringLiteral("Hero."), QStringLiteral("Save failed"),
         QStringLiteral("ends with a dot")},
        {"device name", false, nullptr, QStringLiteral("con"), QStringLiteral("Save failed"),
         QStringLiteral("reserved for a device")},
        {"overlong", false, nullptr, QString(QLatin1Char('n')).repeated(235), QStringLiteral("Save failed"),
         QStringLiteral("too long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_modals = Modals{};
        // The flag is still set from the case that raced; left so, the later cases would remove a
        // folder that is not there.
        racing.raced = false;
        auto w = window();
        w->edit_pill()->click();
        stage_int(*w, 0, 61);
        stage_int(*w, 1, 7);
        SaveEditor* session = w->current_session();
        const Snapshot before = save_builder::snapshot(hero);
        // The listing from before the commit is compared with the one afterwards, which reveals
        // staging or aside folders left behind.
        const QStringList entries = QDir(m_saves_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        {
            // The optional installs the failing operations only for cases that bring some. The
            // block ends before the checks, so these run on the real file system.
            std::optional<ScopedFileOps> scoped;
            if (c.ops)
                scoped.emplace(c.ops());
            m_modals.typed_name = c.typed;
            if (c.overwrite)
                w->overwrite_current();
            else
                w->save_as_new_named(c.typed);
        }
        const Modals::Shown* box = m_modals.last_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, c.title);
        EXPECT_TRUE(box->text.contains(c.text_part)) << box->text.toStdString();
        EXPECT_EQ(save_builder::snapshot(hero), before);
        // The same object, not a rebuilt one, so the undo history is kept along with the changes.
        EXPECT_EQ(w->current_session(), session);
        EXPECT_EQ(pending(*w), 2);
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
        EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Hero")));
        // A failed commit must not add a row for a save that was never finished.
        EXPECT_EQ(w->save_rows().size(), 1);
        // Nothing new is left in the saves folder, but for the other program's folder.
        QStringList after = QDir(m_saves_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // This folder belongs to the other program, so the commit was right to leave it. It is
        // taken out of the comparison and off the disk, because otherwise number 2 would be taken
        // in the cases that follow.
        if (racing.raced) {
            after.removeAll(QStringLiteral("000002 - Hero"));
            QDir(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero"))).removeRecursively();
        }
        EXPECT_EQ(after, entries);
    }
}

namespace {

// The new save moves into place, then flushing the saves folder fails.
struct FailingFlush : FileOps {
    QString saves_dir;
    void sync_dir(const QString& path) override
    {
        // Both paths are cleaned first, so a trailing slash or a doubled separator does not hide
        // the match. Flushes of other folders go through, which lets the commit get as far as
        // moving the save into place before it fails.
        if (QDir::cleanPath(path) == QDir::cleanPath(saves_dir))
            throw brinmarch::IoError(path, QStringLiteral("injected flush failure"));
        FileOps::sync_dir(path);
    }
};

} // namespace

// A commit can fail after its save is already in place. Treating that like any other failure would
// keep the changes staged, and a second try would write them twice. The window must therefore
// report the failure and still move on to the written save.
TEST_F(SaveListTest, ACommitThatLandedBeforeFailingShowsTheWrittenSave)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    FailingFlush flush;
    flush.saves_dir = m_saves_dir;
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "new");
        m_modals = Modals{};
        auto w = window();
        w->edit_pill()->click();
        stage_int(*w, 0, 61);
        {
            ScopedFileOps scoped(&flush);
            if (overwrite)
                w->overwrite_with(false);
            else
                w->save_as_new_named(QStringLiteral("Hero"));
        }
        const Modals::Shown* box = m_modals.last_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, overwrite ? QStringLiteral("Overwrite failed") : QStringLiteral("Save failed"));
        // The title is that of any other failure, so this sentence is what tells the user that the
        // changes did reach the disk.
        EXPECT_TRUE(box->text.contains(QStringLiteral("the save was written"))) << box->text.toStdString();
        // The changes are on disk, so they are no longer staged, and the save written is the one shown.
        EXPECT_FALSE(w->current_session());
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
        // Save as New moves on to the folder with the next free number, while an overwrite stays
        // with the original folder.
        const QString shown = overwrite ? hero : QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero"));
        ASSERT_TRUE(w->save());
        EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(shown));
        EXPECT_EQ(module_int(shown, MODULE_INTS[0]), 61);
        // Clears the first pass's copy, so the overwrite pass opens its window on the one original
        // save.
        QDir(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero"))).removeRecursively();
        QDir(hero + ASIDE_SUFFIX).removeRecursively();
    }
}

// The function works from the list of names it is given; the saves path is only put in front of
// the result and need not exist.
TEST(NextSaveFolder, NumbersNamesAndRefusals)
{
    const QString saves = QStringLiteral("/games/saves");
    // Numbers 1, 3 and 12 are taken and "notes" is no number, so the smallest free one is 2.
    // Leading zeros do not matter: the 12 counts as it stands.
    const QStringList listing = {QStringLiteral("000001 - A"), QStringLiteral("000003 - B"), QStringLiteral("12 - C"),
                                 QStringLiteral("notes - x")};
    struct Case {
        QStringList entries;
        QString typed;
        QString folder; // empty: refused
        QString reason_part;
    };
    const std::vector<Case> cases = {
        {listing, QStringLiteral("Hero"), QStringLiteral("000002 - Hero"), {}},
        {listing, QStringLiteral("  Hero  "), QStringLiteral("000002 - Hero"), {}},
        {{}, QStringLiteral("Hero"), QStringLiteral("000001 - Hero"), {}},
        // Digits other than ASCII ones are no number: the entry is ignored, not a crash.
        {{QStringLiteral("²³ - x"), QStringLiteral("٣ - y"), QStringLiteral("000001 - z")}, QStringLiteral("Hero"),
         QStringLiteral("000002 - Hero"), {}},
        // Folders a commit leaves behind hold their number.
        {{QStringLiteral("000001 - A.hm-staging")}, QStringLiteral("B"), QStringLiteral("000002 - B"), {}},
        {listing, QStringLiteral("../x"), {}, QStringLiteral("folder separator")},
        {listing, QStringLiteral("a/b"), {}, QStringLiteral("folder separator")},
        {listing, QStringLiteral("a\\b"), {}, QStringLiteral("folder separator")},
        {listing, QStringLiteral(".."), {}, QStringLiteral("folder reference")},
        {listing, QStringLiteral("a?b"), {}, QStringLiteral("Windows does not allow")},
        {listing, QStringLiteral("LPT1.txt"), {}, QStringLiteral("reserved for a device")},
        {listing, QString(QLatin1Char('x')).repeated(300), {}, QStringLiteral("too long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        if (c.folder.isEmpty()) {
            // Getting past the call means that the name was accepted, which is a failure. Only
            // SaveEditError is caught, so an exception of another type also fails the test.
            try {
                next_save_folder(c.entries, saves, c.typed);
                ADD_FAILURE() << "accepted";
            } catch (const SaveEditError& e) {
                EXPECT_TRUE(e.message().contains(c.reason_part)) << e.what();
            }
        } else {
            // The folder is compared as a whole, so this checks the six-digit padding and the
            // trimming of the typed name too.
            EXPECT_EQ(next_save_folder(c.entries, saves, c.typed), saves + QLatin1Char('/') + c.folder);
        }
    }

    // Every number taken: a plain refusal, also from the window's flow.
    QStringList full;
    // Nearly a million strings are added, so the room for them is reserved once instead of growing
    // the list again and again.
    full.reserve(SAVE_NUMBER_LIMIT);
    for (int n = 1; n <= SAVE_NUMBER_LIMIT; ++n)
        full << QString::number(n) + QStringLiteral(" - s");
    try {
        next_save_folder(full, saves, QStringLiteral("Hero"));
        ADD_FAILURE() << "accepted";
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("every number from 1 to 999999 is taken"))) << e.what();
    }
}

// A value typed into a field stages when the field loses focus; the commit must count it.
TEST_F(SaveListTest, AFieldStillBeingEditedIsCommittedBeforeTheCommitCounts)
{
    write(QStringLiteral("000001 - Hero"));
    // A QPointer turns null if the window deletes the screen with the field in it, so the checks
    // below fail instead of touching a dead widget.
    QPointer<QLineEdit> field;
    ScreenBuilders with_field = builders();
    with_field[QStringLiteral("character")] = [&field](WindowServices& w) -> QWidget* {
        auto* screen = new SectionScreen;
        field = new QLineEdit(screen);
        // editingFinished comes when the field loses focus or Enter is pressed, so until then the
        // typed text exists in the field alone and the session does not know of it.
        QObject::connect(field, &QLineEdit::editingFinished, screen, [&w, f = field] {
            w.session().record(test_edits::SetModuleInt{{}, MODULE_INTS[1], f->text().toLongLong()});
            w.notify_changed();
        });
        return screen;
    };
    // Built directly and not through window(), because it needs the builders with the field in
    // them.
    SaveEditorWindow w(scan_all_saves(m_dir.path(), {}), &m_host, nullptr, with_field);
    // Only the active window's widgets can hold the keyboard focus, and the whole test rests on
    // the field having it.
    ASSERT_TRUE(ui_test::show_active(&w));
    w.edit_pill()->click();
    // One change staged beforehand enables the save buttons, which would otherwise ignore the
    // click.
    stage_int(w, 0, 33);
    ASSERT_TRUE(field);
    ASSERT_TRUE(w.save_as_button()->isEnabled());

    struct Case {
        bool overwrite;
        Qt::Key key;
        QString typed;
    };
    for (const Case& c : {Case{false, Qt::Key_8, QStringLiteral("8")}, Case{true, Qt::Key_7, QStringLiteral("7")}}) {
        SCOPED_TRACE(c.overwrite ? "overwrite" : "save as new");
        m_modals = Modals{};
        // Stays at -1 if the save dialog never opens, which sets that apart from a count of zero.
        int counted = -1;
        std::optional<std::int64_t> staged;
        // Rejecting the dialog means nothing is written, so both passes work on the same save and
        // the same session.
        m_modals.save_answer = QDialog::Rejected;
        m_modals.on_save_dialog = [&] {
            counted = pending(w);
            staged = w.current_session()->module_root().get_int(MODULE_INTS[1]);
        };
        field->setFocus();
        ASSERT_TRUE(ui_test::pump_until([&] { return field && field->hasFocus(); }));
        // Selects the old text so the typed digit replaces it; otherwise the second pass would
        // produce "87" or "78" instead of "7".
        field->selectAll();
        ui_test::key(field, c.key, c.typed);
        ASSERT_EQ(field->text(), c.typed);
        (c.overwrite ? w.overwrite_button() : w.save_as_button())->click();
        // One change is the integer staged above and the other comes from the field. In the second
        // pass 7 takes the place of 8 for the same integer, so the count is 2 again and not 3.
        EXPECT_EQ(counted, 2);
        EXPECT_EQ(staged, c.typed.toLongLong());
    }
}

// Undo and redo replay from disk; a save changed there makes them fail in a box. Discarding
// reads nothing, so it still empties the session.
TEST_F(SaveListTest, UndoAndRedoFailuresAreShownNotThrown)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    // Finds the archive by its ending. If there were none, reading would yield nothing and the
    // check below would stop the test.
    const QString sav = QDir(hero).filePath(QDir(hero).entryList({QStringLiteral("*.sav")}).value(0));
    const QByteArray good = [&] {
        QFile f(sav);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(good.isEmpty());
    auto put = [&](const QByteArray& bytes) {
        QFile f(sav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    struct Case {
        const char* name;
        std::function<void(SaveEditorWindow&)> act;
        QString box; // the last box's title
        int left;    // staged changes afterwards
    };
    const std::vector<Case> cases = {
        {"undo", [](SaveEditorWindow& w) { w.undo_button()->click(); }, QStringLiteral("Undo failed"), 1},
        {"redo", [](SaveEditorWindow& w) { w.redo_button()->click(); }, QStringLiteral("Redo failed"), 1},
        {"discard", [](SaveEditorWindow& w) { w.discard_button()->click(); }, QStringLiteral("Discard changes?"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left garbage in the archive, and a window can open the save only when
        // it is whole again.
        put(good);
        m_modals = Modals{};
        m_modals.discard_answer = QMessageBox::Discard;
        auto w = window();
        w->edit_pill()->click();
        stage_int(*w, 0, 12);
        stage_int(*w, 1, 3);
        // Leaves one change staged and one undone, so that both the undo and the redo button have
        // something to act on.
        w->undo();
        ASSERT_EQ(pending(*w), 1);
        // Broken only after the set-up undo, so the failure belongs to the action under test.
        put("garbage, no longer an archive");
        c.act(*w);
        // For discard the last box is the question itself, which shows that no failure box came
        // after it.
        const Modals::Shown* box = m_modals.last_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, c.box);
        EXPECT_FALSE(box->text.isEmpty());
        ASSERT_TRUE(w->current_session());
        // A failed undo or redo keeps the one change that was staged, while discarding leaves
        // none.
        EXPECT_EQ(pending(*w), c.left);
        // The footer and the buttons show what the session was left with.
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (%1)").arg(c.left));
        EXPECT_EQ(w->undo_button()->isEnabled(), w->current_session()->can_undo());
        EXPECT_EQ(w->redo_button()->isEnabled(), w->current_session()->can_redo());
        EXPECT_TRUE(w->save());
    }
}

TEST_F(SaveListTest, RefreshKeepsTheSelectionTheSessionAndItsChanges)
{
    write(QStringLiteral("000001 - Hero"));
    auto w = window();
    w->edit_pill()->click();
    stage_int(*w, 0, 90);
    stage_int(*w, 1, 4);
    SaveEditor* session = w->current_session();
    // Written after the window made its scan, so only a re-scan can bring it into the list.
    write(QStringLiteral("000002 - Newer"));
    QShortcut* f5 = nullptr;
    // The shortcut is looked up by its key and fired by its signal, so the test needs neither an
    // active window nor keyboard focus.
    for (QShortcut* s : w->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_F5))
            f5 = s;
    ASSERT_TRUE(f5);
    Q_EMIT f5->activated();
    EXPECT_EQ(w->save_rows().size(), 2);
    // Reading the folder again must not reopen the save, because a new session would have lost the
    // staged changes.
    EXPECT_EQ(w->current_session(), session);
    EXPECT_EQ(pending(*w), 2);
    EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Hero")));
    EXPECT_TRUE(w->current_row()->isChecked());
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
    EXPECT_TRUE(m_modals.shown.isEmpty());

    // A save the scan does not reach (one added from elsewhere) stays, first in the list.
    QTemporaryDir elsewhere;
    const QString outside = save_builder::write_save(elsewhere.path(), QStringLiteral("000005 - Outside"), m_parts);
    // Emptied first, because adding a save also selects it, and that would ask about changes still
    // staged.
    w->current_session()->discard();
    w->notify_changed();
    w->add_save(save_game_at(outside));
    ASSERT_TRUE(w->save()->folder.endsWith(QStringLiteral("000005 - Outside")));
    // The scan covers the user folder and cannot find the added save, so the window has to carry
    // it over itself.
    w->reload_saves();
    // Two from the user folder and the one from elsewhere.
    ASSERT_EQ(w->save_rows().size(), 3);
    EXPECT_EQ(w->save_rows()[0]->save().name(), QStringLiteral("000005 - Outside"));
    EXPECT_TRUE(w->save_rows()[0]->isChecked());
}

TEST_F(SaveListTest, OpenSaveAndTheNoSavesPageSelectWhatTheyFind)
{
    write(QStringLiteral("000002 - Newest"));
    write(QStringLiteral("000001 - Older"));
    auto w = window();
    SaveRow* older = row_of(*w, QStringLiteral("000001 - Older"));
    ASSERT_TRUE(older);
    // Starts from a save that is not the first in the list, so accepting the dialog's choice has a
    // visible effect.
    older->click();
    ASSERT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Older")));
    // The dialog opens with the first openable save chosen; accepting selects it.
    const QString chosen = w->saves().front().folder;
    w->choose_save();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].kind, QStringLiteral("open"));
    EXPECT_EQ(w->save()->folder, chosen);
    EXPECT_TRUE(w->current_row()->isChecked());

    // No saves yet: "Add a folder…" asks for one, starting at home, and Rescan selects its save.
    QTemporaryDir empty_user, other;
    QDir().mkpath(QDir(empty_user.path()).filePath(QStringLiteral("saves")));
    save_builder::write_save(other.path(), QStringLiteral("000001 - Far"), m_parts);
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = empty_user.path();
    host.m_extra = true;
    // An empty list of saves makes the window open on its empty page, where the button for adding
    // a folder is.
    SaveEditorWindow bare({}, &host, nullptr, builders());
    ASSERT_EQ(bare.stack()->currentWidget(), bare.empty_page());
    m_modals = Modals{};
    m_modals.folder_choice = other.path();
    auto* add = bare.findChild<QPushButton*>(QStringLiteral("add_folder"));
    ASSERT_TRUE(add);
    add->click();
    // Lets queued work run before the list and the host are checked.
    ui_test::pump();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Choose a folder that holds NWN save sub-folders"));
    // For a folder picker the recorded text is the directory it opened at, not the one chosen.
    EXPECT_EQ(QDir::cleanPath(m_modals.shown[0].text), QDir::cleanPath(QDir::homePath()));
    EXPECT_EQ(host.m_extra_dirs.size(), 1);
    ASSERT_TRUE(bare.save());
    EXPECT_TRUE(bare.save()->folder.endsWith(QStringLiteral("000001 - Far")));
    EXPECT_EQ(bare.section_key(), QStringLiteral("character"));
    EXPECT_TRUE(bare.edit_pill()->isEnabled());
    // The same folder again is not added twice.
    add->click();
    ui_test::pump();
    EXPECT_EQ(host.m_extra_dirs.size(), 1);
}

namespace
{

// Climbs from the first row through its parents to the scroll area around it. The window must have
// at least one row, since front() of an empty list is undefined.
QScrollArea* save_scroll(SaveEditorWindow& w)
{
    for (QWidget* p = w.save_rows().front(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

// Each row below the one before it, none squeezed under its own height.
void expect_rows_apart(SaveEditorWindow& w)
{
    const QList<SaveRow*> rows = w.save_rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A layout short of room squeezes its rows below their minimum, which is the first sign of
        // a list built at the wrong height.
        EXPECT_GE(rows[i]->height(), rows[i]->minimumSizeHint().height()) << i;
        if (i > 0) {
            // bottom() of a QRect is y + height - 1: a row at 0 with a height of 46 has its bottom
            // at 45, so a next row at 46 passes and one at 40 fails.
            EXPECT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom()) << i;
        }
    }
}

} // namespace

// A refresh and a theme switch build the list anew while it is scrolled to its end: it keeps
// its rows apart and its place.
TEST_F(SaveListTest, RefreshOrThemeSwitchWhileScrolledKeepsTheRowsApartAndThePlace)
{
    for (int i = 1; i <= 24; ++i)
        write(QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0')));
    const std::vector<std::pair<const char*, std::function<void(SaveEditorWindow&)>>> rebuilds{
        {"refresh", [](SaveEditorWindow& w) { w.reload_saves(); }},
        {"theme", [](SaveEditorWindow& w) {
             // Switches away from whichever theme is active, since choosing the current one again
             // would not show that the list survives a change.
             w.set_theme(active_theme() == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark"));
         }}};
    for (const auto& [what, rebuild] : rebuilds) {
        SCOPED_TRACE(what);
        auto w = window();
        w->resize(1280, 720);
        w->show();
        // Rows may still be added after the window is shown, so the scroll range is read only once
        // the list has had time to settle.
        ui_test::pump(30);
        QScrollArea* area = save_scroll(*w);
        ASSERT_TRUE(area);
        // Without anything to scroll, the place would be 0 before and after, and the test would
        // prove nothing.
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
        const int bottom = area->verticalScrollBar()->maximum();
        area->verticalScrollBar()->setValue(bottom);
        ui_test::pump(10);
        rebuild(*w);
        ui_test::pump(30);
        ASSERT_EQ(w->save_rows().size(), 24);
        expect_rows_apart(*w);
        // Looked up again, because the rebuild may have replaced the scroll area together with its
        // rows.
        area = save_scroll(*w);
        ASSERT_TRUE(area);
        // A scroll bar cuts its value to its current maximum, so the old place can be restored
        // only once the new list has its full length.
        EXPECT_EQ(area->verticalScrollBar()->value(), bottom);
    }
}

// A long list paints its first screenful and builds the rest a slice a turn: its length and
// scroll range are whole from the first paint, and the late rows come in order with their pictures.
// Between and beside the rows the list shows the sidebar's own colour, in both themes.
TEST_F(SaveListTest, TheListIsPaintedInTheSidebarsColour)
{
    write(QStringLiteral("000001 - Hero"));
    write(QStringLiteral("000002 - Other"));
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        auto w = window();
        w->resize(1280, 720);
        w->show();
        ui_test::pump(30);
        // One picture of the whole window serves for all the samples, with positions inside
        // widgets mapped to the window to find their pixels.
        const QImage shot = w->grab().toImage();
        QScrollArea* area = save_scroll(*w);
        ASSERT_TRUE(area);
        const QList<SaveRow*> rows = w->save_rows();
        ASSERT_EQ(rows.size(), 2);
        const QPoint margin = w->findChild<QWidget*>(QStringLiteral("sidebar"))->mapTo(w.get(), QPoint(4, 4));
        // The reference is read from the same picture and not from the theme's tokens, so the
        // comparison is between what was really drawn in both places.
        const QColor sidebar = shot.pixelColor(margin);
        // The gap under the last row, and the list's right edge beside the first.
        const QPoint under = rows[1]->mapTo(w.get(), QPoint(rows[1]->width() / 2, rows[1]->height() + 2));
        const QPoint beside = rows[0]->mapTo(w.get(), QPoint(rows[0]->width() / 2, rows[0]->height() + 1));
        EXPECT_EQ(shot.pixelColor(under), sidebar) << theme.toStdString();
        EXPECT_EQ(shot.pixelColor(beside), sidebar) << theme.toStdString();
        ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
        w->close();
    }
    // The loop ended on light, so the shared theme is set back.
    set_theme(QStringLiteral("dark"));
}

TEST_F(SaveListTest, ALongListHasItsWholeLengthFromTheFirstPaint)
{
    constexpr int count = 80;
    for (int i = 1; i <= count; ++i)
        write(QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0')));
    auto w = window();
    w->resize(1280, 720);
    w->show();
    (void)w->grab();
    auto* list = w->findChild<QWidget*>(QStringLiteral("save_list"));
    ASSERT_TRUE(list);
    // A scroll area places its content inside a viewport widget, so the area is the list's
    // grandparent and not its parent.
    auto* area = qobject_cast<QScrollArea*>(list->parentWidget()->parentWidget());
    ASSERT_TRUE(area);
    // The event loop has not been pumped since the window was shown, so only the first slice of
    // rows exists yet. They are counted among the list's child widgets, which shows what has
    // really been built.
    const qsizetype first = list->findChildren<SaveRow*>().size();
    EXPECT_LT(first, count);
    // Taken while most of the list may still be unbuilt. Both numbers must be the same at the end;
    // otherwise the scroll bar would shift under the user as rows arrive.
    const int range = area->verticalScrollBar()->maximum();
    const int height = list->height();
    EXPECT_GT(range, 0);

    ASSERT_TRUE(ui_test::pump_until([&] { return list->findChildren<SaveRow*>().size() == count; }));
    ui_test::pump(10);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), range);
    EXPECT_EQ(list->height(), height);
    const QList<SaveRow*> rows = w->save_rows();
    ASSERT_EQ(rows.size(), count);
    // The rows must stand in the order of the saves, whichever slice they were built in.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows[i]->save().folder, w->saves()[size_t(i)].folder) << i;
    expect_rows_apart(*w);
    // Rows built late have to receive their pictures like those of the first slice.
    ASSERT_TRUE(ui_test::pump_until([&] {
        return std::all_of(rows.begin(), rows.end(), [](const SaveRow* row) { return row->has_thumbnail(); });
    }));
    // Only the current save's row is checked, wherever it sits.
    ASSERT_TRUE(w->select_save(count - 1));
    // The last save lies far outside the first screenful, so this also shows that a row built late
    // takes part in the selection.
    const QList<SaveRow*> now = w->save_rows();
    ASSERT_EQ(now.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(now[i]->isChecked(), i == count - 1) << i;
}

TEST_F(SaveListTest, ARestoredCopyAndItsOriginalCanBeToldApart)
{
    // A restore lists a new folder under the original's name: both rows then show their numbers.
    write(QStringLiteral("000001 - Hero"));
    write(QStringLiteral("000003 - Other"));
    auto w = window();
    w->show();
    ui_test::pump(10);
    EXPECT_EQ(row_of(*w, QStringLiteral("000001 - Hero"))->name_text(), QStringLiteral("Hero"));
    // Written after the scan and handed over directly, as a restored save would be. From then on
    // two saves share the base name "Hero".
    w->add_save(save_game_at(write(QStringLiteral("000004 - Hero"))));
    ui_test::pump(10);
    ASSERT_EQ(w->save_rows().size(), 3);
    EXPECT_EQ(w->save_rows()[0]->save().name(), QStringLiteral("000004 - Hero"));
    EXPECT_TRUE(w->save_rows()[0]->isChecked());
    EXPECT_EQ(row_of(*w, QStringLiteral("000004 - Hero"))->name_text(), QStringLiteral("Hero  ·  000004"));
    // The older row has to change as well: it read "Hero" before, and gains its number only
    // because a second one arrived.
    EXPECT_EQ(row_of(*w, QStringLiteral("000001 - Hero"))->name_text(), QStringLiteral("Hero  ·  000001"));
    // A name that is not shared stays without a number.
    EXPECT_EQ(row_of(*w, QStringLiteral("000003 - Other"))->name_text(), QStringLiteral("Other"));
    expect_rows_apart(*w);
}

TEST_F(SaveListTest, ALongNameSharedByARestoredCopyKeepsItsNumberInSight)
{
    // The name is cut before the number: eliding the whole line cut the number off, and both
    // rows read the same.
    const QString name = QStringLiteral("Into the Undercity Beneath the Drowned Lighthouse");
    // Long enough to overrun the row's width, as the check for the ellipsis below requires.
    write(QStringLiteral("000001 - ") + name);
    auto w = window();
    w->show();
    ui_test::pump(10);
    w->add_save(save_game_at(write(QStringLiteral("000004 - ") + name)));
    ui_test::pump(10);
    const SaveRow* original = row_of(*w, QStringLiteral("000001 - ") + name);
    const SaveRow* restored = row_of(*w, QStringLiteral("000004 - ") + name);
    ASSERT_TRUE(original && restored);
    // shown_name() is the text after cutting, so the number at its end shows that the cut was made
    // in the name in front of it.
    EXPECT_TRUE(original->shown_name().endsWith(QStringLiteral("  ·  000001"))) << original->shown_name().toStdString();
    EXPECT_TRUE(restored->shown_name().endsWith(QStringLiteral("  ·  000004"))) << restored->shown_name().toStdString();
    // Confirms that the name really was cut; had it fitted whole, the number would have been in
    // sight anyway.
    EXPECT_TRUE(original->shown_name().contains(QStringLiteral("…")));
    EXPECT_TRUE(original->shown_name().startsWith(QStringLiteral("Into the")));
}
