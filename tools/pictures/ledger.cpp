// Pictures of the window with the change ledger open over it, in both themes.
#include "pictures.h"

#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using test_edits::path;
using test_edits::SetModuleInt;
using test_edits::SetSkill;
using test_edits::StageRow;

// Opens a window on a built save, records five steps of different kinds, undoes the last, and then
// pictures the ledger once per theme. The steps are recorded once, before the loop, so both
// pictures show the same history.
TEST(LedgerTest, SnapshotBothThemes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    set_theme(QStringLiteral("dark"));
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = dir.path();
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    // The saves folder is made first, inside the temporary folder that the host treats as the
    // game's user folder.
    QDir().mkpath(saves);
    const QString folder =
        save_builder::write_save(saves, QStringLiteral("000001 - Hero"), save_builder::synthetic_parts());
    // The empty ScreenBuilders gives the window no section screens, so it serves only as the
    // backdrop for the ledger.
    SaveEditorWindow window(std::vector<SaveGame>{SaveGame{folder, QStringLiteral("Bree")}}, &host, nullptr,
                            ScreenBuilders{});
    window.resize(1200, 800);
    window.show();
    ui_test::pump();

    window.set_edit_mode(true);
    window.session().record(SetSkill{3, 9});
    window.session().record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
    // The StageRow steps supply their own heading and text, which lets the ledger show kinds of
    // rows without making the real changes.
    window.session().record(StageRow{QStringLiteral("hak"), QStringLiteral("Module hak list"),
                                     QStringLiteral("+ hm_3f2a91c0 (item art for this save)"), 1});
    window.session().record(
        StageRow{QStringLiteral("store"), QString(), QStringLiteral("MarkUp 100 → 120"), 2});
    // The heading and text are long on purpose, to show how a row copes when they do not fit.
    window.session().record(
        StageRow{QStringLiteral("char-field"),
                 QStringLiteral("Character: a rather long "
                                "place name that cannot fit on one line of the ledger"),
                 QStringLiteral("Strength 14 → 16, Dexterity 12 → 13, Constitution 10 → 11"), 3});
    // Undo takes back the step recorded last, the long Character row, leaving four of the five
    // applied and one that can be redone.
    ASSERT_TRUE(window.session().undo());
    // The steps went straight to the session, so the window has to be told before it shows them.
    window.notify_changed();
    for (const QString& theme : themes()) {
        window.set_theme(theme);
        ui_test::pump();
        // toggle() flips the ledger, so it is called only when the ledger is hidden; otherwise it
        // would close just before the picture.
        if (!window.ledger()->isVisible()) window.ledger()->toggle();
        ui_test::pump();
        ui_test::pump(50);
        EXPECT_TRUE(window.grab().save(QDir(out).filePath(QStringLiteral("ledger_%1.png").arg(theme))));
        // Closes the ledger again, so the next theme opens it afresh.
        window.ledger()->toggle();
    }
    set_theme(QStringLiteral("dark"));
}
