/*
 * Exercises listing, diffing and restoring backups through a real window: tests lay out folders on
 * disk, open the section, press its rows and buttons, then read back labels, the shown diff and
 * the files. Message boxes are answered by a BoxRecorder, which has to exist before the click that
 * raises them. Disk failures come from FileOps subclasses swapped in with set_file_ops, and the
 * previous one is put back before the subclass leaves scope. Two formatting tests need no window.
 */
#include "quillmoor/ui/screens/backups_screen.h"
#include "brinmarch/formats/gff_writer.h"

#include "backups_fixtures.h"
#include "brinmarch/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace backups_fixtures;

namespace
{

struct Box {
    QString title;
    QString text;
};

// Answers every box with `answer` and writes down what it asked.
struct BoxRecorder {
    std::vector<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // The lambda holds this, so a recorder has to stay where it was built. The int it returns
    // stands for the dialog's result; a dialog that is no message box fails the test and is
    // rejected.
    ScopedModalHook hook{[this](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (!box) {
            ADD_FAILURE() << "unexpected dialog";
            return int(QDialog::Rejected);
        }
        boxes.push_back({box->windowTitle(), box->text()});
        // The scripted answer goes to questions alone. The notice that follows one, such as
        // "Restored" after a Yes, is closed with Ok.
        return int(box->icon() == QMessageBox::Question ? answer : QMessageBox::Ok);
    }};
};

// The texts of the screen's labels, in the order they were laid out.
QStringList label_texts(const QWidget* root)
{
    QStringList texts;
    // The search goes through the whole subtree, so passing a single diff row gives just that
    // row's labels, while passing the screen gives the heading, the list and the diff together.
    for (const QLabel* l : root->findChildren<QLabel*>())
        texts << l->text();
    return texts;
}

// The module with `count` integer fields the other side lacks.
save_builder::Parts with_extra_fields(save_builder::Parts parts, int count)
{
    // Two-digit padding makes the names sort as the numbers do, Extra00, Extra01 up to Extra74 for
    // a count of 75. The value equals the index, so Extra00 holds 0.
    for (int i = 0; i < count; ++i)
        parts.module.root.set(QStringLiteral("Extra%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1(),
                              gff_fields::integer(i));
    return parts;
}

// Fails every file copy, as a full disk would.
struct FullDisk : FileOps {
    void copy_file(const QString&, const QString& to) override
    {
        // Throws before anything is written and names the target path. The other file operations
        // keep the behaviour of FileOps.
        throw brinmarch::IoError(to, QStringLiteral("No space left on device"));
    }
};

} // namespace

TEST(BackupsFormatting, WholeMegabytesRoundHalvesToEven)
{
    const qint64 MB = 1048576;
    // Exact halves go to the even neighbour: 0.5 MB gives 0, 1.5 and 2.5 both give 2, and 3.5
    // gives 4. One byte past a half rounds up, so 2.5 MB plus a byte gives 3. A negative size
    // counts as 0, and the last case, 2^40 bytes, checks that sizes beyond 32 bits survive.
    const std::vector<std::pair<qint64, qint64>> cases = {
        {-1, 0},
        {0, 0},
        {MB / 2 - 1, 0},
        {MB / 2, 0},
        {MB / 2 + 1, 1},
        {MB, 1},
        {MB * 3 / 2, 2},
        {MB * 5 / 2, 2},
        {MB * 5 / 2 + 1, 3},
        {MB * 7 / 2, 4},
        {qint64(1) << 40, qint64(1) << 20},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(whole_megabytes(bytes), expected) << bytes;
}

TEST(BackupsFormatting, RowLineAndBackupsFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("b"));
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/game.sav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 1572864 bytes are exactly 1.5 MB, a tie that rounds to the even 2, hence "2 MB" in both
    // lines below.
    f.write(QByteArray(1048576 * 3 / 2, 'x'));
    f.close();
    Backup dated{folder, QStringLiteral("000001 - A"), QDateTime(QDate(2024, 2, 1), QTime(8, 5, 9))};
    EXPECT_EQ(backup_meta_text(dated), QStringLiteral("2024-02-01 08:05:09  ·  2 MB"));
    // A backup without a time keeps its size and says "unknown time" where the date would be.
    Backup undated{folder, QStringLiteral("Kept by hand"), std::nullopt};
    EXPECT_EQ(backup_meta_text(undated), QStringLiteral("unknown time  ·  2 MB"));
    // Below a megabyte the size is given in KB, never as "0 MB".
    const QString small = dir.filePath(QStringLiteral("s"));
    QDir().mkpath(small);
    QFile g(small + QStringLiteral("/game.sav"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // 307200 bytes are about 0.29 MB, which whole megabytes would round to 0.
    g.write(QByteArray(300 * 1024, 'x'));
    g.close();
    EXPECT_EQ(backup_meta_text(Backup{small, QStringLiteral("Small"), std::nullopt}),
              QStringLiteral("unknown time  ·  300 KB"));

    // The path need not exist: the backups folder is worked out from the text, two levels up from
    // the save (past its own folder and "saves") and then down into hollowmere_backups. Without a
    // save there is no folder to give.
    const SaveGame save{QStringLiteral("/users/ann/nwn/saves/000003 - Hall")};
    EXPECT_EQ(backups_dir_of(&save), QStringLiteral("/users/ann/nwn/hollowmere_backups"));
    EXPECT_FALSE(backups_dir_of(nullptr));
}

TEST_F(BackupsScreenTest, WithoutSaveOrBackupsOnlyTheHeadingAndTheNoBackupsText)
{
    // Compared with the whole list of labels, so a stray folder path, row or diff prompt would
    // fail the test too.
    const QStringList expected = {
        QStringLiteral("Backups"),
        QStringLiteral("No backups yet. Overwriting a save with the backup box ticked archives the previous "
                       "version here."),
    };
    // No save on this device: no backups folder at all, even though one exists beside the saves.
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, save_builder::synthetic_parts());
    // Handing open a non-empty list keeps it from scanning the disk. The window then lists one
    // save, but as its files are not available, save() stays null and the screen has no folder to
    // look beside.
    SaveGame cloud{QDir(m_saves).filePath(QStringLiteral("000009 - Cloud"))};
    cloud.sav_available = false;
    BackupsScreen* s = open({cloud});
    ASSERT_TRUE(s);
    EXPECT_FALSE(m_window->save());
    EXPECT_EQ(label_texts(s), expected);
    EXPECT_TRUE(s->findChildren<QPushButton*>().isEmpty());
    EXPECT_FALSE(s->selected_backup());

    // A save whose user folder holds no backups.
    QDir(m_backups).removeRecursively();
    write_save(SAVE_NAME, save_builder::synthetic_parts());
    // Opening again replaces the window and destroys the first screen, so the pointer has to be
    // taken anew.
    s = open();
    ASSERT_TRUE(m_window->save());
    EXPECT_EQ(label_texts(s), expected);
    EXPECT_TRUE(s->findChildren<QPushButton*>().isEmpty());
}

TEST_F(BackupsScreenTest, ListsNewestFirstAndALeftPressSelects)
{
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, parts);
    // Written out of order on purpose. The time comes from the name's prefix, so 1 February stands
    // before 31 January, and a name without a prefix goes last. What follows the prefix is shown
    // as the save's name.
    write_backup(QStringLiteral("20240131-235959 - ") + SAVE_NAME, parts);
    write_backup(QStringLiteral("Kept by hand"), parts);
    write_backup(QStringLiteral("20240201-080000 - 000001 - Later"), parts);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);

