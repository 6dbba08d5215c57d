// Pictures of the window on the Party & World section, in both themes and two sizes, viewing and
// editing, for a built save, the demo saves and a real module with a caster.
#include "pictures.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/party_fixtures.h"
#include "quillmoor/ui/screens/party_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffType;
using namespace party_fixtures;

// Writes a save for each case, opens a window on it, and walks through viewing and editing, each
// theme and two sizes. With two themes that makes eight window pictures per case, and the built
// case adds one of the value editor per theme.
TEST(PartyPictures, BothThemesAndSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    save_builder::Parts built = save_builder::synthetic_parts();
    // These settings must be changed before the list of cases is made, because the list takes a
    // copy of built.
    built.module.root.set("Mod_MaxHenchmen", GffField::integer(GffType::Int, 1));
    built.module.root.set("Mod_PartyControl", GffField::integer(GffType::Byte, 0));
    std::vector<std::pair<QString, save_builder::Parts>> cases{{QStringLiteral("built"), built},
                                                               {QStringLiteral("demo"), demo_save::parts(2)}};
    // This case is added only when the realistic parts can be had. If just the caster's file is
    // absent, the case still runs under the name sorcerer, with the player those parts came with.
    if (std::optional<save_builder::Parts> real = save_builder::realistic_parts()) {
        const QString caster = corpus::find(QStringLiteral("gff/testsorcpc1.bic"));
        if (!caster.isEmpty()) {
            // The player is replaced both as the separate character file and as the sole entry of
            // the module's player list, so the two copies agree.
            real->player_bic = corpus::read(caster);
            real->module.root.set("Mod_PlayerList", GffField::list(brinmarch::GffList(
                                                        {brinmarch::read_gff(real->player_bic).root})));
        }
        cases.emplace_back(QStringLiteral("sorcerer"), std::move(*real));
    }
    for (auto& [name, parts] : cases) {
        // The case name is part of the folder name, as in "000001 - built", which keeps the saves
        // apart in the shared folder.
        const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - ") + name, parts);
        // Only the built case gets a campaign database, 2345678 bytes of filler, so that one
        // picture set has a sizeable database in the archive.
        if (name == QLatin1String("built"))
            replace_archive(folder, pack_with(parts, {{QStringLiteral("quietdb"), CAMPAIGN_DB_RESTYPE,
                                                       QByteArray(2345678, 'q')}}));
        ui_test::TestHost host;
        host.m_ctx.game_user_dir = dir.path();
        SaveGame save{folder, QStringLiteral("Bree - Market")};
        // A fixed time keeps the date shown in the window the same from run to run.
        save.saved = QDateTime(QDate(2024, 11, 9), QTime(21, 40));
        SaveEditorWindow window(std::vector<SaveGame>{save}, &host, nullptr, standard_screens());
        window.show();
        window.set_section(QStringLiteral("party"));
        // Viewing comes first, so those pictures are taken before anything is staged.
        for (const bool editing : {false, true}) {
            window.set_edit_mode(editing);
            // The list is tested for being empty because back() on an empty vector is undefined.
            if (editing && !module_fields(window.session()).empty()) {
                // Despite its name, first is the last field in the list. Its value must be held as
                // a qint64, or std::get throws; a stored 10 is staged as 15.
                const CharacterField first = module_fields(window.session()).back();
                set_module_field(window.session(), first.field, std::get<qint64>(first.value) + 5,
                                 first.display);
                // The edit bypassed the window, so the section is selected again before the
                // pictures are taken.
                window.set_section(QStringLiteral("party"));
            }
            for (const QString& theme : themes()) {
                window.set_theme(theme);
                for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                    window.resize(size);
                    ui_test::pump(30);
                    // The first arg() call fills %1 and %2 together, so a marker inside a name is
                    // not replaced; the later calls fill the size and the ending. One result is
                    // party_built_dark_1600x1000_edit.png.
                    const QString file = QStringLiteral("party_%1_%2_%3x%4%5.png")
                                             .arg(name, theme)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(editing ? QStringLiteral("_edit") : QString());
                    EXPECT_TRUE(window.grab().save(QDir(out).filePath(file)));
                }
                if (editing && name == QLatin1String("built")) {
                    // edit_setting opens a modal dialog, so the hook is installed first. It grabs
                    // the dialog and rejects it, which lets the loop go on with the same staged
                    // state for the next theme.
                    ScopedModalHook hook([&](QDialog& dialog) {
                        dialog.adjustSize();
                        dialog.grab().save(
                            QDir(out).filePath(QStringLiteral("party_edit_value_%1.png").arg(theme)));
                        return int(QDialog::Rejected);
                    });
                    // The screen is looked up afresh for each theme, so no pointer is kept across
                    // section or theme changes.
                    auto* screen = window.findChild<PartyScreen*>();
                    ASSERT_TRUE(screen);
                    screen->edit_setting(QStringLiteral("Mod_XPScale"));
                }
            }
        }
        window.set_theme(QStringLiteral("dark"));
    }
    // Later cases in the same run start from the dark theme.
    set_theme(QStringLiteral("dark"));
}
