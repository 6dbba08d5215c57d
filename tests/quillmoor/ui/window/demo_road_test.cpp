// The whole road of an edit in one window over the demo user folder: pick a save, open the gate,
// stage, review in the ledger, undo and redo, Save as New, Overwrite with a backup, then compare
// and restore that backup from the Backups screen. Pictures of the ledger and the Backups screen
// are written when QUILLMOOR_PICTURE_DIR names a folder (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to see what a person sees).
#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/backups_screen.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/demo_save.h"
#include "support/qt_printers.h"
#include "support/test_edits.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace {

void picture(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUILLMOOR_PICTURE_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(ui_test::settle(&window));
    window.grab().save(QDir(dir).filePath(name + QLatin1Char('-') + active_theme() + QStringLiteral(".png")));
}

QStringList folder_names(const SaveEditorWindow& window)
{
    QStringList names;
    for (const SaveGame& save : window.saves())
        names << save.name();
    return names;
}

} // namespace

TEST(DemoRoad, EditReviewCommitAndRestoreInOneWindow)
{
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        SCOPED_TRACE(theme.toStdString());
        set_theme(theme);
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        ASSERT_TRUE(demo_save::write_user_dir(user));
        ui_test::TestHost host;
        host.m_ctx.game_user_dir = user;
        host.m_theme = theme;

        QStringList titles;
        ScopedModalHook hook([&](QDialog& dialog) {
            titles << dialog.windowTitle();
            if (qobject_cast<SaveDialog*>(&dialog))
                return int(QDialog::Accepted);
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                return int(box->standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
            return int(QDialog::Rejected);
        });

        SaveEditorWindow window(scan_all_saves(user, {}), &host);
        window.resize(WINDOW_W, WINDOW_H);
        window.show();
        ASSERT_TRUE(window.save());
        const QString picked = window.save()->name();
        EXPECT_EQ(picked, demo_save::folder_name(2));
        const QString saves_dir = QFileInfo(window.save()->folder).absolutePath();

        window.edit_pill()->click();
        ASSERT_TRUE(window.editing());
        window.session().record(test_edits::SetSkill{3, 12});
        window.session().record(test_edits::SetStoreMarkUp{QStringLiteral("saltmere_market"), 150});
        window.notify_changed();
        EXPECT_EQ(window.footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));

        // One undone change stays listed, struck through, under the staged one.
        window.undo_button()->click();
        window.review_button()->click();
        ChangeLedger* ledger = window.ledger();
        ASSERT_TRUE(ledger->isVisible());
        EXPECT_EQ(ledger->count_label()->text(), QStringLiteral("1 to write · 1 undone (not written)"));
        picture(window, QStringLiteral("road-ledger"));
        window.redo_button()->click();
        EXPECT_EQ(ledger->count_label()->text(), QStringLiteral("2 to write"));
        window.review_button()->click();
        EXPECT_FALSE(ledger->isVisible());

        // Save as New: the next free number, first in the list and selected.
        titles.clear();
        window.save_as_button()->click();
        ASSERT_TRUE(ui_test::pump_until([&] { return !window.session_busy(); }));
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Save"), QStringLiteral("Saved")}));
        const QString fresh = QStringLiteral("000004 - ") + save_base_name(picked) + QStringLiteral(" (edited)");
        ASSERT_EQ(folder_names(window).value(0), fresh);
        EXPECT_EQ(window.save()->name(), fresh);
        EXPECT_FALSE(window.current_session());

        // Overwrite it with a backup.
        window.session().record(test_edits::SetSkill{4, 7});
        window.notify_changed();
        titles.clear();
        window.overwrite_button()->click();
        ASSERT_TRUE(ui_test::pump_until([&] { return !window.session_busy(); }));
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Overwrite save"), QStringLiteral("Saved")}));
        const std::vector<Backup> kept = list_backups(window.backups_dir());
        ASSERT_EQ(kept.size(), 2u); // the demo's own and this one
        EXPECT_EQ(kept[0].original_name, fresh);

        // The Backups screen compares the backup with the save and restores it as a new save.
        window.set_section(QStringLiteral("backups"));
        auto* screen = qobject_cast<BackupsScreen*>(window.screen(QStringLiteral("backups")));
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->backups().size(), 2u);
        ASSERT_TRUE(screen->selected_backup());
        EXPECT_EQ(screen->selected_backup()->original_name, fresh);
        screen->diff_against_current();
        ASSERT_TRUE(screen->shown_diff());
        EXPECT_FALSE(screen->shown_diff()->is_empty());
        picture(window, QStringLiteral("road-backups"));
        titles.clear();
        screen->restore_selected();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Restore backup"), QStringLiteral("Restored")}));
        ASSERT_EQ(window.save()->name(), folder_names(window).value(0));
        EXPECT_TRUE(window.save()->name().startsWith(QStringLiteral("000005 - ")));
        EXPECT_EQ(QFileInfo(window.save()->folder).absolutePath(), saves_dir);
        EXPECT_EQ(list_backups(window.backups_dir()).size(), 2u);

        // The save first picked is as the demo wrote it.
        SaveEditor untouched(SaveGame{QDir(saves_dir).filePath(picked)});
        EXPECT_FALSE(untouched.has_edits());
        ScopedModalHook discard_on_close([](QDialog&) { return int(QMessageBox::Discard); });
        window.close();
    }
}
