/*
 * Checks the dialog that picks one class level out of a list and hands back the history index
 * stored with that entry. The tests read and set its widgets directly, and where accepting matters
 * they run it through run_modal under a ScopedModalHook, which answers in the user's place.
 */
#include "quillmoor/ui/dialogs/reclass_level_dialog.h"

#include "quillmoor/ui/kit/dialog_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

// The indices differ from the row numbers and from the numbers in the labels (row 0 reads Level 8
// and carries 7), so an answer taken from the row or the label would fail.
const LevelChoices LEVELS = {{7, "Level 8 — Wizard"}, {3, "Level 4 — Fighter"}, {0, "Level 1 — Rogue"}};

bool shows_text(const QWidget& w, const QString& start)
{
    for (const QLabel* label : w.findChildren<QLabel*>())
        if (label->text().startsWith(start)) return true;
    return false;
}

} // namespace

TEST(ReclassLevelDialog, ReturnsTheHistoryIndexTheEntryCarries)
{
    ReclassLevelDialog d(LEVELS);
    EXPECT_EQ(d.windowTitle(), "Change a level's class");
    // Opens at 440 by 200, taller only when its wrapped text needs it.
    EXPECT_EQ(d.width(), 440);
    EXPECT_GE(d.height(), 200);
    EXPECT_TRUE(shows_text(d, "Pick the level to re-class."));
    EXPECT_EQ(d.level_combo()->count(), 3);
    EXPECT_EQ(d.level_combo()->currentText(), "Level 8 — Wizard");
    const struct {
        int row;
        int index;
    } cases[] = {{0, 7}, {1, 3}, {2, 0}};
    for (const auto& c : cases) {
        d.level_combo()->setCurrentIndex(c.row);
        EXPECT_EQ(d.selected_index(), c.index) << c.row;
    }
}

TEST(ReclassLevelDialog, EmptyListOpensAndYieldsNone)
{
    // With no entries there is no current one, so even an accepted dialog must answer nullopt
    // rather than index 0, which is a real level.
    ReclassLevelDialog d({}, true);
    ScopedModalHook hook([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_EQ(run_modal(d), QDialog::Accepted);
    EXPECT_EQ(d.selected_index(), std::nullopt);
}

TEST(ReclassLevelDialog, KeepPreviousOnlyWhenAllowedAndTicked)
{
    ReclassLevelDialog strict(LEVELS);
    EXPECT_EQ(strict.keep_previous_box(), nullptr);
    EXPECT_TRUE(strict.findChildren<QCheckBox*>().isEmpty());
    EXPECT_FALSE(shows_text(strict, "Free mode only."));
    EXPECT_FALSE(strict.keep_previous());

    ReclassLevelDialog free(LEVELS, true);
    ASSERT_NE(free.keep_previous_box(), nullptr);
    EXPECT_EQ(free.keep_previous_box()->text(), "Keep the previous class's benefits (break it)");
    EXPECT_TRUE(shows_text(free, "Free mode only."));
    EXPECT_FALSE(free.keep_previous());
    // The cast holds because the only dialog run while this hook lives is the ReclassLevelDialog
    // below.
    ScopedModalHook hook([](QDialog& dialog) {
        static_cast<ReclassLevelDialog&>(dialog).keep_previous_box()->setChecked(true);
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(run_modal(free), QDialog::Accepted);
    EXPECT_TRUE(free.keep_previous());
}
