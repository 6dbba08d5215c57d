/*
 * Builds the portrait picker dialog with known lists, works it through its own controls and sent
 * mouse events, and checks what it lists, how the grid grows and which pictures are read. Many
 * cases share one path: standard_entries() and a FakeSource go into the dialog, a control is
 * clicked, and the labels and the source's counters are compared. The list and its count text are
 * right as soon as a control is used, but pictures and long grids are finished in later turns of
 * the event loop. A case must therefore wait with settle() before it looks at pixmaps,
 * placeholders or read counts. The last two cases read pictures from files on disk through a
 * PortraitSource instead.
 */
#include "quillmoor/ui/dialogs/portrait_picker.h"

#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/portraits.h"
#include "portrait_picker_fixtures.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/art_fixtures.h"
#include "support/corpus.h"
#include "support/erf_builder.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace quillmoor::ui;
using Entry = PortraitPickerDialog::Entry;
using namespace portrait_picker_fixtures;

namespace
{

// The hue fills the first colour component alone and is cast to one byte, so callers stay within 0
// to 255. The 128 rows are taller than the picker shows: cases below expect a 64 x 100 pixmap from
// these bytes.
QByteArray portrait_tga(int hue)
{
    return art_fixtures::solid_tga(64, 128, {static_cast<unsigned char>(hue), 90, 60, 255});
}

// Answers every resref with a 64 x 128 picture except the damaged ones named in `bad`, and
// counts what it is asked.
struct FakeSource {
    // Reads per resref. Since operator[] adds a resref at its first read, the map's size is the
    // number of different portraits asked for, and a value above 1 is a repeated read.
    std::map<QString, int> calls;
    // Every read in turn, repeats included, so a case can tell which picture was asked for first
    // after a given moment.
    QStringList order;
    // A null array stands for a picture that was not found and is answered with nullopt; other
    // bytes are handed over as they are, for the dialog to try to decode.
    std::map<QString, QByteArray> bad;
    QString throws;