    const QStringList texts = label_texts(s);
    // The heading and the folder, then a name and a detail line for each of three backups: 2 + 3 *
    // 2 = 8 labels. The guard keeps the comparison below from running on a shorter list.
    ASSERT_GE(texts.size(), 8);
    EXPECT_EQ(texts.mid(0, 8),
              (QStringList{QStringLiteral("Backups"), m_backups, QStringLiteral("000001 - Later"),
                           QStringLiteral("2024-02-01 08:00:00  ·  15 KB"), SAVE_NAME,
                           QStringLiteral("2024-01-31 23:59:59  ·  15 KB"), QStringLiteral("Kept by hand"),
                           QStringLiteral("unknown time  ·  15 KB")}));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Pick a backup and choose “Diff against current save” to compare "
                                      "them field by field.")));
    ASSERT_TRUE(s->restore_button());
    EXPECT_EQ(s->restore_button()->text(), QStringLiteral("Restore…"));
    EXPECT_EQ(s->diff_button()->text(), QStringLiteral("Diff against current save"));

    // Collects the rows anew on each call, so it stays valid if the list's widgets are rebuilt
    // between two checks.
    auto selection = [&] {
        std::vector<bool> flags;
        for (const BackupRow* r : rows())
            flags.push_back(r->is_selected());
        return flags;
    };
    // Nothing has been pressed yet: the newest backup is chosen by default.
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false}));

    // A right press does nothing; a left press selects that row.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(rows()[2], &right);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false}));
    ui_test::mouse(rows()[2], QEvent::MouseButtonPress, {5, 5});
    // Polls instead of checking at once, so the test does not depend on the selection changing
    // inside the press itself.
    EXPECT_TRUE(ui_test::pump_until([&] { return selection() == std::vector<bool>{false, false, true}; }));
    EXPECT_EQ(s->selected_backup()->original_name, QStringLiteral("Kept by hand"));

    // The choice survives a window refresh, and falls back to the newest when its folder goes.
    m_window->set_edit_mode(true);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
    QDir(QDir(m_backups).filePath(QStringLiteral("Kept by hand"))).removeRecursively();
    // The folder was deleted without the screen's knowledge, so the test asks for a refresh. Two
    // rows remain, and with the chosen folder gone the selection moves to the first.
    s->refresh();
    EXPECT_EQ(selection(), (std::vector<bool>{true, false}));
}

