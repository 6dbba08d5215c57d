// A save row: its name without the number, its location or state line, its tooltip and chip.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/window/save_row.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "save_window_fixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace save_window_fixtures;

namespace {

// Empty on purpose: the subclass gives these tests a suite name of their own, while the folders,
// the window and the modal answers come from the shared fixture.
class SaveRowTest : public SaveWindowTest {};

} // namespace

// Three saves stand for the three forms of the second line: a location, a location that is empty,
// and a state line for a folder holding nothing but savenfo.txt.
TEST_F(SaveRowTest, RowsShowTheNameWithoutNumberTheLocationAndTheCloudState)
{
    write(QStringLiteral("000004 - Into the Barrows"));
    write(QStringLiteral("000002 - No Number Here"), QString());
    // Made by hand because write() builds a full save. With only the info file in it, the folder
    // is listed with the cloud state line instead of its text "Somewhere".
    QDir().mkpath(QDir(m_saves_dir).filePath(QStringLiteral("000009 - Far Away")));
    QFile info(QDir(m_saves_dir).filePath(QStringLiteral("000009 - Far Away/savenfo.txt")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("Somewhere");
    // Closed before the window scans the folders: QFile buffers what it writes, and the object
    // itself lives on to the end of the test.
    info.close();
    auto w = window();

    // row_of compares the whole folder name, number included, and gives null when no row matches,
    // hence the check before the pointers are used.
    SaveRow* barrows = row_of(*w, QStringLiteral("000004 - Into the Barrows"));
    SaveRow* plain = row_of(*w, QStringLiteral("000002 - No Number Here"));
    SaveRow* cloud = row_of(*w, QStringLiteral("000009 - Far Away"));
    ASSERT_TRUE(barrows && plain && cloud);
    EXPECT_EQ(barrows->name_text(), QStringLiteral("Into the Barrows"));
    EXPECT_EQ(barrows->meta_text(), QStringLiteral("Neverwinter - City Core"));
    EXPECT_EQ(barrows->toolTip(), barrows->save().folder);
    EXPECT_EQ(plain->meta_text(), QStringLiteral("—"));
    EXPECT_EQ(cloud->meta_text(), QStringLiteral("In cloud — make available offline"));
    // Only the two ends of the tooltip are compared: the folder, a blank line and the opening
    // words here, the closing advice below. The wording between them may change freely.
    EXPECT_TRUE(cloud->toolTip().startsWith(cloud->save().folder + QStringLiteral("\n\nThis save is stored only in the cloud")));
    EXPECT_TRUE(cloud->toolTip().endsWith(QStringLiteral("“Always keep on this device” — then reopen.")));
    EXPECT_GE(barrows->minimumHeight(), 46);
    EXPECT_EQ(barrows->chip_rect().size(), QSize(SAVE_THUMB, SAVE_THUMB));
    // Only the leading number and its separator go: "000001 - A - B" keeps the second dash and
    // gives "A - B". A name with no number comes back whole.
    EXPECT_EQ(save_base_name(QStringLiteral("000001 - A - B")), QStringLiteral("A - B"));
    EXPECT_EQ(save_base_name(QStringLiteral("Loose")), QStringLiteral("Loose"));

    // Exactly the current save's row is checked.
    ASSERT_TRUE(w->save());
    for (SaveRow* row : w->save_rows()) {
        const bool current = row->save().folder == w->save()->folder;
        EXPECT_EQ(row->isChecked(), current) << row->save().name().toStdString();
        // The name's colour has to follow the same comparison as the check mark: gold for the
        // current save, the plain text colour for the others.
        EXPECT_EQ(row->name_colour(), QColor(tok(current ? Tok::GOLD : Tok::TEXT))) << row->save().name().toStdString();
    }
    // The expected text is put together from whichever save is current, so the check does not
    // depend on which one the window opens with. The label keeps the number that the row leaves
    // out.
    EXPECT_EQ(w->save_label()->full_text(),
              w->save()->name() + QStringLiteral("  —  ") +
                  (w->save()->location.isEmpty() ? QStringLiteral("no location") : w->save()->location));
}

TEST_F(SaveRowTest, ALongNameSharedByARestoredCopyKeepsItsNumberInSight)
{
    // The name is cut before the number: eliding the whole line cut the number off, and both
    // rows read the same.
    const QString name = QStringLiteral("Into the Undercity Beneath the Drowned Lighthouse");
    write(QStringLiteral("000001 - ") + name);
    auto w = window();
    w->show();
    // The second folder is written after the window has scanned, so it enters the list through
    // add_save alone. From then on two rows share a base name, and both need their numbers.
    w->add_save(save_game_at(write(QStringLiteral("000004 - ") + name)));
    const SaveRow* original = row_of(*w, QStringLiteral("000001 - ") + name);
    const SaveRow* restored = row_of(*w, QStringLiteral("000004 - ") + name);
    ASSERT_TRUE(original && restored);
    // The rows elide their names once laid out at the list's width.
    EXPECT_TRUE(ui_test::pump_until([&] { return original->shown_name().contains(QStringLiteral("…")); }));
    EXPECT_TRUE(original->shown_name().endsWith(QStringLiteral("  ·  000001"))) << original->shown_name().toStdString();
    EXPECT_TRUE(restored->shown_name().endsWith(QStringLiteral("  ·  000004"))) << restored->shown_name().toStdString();
    EXPECT_TRUE(original->shown_name().contains(QStringLiteral("…")));
    // Cut in the middle, the start and the end both in sight.
    EXPECT_TRUE(original->shown_name().startsWith(QStringLiteral("Into t"))) << original->shown_name().toStdString();
    // An ellipsis right before the separator would mean that the end of the name was cut, not its
    // middle.
    EXPECT_FALSE(original->shown_name().contains(QStringLiteral("…  ·  000001"))) << "the end of the name stays";
}

TEST_F(SaveRowTest, TwoLongNamesThatDifferAtTheEndStayApart)
{
    // An edited copy is named after its save with " (edited)": a cut at the end showed both alike.
    const QString name = QStringLiteral("The keeper's lantern at the end of the drowned road");
    write(QStringLiteral("000004 - ") + name);
    auto w = window();
    w->show();
    // The base names differ here by the suffix alone, so the rows must be told apart by the elided
    // name and not by a number.
    w->add_save(save_game_at(write(QStringLiteral("000005 - ") + name + QStringLiteral(" (edited)"))));
    const SaveRow* original = row_of(*w, QStringLiteral("000004 - ") + name);
    const SaveRow* edited = row_of(*w, QStringLiteral("000005 - ") + name + QStringLiteral(" (edited)"));
    ASSERT_TRUE(original && edited);
    // The edited name is the longer of the two by " (edited)", so its ellipsis is the one to wait
    // for. Before the layout the row may still hold the full text.
    EXPECT_TRUE(ui_test::pump_until([&] { return edited->shown_name().contains(QStringLiteral("…")); }));
    EXPECT_TRUE(edited->shown_name().endsWith(QStringLiteral("(edited)"))) << edited->shown_name().toStdString();
    EXPECT_TRUE(edited->shown_name().startsWith(QStringLiteral("The keeper"))) << edited->shown_name().toStdString();
    // Takes the text before the first separator, or the whole text when there is none. A number
    // shown on the rows therefore cannot make the comparison below pass by itself.
    const auto without_number = [](const SaveRow* row) { return row->shown_name().section(QStringLiteral("  ·  "), 0, 0); };
    EXPECT_NE(without_number(original), without_number(edited));
}