    // The returned callback holds a pointer to this FakeSource, so the source has to outlive the
    // dialog. The cases declare it first, which destroys it last.
    PortraitPictures pictures()
    {
        return [this](const QString& resref) -> std::optional<QByteArray> {
            // Counted before the throw and the lookup in bad, so reads that fail are counted like
            // those that succeed.
            ++calls[resref];
            order << resref;
            if (resref == throws) throw std::runtime_error("archive went away");
            if (auto it = bad.find(resref); it != bad.end()) {
                if (it->second.isNull()) return std::nullopt;
                return it->second;
            }
            // The remainder keeps the hue between 0 and 199, inside one byte. The colour may
            // differ from run to run with the hash seed, so no case compares it.
            return portrait_tga(int(qHash(resref) % 200));
        };
    }
};

// Delivers the event before returning, so a case can check the result on its next line. Qt passes
// a mouse event that a widget ignores on to its parent, which is how a press on a picture label
// can reach the cell around it.
void press(QWidget* target, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress)
{
    const QPointF pos = QPointF(target->rect().center());
    QMouseEvent e(type, pos, target->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The grid's sheet styles its widgets by this property.
QString look(const QWidget* w)
{
    return w ? w->property("portraitLook").toString() : QString();
}

// Gold needs both looks at once: the caption's and the cell's. The caption is found as the cell's
// label that is not the picture, and a cell that has not been built yet counts as not gold.
bool caption_is_gold(PortraitPickerDialog& d, const QString& resref)
{
    QWidget* cell = d.cell(resref);
    if (!cell) return false;
    for (QLabel* label : cell->findChildren<QLabel*>())
        if (label != d.picture(resref)) return look(label) == "chosen-caption" && look(cell) == "chosen";
    return false;
}

// One row of the audience table. A null more means that neither paging button may exist, and all
// is then null as well. The count is UTF-8 because of its dash.
struct AudienceCase {
    const char* audience;
    bool female;
    const char* count;
    int cells;
    const char* more;
    const char* all;
};

// "Fits this character" keeps the character's race as well as its sex; a race no portrait of that
// sex is drawn for keeps the sex alone.
TEST(PortraitPicker, FitsByTheCharactersOwnRaceAndSex)
{
    // Two traps are laid here: cr_gnome_ shares race 2 but has no sex, so it must not show for a
    // gnome, and race 6 has a man but no woman, so the fall back to sex alone has to be decided
    // within one sex.
    const std::vector<Entry> entries = {
        {"dw_f_01_", brinmarch::SEX_FEMALE, 0}, {"el_f_01_", brinmarch::SEX_FEMALE, 1},
        {"gn_f_01_", brinmarch::SEX_FEMALE, 2}, {"gn_f_02_", brinmarch::SEX_FEMALE, 2},
        {"gn_m_01_", brinmarch::SEX_MALE, 2},   {"hu_m_01_", brinmarch::SEX_MALE, 6},
        {"cr_gnome_", std::nullopt, 2},
    };
    const struct {
        const char* what;
        bool female;
        std::optional<int> race;
        const char* audience;
        QStringList shown;
    } cases[] = {
        {"a gnome woman", true, 2, "fits", {"gn_f_01_", "gn_f_02_"}},
        {"a gnome man", false, 2, "fits", {"gn_m_01_"}},
        {"a race without portraits of her sex", true, 6, "fits", {"dw_f_01_", "el_f_01_", "gn_f_01_", "gn_f_02_"}},
        {"race unknown", true, std::nullopt, "fits", {"dw_f_01_", "el_f_01_", "gn_f_01_", "gn_f_02_"}},
        {"Female keeps every race", false, 2, "female", {"dw_f_01_", "el_f_01_", "gn_f_01_", "gn_f_02_"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSource source;
        PortraitPickerDialog d(entries, source.pictures(), {}, c.female, c.race);
        // The dialog starts on "fits", so that audience is checked as constructed and the others
        // after a click.
        if (QString::fromLatin1(c.audience) != "fits") d.audience_control()->button(QString::fromLatin1(c.audience))->click();
        // Compares order as well as content: the picker has to keep the order of the entries it
        // was given.
        EXPECT_EQ(d.shown_resrefs(), c.shown);
    }
}

TEST(PortraitPicker, AudienceCountAndPaging)
{
    // No race is passed in this case, so "fits" goes by sex alone. "all" comes to 275 + 20 + 5 =
    // 300, and a page holds 60, so the 20 men fit on one page and need no paging buttons.
    const AudienceCase cases[] = {
        {"fits", true, "275 portrait(s) — showing 60", 60, "Show 60 more", "Show all 275"},
        {"fits", false, "20 portrait(s)", 20, nullptr, nullptr},
        {"male", true, "20 portrait(s)", 20, nullptr, nullptr},
        {"female", false, "275 portrait(s) — showing 60", 60, "Show 60 more", "Show all 275"},
        // Creatures show only under Everything.
        {"all", false, "300 portrait(s) — showing 60", 60, "Show 60 more", "Show all 300"},
    };
    for (const AudienceCase& c : cases) {
        SCOPED_TRACE(std::string(c.audience) + (c.female ? " female" : " male"));
        FakeSource source;
        PortraitPickerDialog d(standard_entries(), source.pictures(), {}, c.female);
        if (QString::fromLatin1(c.audience) != "fits") {
            d.audience_control()->button(QString::fromLatin1(c.audience))->click();
        }
        EXPECT_EQ(d.windowTitle(), "Choose a Portrait");
        EXPECT_EQ(d.count_label()->text(), QString::fromUtf8(c.count));
        EXPECT_EQ(d.shown_resrefs().size(), c.cells);
        QPushButton* more = page_button(d, "show_more");
        QPushButton* all = page_button(d, "show_all");
        if (!c.more) {
            EXPECT_EQ(more, nullptr);
            EXPECT_EQ(all, nullptr);
            continue;
        }
        ASSERT_TRUE(more && all);
        EXPECT_EQ(more->text(), c.more);
        EXPECT_EQ(all->text(), c.all);
        EXPECT_EQ(all->toolTip(), "Build every remaining cell now; the pictures fill in");
    }
}

TEST(PortraitPicker, ShowMoreThenShowAllFillsEveryPictureOnce)
{
    FakeSource source;
    PortraitPickerDialog d(standard_entries(), source.pictures(), {}, true);
    // A timeout inside settle() marks the case as failed but returns from the helper alone, so the
    // lines after it still run.
    settle(d);
    // Reading follows the page, not the list: 60 of the 275 matching portraits have been asked
    // for.
    EXPECT_EQ(source.calls.size(), 60u);

    // Buttons are looked up by name again for each use instead of being kept in a variable,
    // because paging rebuilds or removes them.
    page_button(d, "show_more")->click();
    EXPECT_EQ(d.shown_resrefs().size(), 120);
    EXPECT_EQ(d.count_label()->text(), "275 portrait(s) — showing 120");
    ASSERT_NE(page_button(d, "show_more"), nullptr);
    // 275 - 120 leaves 155, still more than a page, so the button offers a full 60 again.
    EXPECT_EQ(page_button(d, "show_more")->text(), "Show 60 more");

    page_button(d, "show_all")->click();
    EXPECT_EQ(d.shown_resrefs().size(), 275);
    EXPECT_EQ(d.count_label()->text(), "275 portrait(s)");
    EXPECT_EQ(page_button(d, "show_more"), nullptr);
    // The grid is built at once; the pictures come afterwards, a batch per idle turn.
    EXPECT_GT(d.queued(), 0);
    // No event has run since the first page settled, so the work for the portraits beyond those 60
    // is still waiting.
    EXPECT_TRUE(d.filling());
    settle(d);
    EXPECT_EQ(d.queued(), 0);
    for (const QString& r : d.shown_resrefs()) {
        ASSERT_NE(d.picture(r), nullptr);
        EXPECT_FALSE(d.picture(r)->pixmap().isNull()) << r.toStdString();
    }
    // A rebuild (filter and back) reads nothing again.
    d.filter_field()->setText("hu_f_00");
    // The filter cuts the list to the ten names hu_f_000_ to hu_f_009_ and clearing it brings the
    // others back. Both steps make new cells, which must take their pictures from what was already
    // read.
    d.filter_field()->setText({});
    settle(d);
    EXPECT_EQ(source.calls.size(), 275u);
    for (const auto& [resref, n] : source.calls)
        EXPECT_EQ(n, 1) << resref.toStdString();
}

// "Show all" builds a long grid a band of rows per turn: a cell chosen before its band is built
// comes gold, and a filter typed meanwhile leaves no cell of the old grid behind.
TEST(PortraitPicker, ALongGridIsBuiltABandPerTurn)
{
    FakeSource source;
    PortraitPickerDialog d(standard_entries(), source.pictures(), {}, false);
    d.show();
    d.audience_control()->button("all")->click();
    page_button(d, "show_all")->click();
    EXPECT_EQ(d.count_label()->text(), "300 portrait(s)");
    // shown_resrefs() names the whole page even while cells are still to be built, so it gives 300
    // here although cell() returns null for the last one.
    ASSERT_EQ(d.shown_resrefs().size(), 300);
    EXPECT_EQ(d.shown_resrefs().back(), "cr_beast4_");
    EXPECT_NE(d.cell("hu_f_000_"), nullptr);
    EXPECT_EQ(d.cell("cr_beast4_"), nullptr) << "built in a later turn";
    EXPECT_TRUE(d.filling());
    // Choosing works on the name, not on a cell, so a band built later has to look up the choice
    // when it makes the cell.
    d.choose("cr_beast4_");
    settle(d);
    ASSERT_EQ(d.shown_resrefs().size(), 300);
    for (const QString& r : d.shown_resrefs()) {
        ASSERT_NE(d.picture(r), nullptr) << r.toStdString();
        EXPECT_FALSE(d.picture(r)->pixmap().isNull()) << r.toStdString();
    }
    EXPECT_TRUE(caption_is_gold(d, "cr_beast4_"));
    // Bands of whole rows: every cell sits below and beside the one before it.
    QWidget* content = d.scroll_area()->widget();
    const QStringList shown = d.shown_resrefs();
    // Positions are mapped to the content widget so that cells can be compared whatever parent
    // they have. An index divisible by COLUMNS starts a new row and must lie lower; any other must
    // lie on the same row, further right.
    for (qsizetype i = 1; i < shown.size(); ++i) {
        const QPoint at = d.cell(shown[i])->mapTo(content, QPoint());
        const QPoint before = d.cell(shown[i - 1])->mapTo(content, QPoint());
        if (i % PortraitPickerDialog::COLUMNS == 0)
            EXPECT_GT(at.y(), before.y()) << i;
        else
            EXPECT_TRUE(at.y() == before.y() && at.x() > before.x()) << i;
    }

    // Leaving the audience and coming back returns the list to its first page, so there is a
    // "show_all" button to click again.
    d.audience_control()->button("fits")->click();
    d.audience_control()->button("all")->click();
    page_button(d, "show_all")->click();
    // Typed before any event runs, so the filter arrives while bands of the 300-cell grid are
    // still to be built.
    d.filter_field()->setText("hu_m");
    settle(d);
    // The twenty men, after the chosen portrait that always stays in view.
    ASSERT_EQ(d.shown_resrefs().size(), 21);
    EXPECT_EQ(d.shown_resrefs().first(), "cr_beast4_");
    // 21 cells with a picture and a caption each make 42 labels; a cell left over from the old
    // grid would raise the number.
    EXPECT_EQ(d.scroll_area()->widget()->findChildren<QLabel*>().size(), 42);
}

TEST(PortraitPicker, PicturesInViewFillFirst)
{
    FakeSource source;
    PortraitPickerDialog d(standard_entries(), source.pictures(), {}, true);
    d.show();
    settle(d);
    // The length so far is also the index of the next read, which is used below to pick out the
    // first picture asked for after "Show all".
    const qsizetype before = source.order.size();
    page_button(d, "show_all")->click();
    QWidget* content = d.scroll_area()->widget();
    // Gives the content its new size before any event runs, so the scroll bar's maximum read next
    // belongs to the longer grid and not to the 60-cell page.
    content->adjustSize();
    d.scroll_area()->verticalScrollBar()->setValue(d.scroll_area()->verticalScrollBar()->maximum());
    settle(d);
    ASSERT_GT(source.order.size(), before);
    // The first picture read after "Show all" is one at the bottom, where the view is.
    const QString first = source.order[before];
    const int index = int(d.shown_resrefs().indexOf(first));
    // 275 - 42 = 233, so the first read must be among the last 42 portraits. An index of -1, for a
    // name not in the list, fails too.
    EXPECT_GE(index, 275 - 7 * 6) << first.toStdString();
}

TEST(PortraitPicker, CurrentPortraitIsAlwaysFirstAndChosen)
{
    struct Case {
        const char* name;
        QString current;
        bool female;
        const char* filter;
        QString first;
        const char* count;
        QString chosen_cell;
    };
    // A chosen portrait outside the page is put in front of it: hu_f_200_ lies past the first 60,
    // so 61 are shown, while hu_f_005_ is already there and keeps its place among 60. The leading
    // number counts matches alone, which is why the creature leaves it at 20 and the filter "zzz"
    // at 0 with one cell still shown.
    const Case cases[] = {
        {"beyond the page", "hu_f_200_", true, "", "hu_f_200_", "275 portrait(s) — showing 61", "hu_f_200_"},
        {"a creature under Fits", "cr_beast3_", false, "", "cr_beast3_", "20 portrait(s)", "cr_beast3_"},
        // A character's Portrait field carries the packed prefix the table lacks.
        {"stored with po_", "po_HU_F_210_", true, "", "hu_f_210_", "275 portrait(s) — showing 61",
         "hu_f_210_"},
        {"on the first page", "hu_f_005_", true, "", "hu_f_000_", "275 portrait(s) — showing 60",
         "hu_f_005_"},
        {"filter matches nothing", "hu_f_100_", true, "zzz", "hu_f_100_", "0 portrait(s)", "hu_f_100_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source;
        PortraitPickerDialog d(standard_entries(), source.pictures(), c.current, c.female);
        // Setting an empty text on an empty field signals no change, so the rows without a filter
        // check the dialog as it was constructed.
        d.filter_field()->setText(QString::fromLatin1(c.filter));
        ASSERT_FALSE(d.shown_resrefs().isEmpty());
        EXPECT_EQ(d.shown_resrefs().first(), c.first);
        EXPECT_EQ(d.count_label()->text(), QString::fromUtf8(c.count));
        EXPECT_TRUE(caption_is_gold(d, c.chosen_cell));
        // Accepted untouched, the caller gets back what it gave.
        EXPECT_EQ(d.selected_resref(), c.current);
    }
}

TEST(PortraitPicker, FilterIsTrimmedAndIgnoresCase)
{
    FakeSource source;
    PortraitPickerDialog d(standard_entries(), source.pictures(), {}, false);
    // Trimmed and lowered, the text becomes hu_m_01, which the ten names from hu_m_010_ to
    // hu_m_019_ contain.
    d.filter_field()->setText("  HU_M_01 ");
    EXPECT_EQ(d.shown_resrefs(),
              (QStringList{"hu_m_010_", "hu_m_011_", "hu_m_012_", "hu_m_013_", "hu_m_014_", "hu_m_015_",
                           "hu_m_016_", "hu_m_017_", "hu_m_018_", "hu_m_019_"}));
    EXPECT_EQ(d.count_label()->text(), "10 portrait(s)");

    d.filter_field()->setText("nothing like it");
    // With no current portrait there is nothing to keep in view, so the list can become empty and
    // the message is the one label left in the grid.
    EXPECT_TRUE(d.shown_resrefs().isEmpty());
    EXPECT_EQ(d.count_label()->text(), "0 portrait(s)");
    QStringList texts;
    for (QLabel* l : d.scroll_area()->widget()->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_EQ(texts, QStringList{"No portrait matches that."});
}

TEST(PortraitPicker, CaptionDropsTrailingUnderscoresAndNamesTheResource)
{
    FakeSource source;
    PortraitPickerDialog d({{"hu_m_37__", brinmarch::SEX_MALE, 6}}, source.pictures());
    QWidget* cell = d.cell("hu_m_37__");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->size(), QSize(76, 130));
    QLabel* caption = nullptr;
    for (QLabel* l : cell->findChildren<QLabel*>())
        if (l != d.picture("hu_m_37__")) caption = l;
    ASSERT_NE(caption, nullptr);
    // Both underscores at the end go and those inside the name stay; the tooltip keeps the full
    // resref.
    EXPECT_EQ(caption->text(), "hu_m_37");
    EXPECT_EQ(caption->toolTip(), "Portrait resource: hu_m_37__");
}

// A cell places its own labels: the picture centred at its top, the caption in the whole room
// below it, where a layout in the cell put them.
TEST(PortraitPicker, ACellsPictureSitsCentredAboveItsCaption)
{
    FakeSource source;
    PortraitPickerDialog d({{"hu_m_37__", brinmarch::SEX_MALE, 6}}, source.pictures());
    d.show();
    settle(d);
    QWidget* cell = d.cell("hu_m_37__");
    ASSERT_NE(cell, nullptr);
    QLabel* caption = cell->findChild<QLabel*>(QStringLiteral("caption"));
    ASSERT_NE(caption, nullptr);
    // In the 76-wide cell the picture leaves (76 - 64) / 2 = 6 on either side. It ends at 5 + 100
    // = 105, and the caption starts 3 below that, with a margin of 5 left and right.
    EXPECT_EQ(d.picture("hu_m_37__")->geometry(), QRect(6, 5, 64, 100));
    EXPECT_EQ(caption->geometry(), QRect(5, 108, 66, 18));
    EXPECT_TRUE(d.picture("hu_m_37__")->isVisible());
    EXPECT_TRUE(caption->isVisible());
}

TEST(PortraitPicker, ALongCaptionIsCutAtItsEndOnly)
{
    // Centred, a name wider than its cell lost both ends; cut at the end it keeps its start.
    FakeSource source;
    PortraitPickerDialog d({{"po_cepwidename01", brinmarch::SEX_MALE, 6}}, source.pictures());
    d.show();
    ASSERT_TRUE(ui_test::settle(&d));
    QWidget* cell = d.cell("po_cepwidename01");
    ASSERT_NE(cell, nullptr);
    QLabel* caption = nullptr;
    for (QLabel* l : cell->findChildren<QLabel*>())
        if (l != d.picture("po_cepwidename01")) caption = l;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "po_cepwidename01");
    // The case means something only if the name is wider than its label in the font at hand, so it
    // stops here otherwise.
    ASSERT_GT(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
    const QImage picture = caption->grab().toImage();
    // The middle of the top row is taken as background; a column counts as inked if any pixel in
    // it differs from this colour.
    const QColor ground = picture.pixelColor(picture.width() / 2, 0);
    auto inked = [&](int x) {
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixelColor(x, y) != ground) return true;
        return false;
    };
    // A centred name that overflows would put ink on both edges, so at most one edge may have it.
    EXPECT_FALSE(inked(0) && inked(picture.width() - 1));
    int columns = 0;
    for (int x = 0; x < picture.width(); ++x)
        columns += inked(x);
    // An empty caption would pass the edge check too, so at least a third of the columns must hold
    // ink.
    EXPECT_GT(columns, picture.width() / 3) << "the caption is drawn";
}

TEST(PortraitPicker, PressChoosesWithoutRebuildingAndDoubleClickAccepts)
{
    FakeSource source;
    PortraitPickerDialog d(standard_entries(), source.pictures(), "hu_m_003_", false);
    // The pointers are kept to prove identity later: after a new choice cell() must return these
    // same widgets.
    QWidget* old_cell = d.cell("hu_m_003_");
    QWidget* new_cell = d.cell("hu_m_007_");
    ASSERT_TRUE(old_cell && new_cell);

    press(d.picture("hu_m_007_"), Qt::RightButton); // a right press does nothing
    EXPECT_EQ(d.chosen(), "hu_m_003_");

    press(d.picture("hu_m_007_"), Qt::LeftButton); // a press on the picture reaches its cell
    EXPECT_EQ(d.chosen(), "hu_m_007_");
    EXPECT_EQ(d.cell("hu_m_007_"), new_cell); // restyled in place, not rebuilt
    EXPECT_EQ(d.cell("hu_m_003_"), old_cell);
    EXPECT_TRUE(caption_is_gold(d, "hu_m_007_"));
    EXPECT_FALSE(caption_is_gold(d, "hu_m_003_"));
    EXPECT_EQ(look(new_cell), "chosen");
    EXPECT_EQ(look(old_cell), "cell");
    // The grid's one sheet gives the looks their colours.
    const QString sheet = d.scroll_area()->widget()->styleSheet();
    EXPECT_TRUE(
        sheet.contains(QStringLiteral("[portraitLook=\"chosen\"] { background: %1; border: 1px solid %2;")
                           .arg(gold_tint(0.18), tok(Tok::GOLD))));
    EXPECT_TRUE(sheet.contains(
        QStringLiteral("[portraitLook=\"cell\"] { background: transparent; border: 1px solid %1;")
            .arg(hairline(0.12))));
    EXPECT_NE(d.result(), QDialog::Accepted);
    // The game stores a table portrait under its packed name.
    EXPECT_EQ(d.selected_resref(), "po_hu_m_007_");

    // hu_m_007_ is already chosen at this point, so the double click is checked for accepting the
    // dialog and keeping the choice.
    press(new_cell, Qt::LeftButton, QEvent::MouseButtonDblClick);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.selected_resref(), "po_hu_m_007_");
}

TEST(PortraitPicker, ChooseThroughTheModalHook)
{
    struct Case {
        const char* name;
        const char* current;
        const char* click; // null: nothing clicked
        bool accept;
        std::optional<QString> expected;
    };
    // A value is returned only when the dialog is accepted with a portrait other than the current
    // one. Cancelling, accepting untouched and coming back to the current portrait all give
    // nullopt, so the caller has nothing to store.
    const Case cases[] = {
        {"chosen and accepted", "po_hu_m_001_", "hu_m_004_", true, QString("po_hu_m_004_")},
        {"chosen then cancelled", "po_hu_m_001_", "hu_m_004_", false, std::nullopt},
        {"accepted unchanged", "po_hu_m_001_", nullptr, true, std::nullopt},
        {"chosen back to the current", "po_hu_m_001_", "hu_m_001_", true, std::nullopt},
        {"no portrait before", "", "hu_m_002_", true, QString("po_hu_m_002_")},
        {"no portrait, nothing chosen", "", nullptr, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source;
        QString title;
        ScopedModalHook hook([&](QDialog& dialog) {
            title = dialog.windowTitle();
            // The cast relies on choose_portrait() handing the hook a PortraitPickerDialog and no
            // other dialog.
            auto& picker = static_cast<PortraitPickerDialog&>(dialog);
            EXPECT_FALSE(dialog.styleSheet().isEmpty()); // dressed
            if (c.click) press(picker.cell(QString::fromLatin1(c.click)), Qt::LeftButton);
            return c.accept ? QDialog::Accepted : QDialog::Rejected;
        });
        EXPECT_EQ(choose_portrait(nullptr, standard_entries(), source.pictures(),
                                  QString::fromLatin1(c.current), false),
                  c.expected);
        // The title is filled inside the hook, so this also fails if the dialog was never opened.
        EXPECT_EQ(title, "Choose a Portrait");
    }
}

TEST(PortraitPicker, MissingOrHostilePicturesShowThePlaceholder)
{
    FakeSource source;
    QByteArray truncated = portrait_tga(10);
    // 200 bytes keep the 18-byte TGA header and a small part of the pixels, so the size looks
    // right but the data runs out.
    truncated.truncate(200);
    // A header with no pixels behind it. Bytes 12 to 15 hold width and height, low byte first, so
    // FF 7F is 32767 each way: over a billion pixels promised by 18 bytes.
    QByteArray huge = portrait_tga(10).left(18);
    huge[12] = char(0xFF);
    huge[13] = char(0x7F); // 32767 wide
    huge[14] = char(0xFF);
    huge[15] = char(0x7F);
    // The null array becomes "not found" in FakeSource, while the three zero bytes are passed on
    // as data shorter than a header.
    source.bad = {{"hu_m_001_", QByteArray()},
                  {"hu_m_002_", QByteArray("not a picture at all")},
                  {"hu_m_003_", truncated},
                  {"hu_m_004_", huge},
                  {"hu_m_005_", QByteArray(3, '\0')}};
    source.throws = "hu_m_006_";
    PortraitPickerDialog d(standard_entries(), source.pictures(), {}, false);
    settle(d);
    for (const char* r : {"hu_m_001_", "hu_m_002_", "hu_m_003_", "hu_m_004_", "hu_m_005_", "hu_m_006_"}) {
        SCOPED_TRACE(r);
        QLabel* pic = d.picture(QString::fromLatin1(r));
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->text(), "no\nimage");
        EXPECT_TRUE(pic->pixmap().isNull());
        EXPECT_EQ(look(pic), "none");
    }
    QLabel* good = d.picture("hu_m_000_");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->pixmap().size(), QSize(64, 100)); // the filler below the picture is cut off

    // Not read again when the grid is rebuilt.
    d.filter_field()->setText("hu_m");
    settle(d);
    EXPECT_EQ(d.picture("hu_m_002_")->text(), "no\nimage");
    // Three kinds of failure are checked for being remembered: not found, not decodable and a
    // source that threw. Each stays at one read after the rebuild.
    for (const char* r : {"hu_m_001_", "hu_m_002_", "hu_m_006_"})
        EXPECT_EQ(source.calls[QString::fromLatin1(r)], 1);
}

TEST(PortraitPicker, NoSourceAndNoEntries)
{
    PortraitPickerDialog none({}, PortraitPictures{}, {}, false);
    EXPECT_EQ(none.count_label()->text(), "0 portrait(s)");
    EXPECT_TRUE(none.shown_resrefs().isEmpty());

    // The pointer type is written out to select the constructor that takes a PortraitSource; a
    // null one must give placeholders.
    PortraitPickerDialog blind(standard_entries(), std::shared_ptr<const brinmarch::PortraitSource>{}, {},
                               false);
    settle(blind);
    EXPECT_EQ(blind.picture("hu_m_000_")->text(), "no\nimage");
}

// The portraits of a real install's layout: the table in a look hak, pictures in the base game's
// archives and in a hak of the user's hak folder, one found nowhere.
TEST(PortraitPicker, BaseGameAndHakPortraits)
{
    art_fixtures::ArtWorld world;
    ASSERT_TRUE(world.valid());
    const QByteArray table = "2DA V2.0\n\n   BaseResRef Sex Race\n"
                             "0  hu_m_01_   0   6\n"
                             "1  cep_m_02_  0   6\n"
                             "2  gone_m_03_ 0   6\n"
                             "3  hu_f_01_   1   6\n";
    // The base game's table lists one portrait alone, so the other names can appear only if the
    // hak's table is used in its place.
    world.add_base({"portraits", 2017, "2DA V2.0\n\n   BaseResRef Sex Race\n0  hu_m_01_   0   6\n"});
    world.add_hak("prc8_2das.hak", {"portraits", 2017, table});
    // Pictures are stored under the table's name with po_ in front and a size letter behind:
    // hu_m_01_ is found as po_hu_m_01_m.
    world.add_base({"po_hu_m_01_m", 3, portrait_tga(40)});
    world.add_hak("cep_portraits.hak", {"po_cep_m_02_m", 3, portrait_tga(160)});
    ASSERT_TRUE(world.write());
    // Drops what earlier cases may have left remembered about an install, so this folder is read
    // afresh; the call at the end does the same for the cases that follow.
    brinmarch::clear_install_memos();

    const brinmarch::LookTables tables(world.game_folder(),
                                       brinmarch::LookTables::look_haks(world.hak_folder()));
    auto source =
        std::make_shared<brinmarch::PortraitSource>(world.game_folder(), QStringList{}, world.hak_folder());
    PortraitPickerDialog d(tables.portrait_entries(), source, "po_cep_m_02_", false);
    settle(d);
    // Table order, without hu_f_01_, whose Sex column is 1. gone_m_03_ stays listed although no
    // archive holds its picture.
    EXPECT_EQ(d.shown_resrefs(), (QStringList{"hu_m_01_", "cep_m_02_", "gone_m_03_"}));
    EXPECT_EQ(d.picture("hu_m_01_")->pixmap().size(), QSize(64, 100));
    EXPECT_EQ(d.picture("cep_m_02_")->pixmap().size(), QSize(64, 100));
    EXPECT_EQ(d.picture("gone_m_03_")->text(), "no\nimage");
    EXPECT_TRUE(caption_is_gold(d, "cep_m_02_"));
    brinmarch::clear_install_memos();
}

// The game's own portraits.2da through a look hak, and a real portrait file (an RLE-compressed
// 24-bit TGA) found loose in a portraits folder.
TEST(PortraitPickerCorpus, RealTableAndPicture)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const QString table = corpus::find("2da/portraits.2da");
    const QString picture = corpus::find("img/qfpp_001_L.tga");
    if (table.isEmpty() || picture.isEmpty()) GTEST_SKIP() << "no portraits.2da or qfpp_001_L.tga";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString haks = dir.filePath("hak");
    const QString portraits = dir.filePath("portraits");
    ASSERT_TRUE(QDir().mkpath(haks) && QDir().mkpath(portraits));
    ASSERT_TRUE(erf_builder::write_file(QDir(haks).filePath("prc8_2das.hak"),
                                        erf_builder::build({{"portraits", 2017, corpus::read(table)}})));
    ASSERT_TRUE(QFile::copy(picture, QDir(portraits).filePath("qfpp_001_L.tga")));

    const brinmarch::LookTables tables(std::nullopt, brinmarch::LookTables::look_haks(haks));
    std::vector<Entry> entries = tables.portrait_entries();
    ASSERT_GT(entries.size(), 1000u);
    // Counted from the table itself, since the expected count text depends on which portraits.2da
    // is at hand.
    int women = 0;
    for (const Entry& e : entries)
        women += e.sex == brinmarch::SEX_FEMALE;
    // Added at the end, past the first page, so being the current portrait is what brings it to
    // the front and makes 61 shown.
    entries.push_back({"qfpp_001_", brinmarch::SEX_FEMALE, 6});
    ++women;

    auto source = std::make_shared<brinmarch::PortraitSource>(std::nullopt, QStringList{portraits});
    PortraitPickerDialog d(entries, source, "qfpp_001_", true);
    EXPECT_EQ(d.count_label()->text(), QStringLiteral("%1 portrait(s) — showing 61").arg(women));
    EXPECT_EQ(d.shown_resrefs().first(), "qfpp_001_");
    settle(d);
    ASSERT_NE(d.picture("qfpp_001_"), nullptr);
    const QPixmap shown = d.picture("qfpp_001_")->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), 64);
    EXPECT_LE(shown.height(), 100);
    // The real picture is fitted into 64 x 100, so it has to touch at least one of the two limits.
    EXPECT_TRUE(shown.width() == 64 || shown.height() == 100);
    // The table's own portraits have no pictures in this folder.
    EXPECT_EQ(d.picture(d.shown_resrefs()[1])->text(), "no\nimage");
}

} // namespace