TEST_F(BackupsScreenTest, SeventyFiveDifferencesShowSixtyRowsAndTheRest)
{
    const auto parts = save_builder::synthetic_parts();
    // The extra fields are in the save and not in the backup, which makes 75 differences in one
    // resource. The screen builds 60 rows and sums up the remaining 75 - 60 = 15 in one line,
    // while the counts in the headings stay at 75.
    write_save(SAVE_NAME, with_extra_fields(parts, 75));
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    s->diff_button()->click();
    ASSERT_TRUE(ui_test::pump_until([&] { return s->shown_diff() != nullptr; }));
    const QStringList texts = label_texts(s);
    EXPECT_TRUE(texts.contains(QStringLiteral("75 field(s) across 1 resource(s) differ.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("MODULE.IFO  (75)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("… and 15 more")));
    const QList<QFrame*> field_rows = s->findChildren<QFrame*>(QStringLiteral("diff_row"));
    ASSERT_EQ(field_rows.size(), 60);
    // A row reads path, backup value, arrow, current value. The dash on the left marks a field the
    // backup lacks, and the 0 is the value with_extra_fields gave to index 0.
    EXPECT_EQ(label_texts(field_rows.front()), (QStringList{QStringLiteral("Extra00"), QStringLiteral("—"),
                                                            QStringLiteral("→"), QStringLiteral("0")}));
    EXPECT_EQ(label_texts(field_rows.back()).front(), QStringLiteral("Extra59"));
    EXPECT_FALSE(QApplication::overrideCursor()) << "the wait cursor is put back";
}

TEST_F(BackupsScreenTest, DiffShowsOpaqueResourcesOnlyInLinesAndWholeValues)
{
    using erf_builder::Resource;
    auto parts = save_builder::synthetic_parts();
    const QString current = write_save(SAVE_NAME, parts);
    const QString older = write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    // Has both a line break and more characters than a row can show, so folding to one line and
    // cutting are tested together.
    const QString long_text = QStringLiteral("A letter from Aribeth.\n") + QString(300, QLatin1Char('x'));
    // Builds an archive of three resources: the module with its description changed, plain bytes
    // that are no GFF, and one named by `only` that the other side lacks. The module is copied
    // first, so the two calls do not affect each other or `parts`.
    auto archive = [&](const QByteArray& notes, const QString& only, const QString& description) {
        brinmarch::Gff module = parts.module;
        module.root.set("Mod_Description2", gff_fields::text(description.toUtf8().constData()));
        return erf_builder::build({{QStringLiteral("module"), 2014, brinmarch::write_gff(module)},
                                   {QStringLiteral("notes"), 10, notes},
                                   {only, 2038, brinmarch::write_gff(*parts.repute)}},
                                  erf_builder::TAG_SAV);
    };
    // Replaces the archive inside a folder write_backup has already made; the current save's
    // archive is replaced the same way below. The two sides then differ in exactly the chosen
    // places.
    ASSERT_TRUE(
        erf_builder::write_file(older + QStringLiteral("/quiet_roads.sav"),
                                archive("old notes", QStringLiteral("gone"), QStringLiteral("short"))));
    ASSERT_TRUE(erf_builder::write_file(current + QStringLiteral("/quiet_roads.sav"),
                                        archive("new notes", QStringLiteral("fresh"), long_text)));
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    s->diff_against_current();

    const QStringList texts = label_texts(s);
    // The single field is the module's description. The two resources are the module and the
    // notes, which count as differing although they add no field; gone.fac and fresh.fac are
    // listed on their own lines and are not part of the 2.
    EXPECT_TRUE(texts.contains(QStringLiteral("1 field(s) across 2 resource(s) differ.")));
    EXPECT_TRUE(texts.contains(
        QStringLiteral("This resource differs but is not a GFF, so it cannot be compared field by field.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Only in the backup: gone.fac")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Only in the current save: fresh.fac")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Only in the backup: gone.fac")),
              texts.indexOf(QStringLiteral("Only in the current save: fresh.fac")));

    // A long value is cut to fit on one line and kept whole in its tooltip.
    const QList<QFrame*> field_rows = s->findChildren<QFrame*>(QStringLiteral("diff_row"));
    ASSERT_EQ(field_rows.size(), 1);
    const QList<QLabel*> parts_of_row = field_rows.front()->findChildren<QLabel*>();
    // Indexes 1 and 3 below are the backup's and the current save's values, with the arrow between
    // them at 2. The short value fits and so has no tooltip.
    ASSERT_EQ(parts_of_row.size(), 4);
    EXPECT_EQ(parts_of_row[0]->text(), QStringLiteral("Mod_Description2"));
    EXPECT_EQ(parts_of_row[1]->text(), QStringLiteral("short"));
    EXPECT_TRUE(parts_of_row[1]->toolTip().isEmpty());
    EXPECT_TRUE(parts_of_row[3]->text().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(parts_of_row[3]->text().contains(QLatin1Char('\n')));
    // The tooltip keeps the text as stored, line break included, though the label has none.
    EXPECT_EQ(parts_of_row[3]->toolTip(), long_text);
}

// Long paths and values on a laptop screen and in the smallest window: every card ends inside
// the view, beside its scroll bar; what does not fit is elided and whole in its tooltip, and
// the arrows of a card line up.
TEST_F(BackupsScreenTest, TheDiffsCardsEndInsideTheView)
{
    using brinmarch::GffList;
    using brinmarch::GffStruct;
    auto parts = save_builder::synthetic_parts();
    parts.module.root.set("Mod_Description2", gff_fields::text("short"));
    // Enough rows for the view to scroll.
    constexpr int extra = 40;
    write_save(SAVE_NAME, with_extra_fields(parts, extra));
    // Fields only the backup has, deep in lists: long paths whose "—" in the save must show.
    GffStruct property(0);
    // Each of these list and field names is 16 characters long, the most a GFF label holds. Nested
    // three lists deep, they make a path far too long for a narrow column.
    property.set("CostValueLongish", gff_fields::word(7));
    property.set("Param1ValueLongs", gff_fields::byte(3));
    GffStruct item(0);
    item.set("PropertiesListXX", brinmarch::GffField::list(GffList{{property}}));
    GffStruct holder(0);
    holder.set("ItemList_Entries", brinmarch::GffField::list(GffList{{item}}));
    // Copied from parts without the extra fields, so those exist in the save alone, while the
    // nested list added next exists in the backup alone. Both kinds of dash, left and right,
    // appear in one card.
    auto older = parts;
    older.module.root.set("Mod_LongishLabel", brinmarch::GffField::list(GffList{{holder}}));
    older.module.root.set("Mod_Description2",
                          gff_fields::text(QString(200, QLatin1Char('w')).toUtf8().constData()));
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, older);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(ui_test::show_settled(m_window.get()));
    // The second size is the smallest the window can take: the larger of its set minimum and its
    // layout's minimum, for width and height separately.
    for (const QSize size : {QSize(1280, 720), m_window->minimumSize().expandedTo(m_window->minimumSizeHint())}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        m_window->resize(size);
        // Run again at each size, so the cards are also built at that size. The rows are fetched
        // after the wait below, never carried over from the previous round.
        s->diff_against_current();
        ASSERT_TRUE(ui_test::pump_until([&] { return m_window->size() == size; }));
        const QList<QFrame*> rows = s->findChildren<QFrame*>(QStringLiteral("diff_row"));
        // 40 extra fields, the description and the two fields inside the nested lists make 43.
        // They stand in that order, so index 40 is the description and 41 is CostValueLongish,
        // which the checks at the end rely on.
        ASSERT_EQ(rows.size(), extra + 3);
        QScrollArea* area = nullptr;
        // Climbs from a diff row to the nearest scroll area. Taking the screen's first one would
        // be wrong, as that belongs to the list of backups.
        for (QWidget* p = rows.front(); p && !area; p = p->parentWidget())
            area = qobject_cast<QScrollArea*>(p);
        ASSERT_TRUE(area);
        // Measured in the viewport's coordinates, so a widget reaching past the visible area gives
        // more than the viewport's width even if its own parent is wide enough for it.
        auto right_edge = [&](const QWidget* w) { return w->mapTo(area->viewport(), QPoint(w->width(), 0)).x(); };
        // Laid out once the scroll bar is there and the last row's value has its room.
        const QList<QLabel*> last = rows.back()->findChildren<QLabel*>();
        // The scroll bar takes width from the viewport when it appears, and the rows are laid out
        // again after that. Measuring before both have happened would compare against widths that
        // no longer hold.
        EXPECT_TRUE(ui_test::pump_until([&] {
            return area->verticalScrollBar()->isVisible() && last[3]->width() >= last[3]->sizeHint().width() &&
                   right_edge(rows.back()) <= area->viewport()->width();
        }));
        // Read after the wait, so it is the width left beside the scroll bar.
        const int view = area->viewport()->width();
        for (const Panel* card : area->widget()->findChildren<Panel*>())
            EXPECT_LE(right_edge(card), view);
        std::optional<int> arrow_at;
        for (const QFrame* row : rows) {
            const QList<QLabel*> parts_of_row = row->findChildren<QLabel*>();
            ASSERT_EQ(parts_of_row.size(), 4);
            EXPECT_LE(right_edge(row), view);
            const QString path = parts_of_row[0]->toolTip().isEmpty() ? parts_of_row[0]->text() : parts_of_row[0]->toolTip();
            for (const QLabel* part : parts_of_row) {
                SCOPED_TRACE(path.toStdString() + ": " + part->text().toStdString());
                EXPECT_LE(right_edge(part), view);
                // Shown whole, or elided with the whole text at hand.
                const bool elided = part->text().endsWith(QStringLiteral("…"));
                // Allows one pixel for rounding. A label that is clipped without being elided
                // would have text wider than its contents and fail here.
                EXPECT_LE(part->fontMetrics().horizontalAdvance(part->text()), part->contentsRect().width() + 1);
                // Checked in both directions: a cut text must offer its whole value, and a text
                // shown whole must not carry a tooltip.
                EXPECT_EQ(elided, !part->toolTip().isEmpty());
            }
            const int at = parts_of_row[2]->mapTo(area->viewport(), QPoint(0, 0)).x();
            if (arrow_at) {
                EXPECT_EQ(at, *arrow_at) << "the arrows line up";
            }
            // Each row is compared with the one before it, so equal neighbours mean that the whole
            // column is straight.
            arrow_at = at;
        }
        // The long path keeps its end at hand, and the removed field's "—" is shown whole.
        const QList<QLabel*> deep = rows[extra + 1]->findChildren<QLabel*>();
        const QString full = deep[0]->toolTip().isEmpty() ? deep[0]->text() : deep[0]->toolTip();
        EXPECT_EQ(full, QStringLiteral("Mod_LongishLabel[0]/ItemList_Entries[0]/PropertiesListXX[0]/CostValueLongish"));
        EXPECT_EQ(deep[3]->text(), QStringLiteral("—"));
        const QList<QLabel*> description = rows[extra]->findChildren<QLabel*>();
        EXPECT_EQ(description[1]->toolTip(), QString(200, QLatin1Char('w')));
    }
}

