// Pictures of the window on the Spellbook section (the demo wizard and, when the fixtures are
// there, a real sorcerer), while editing with a spell added, in both themes and two window sizes.
#include "pictures.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/screens/spellbook_screen.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;

// Writes one save per case and opens it in a new window for every pairing of theme and size. Each
// window is put in edit mode and on the Spellbook section, has a spell added straight through its
// session, and is then pictured twice: as it opens and with all spell levels chosen. The edit is
// not saved here, so the windows of one case all start from the same files on disk.
TEST(SpellbookScreenPictures, BothThemesTwoSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    const QString saves = dir.filePath(QStringLiteral("saves"));
    std::vector<std::pair<QString, save_builder::Parts>> cases{{QStringLiteral("demo"), demo_save::parts(2)}};
    const QString sorcerer = corpus::find(QStringLiteral("gff/testsorcpc1.bic"));
    // The sorcerer comes from an optional fixture file. Without it the test still runs on the demo
    // case alone and gives 8 pictures instead of 16.
    if (!sorcerer.isEmpty()) {
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(sorcerer));
        cases.emplace_back(QStringLiteral("sorcerer"), std::move(parts));
    }
    for (const auto& [name, parts] : cases) {
        // The number is the count of cases, not the position of this one: with both present the
        // folders are "000002 - demo" and "000002 - sorcerer", and the name keeps them apart.
        const QString folder = save_builder::write_save(
            saves, QStringLiteral("00000%1 - %2").arg(cases.size()).arg(name), parts);
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                set_theme(theme);
                ui_test::TestHost host;
                // The theme is set globally and on the host, before the window is built, so the
                // two sources agree.
                host.m_theme = theme;
                SaveEditorWindow window({save_game_at(folder)}, &host, nullptr, standard_screens());
                window.resize(size);
                window.show();
                window.set_edit_mode(true);
                window.set_section(QStringLiteral("spellbook"));
                // The first list of the first class book receives the spell. Both checks are
                // needed before indexing, since a character may have no book or a book without
                // lists; the pictures are then taken with nothing added.
                const auto books = player_spellbook(window.session());
                if (!books.empty() && !books[0].lists.empty())
                    add_spell(window.session(), books[0].class_index, books[0].lists[0].list_field, 27);
                // The spell went into the session without passing through the window's controls,
                // so the window has to be told before events are pumped and the picture is taken.
                window.notify_changed();
                ui_test::pump(50);
                // Both pictures share this stem, for example spellbook-demo-dark-1600x1000 inside
                // the output folder, followed by .png or -all.png.
                const QString stem = QStringLiteral("%1/spellbook-%2-%3-%4x%5")
                                         .arg(out, name, theme)
                                         .arg(size.width())
                                         .arg(size.height());
                window.grab().save(stem + QStringLiteral(".png"));
                // The lookup may give null or a screen of another class; the cast then yields null
                // and only the first picture is made.
                if (auto* screen =
                        qobject_cast<SpellbookScreen*>(window.find_screen(QStringLiteral("spellbook")))) {
                    screen->choose_level(SpellbookScreen::ALL);
                    ui_test::pump(50);
                    window.grab().save(stem + QStringLiteral("-all.png"));
                }
            }
        }
    }
    // The loops end on light, so dark is put back for whatever runs next in this process.
    set_theme(QStringLiteral("dark"));
}
