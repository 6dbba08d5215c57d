// Pictures of the level-up and re-class flows over a real wizard: each dialog and wizard page
// alone and over the window, in both themes at 1600 x 1000 and 1280 x 720. Needs the real
// character files and tables of ../shared/fixtures.
#include "pictures.h"

#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/level_up_wizard.h"
#include "quillmoor/ui/dialogs/reclass_level_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/screens/class_flow_fixtures.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTreeView>

#include <map>

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace class_flow_fixtures;

namespace
{

// Runs the add-level and re-class flows of a real window with nobody at the keyboard and saves a
// picture at each stop. The test trims a real character, writes it as a save and opens a window on
// it for each theme and size. A modal hook is the hub: it receives the dialogs the flows open,
// makes a choice in them, has Pictures photograph them and returns the result code that lets the
// flow go on. pick selects a row for the hook, and walk_pages takes a wizard from its first page
// to its last. Pictures only borrows the window, which must outlive it.
struct Pictures {
    QString out;
    QString suffix;
    QWidget* window = nullptr;

    // Saves the dialog alone and then a composite of it over the window. The composite is painted
    // by hand because grabbing a widget leaves out separate top-level windows such as this dialog.
    void take(QDialog& dialog, const QString& name)
    {
        dialog.show();
        ui_test::pump(40);
        const QPixmap alone = dialog.grab();
        EXPECT_TRUE(
            alone.save(QDir(out).filePath(name + QStringLiteral("-") + suffix + QStringLiteral(".png"))));
        QPixmap over = window->grab();
        QPainter painter(&over);
        // Black at alpha 90 of 255 darkens the window by about a third. It is painted before the
        // dialog, so the dialog keeps its full brightness.
        painter.fillRect(over.rect(), QColor(0, 0, 0, 90));
        // Centres the dialog: one 600 wide over a window 1600 wide starts at x = 500. A dialog
        // larger than the window gets a negative offset and is cropped at the edges.
        painter.drawPixmap((over.width() - alone.width()) / 2, (over.height() - alone.height()) / 2, alone);
        // The painter must let go of the pixmap before it is saved.
        painter.end();
        EXPECT_TRUE(
            over.save(QDir(out).filePath(name + QStringLiteral("-over-") + suffix + QStringLiteral(".png"))));
    }
    void take_window(const QString& name)
    {
        ui_test::pump(40);
        EXPECT_TRUE(window->grab().save(
            QDir(out).filePath(name + QStringLiteral("-") + suffix + QStringLiteral(".png"))));
    }
};

// The position of the id among the visible ids is used as the row in the table's model, so both
// must be in the same order: with visible ids 4, 7, 10, asking for 10 selects row 2. An id that is
// not visible leaves the selection alone and returns false.
bool pick(IdPickerDialog& picker, qint64 id)
{
    const std::vector<qint64> ids = picker.visible_ids();
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    picker.table()->setCurrentIndex(picker.table()->model()->index(int(it - ids.begin()), 0));
    // A row far down the list would otherwise be selected but outside the picture.
    picker.table()->scrollTo(picker.table()->currentIndex());
    return true;
}

// Every page, a few ranks raised first so the remaining line shows spending.
int walk_pages(Pictures& pictures, LevelUpWizard& w, const QString& flow)
{
    // Looked up with at(), which throws for an id that is not listed, so a page added to the
    // wizard needs an entry here.
    const std::map<int, QString> names{{LevelUpWizard::SUMMARY_PAGE, QStringLiteral("summary")},
                                       {LevelUpWizard::DOMAINS_PAGE, QStringLiteral("domains")},
                                       {LevelUpWizard::SCHOOL_PAGE, QStringLiteral("school")},
                                       {LevelUpWizard::SKILLS_PAGE, QStringLiteral("skills")},
                                       {LevelUpWizard::FEAT_PAGE, QStringLiteral("feat")},
                                       {LevelUpWizard::EXTRA_FEAT_PAGE, QStringLiteral("extra-feat")},
                                       {LevelUpWizard::BONUS_FEAT_PAGE, QStringLiteral("bonus-feat")},
                                       {LevelUpWizard::ABILITY_PAGE, QStringLiteral("ability")},
                                       {LevelUpWizard::SPELLS_PAGE, QStringLiteral("spells")}};
    // A QWizard enters its first page when it is shown; before that currentId() is -1, which has
    // no name in the map.
    w.show();
    ui_test::pump(20);
    while (true) {
        // skill_box can return null for a skill, which is then passed over. The minimum keeps a
        // box that is already full at its maximum: 4 of 4 stays 4, while 2 of 4 becomes 3.
        if (w.currentId() == LevelUpWizard::SKILLS_PAGE)
            for (int skill : {1, 16})
                if (QSpinBox* box = w.skill_box(skill))
                    box->setValue(std::min(box->maximum(), box->value() + 1));
        pictures.take(w, flow + QStringLiteral("-") + names.at(w.currentId()));
        // The unfiltered page was taken just above, so the feat page yields two pictures under
        // different names.
        if (w.currentId() == LevelUpWizard::FEAT_PAGE) {
            w.feat_filter()->setText(QStringLiteral("prof"));
            pictures.take(w, flow + QStringLiteral("-feat-filtered"));
        }
        // nextId() is negative on the last page. The loop ends there without pressing Finish, and
        // the Accepted returned below stands for it when the hook hands it back.
        if (w.nextId() < 0) break;
        w.next();
    }
    return int(QDialog::Accepted);
}

} // namespace