TEST_F(BackupsScreenTest, AnIdenticalBackupSaysSo)
{
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, parts);
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    s->diff_against_current();
    // A comparison that finds nothing still leaves a diff object. Null means that no comparison is
    // being shown, which is the state in which the prompt appears.
    ASSERT_TRUE(s->shown_diff());
    EXPECT_TRUE(label_texts(s).contains(QStringLiteral("This backup is identical to ") + SAVE_NAME +
                                        QLatin1Char('.')));
    EXPECT_TRUE(s->findChildren<QFrame*>(QStringLiteral("diff_row")).isEmpty());
}

TEST_F(BackupsScreenTest, TheDiffIsShownOnlyForItsBackupAndSave)
{
    const QString prompt = QStringLiteral(
        "Pick a backup and choose “Diff against current save” to compare them field by field.");
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, with_extra_fields(parts, 3));
    write_save(QStringLiteral("000002 - Other"), with_extra_fields(parts, 3));
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    // The older date puts this backup in the second row, so rows()[0] is the one compared first
    // and rows()[1] is the other.
    write_backup(QStringLiteral("20240101-080000 - ") + SAVE_NAME, parts);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    // Keeps the folder's path by value, to recognise the first save after the window has moved to
    // another.
    const QString first_save = m_window->save()->folder;

    s->diff_against_current();
    EXPECT_FALSE(label_texts(s).contains(prompt));
    EXPECT_EQ(s->findChildren<QFrame*>(QStringLiteral("diff_row")).size(), 3);

    // Another backup: the prompt again, and going back does not bring the old diff back.
    ui_test::mouse(rows()[1], QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(label_texts(s).contains(prompt));
    EXPECT_FALSE(s->shown_diff());
    // The diff was dropped when the other row was chosen and is not remembered per backup, so
    // returning to the first row needs a new comparison.
    ui_test::mouse(rows()[0], QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(label_texts(s).contains(prompt));

    // Another save of the same saves folder: the prompt, with the same backup still chosen.
    s->diff_against_current();
    ASSERT_TRUE(s->shown_diff());
    const QString chosen = s->selected_backup()->folder;
    const auto& saves = m_window->saves();
    // Finds the second save by its folder, so the test does not depend on the order in which the
    // window lists them.
    const auto other =
        std::find_if(saves.begin(), saves.end(), [&](const SaveGame& g) { return g.folder != first_save; });
    ASSERT_NE(other, saves.end());
    m_window->select_save(int(other - saves.begin()));
    ASSERT_NE(m_window->save()->folder, first_save);
    EXPECT_TRUE(label_texts(s).contains(prompt));
    // The backup choice belongs to the saves folder and not to the save, so it stays, while the
    // diff was made against the first save and goes.
    EXPECT_EQ(s->selected_backup()->folder, chosen);
}

TEST_F(BackupsScreenTest, AFailedDiffKeepsThePreviousOne)
{
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, with_extra_fields(parts, 2));
    const QString backup = write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    s->diff_against_current();
    ASSERT_TRUE(s->shown_diff());

    // The backup's archive is cut short on disk after the first diff.
    const QString sav = backup + QStringLiteral("/quiet_roads.sav");
    const QByteArray whole = save_builder::pack_sav(parts);
    // With 200 bytes left the archive can no longer be read, so the second comparison fails after
    // a first one has succeeded.
    ASSERT_TRUE(erf_builder::write_file(sav, whole.left(200)));
    BoxRecorder boxes;
    s->diff_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Diff failed"));
    EXPECT_FALSE(boxes.boxes[0].text.isEmpty());
    EXPECT_FALSE(QApplication::overrideCursor()) << "no wait cursor over the error";
    ASSERT_TRUE(s->shown_diff());
    // The count and the rows are those of the first comparison. A failure must not clear the old
    // result or leave a partly built one.
    EXPECT_EQ(s->shown_diff()->total_fields(), 2);
    EXPECT_EQ(s->findChildren<QFrame*>(QStringLiteral("diff_row")).size(), 2);
}

