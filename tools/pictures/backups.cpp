// Pictures of the window on the Backups & Diff section, with a diff shown, in both themes and
// two sizes.
#include "pictures.h"

#include "brinmarch/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/backups_fixtures.h"
#include "quillmoor/ui/screens/backups_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/test_edits.h"
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace backups_fixtures;

// The current save is made to differ from its backups, then the screen is opened afresh for each
// of the four pairs of theme and size.
TEST_F(BackupsScreenTest, Pictures)
{
    const QString out = pictures::folder();
    auto parts = save_builder::synthetic_parts();
    // Both backups are written before the parts are changed and hold the same contents, so the
    // diff is the same whichever of them is compared.
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    write_backup(QStringLiteral("20240115-193012 - ") + SAVE_NAME, parts);
    // These two fields are the only changes made before the current save is written, which gives
    // the diff something to show.
    parts.module.root.set("Mod_Description2", gff_fields::text("A letter from Aribeth, read twice."));
    parts.module.root.set("Mod_MinPerHour", gff_fields::byte(3));
    write_save(SAVE_NAME, parts);
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        for (const QSize size : {QSize(1280, 720), QSize(1600, 1000)}) {
            // Set before open(), so that the screen is opened under the theme being photographed.
            m_host.m_theme = theme;
            BackupsScreen* s = open();
            ASSERT_TRUE(s);
            m_window->resize(size);
            m_window->show();
            s->diff_against_current();
            // Gives the diff and the new size time to be laid out before the grab.
            ui_test::pump(50);
            EXPECT_TRUE(m_window->grab().save(QDir(out).filePath(
                QStringLiteral("backups_%1_%2x%3.png").arg(theme).arg(size.width()).arg(size.height()))));
        }
    }
    m_host.m_theme = QStringLiteral("dark");
    // Resets the shared theme as well as the host's own, because the shared one outlasts this
    // fixture.
    set_theme(QStringLiteral("dark"));
}
