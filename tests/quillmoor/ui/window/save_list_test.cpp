// The sidebar's save list: built a slice a turn, rebuilt in place, painted in the sidebar's
// colour, and telling a restored copy from its original.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/window/save_list.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/save_row.h"
#include "save_window_fixtures.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace save_window_fixtures;

namespace
{

class SaveListTest : public SaveWindowTest {};

QScrollArea* save_scroll(SaveEditorWindow& w)
{
    for (QWidget* p = w.save_rows().front(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

// Each row below the one before it, none squeezed under its own height.
void expect_rows_apart(SaveEditorWindow& w)
{
    const QList<SaveRow*> rows = w.save_rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_GE(rows[i]->height(), rows[i]->minimumSizeHint().height()) << i;
        if (i > 0) {
            EXPECT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom()) << i;
        }
    }
}

// Every row of the list inside its view, none of them cut.
bool rows_shown_whole(SaveEditorWindow& w, QScrollArea& area)
{
    const QList<SaveRow*> rows = w.save_rows();
    return std::all_of(rows.begin(), rows.end(), [&](const SaveRow* row) {
        return area.viewport()->rect().contains(QRect(row->mapTo(area.viewport(), QPoint(0, 0)), row->size()));
    });
}

} // namespace

// A refresh and a theme switch build the list anew while it is scrolled to its end: it keeps
// its rows apart and its place.
TEST_F(SaveListTest, RefreshOrThemeSwitchWhileScrolledKeepsTheRowsApartAndThePlace)
{
    for (int i = 1; i <= 24; ++i)
        write(QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0')));
    const std::vector<std::pair<const char*, std::function<void(SaveEditorWindow&)>>> rebuilds{
        {"refresh", [](SaveEditorWindow& w) { w.reload_saves(); }},
        {"theme", [](SaveEditorWindow& w) {
             w.set_theme(active_theme() == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark"));
         }}};
    for (const auto& [what, rebuild] : rebuilds) {
        SCOPED_TRACE(what);
        auto w = window();
        w->resize(1280, 720);
        w->show();
        auto range = [&] {
            QScrollArea* area = save_scroll(*w);
            return area ? area->verticalScrollBar()->maximum() : 0;
        };
        ASSERT_TRUE(ui_test::pump_until([&] { return w->save_rows().size() == 24 && range() > 0; }));
        const int bottom = range();
        save_scroll(*w)->verticalScrollBar()->setValue(bottom);
        rebuild(*w);
        auto place = [&] {
            QScrollArea* area = save_scroll(*w);
            return area ? area->verticalScrollBar()->value() : -1;
        };
        EXPECT_TRUE(ui_test::pump_until([&] { return w->save_rows().size() == 24 && place() == bottom; }))
            << w->save_rows().size() << " rows, at " << place() << " of " << bottom;
        expect_rows_apart(*w);
    }
}

// Between and beside the rows the list shows the sidebar's own colour, in both themes.
TEST_F(SaveListTest, TheListIsPaintedInTheSidebarsColour)
{
    write(QStringLiteral("000001 - Hero"));
    write(QStringLiteral("000002 - Other"));
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        auto w = window();
        w->resize(1280, 720);
        w->show();
        ASSERT_TRUE(ui_test::pump_until([&] { return w->save_rows().size() == 2 && save_scroll(*w); }));
        const QImage shot = w->grab().toImage();
        const QList<SaveRow*> rows = w->save_rows();
        const QPoint margin = w->findChild<QWidget*>(QStringLiteral("sidebar"))->mapTo(w.get(), QPoint(4, 4));
        const QColor sidebar = shot.pixelColor(margin);
        // The gap under the last row, and the list's right edge beside the first.
        const QPoint under = rows[1]->mapTo(w.get(), QPoint(rows[1]->width() / 2, rows[1]->height() + 2));
        const QPoint beside = rows[0]->mapTo(w.get(), QPoint(rows[0]->width() / 2, rows[0]->height() + 1));
        EXPECT_EQ(shot.pixelColor(under), sidebar) << theme.toStdString();
        EXPECT_EQ(shot.pixelColor(beside), sidebar) << theme.toStdString();
        ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
        w->close();
    }
    set_theme(QStringLiteral("dark"));
}

// A long list paints its first screenful and builds the rest a slice a turn: its length and
// scroll range are whole from the first paint, and the late rows come in order with their pictures.
TEST_F(SaveListTest, ALongListHasItsWholeLengthFromTheFirstPaint)
{
    constexpr int count = 80;
    for (int i = 1; i <= count; ++i)
        write(QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0')));
    auto w = window();
    w->resize(1280, 720);
    w->show();
    (void)w->grab();
    auto* list = w->findChild<QWidget*>(QStringLiteral("save_list"));
    ASSERT_TRUE(list);
    auto* area = qobject_cast<QScrollArea*>(list->parentWidget()->parentWidget());
    ASSERT_TRUE(area);
    const qsizetype first = list->findChildren<SaveRow*>().size();
    EXPECT_LT(first, count);
    const int range = area->verticalScrollBar()->maximum();
    const int height = list->height();
    EXPECT_GT(range, 0);

    ASSERT_TRUE(ui_test::pump_until([&] { return list->findChildren<SaveRow*>().size() == count; }));
    // The last slice's layout may come a turn after its rows.
    EXPECT_TRUE(ui_test::pump_until([&] { return area->verticalScrollBar()->maximum() == range && list->height() == height; }))
        << area->verticalScrollBar()->maximum() << " for " << range << ", " << list->height() << " for " << height;
    const QList<SaveRow*> rows = w->save_rows();
    ASSERT_EQ(rows.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows[i]->save().folder, w->saves()[size_t(i)].folder) << i;
    expect_rows_apart(*w);
    ASSERT_TRUE(ui_test::pump_until([&] {
        return std::all_of(rows.begin(), rows.end(), [](const SaveRow* row) { return row->has_thumbnail(); });
    }));
    // Only the current save's row is checked, wherever it sits.
    ASSERT_TRUE(w->select_save(count - 1));
    const QList<SaveRow*> now = w->save_rows();
    ASSERT_EQ(now.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(now[i]->isChecked(), i == count - 1) << i;
}

// The late rows wait for the list's first paint, so that none of them holds it up: a window not
// shown yet builds no more of them however many turns go by, and gets them all once painted.
TEST_F(SaveListTest, TheLateRowsWaitForTheListsFirstPaint)
{
    constexpr int count = 60;
    for (int i = 1; i <= count; ++i)
        write(QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0')));
    auto w = window();
    auto* list = w->findChild<QWidget*>(QStringLiteral("save_list"));
    ASSERT_TRUE(list);
    const qsizetype first = list->findChildren<SaveRow*>().size();
    EXPECT_LT(first, count);
    // Turns in which no late row may come.
    ui_test::turns();
    EXPECT_EQ(list->findChildren<SaveRow*>().size(), first);
    w->show();
    (void)w->grab();
    EXPECT_TRUE(ui_test::pump_until([&] { return list->findChildren<SaveRow*>().size() == count; }));
}

TEST_F(SaveListTest, ARestoredCopyAndItsOriginalCanBeToldApart)
{
    // A restore lists a new folder under the original's name: both rows then show their numbers.
    write(QStringLiteral("000001 - Hero"));
    write(QStringLiteral("000003 - Other"));
    auto w = window();
    w->show();
    EXPECT_EQ(row_of(*w, QStringLiteral("000001 - Hero"))->name_text(), QStringLiteral("Hero"));
    w->add_save(save_game_at(write(QStringLiteral("000004 - Hero"))));
    ASSERT_EQ(w->save_rows().size(), 3);
    EXPECT_EQ(w->save_rows()[0]->save().name(), QStringLiteral("000004 - Hero"));
    EXPECT_TRUE(w->save_rows()[0]->isChecked());
    EXPECT_EQ(row_of(*w, QStringLiteral("000004 - Hero"))->name_text(), QStringLiteral("Hero  ·  000004"));
    EXPECT_EQ(row_of(*w, QStringLiteral("000001 - Hero"))->name_text(), QStringLiteral("Hero  ·  000001"));
    EXPECT_EQ(row_of(*w, QStringLiteral("000003 - Other"))->name_text(), QStringLiteral("Other"));
    expect_rows_apart(*w);
}

// A save added to a short list (Save as New, a restore) gets the room its row needs, as the
// rows at start do: every row shows, with no scroll bar.
TEST_F(SaveListTest, ASaveAddedToAShortListGrowsTheListToItsRows)
{
    write(QStringLiteral("000001 - Hero"));
    auto w = window();
    ASSERT_TRUE(ui_test::show_settled(w.get()));
    w->resize(1400, 900);
    QScrollArea* area = save_scroll(*w);
    ASSERT_TRUE(area);
    ASSERT_TRUE(ui_test::pump_until([&] { return w->height() == 900 && rows_shown_whole(*w, *area); }));
    const int one_row = area->height();
    for (const char* name : {"000002 - Other", "000003 - Third"}) {
        SCOPED_TRACE(name);
        w->add_save(save_game_at(write(QString::fromLatin1(name))));
        ASSERT_EQ(area, save_scroll(*w));
        // Laid out a turn or more later: waited for, on a slow machine as on a fast one.
        EXPECT_TRUE(ui_test::pump_until([&] { return area->height() > one_row && rows_shown_whole(*w, *area); }));
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
        EXPECT_GT(area->height(), one_row);
        for (SaveRow* row : w->save_rows())
            EXPECT_TRUE(area->viewport()->rect().contains(QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size())))
                << row->save().name().toStdString();
    }
}

// A save chosen through Open Save far down a long list is brought into view in the sidebar.
TEST_F(SaveListTest, ASaveChosenThroughOpenSaveIsScrolledIntoView)
{
    // Few enough to be read in full before the dialog shows, too many for the sidebar.
    constexpr int count = EAGER_ROWS - 2;
    for (int i = 1; i <= count; ++i)
        write(QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0')));
    auto w = window();
    ASSERT_TRUE(ui_test::show_settled(w.get()));
    w->resize(1280, 720);
    QScrollArea* area = save_scroll(*w);
    ASSERT_TRUE(area);
    ASSERT_TRUE(ui_test::pump_until([&] { return area->verticalScrollBar()->maximum() > 0; }));
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    for (const int chosen : {count - 1, count / 2, 0}) {
        SCOPED_TRACE(chosen);
        QString name;
        ScopedModalHook pick([&](QDialog& dialog) {
            auto* open = qobject_cast<OpenSaveDialog*>(&dialog);
            if (!open || !open->choose(chosen))
                return int(QDialog::Rejected);
            name = open->states()[size_t(chosen)].save.name();
            return int(QDialog::Accepted);
        });
        w->choose_save();
        ASSERT_TRUE(w->save());
        ASSERT_EQ(w->save()->name(), name);
        SaveRow* row = w->current_row();
        ASSERT_TRUE(row);
        const auto in_view = [&] {
            return area->viewport()->rect().contains(QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size()));
        };
        EXPECT_TRUE(ui_test::pump_until(in_view));
        EXPECT_TRUE(row->isChecked());
    }
}