TEST_F(BackupsScreenTest, RestoreWritesANewSaveThatTheWindowListsFirst)
{
    // A backup made the way the program makes them: an overwrite of an edited save.
    const QString folder = write_save(SAVE_NAME, save_builder::synthetic_parts());
    write_save(QStringLiteral("000004 - Unrelated"), save_builder::synthetic_parts());
    {
        // The editor lives in its own block, so it is gone before the window opens the same
        // folders.
        SaveEditor ed(SaveGame{folder});
        const auto rank = SaveEditor::player_struct(ed.module_tree())
                              .get_list("SkillList")
                              ->structs[0]
                              .get_int("Rank")
                              .value();
        // Raises the rank from whatever the builder stored, so the overwrite carries a real
        // change. The backup holds the files from before it, with the old rank.
        ed.record(test_edits::SetSkill{0, int(rank + 1)});
        ed.save_as(folder, true, m_backups);
    }
    const std::vector<Backup> made = list_backups(m_backups);
    ASSERT_EQ(made.size(), 1u);
    // Taken before any restore. The end of the test compares both the restored save and the backup
    // with it.
    const auto backup_files = save_builder::snapshot(made.front().folder);
    ASSERT_FALSE(backup_files.empty());

    open();
    ASSERT_TRUE(screen());
    ASSERT_EQ(rows().size(), 1);

    struct Case {
        QMessageBox::StandardButton answer;
        bool with_full_disk;
        std::vector<QString> titles;
    };
    // The order matters: the declined and the failed attempt come first and must leave the folder
    // at two saves. Had either left something behind, the last attempt could not end up as 000002.
    const std::vector<Case> cases = {
        {QMessageBox::No, false, {QStringLiteral("Restore backup")}},
        {QMessageBox::Yes, true, {QStringLiteral("Restore backup"), QStringLiteral("Restore failed")}},
        {QMessageBox::Yes, false, {QStringLiteral("Restore backup"), QStringLiteral("Restored")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.back().toStdString());
        FullDisk full;
        // `full` lives for one round of the loop, so the previous operations have to be back in
        // place before it ends. They are restored right after the click, ahead of the checks that
        // may leave the test early.
        FileOps* previous = c.with_full_disk ? set_file_ops(&full) : nullptr;
        BoxRecorder boxes;
        boxes.answer = c.answer;
        screen()->restore_button()->click();
        if (c.with_full_disk) {
            set_file_ops(previous);
        }
        // Lets queued work, such as the window's rebuild after a restore, run before the boxes and
        // folders are checked. The next round then finds the screen and its button anew.
        ui_test::pump();
        std::vector<QString> titles;
        for (const Box& b : boxes.boxes)
            titles.push_back(b.title);
        EXPECT_EQ(titles, c.titles);
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(
            boxes.boxes[0].text,
            QStringLiteral("Copy “") + SAVE_NAME +
                QStringLiteral("” back into your saves folder?\n\nIt is restored as a new save — nothing "
                               "currently in the folder is replaced, and the backup itself is kept."));
        if (c.answer == QMessageBox::Yes && !c.with_full_disk) {
            EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("Restored as “000002 - Into the Woods”."));
        } else {
            // The two folders are 000001 and 000004, both there from the start.
            EXPECT_EQ(QDir(m_saves).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2)
                << "nothing written";
        }
        if (c.with_full_disk) {
            EXPECT_TRUE(boxes.boxes[1].text.contains(QStringLiteral("No space left on device")));
        }
    }

    ASSERT_TRUE(m_window->save());
    // 000002 stands ahead of both 000004 and 000001, so the restored save leads the list for some
    // reason other than its number. It is also the save the window now has open.
    EXPECT_EQ(m_window->saves().front().name(), QStringLiteral("000002 - Into the Woods"));
    EXPECT_EQ(m_window->save()->name(), QStringLiteral("000002 - Into the Woods"));
    ASSERT_FALSE(m_window->save_rows().isEmpty());
    EXPECT_TRUE(m_window->save_rows().front()->isChecked());
    EXPECT_EQ(save_builder::snapshot(m_window->save()->folder), backup_files);
    EXPECT_EQ(save_builder::snapshot(made.front().folder), backup_files);
    EXPECT_EQ(list_backups(m_backups).size(), 1u) << "the backup itself is kept";
    // The window shows the rebuilt screen, still on this section.
    EXPECT_EQ(m_window->section_key(), QStringLiteral("backups"));
    ASSERT_TRUE(screen());
    EXPECT_EQ(rows().size(), 1);
}

