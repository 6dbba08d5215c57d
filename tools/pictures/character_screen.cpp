// Pictures of the Character screen's sheet in the window, on the demo saves and on a real
// character, both themes, two sizes.
#include "pictures.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/memory_table_reader.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffType;

// Every mix of user folder, theme and size gets its own host and window and walks through the same
// steps. The order matters, since each picture builds on the state left by the one before.
TEST(CharacterScreenPictures, BothThemesAndSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    const QString demo = dir.filePath(QStringLiteral("demo"));
    ASSERT_TRUE(demo_save::write_user_dir(demo));
    std::vector<std::pair<QString, QString>> users{{QStringLiteral("demo"), demo}};
    // An empty path means the character file is not available; the demo is then photographed
    // alone.
    const QString bard = corpus::find(QStringLiteral("gff/testbardrddpc1.bic"));
    if (!bard.isEmpty()) {
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(bard));
        // A user folder of its own keeps the scan below from mixing this save with the demo.
        const QString user = dir.filePath(QStringLiteral("bard"));
        save_builder::write_save(user + QStringLiteral("/saves"), QStringLiteral("000001 - Bard"), parts);
        users.push_back({QStringLiteral("bard"), user});
    }
    for (const auto& named : users)
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")})
            for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                const auto& name = named.first;
                const auto& user = named.second;
                ui_test::TestHost host;
                host.m_ctx.game_user_dir = user;
                host.m_theme = theme;
                // The saves are scanned from disk on every pass. No step here saves the edit made
                // below, so each window starts from the same character.
                SaveEditorWindow window(scan_all_saves(user, {}), &host);
                window.resize(size);
                window.show();
                ui_test::pump(80);
                // Waits before grabbing, so that a click or edit made just before the call is
                // already painted. A file name reads demo-abilities-1600x1000-dark.png.
                auto shot = [&](const QString& what) {
                    ui_test::pump(80);
                    window.grab().save(QDir(out).filePath(QStringLiteral("%1-%2-%3x%4-%5.png")
                                                              .arg(name, what)
                                                              .arg(size.width())
                                                              .arg(size.height())
                                                              .arg(theme)));
                };
                shot(QStringLiteral("abilities"));
                window.edit_pill()->click();
                // This writes to the session directly, past the window's own controls, so
                // notify_changed() has to follow for the window to show the new value.
                set_character_field(window.session(), QStringLiteral("Str"), 18, QStringLiteral("Strength"));
                window.notify_changed();
                shot(QStringLiteral("abilities-editing"));
                auto* screen =
                    qobject_cast<CharacterScreen*>(window.find_screen(QStringLiteral("character")));
                ASSERT_TRUE(screen);
                // No later step sets another skin, so the tab pictures below are taken after this
                // change too.
                screen->set_skin(QStringLiteral("verdant"));
                shot(QStringLiteral("abilities-verdant"));
                for (const QString& tab : {QStringLiteral("effects"), QStringLiteral("biography")}) {
                    screen->tabs()->button(tab)->click();
                    shot(tab);
                }
                // The loop ends on the biography tab, so effects has to be chosen again before its
                // view is switched. The loop's own effects picture was taken before that switch.
                screen->tabs()->button(QStringLiteral("effects"))->click();
                screen->set_effects_view(QStringLiteral("bonuses"));
                shot(QStringLiteral("effects-bonuses"));
                // The strength edit is still unsaved, so closing can raise a question. The hook
                // answers Discard in the user's place, and must exist before close() is called so
                // that the run does not stop at the dialog.
                ScopedModalHook discard_on_close([](QDialog&) { return int(QMessageBox::Discard); });
                window.close();
            }
}
