// Pictures of the Character screen's Details, Skills and Feats tabs in the window, on the demo save
// and on a real character, both themes, two sizes, viewing and editing.
#include "pictures.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/rules/prc_advisor.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/screens/character_tables.h"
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
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;
using namespace character_tables;

// Drives a whole editor window over temporary save folders and grabs it to PNG files. Each
// combination of user folder, theme and size gets its own host and window, so the edits of one
// pass live in a session that ends with it. Within a pass the order matters: the three tabs are
// shot as opened, then the edit pill is clicked and the session is changed, then the tabs are shot
// again at the top and at the scrolled end. The feat picker and the closing of the window come
// last, each under a modal hook that answers for the player.
TEST(CharacterTabsPictures, BothThemesAndSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    const QString demo = dir.filePath(QStringLiteral("demo"));
    // The demo folder is required, so a failure stops the test here. The game tables and the bard
    // below are optional and only reduce what is shown.
    ASSERT_TRUE(demo_save::write_user_dir(demo));
    std::vector<std::pair<QString, QString>> users{{QStringLiteral("demo"), demo}};
    // The base game's tables from the fixtures, so the feats have their names.
    const QString game = dir.filePath(QStringLiteral("game"));
    // When this is false, game_root is left unset for each host below and the pictures are still
    // taken.
    const bool tables = write_game_tables(game);
    const QString bard = corpus::find(QStringLiteral("gff/testbardrddpc1.bic"));
    // With the bard present there are two users, which makes 2 x 2 x 2 = 8 passes; without it the
    // demo alone gives 4.
    if (!bard.isEmpty()) {
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(bard));
        const QString user = dir.filePath(QStringLiteral("bard"));
        save_builder::write_save(user + QStringLiteral("/saves"), QStringLiteral("000001 - Bard"), parts);
        users.push_back({QStringLiteral("bard"), user});
    }
    for (const auto& named : users)
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")})
            for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                const auto& name = named.first;
                const auto& user = named.second;
                // Declared before the window, which keeps a pointer to it: locals are destroyed in
                // reverse order, so the host outlives the window.
                ui_test::TestHost host;
                host.m_ctx.game_user_dir = user;
                if (tables) host.m_ctx.game_root = game;
                host.m_theme = theme;
                SaveEditorWindow window(scan_all_saves(user, {}), &host);
                window.resize(size);
                window.show();
                ui_test::pump(80);
                // Events are pumped before the grab so that the layout and painting caused by the
                // last click are finished. The two-argument arg fills %1 and %2 in one go, and the
                // later calls take %3 to %5, giving for example demo-skills-1280x720-light.png.
                auto shot = [&](const QString& what) {
                    ui_test::pump(80);
                    window.grab().save(QDir(out).filePath(QStringLiteral("%1-%2-%3x%4-%5.png")
                                                              .arg(name, what)
                                                              .arg(size.width())
                                                              .arg(size.height())
                                                              .arg(theme)));
                };
                auto* screen =
                    qobject_cast<CharacterScreen*>(window.find_screen(QStringLiteral("character")));
                // qobject_cast gives null for a missing screen as well as for one of another type,
                // so this one check covers both before the pointer is used.
                ASSERT_TRUE(screen);
                for (const QString& t :
                     {QStringLiteral("details"), QStringLiteral("skills"), QStringLiteral("feats")}) {
                    screen->tabs()->button(t)->click();
                    shot(t);
                }
                window.edit_pill()->click();
                SaveEditor& session = window.session();
                // These edits go straight to the session and not through the widgets, so the
                // window hears of them from notify_changed, called once after the third.
                set_character_field(session, QStringLiteral("Gold"), 4321, QStringLiteral("Gold"));
                set_skill_rank(session, 1, 5, brinmarch::default_reference().skill_name(1));
                add_feat(session, 8);
                window.notify_changed();
                for (const QString& t :
                     {QStringLiteral("details"), QStringLiteral("skills"), QStringLiteral("feats")}) {
                    screen->tabs()->button(t)->click();
                    shot(t + QStringLiteral("-editing"));
                    // And the end of the tab, where the Identity fields and the notes are.
                    for (QWidget* w = screen->tab_body(t); w; w = w->parentWidget())
                        if (auto* area = qobject_cast<QScrollArea*>(w)) {
                            // The walk starts at the tab body itself and climbs to the nearest
                            // scroll area. If there is none, nothing is scrolled and the next shot
                            // shows the same view as the last.
                            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                            break;
                        }
                    shot(t + QStringLiteral("-editing-end"));
                }
                // The feat picker over the save, as the player opens it.
                if (size.width() == 1600) {
                    // The hook must exist before add_feat is clicked, because the click opens the
                    // picker as a modal dialog. Returning Rejected cancels it, so this step picks
                    // no feat. The file name carries no size, which is why one of the two sizes is
                    // enough.
                    ScopedModalHook hook([&](QDialog& dialog) {
                        dialog.show();
                        ui_test::pump(80);
                        dialog.grab().save(
                            QDir(out).filePath(QStringLiteral("%1-feat-picker-%2.png").arg(name, theme)));
                        return int(QDialog::Rejected);
                    });
                    screen->tabs()->button(QStringLiteral("feats"))->click();
                    screen->tab_body(QStringLiteral("feats"))
                        ->findChild<QPushButton*>(QStringLiteral("add_feat"))
                        ->click();
                }
                // The session holds unsaved edits, so a question on closing is answered with
                // Discard. The picker's hook has already gone out of scope by now.
                ScopedModalHook discard_on_close([](QDialog&) { return int(QMessageBox::Discard); });
                window.close();
            }
}