namespace
{

// A disk whose flush of the saves folder fails.
struct SavesFlushFails : FileOps {
    explicit SavesFlushFails(QString saves) : m_saves(std::move(saves)) {}
    void sync_dir(const QString& path) override
    {
        // Both paths are normalised, so a trailing or doubled slash does not let the saves folder
        // slip through. Flushing any other folder works as usual, which lets the restore get as
        // far as its last step.
        if (QDir::cleanPath(path) == QDir::cleanPath(m_saves))
            throw brinmarch::IoError(path, QStringLiteral("Input/output error"));
        FileOps::sync_dir(path);
    }
    QString m_saves;
};

} // namespace

// A restore whose last flush fails says that the save was restored and what could not be made
// sure, and the window lists the restored save, so a second try makes no second copy.
TEST_F(BackupsScreenTest, ARestoreWhoseLastFlushFailsSaysItWasRestoredAndListsIt)
{
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, parts);
    const QString backup = write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    open();
    ASSERT_TRUE(screen());
    ASSERT_EQ(rows().size(), 1);
    SavesFlushFails fails(m_saves);
    FileOps* previous = set_file_ops(&fails);
    BoxRecorder boxes;
    boxes.answer = QMessageBox::Yes;
    screen()->restore_button()->click();
    // Put back before the first ASSERT, which would leave the test and destroy `fails` while it
    // was still in use.
    set_file_ops(previous);
    ui_test::pump();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, QStringLiteral("Restore failed"));
    const QString restored = QDir(m_saves).filePath(QStringLiteral("000002 - Into the Woods"));
    // The title says the restore failed, but the text has to begin with the fact that the copy is
    // there and where it is, and then give the disk's error.
    EXPECT_TRUE(boxes.boxes[1].text.startsWith(QStringLiteral("The backup was restored to ") + restored))
        << boxes.boxes[1].text.toStdString();
    EXPECT_TRUE(boxes.boxes[1].text.contains(QStringLiteral("Input/output error")));
    ASSERT_FALSE(m_window->saves().empty());
    EXPECT_EQ(m_window->saves().front().folder, restored);
    // The failed flush came after the copying, so the restored folder must match the backup file
    // for file.
    EXPECT_EQ(save_builder::snapshot(restored), save_builder::snapshot(backup));
}

