// Pictures of the window on the Quests & World State section, in both themes and two sizes,
// viewing and editing with a change staged, for a built module, a demo save and a real caster's save.
#include "pictures.h"

#include "brinmarch/errors.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/quests_fixtures.h"
#include "quillmoor/ui/screens/quests_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using namespace gff_fields;
using namespace quests_fixtures;

// Writes a save for each case and pictures its variables while viewing and then while editing.
// Every combination of theme and size gives two pictures, the top of the list and its foot, and
// the built case also pictures the two value editors.
TEST(QuestsPictures, BothThemesAndSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    QDir().mkpath(saves);

    save_builder::Parts built = save_builder::synthetic_parts();
    // The location variable wraps a structure of its own, here with nothing but an area number in
    // it.
    GffStruct location(1);
    location.set("Area", dword(7));
    GffList vars;
    // One variable for each type code from 1 to 5: integer, real, text, object and location. The
    // first name and the text are long, to show how a row handles what does not fit.
    vars.structs = {
        variable("nQuestStage_TheLighthouseKeepersBargainAndItsManyConsequences", 1, integer(3)),
        variable("fTideRatio", 2, real(0.1f)),
        variable("sJournalNote", 3,
                 text("The keeper asked for the lantern oil before the storm, and we forgot it twice.")),
        variable("oBoss", 4, dword(0x7f000001)), variable("lCamp", 5, GffField::structure(location))};
    // With these 400 flags the table holds 405 variables, enough to make the list long. The values
    // alternate between 0 and 1: nFlag0 is 0, nFlag1 is 1.
    for (int i = 0; i < 400; ++i)
        vars.structs.push_back(
            variable(QStringLiteral("nFlag%1").arg(i).toLatin1().constData(), 1, integer(i % 2)));
    // vars is moved from here and must not be used afterwards. The table also has to be in place
    // before cases copies built.
    built.module.root.set("VarTable", GffField::list(std::move(vars)));
    std::vector<std::pair<QString, save_builder::Parts>> cases{
        {QStringLiteral("built"), built},
        {QStringLiteral("demo"), demo_save::parts(2)},
        {QStringLiteral("novars"), save_builder::synthetic_parts()}};
    // back() is still the novars case at this point, so this must run before the caster's case is
    // appended. Its empty table pictures the section with no variables.
    cases.back().second.module.root.set("VarTable", GffField::list({}));
    const QString sorc = corpus::find(QStringLiteral("gff/testsorcpc1.bic"));
    // Without the corpus file this case is left out and the other three still run.
    if (!sorc.isEmpty()) {
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(sorc));
        cases.emplace_back(QStringLiteral("testsorcpc1"), std::move(parts));
    }
    for (auto& [name, parts] : cases) {
        // Each case writes to a folder named after it, so no save replaces another.
        const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - ") + name, parts);
        ui_test::TestHost host;
        host.m_ctx.game_user_dir = dir.path();
        SaveEditorWindow window(std::vector<SaveGame>{SaveGame{folder, name}}, &host, nullptr,
                                standard_screens());
        window.show();
        window.set_section(QStringLiteral("quests"));
        // Viewing runs first because the change staged for editing stays in the session until the
        // window is gone.
        for (const bool editing : {false, true}) {
            window.set_edit_mode(editing);
            if (editing) {
                const std::vector<Variable> all = module_variables(window.session());
                // Only the first integer variable is changed, and the loop stops there. In the
                // built case that is the long-named one, going from 3 to 7; the novars case has
                // none, so nothing is staged.
                for (const Variable& v : all)
                    if (v.type_code == 1) {
                        set_variable(window.session(), v.index, QStringLiteral("7"), v.name);
                        break;
                    }
                // set_variable worked on the session directly, so the window is told to show the
                // change.
                window.notify_changed();
            }
            for (const QString& theme : themes()) {
                window.set_theme(theme);
                if (editing && name == QLatin1String("built")) {
                    // The two editors a row opens, grabbed and cancelled.
                    auto* screen = window.findChild<QuestsScreen*>();
                    ASSERT_TRUE(screen);
                    // One hook serves both dialogs opened below. It answers Rejected, so neither
                    // editor adds to the single staged change.
                    ScopedModalHook hook{[&](QDialog& dialog) {
                        dialog.show();
                        ui_test::pump(20);
                        // The dialog's class tells the two apart, which gives them separate files
                        // such as quests_dialog_prompt_dark.png and quests_dialog_number_dark.png.
                        const QString kind = qobject_cast<QInputDialog*>(&dialog) ? QStringLiteral("prompt")
                                                                                  : QStringLiteral("number");
                        EXPECT_TRUE(dialog.grab().save(
                            QDir(out).filePath(QStringLiteral("quests_dialog_%1_%2.png").arg(kind, theme))));
                        return int(QDialog::Rejected);
                    }};
                    // The variables are read again so the editors open on the staged values. Index
                    // 0 is the integer and index 2 the text, which only the built case is sure to
                    // have.
                    const std::vector<Variable> all = module_variables(window.session());
                    screen->edit_variable(all[0]);
                    screen->edit_variable(all[2]);
                }
                for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                    window.resize(size);
                    // The resize has to be worked through before the grab, and before the scroll
                    // range below is read.
                    ui_test::pump(30);
                    const QString file = QStringLiteral("quests_%1_%2_%3x%4%5.png")
                                             .arg(name, theme)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(editing ? QStringLiteral("_edit") : QString());
                    EXPECT_TRUE(window.grab().save(QDir(out).filePath(file)));
                    // The foot of the list, where the paging buttons sit.
                    auto* screen = window.findChild<QuestsScreen*>();
                    ASSERT_TRUE(screen);
                    QScrollBar* bar = screen->list_area()->verticalScrollBar();
                    // The maximum depends on the window's height, so it is read anew for each
                    // size.
                    bar->setValue(bar->maximum());
                    ui_test::pump(10);
                    // replace() changes the string it is called on, so it works on a copy of file.
                    // The name becomes, for example, quests_built_dark_1280x720_end.png.
                    EXPECT_TRUE(
                        window.grab().save(QDir(out).filePath(QString(file).replace(".png", "_end.png"))));
                    // Back to the top, or the next size or theme would start its first picture at
                    // the foot of the list.
                    bar->setValue(0);
                }
            }
        }
        window.set_theme(QStringLiteral("dark"));
    }
    // Puts the shared theme back to dark once the last window is gone.
    set_theme(QStringLiteral("dark"));
}