TEST(ClassFlowPictures, LevelUpAndReclassOverARealWizard)
{
    const QString out = pictures::folder();
    // Must come first: install() and real_parts are dereferenced below without another check.
    if (!install() || corpus::find(QStringLiteral("gff/testwizardpc1.bic")).isEmpty())
        GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";

    save_builder::Parts parts = *real_parts(QStringLiteral("testwizardpc1.bic"));
    const brinmarch::HakStack tables({}, install()->root);
    const brinmarch::LevelUpCalculator calculator(tables);
    // Five levels are kept, so the level added by the flow later is the sixth.
    keep_levels(module_player(parts), {0, 1, 2, 3, 13}, calculator);
    mirror(parts);

    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")})
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
            // Failures inside the loop are reported with the theme; the size is not part of the
            // trace.
            SCOPED_TRACE(theme.toStdString());
            // Each pass writes the character into its own folder, so a level added in one pass is
            // not on disk for the next.
            QTemporaryDir dir;
            const QString user = dir.filePath(QStringLiteral("user"));
            save_builder::write_save(user + QStringLiteral("/saves"), QStringLiteral("000001 - Morwen"),
                                     parts);
            ui_test::TestHost host;
            host.m_ctx.game_user_dir = user;
            // The window reads the same tables that the calculator used for trimming the
            // character.
            host.m_ctx.game_root = install()->root;
            host.m_class_editing = true;
            host.m_settings.enable_class_level_editing = true;
            host.m_theme = theme;
            SaveEditorWindow window(scan_all_saves(user, {}), &host);
            window.resize(size);
            window.show();
            ui_test::pump(20);
            // Clicked only when needed, so a window that opens in edit mode is left as it is.
            if (!window.editing()) window.edit_pill()->click();
            ui_test::pump(20);
            auto* screen = qobject_cast<CharacterScreen*>(window.screen(QStringLiteral("character")));
            ASSERT_TRUE(screen);
            // The suffix, for example dark-1600x1000, keeps the four passes from overwriting each
            // other's files.
            Pictures pictures{out, QStringLiteral("%1-%2x%3").arg(theme).arg(size.width()).arg(size.height()),
                              &window};
            pictures.take_window(QStringLiteral("sheet"));

            // Installed before either flow starts, since the flows wait on their dialogs. The
            // casts try one dialog type after another, and a dialog that matches none is rejected,
            // which cancels it.
            ScopedModalHook hook([&](QDialog& dialog) -> int {
                if (auto* picker = qobject_cast<IdPickerDialog*>(&dialog)) {
                    // The title is the only thing that tells the two pickers apart here. It is
                    // compared as a whole, so after a change of wording the add flow would choose
                    // id 4 and save under the re-class name.
                    const bool add = picker->windowTitle() == QLatin1String("Add a class level");
                    pick(*picker, add ? 10 : 4);
                    pictures.take(*picker, add ? QStringLiteral("add-pick-class")
                                               : QStringLiteral("reclass-pick-class"));
                    return int(QDialog::Accepted);
                }
                if (auto* reclass = qobject_cast<ReclassLevelDialog*>(&dialog)) {
                    // The level is found by its item data and not by its position in the list;
                    // data that is absent gives -1, which clears the choice.
                    reclass->level_combo()->setCurrentIndex(reclass->level_combo()->findData(5));
                    pictures.take(*reclass, QStringLiteral("reclass-dialog"));
                    return int(QDialog::Accepted);
                }
                if (auto* wizard = qobject_cast<LevelUpWizard*>(&dialog))
                    return walk_pages(pictures, *wizard,
                                      wizard->windowTitle().startsWith(QStringLiteral("Re-class"))
                                          ? QStringLiteral("reclass-wizard")
                                          : QStringLiteral("add-wizard"));
                // Message boxes share one name, so a later box in the same pass replaces the
                // picture of an earlier one. Questions get Yes and other boxes Ok, which lets the
                // flow carry on.
                if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                    pictures.take(*box, QStringLiteral("box"));
                    return int(box->icon() == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok);
                }
                return int(QDialog::Rejected);
            });
            {
                // The pages a wizard level at 6 does not reach: an ability point and new spells.
                LevelGains sorcerer = *calculator.gains(9, 8, 8);
                LevelUpOptions options;
                // Under the game's rules an ability point is due at total levels divisible by
                // four, and 8 is one.
                options.new_total_level = 8;
                options.ability_scores = std::map<QString, qint64>{
                    {QStringLiteral("Str"), 10}, {QStringLiteral("Dex"), 14}, {QStringLiteral("Con"), 14},
                    {QStringLiteral("Int"), 12}, {QStringLiteral("Wis"), 10}, {QStringLiteral("Cha"), 18}};
                // The maximum equals the score of 18 above, so the ability page is shown with one
                // ability at its limit.
                options.ability_maximums = {{QStringLiteral("Cha"), 18}};
                // Keyed by spell level, each entry holding a count and the spells on offer: 1 of
                // three at level 1, 2 of three at level 3.
                options.spells_known_options[1] = {
                    1, {{2, "Burning Hands"}, {44, "Magic Missile"}, {100, "Mage Armor"}}};
                options.spells_known_options[3] = {2,
                                                   {{53, "Fireball"}, {54, "Haste"}, {88, "Lightning Bolt"}}};
                // 100 is Mage Armor, which is also on offer at level 1, so the spells page has to
                // deal with a spell already known.
                options.known_spells = {100};
                LevelUpWizard wizard(sorcerer, options, &window);
                wizard.show();
                // Level 3 has a count of 2, so the third tick asks for one spell more than that.
                // The ticks are made while the wizard is still on its first page.
                wizard.tick_spell(3, 53);
                wizard.tick_spell(3, 54);
                wizard.tick_spell(3, 88);
                // The nextId test stops the walk on the last page if there is no ability page to
                // reach.
                while (wizard.currentId() != LevelUpWizard::ABILITY_PAGE && wizard.nextId() >= 0)
                    wizard.next();
                pictures.take(wizard, QStringLiteral("sorcerer-ability"));
                // Relies on the spells page coming straight after the ability page.
                wizard.next();
                pictures.take(wizard, QStringLiteral("sorcerer-spells"));
            }
            screen->add_class_level_flow();
            pictures.take_window(QStringLiteral("after-level-up"));
            // The screen is looked up again because the window may have replaced it once the level
            // was added.
            screen = qobject_cast<CharacterScreen*>(window.screen(QStringLiteral("character")));
            screen->reclass_level_flow();
            pictures.take_window(QStringLiteral("after-reclass"));
        }
    // The theme outlives the windows, so it is put back for whatever runs next in this process.
    set_theme(QStringLiteral("dark"));
}