TEST_F(BackupsScreenTest, BothThemesBuildTheirOwnColours)
{
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, parts);
    write_backup(QStringLiteral("20240201-080000 - ") + SAVE_NAME, parts);
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        // The window takes its theme from the host.
        m_host.m_theme = theme;
        BackupsScreen* s = open();
        ASSERT_TRUE(s);
        // Checked before the colours, because tok_in is told its theme while gold_tint is not.
        // With the wrong theme active, the row's tint would be compared with the wrong colour.
        ASSERT_EQ(active_theme(), theme);
        EXPECT_TRUE(s->styleSheet().contains(tok_in(theme, Tok::APP_BG))) << theme.toStdString();
        ASSERT_EQ(rows().size(), 1);
        EXPECT_TRUE(rows()[0]->styleSheet().contains(gold_tint(0.15))) << theme.toStdString();
    }
    // The active theme is shared by the whole process, so it is set back for whatever runs next.
    m_host.m_theme = QStringLiteral("dark");
    set_theme(QStringLiteral("dark"));
}

TEST_F(BackupsScreenTest, ChoosingARowKeepsTheListWhereItWasScrolled)
{
    const auto parts = save_builder::synthetic_parts();
    write_save(SAVE_NAME, parts);
    // Thirty backups dated 1 to 30 January, enough to make the list taller than its column.
    // Without that the bar's maximum stays 0 and there is no position to lose.
    for (int i = 1; i <= 30; ++i)
        write_backup(QStringLiteral("202401%1-080000 - ").arg(i, 2, 10, QLatin1Char('0')) + SAVE_NAME, parts);
    BackupsScreen* s = open();
    ASSERT_TRUE(s);
    m_window->show();
    // Looks up the bar on each call, since choosing a row may rebuild the list and its scroll area
    // with it.
    auto rows_bar = [&] { return s->findChildren<QScrollArea*>().front()->verticalScrollBar(); };
    ASSERT_TRUE(ui_test::pump_until([&] { return rows_bar()->maximum() > 0; })) << "the list must be taller than its column";
    rows_bar()->setValue(rows_bar()->maximum());
    const int scrolled = rows_bar()->value();

    // The last row is the oldest backup, in view because the list was scrolled to its end.
    ui_test::mouse(rows().back(), QEvent::MouseButtonPress, {5, 5});
    ASSERT_TRUE(ui_test::pump_until([&] { return rows().back()->is_selected(); }));
    // Waits for the layout to come to rest, so a late jump back to the top would be caught by the
    // comparison below.
    ASSERT_TRUE(ui_test::settle(m_window.get()));
    EXPECT_EQ(rows_bar()->value(), scrolled);
}
