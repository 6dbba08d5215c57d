// The pending-changes footer: its count, its samples and the Review button.
#include "quillmoor/ui/window/pending_footer.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/sections.h"
#include "save_window_fixtures.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace save_window_fixtures;

namespace {

class PendingFooterTest : public SaveWindowTest {};

} // namespace

TEST_F(PendingFooterTest, TheFooterShowsThreeSamplesAndCountsTheRest)
{
    write(QStringLiteral("000001 - Hero"));
    auto w = window();
    w->edit_pill()->click();
    // isVisibleTo asks whether the footer would show if the window did, so this works without a
    // window on screen.
    EXPECT_TRUE(w->footer()->isVisibleTo(w.get()));
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_TRUE(samples(*w).isEmpty());
    EXPECT_FALSE(w->review_button()->isEnabled());
    EXPECT_FALSE(w->discard_button()->isEnabled());

    for (int i = 0; i < 5; ++i)
        stage_int(*w, i, 40 + i);
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (5)"));
    const QStringList shown = samples(*w);
    // Five changes give three samples and one row counting the other two. The assertion stops the
    // test before the indexing below can run past a shorter list.
    ASSERT_EQ(shown.size(), 4);
    const std::vector<PendingChange> changes = w->current_session()->pending_changes();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shown[i], QStringLiteral("●  %1: %2").arg(changes[size_t(i)].where, changes[size_t(i)].summary));
    EXPECT_EQ(shown[3], QStringLiteral("+2 more — see Review…"));
    EXPECT_TRUE(w->nav_row(QStringLiteral("raw"))->is_dirty());
    EXPECT_FALSE(w->nav_row(QStringLiteral("character"))->is_dirty());
    EXPECT_TRUE(w->review_button()->isEnabled());
    EXPECT_TRUE(w->discard_button()->isEnabled());
    EXPECT_TRUE(w->save_as_button()->isEnabled());
    EXPECT_TRUE(w->overwrite_button()->isEnabled());

    // A long change is cut to one line of at most the sample width; a hak change lights no dot.
    w->current_session()->discard();
    // The 200 wide letters are the place and lead the text, so the cut falls among them. The line
    // break sits in the summary.
    w->current_session()->stage({QStringLiteral("hak"), {QStringLiteral("x")}, QString(QLatin1Char('W')).repeated(200),
                                 QStringLiteral("first\nsecond")});
    // The change was staged on the session directly, so the window is told before the footer is
    // read.
    w->notify_changed();
    ASSERT_EQ(w->footer_samples().size(), 1);
    QLabel* sample = w->footer_samples()[0];
    EXPECT_TRUE(sample->text().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(sample->text().contains(QLatin1Char('\n')));
    // The width is measured in pixels with the label's own font, because a character count would
    // say nothing about whether the text fits.
    EXPECT_LE(sample->fontMetrics().horizontalAdvance(sample->text()), CHIP_WIDTH);
    EXPECT_TRUE(sample->toolTip().startsWith(QStringLiteral("●  WWW")));
    for (const Section& s : SECTIONS)
        EXPECT_FALSE(w->nav_row(s.key)->is_dirty()) << s.key.toStdString();

    // Review… opens the ledger, pinned to the right edge through resizes, and closes it.
    w->resize(1200, 800);
    // The ledger's isVisible is true only while its window is shown too.
    w->show();
    w->review_button()->click();
    ASSERT_TRUE(w->ledger()->isVisible());
    w->resize(1000, 700);
    // At 1000 by 700 the ledger starts LEDGER_W left of the right edge and runs from below the
    // toolbar to the bottom.
    const QRect pinned(w->width() - LEDGER_W, TOOLBAR_H, LEDGER_W, w->height() - TOOLBAR_H);
    // The new geometry may arrive a few events after the resize, hence the wait. The comparison
    // after it prints both rectangles on failure.
    EXPECT_TRUE(ui_test::pump_until([&] { return w->ledger()->geometry() == pinned; }));
    EXPECT_EQ(w->ledger()->geometry(), pinned);
    w->review_button()->click();
    EXPECT_FALSE(w->ledger()->isVisible());
}

// The samples are the same labels from press to press, taking new texts: only the first rows and
// the count are read, and a label taken out of the window would walk its whole focus chain.
TEST_F(PendingFooterTest, SamplesKeepTheirLabelsAndTakeNewTexts)
{
    write(QStringLiteral("000001 - Hero"));
    auto w = window();
    w->edit_pill()->click();
    for (int i = 0; i < 5; ++i)
        stage_int(*w, i, 40 + i);
    // Works out the expected rows from the session alone. With four changes rest is 1, giving
    // three samples and "+1 more"; with three or fewer it is zero or negative and no count row is
    // added.
    auto shown_rows = [&] {
        QStringList out;
        for (const PendingChange& c : w->current_session()->pending_changes())
            out << QStringLiteral("●  %1: %2").arg(c.where, c.summary);
        const int rest = int(out.size()) - 3;
        out = out.mid(0, 3);
        if (rest > 0)
            out << QStringLiteral("+%1 more — see Review…").arg(rest);
        return out;
    };
    // Taken while four labels show, the most a step below expects, so first[i] stays in range.
    const QList<QLabel*> first = w->footer_samples();
    ASSERT_EQ(first.size(), 4);
    struct Step {
        const char* what;
        std::function<void()> act;
        int shown;
    };
    // The changes number 5, 5, 5, 4, 3, 0 and 5 after the steps. The second undo removes the fifth
    // row's change outright instead of going from 90 back to 44, so its two stagings in a row
    // count as one undo step.
    const std::vector<Step> steps = {
        {"the fifth row again", [&] { stage_int(*w, 4, 90); }, 4},
        {"the first row again", [&] { stage_int(*w, 0, 91); }, 4},
        {"an undo of it", [&] { w->undo(); }, 4},
        {"an undo of the fifth row, one fewer to count", [&] { w->undo(); }, 4},
        {"one more undo, three left", [&] { w->undo(); }, 3},
        {"a discard of everything", [&] { w->current_session()->discard(); w->notify_changed(); }, 0},
        {"five again", [&] { for (int i = 0; i < 5; ++i) stage_int(*w, i, 60 + i); }, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(samples(*w), shown_rows());
        ASSERT_EQ(w->footer_samples().size(), step.shown);
        // Pointers are compared, not texts. After the discard no label is listed, yet the last
        // step expects the same four back, so hidden labels must be kept and reused in their old
        // order.
        for (int i = 0; i < step.shown; ++i)
            EXPECT_EQ(w->footer_samples()[i], first[i]);
    }
}
