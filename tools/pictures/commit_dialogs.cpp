// Pictures of the commit dialogs, in both themes.
#include "pictures.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/dialogs/save_dialog.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace {

// Photographs the open dialog over thirty synthetic saves, then the save dialog in four variants.
// Three of the saves are given trouble, so that damaged, locked and incomplete rows appear beside
// ordinary ones. The write check and the theme are shared beyond this test: the check is swapped
// in before any dialog exists, and both are put back at the end.
TEST(DialogPictures, BothDialogsInBothThemes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* modules[] = {"Tomb of Horrors", "Quiet Roads", "Shadows of Undrentide", "Hordes of the Underdark"};
    std::vector<SaveGame> saves;
    QString locked;
    for (int i = 0; i < 30; ++i) {
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.module.root.set("Mod_Name", gff_fields::loc(modules[i % 4]));
        parts.location = i % 2 ? QStringLiteral("Neverwinter - City Core") : QStringLiteral("Undermountain - Level 2");
        // The numbers fall as i rises: i = 0 gives "000030 - Quicksave" and i = 29 gives "000001 -
        // Before the tomb 29".
        const QString name = QStringLiteral("%1 - %2").arg(30 - i, 6, 10, QLatin1Char('0'))
                                 .arg(i == 0 ? QStringLiteral("Quicksave") : QStringLiteral("Before the tomb %1").arg(i));
        const QString folder = save_builder::write_save(dir.path(), name, parts);
        const QString sav = QDir(folder).filePath(QStringLiteral("quiet_roads.sav"));
        // The archive is well formed, but its module entry is 200 filler bytes, so the trouble
        // shows only once the module itself is read.
        if (i == 2)
            erf_builder::write_file(sav, erf_builder::build({{QStringLiteral("module"), 2014, QByteArray(200, '\x7f')}},
                                                            erf_builder::TAG_SAV));
        if (i == 3)
            locked = folder;
        if (i == 4)
            QFile::remove(sav);
        saves.push_back(save_game_at(folder));
    }
    // The check refers to the local variable locked, so it must be taken out again before this
    // function returns.
    const WriteCheck previous = set_write_check([&](const QString& f) { return f != locked; });

    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        {
            OpenSaveDialog d(saves);
            d.show();
            // Grabbed straight after show, with no events pumped, to catch the rows before their
            // states are resolved.
            d.grab().save(QDir(out).filePath(QStringLiteral("open-save-reading-%1.png").arg(theme)));
            ui_test::pump_until([&] {
                for (const SaveState& s : d.states())
                    if (!s.resolved())
                        return false;
                return true;
            });
            d.choose(3);
            ui_test::pump();
            d.grab().save(QDir(out).filePath(QStringLiteral("open-save-%1.png").arg(theme)));
        }
        for (const char* mode : {"new", "overwrite", "overwrite-nobackup", "free"}) {
            const QString m = QString::fromUtf8(mode);
            SaveDialogOptions o;
            // Four variants share two dialog modes: "free" is "new" with the free rules and 2
            // undone changes, and "overwrite-nobackup" is "overwrite" with the backup box cleared
            // after the dialog is shown.
            o.mode = m == "new" || m == "free" ? QStringLiteral("new") : QStringLiteral("overwrite");
            o.save_name = QStringLiteral("000007 - Before the tomb 7");
            o.default_name = QStringLiteral("Before the tomb 7 (edited)");
            o.change_count = 4;
            o.undone_count = m == "free" ? 2 : 0;
            o.rule_mode = m == "free" ? QStringLiteral("free") : QStringLiteral("strict");
            o.backup_dir = QStringLiteral("/home/player/.local/share/Neverwinter Nights/hollowmere_backups");
            SaveDialog d(o);
            d.show();
            if (m == "overwrite-nobackup")
                d.backup_box()->setChecked(false);
            ui_test::pump();
            d.grab().save(QDir(out).filePath(QStringLiteral("save-%1-%2.png").arg(m, theme)));
        }
    }
    set_theme(QStringLiteral("dark"));
    set_write_check(previous);
}

} // namespace
