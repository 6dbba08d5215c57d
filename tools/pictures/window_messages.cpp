// Pictures of what the window says to the player: the question before a level's discard, the
// offer to read a save the game saved over and what came of it, a damaged loose player.bic, a
// ticked box in Settings, and two long save names in the sidebar; in both themes.
#include "pictures.h"

#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/ledger_list.h"
#include "quillmoor/ui/window/ledger_rows.h"
#include "quillmoor/ui/window/save_row.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace quillmoor;
using namespace quillmoor::ui;
using test_edits::SetModuleInt;
using test_edits::SetSkill;
using test_edits::StageRow;

namespace {

// Every modal is shown long enough to be drawn, saved as `name`-<title>-<theme>.png, and answered.
struct Grabbing {
    QString out, theme;
    std::function<int(QDialog&)> answer = [](QDialog&) { return int(QMessageBox::Ok); };
    int operator()(QDialog& dialog)
    {
        dialog.show();
        ui_test::settle(&dialog);
        QString title = dialog.windowTitle().toLower();
        title.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        while (title.endsWith(QLatin1Char('-')))
            title.chop(1);
        dialog.grab().save(QDir(out).filePath(QStringLiteral("box-%1-%2.png").arg(title, theme)));
        dialog.hide();
        return answer(dialog);
    }
};

} // namespace

TEST(WindowMessagePictures, BothThemes)
{
    const QString out = pictures::folder();
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        set_theme(theme);
        ui_test::TestHost host;
        host.m_ctx.game_user_dir = dir.path();
        const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        const QString name = QStringLiteral("The keeper's lantern at the end of the drowned road");
        save_builder::Parts parts = save_builder::synthetic_parts();
        const QString folder = save_builder::write_save(saves, QStringLiteral("000004 - ") + name, parts);
        QByteArray noise(100, '\0');
        QRandomGenerator random(65);
        for (char& c : noise)
            c = char(random.bounded(256));
        save_builder::Parts damaged = parts;
        damaged.player_bic = noise;
        save_builder::write_save(saves, QStringLiteral("000005 - ") + name + QStringLiteral(" (edited)"), damaged);

        Grabbing grab{out, theme};
        ScopedModalHook hook([&](QDialog& d) { return grab(d); });
        SaveEditorWindow window(scan_all_saves(dir.path(), {}), &host, nullptr, ScreenBuilders{});
        window.resize(1280, 720);
        window.set_theme(theme);
        window.show();
        ui_test::pump(50);

        // The damaged mirror: opening Edit says so.
        for (SaveRow* row : window.save_rows())
            if (row->save().name().endsWith(QStringLiteral("(edited)")))
                row->click();
        ui_test::pump(50);
        window.set_edit_mode(true);
        window.grab().save(QDir(out).filePath(QStringLiteral("window-sidebar-%1.png").arg(theme)));
        window.set_edit_mode(false);

        // A level staged as one step, and the question before one of its rows is discarded.
        for (SaveRow* row : window.save_rows())
            if (!row->save().name().endsWith(QStringLiteral("(edited)")))
                row->click();
        ui_test::pump(50);
        window.set_edit_mode(true);
        SaveEditor& session = window.session();
        session.record(SetSkill{3, 9});
        {
            const SaveEditor::Flow level(session);
            session.record(StageRow{QStringLiteral("reclass"), QStringLiteral("Level 15"),
                                    QStringLiteral("Wizard → Fighter"), 14});
            session.record(SetSkill{1, 7});
            session.record(SetSkill{2, 8});
        }
        window.notify_changed();
        window.ledger()->toggle();
        ui_test::pump(50);
        window.grab().save(QDir(out).filePath(QStringLiteral("window-level-staged-%1.png").arg(theme)));
        grab.answer = [](QDialog&) { return int(QMessageBox::Cancel); };
        const LedgerRows& rows = *window.ledger()->rows();
        for (int i = 0; i < rows.rowCount(); ++i)
            if (rows.index(i).data(LedgerRows::SummaryRole).toString().endsWith(QStringLiteral("→ 7"))) {
                LedgerList* list = window.ledger()->list();
                ui_test::click(list->viewport(), list->discard_rect(rows.index(i)).center());
            }

        // The game saves over the slot; the commit offers to read it again.
        save_builder::Parts resaved = parts;
        resaved.location = QStringLiteral("Neverwinter - Docks");
        save_builder::write_save(saves, QStringLiteral("000004 - ") + name, resaved);
        grab.answer = [](QDialog& d) {
            return int(d.windowTitle() == QLatin1String("Save changed on disk") ? QMessageBox::Yes : QMessageBox::Ok);
        };
        window.overwrite_with(false);
        ui_test::pump(50);
        window.grab().save(QDir(out).filePath(QStringLiteral("window-read-again-%1.png").arg(theme)));

        // Settings, with its ticked boxes.
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Settings…")) {
                button->click();
                break;
            }
    }
    set_theme(QStringLiteral("dark"));
}
