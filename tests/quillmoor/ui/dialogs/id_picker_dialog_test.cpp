/*
 * Tests the dialog that lists ids with names, narrows them by typed text and category, and hands
 * back the chosen id. The rows sit in a model behind a sorting filter; after each search the first
 * row that may be picked becomes current, and selected_id() reads it. With a free value allowed, a
 * number box holds the result instead and a picked row merely fills it. The tests type into the
 * search field, then compare the visible ids, their order and the selection. The last one covers
 * the helpers that build rows for feats and spells.
 */
#include "quillmoor/ui/dialogs/id_picker_dialog.h"

#include "brinmarch/game_data/game_names.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/memory_table_reader.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>

using namespace quillmoor::ui;

namespace
{

// Names chosen so the plain case-sensitive order differs from a case-blind one.
const PickerItems FEATS = {{2, "Alertness"},     {10, "Blind-Fight"},  {12, "Cleave"}, {112, "Xen Strike"},
                           {120, "Yawning Gap"}, {5, "Feat 12 thing"}, {7, "Sprcial"}, {30, "armour drill"}};

IdPickerOptions prc_marks()
{
    // Marks just Xen Strike. "Sprcial" also contains the letters prc, so a search for them finds
    // one row by its mark and another by its name.
    IdPickerOptions o;
    o.mark_ids = {112};
    o.mark_label = QStringLiteral("PRC");
    o.value_header = QStringLiteral("Feat");
    return o;
}

// For checks on which rows are shown, where their order is not the question.
std::vector<qint64> sorted(std::vector<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Reads the table as shown: the id comes from the user data of the first column, the name from the
// second. A row hidden by the filter is not found and gives an empty text.
QString name_of(const IdPickerDialog& d, qint64 id)
{
    const QAbstractItemModel* model = d.table()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(Qt::UserRole).toLongLong() == id)
            return model->index(r, 1).data().toString();
    return {};
}

// Builds the shown name without asking the dialog, mark included, so that expected search results
// can be worked out independently.
QString name_of_item(qint64 id)
{
    for (const PickerItem& item : FEATS)
        if (item.id == id) return item.id == 112 ? item.name + QStringLiteral("  (PRC)") : item.name;
    return {};
}

// Sent straight to the widget, so the press has been fully handled when this returns. A Return the
// field leaves unhandled travels on to its parent, as a real key would.
void press_return(QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

TEST(IdPicker, BuildsAModelBehindAFilterSortedByName)
{
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, prc_marks());
    EXPECT_EQ(d.windowTitle(), "Add a Feat");
    EXPECT_EQ(d.size(), QSize(480, 520));
    EXPECT_EQ(d.search_field()->placeholderText(), "Search by name or id…");
    // Thousands of rows must not mean thousands of widgets.
    EXPECT_NE(qobject_cast<QSortFilterProxyModel*>(d.table()->model()), nullptr);
    EXPECT_EQ(d.table()->model()->headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(d.table()->model()->headerData(1, Qt::Horizontal).toString(), "Feat");
    // Plain case-sensitive order: capitals before lower case.
    EXPECT_EQ(d.visible_ids(), (std::vector<qint64>{2, 10, 12, 5, 7, 112, 120, 30}));
    // With no initial id, the first row in name order is current.
    EXPECT_EQ(d.selected_id(), 2);
    EXPECT_EQ(name_of(d, 112), "Xen Strike  (PRC)");
    // The number box exists only when a free value is allowed.
    EXPECT_EQ(d.value_box(), nullptr);
    // Rows a search brings back return to their sorted places.
    d.search_field()->setText(QStringLiteral("zzz"));
    d.search_field()->clear();
    EXPECT_EQ(d.visible_ids(), (std::vector<qint64>{2, 10, 12, 5, 7, 112, 120, 30}));
}

// A filter widened or cleared brings rows back; they return to their places in name order, not
// behind the rows that stayed.
TEST(IdPickerOrder, KeptInNameOrderWhenTheFilterIsWidenedOrCleared)
{
    // The full name order. Each expected list is cut from it without reordering, so a row that
    // comes back in the wrong place fails the comparison.
    const std::vector<qint64> by_name{2, 10, 12, 5, 7, 112, 120, 30};
    const std::vector<std::vector<const char*>> typings = {
        {"c", ""}, {"12", "1", ""}, {"le", "l"}, {"strike", "s", ""}, {"a", "", "r", ""}};
    for (const auto& typed : typings) {
        IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, prc_marks());
        QString trace;
        for (const char* text : typed) {
            // Collects what was typed so far, since a failure may depend on the earlier steps and
            // not just on the last text.
            trace += QStringLiteral("→'%1'").arg(QString::fromUtf8(text));
            d.search_field()->setText(QString::fromUtf8(text));
            // Works out the filter's rule by hand: id, a blank and the shown name, in lower case,
            // must contain the text. Typing "1" leaves 10, 12, 5, 112 and 120; 5 is there for its
            // name "Feat 12 thing".
            std::vector<qint64> expected;
            for (qint64 id : by_name)
                if ((QString::number(id) + QLatin1Char(' ') + name_of_item(id)).toLower().contains(QString::fromUtf8(text)))
                    expected.push_back(id);
            EXPECT_EQ(d.visible_ids(), expected) << trace.toStdString();
            // front() on an empty list is undefined, so the selection is compared only when rows
            // are left.
            if (!expected.empty()) {
                EXPECT_EQ(d.selected_id(), expected.front()) << trace.toStdString();
            }
        }
    }
    // A header click's order is kept the same way.
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, prc_marks());
    d.table()->sortByColumn(0, Qt::AscendingOrder);
    d.search_field()->setText(QStringLiteral("c"));
    d.search_field()->clear();
    EXPECT_EQ(d.visible_ids(), (std::vector<qint64>{2, 5, 7, 10, 12, 30, 112, 120}));
}

// Lines named alike come by id, as numbers, in the name order too.
TEST(IdPickerOrder, RowsOfOneNameComeById)
{
    // Given out of order on purpose. Compared as text, 1015 would come before 105; as numbers the
    // three equal names run 0, 105, 1015.
    const PickerItems alike{{1015, QStringLiteral("Epic Spell")}, {105, QStringLiteral("Epic Spell")},
                            {0, QStringLiteral("Epic Spell")}, {3, QStringLiteral("Alertness")}};
    IdPickerDialog d(QStringLiteral("Add a Feat"), alike);
    EXPECT_EQ(d.visible_ids(), (std::vector<qint64>{3, 0, 105, 1015}));
}

TEST(IdPicker, TypingGoesToTheFilterFromTheStartEvenUnderCategories)
{
    IdPickerOptions o = prc_marks();
    // The category buttons are a second place the focus could start, which is why they are added
    // here.
    o.categories = {{"all", "All"}, {"taken", "Taken"}};
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, o);
    // There is a focus widget only while a window is active, so the dialog must be shown and
    // activated first.
    ASSERT_TRUE(ui_test::show_active(&d));
    EXPECT_EQ(QApplication::focusWidget(), d.search_field());
    d.close();
}

TEST(IdPicker, UnpickableRowsShowTheirMarkAndAreNeverChosen)
{
    IdPickerOptions o;
    o.mark_ids = {2, 12};
    o.unpickable_ids = {2, 12};
    o.mark_label = QStringLiteral("already known");
    o.initial = WholeNumber(12);
    IdPickerDialog d(QStringLiteral("Add a Spell"), FEATS, o);
    EXPECT_EQ(name_of(d, 2), "Alertness  (already known)");
    // Row 0 is Alertness, id 2, the first by name and one of the unpickable ids.
    EXPECT_FALSE(d.table()->model()->flags(d.table()->model()->index(0, 0)) & Qt::ItemIsEnabled);
    // The first pickable row is current, also in place of an unpickable initial one.
    EXPECT_EQ(d.selected_id(), 10);
    d.search_field()->setText(QStringLiteral("cleave"));
    // An unpickable row can still be found; it just cannot become the selection, so here nothing
    // is selected.
    EXPECT_EQ(d.visible_ids(), std::vector<qint64>{12});
    EXPECT_EQ(d.selected_id(), std::nullopt);
    EXPECT_FALSE(d.changed());
    // Choosing it by hand chooses nothing.
    d.table()->setCurrentIndex(d.table()->model()->index(0, 1));
    EXPECT_EQ(d.selected_id(), std::nullopt);
}

TEST(IdPicker, FiltersByIdAndNameLowerCasedWithTheMarkSuffix)
{
    // The visible ids are listed in number order, because they are compared after sorting. "2 a"
    // matches only "2 alertness": the row "12 cleave" has "2 c" at that place.
    const struct {
        const char* needle;
        std::vector<qint64> visible;
    } cases[] = {
        {"", {2, 5, 7, 10, 12, 30, 112, 120}},
        {"12", {5, 12, 112, 120}},              // the id text and the name both count
        {"prc", {7, 112}},                      // the mark suffix is searched too
        {"CLEAVE", {12}},                       // lower-cased
        {" ", {2, 5, 7, 10, 12, 30, 112, 120}}, // untrimmed: the blank after the id
        {"2 a", {2}},                           // id and name read as one text
        {"zzz", {}},
    };
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, prc_marks());
    for (const auto& c : cases) {
        d.search_field()->setText(QString::fromUtf8(c.needle));
        EXPECT_EQ(sorted(d.visible_ids()), c.visible) << c.needle;
        // The first visible row becomes current; none when nothing is left.
        if (c.visible.empty())
            EXPECT_EQ(d.selected_id(), std::nullopt) << c.needle;
        else
            EXPECT_EQ(d.selected_id(), d.visible_ids().front()) << c.needle;
        // No initial id was given, so a selected row counts as a change and an empty list does
        // not.
        EXPECT_EQ(d.changed(), !c.visible.empty());
    }
}

TEST(IdPicker, CategoriesCombineWithTheSearchText)
{
    IdPickerOptions o = prc_marks();
    o.categories = {{"all", "All"}, {"applicable", "Applicable"}, {"taken", "Taken"}};
    // Ids without an entry, such as 5 and 120, belong to no category and show only under "all".
    o.category_of = {{12, "taken"}, {112, "taken"}, {2, "applicable"}};
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, o);
    ASSERT_NE(d.category_control(), nullptr);
    EXPECT_EQ(d.category_control()->value(), "all");
    EXPECT_EQ(d.visible_ids().size(), FEATS.size());

    d.search_field()->setText(QStringLiteral("12"));
    // The text "12" alone leaves 5, 12, 112 and 120; the category cuts that to 12 and 112, since a
    // row must pass both.
    d.choose_category(QStringLiteral("taken"));
    EXPECT_EQ(sorted(d.visible_ids()), (std::vector<qint64>{12, 112}));
    // A click on a segment filters the same way.
    d.category_control()->button(QStringLiteral("all"))->click();
    EXPECT_EQ(sorted(d.visible_ids()), (std::vector<qint64>{5, 12, 112, 120}));
    // Clearing the text must keep the category control working: the next click filters by category
    // alone.
    d.search_field()->clear();
    d.category_control()->button(QStringLiteral("applicable"))->click();
    EXPECT_EQ(d.visible_ids(), (std::vector<qint64>{2}));
}

TEST(IdPicker, ClickingTheIdHeaderSortsNumerically)
{
    IdPickerDialog d(QStringLiteral("Race"), FEATS);
    d.resize(480, 520);
    // The header has no dependable positions until the dialog is shown, and the click below needs
    // them.
    ASSERT_TRUE(ui_test::show_active(&d));
    QHeaderView* header = d.table()->header();
    ui_test::click(header->viewport(), QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    // Sorted as text, 10 and 112 would stand before 2.
    EXPECT_EQ(d.visible_ids(), (std::vector<qint64>{2, 5, 7, 10, 12, 30, 112, 120}));
    d.close();
}

TEST(IdPicker, EnterInTheSearchAcceptsOnceWithTheCurrentRow)
{
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS);
    ASSERT_TRUE(ui_test::show_active(&d));
    d.search_field()->setFocus();
    // Leaves Cleave as the single row, which becomes current without a click.
    d.search_field()->setText(QStringLiteral("cle"));
    int accepted = 0;
    QObject::connect(&d, &QDialog::accepted, &d, [&] { ++accepted; });
    press_return(d.search_field());
    // Return reaches both the search field and the dialog around it. If each of them accepted, the
    // count would be 2.
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.selected_id(), 12);
}

TEST(IdPicker, InitialRowIsCurrentAndAnUnknownOneKeepsTheFirst)
{
    IdPickerOptions o;
    o.initial = WholeNumber(120);
    IdPickerDialog known(QStringLiteral("Race"), FEATS, o);
    EXPECT_EQ(known.selected_id(), 120);
    // No row has this id, so the choice falls back to the first row instead of to nothing.
    o.initial = WholeNumber(999);
    IdPickerDialog unknown(QStringLiteral("Race"), FEATS, o);
    EXPECT_EQ(unknown.selected_id(), 2);
}

TEST(IdPicker, FreeValueIsBoundedByTheFieldAndReportsNoChangeUntouched)
{
    IdPickerOptions o;
    o.allow_value = true;
    o.initial = WholeNumber(77); // no row has it
    // The bounds come from what the field type can store: a Byte holds 0 to 255.
    o.value_range = *brinmarch::storable_range(brinmarch::GffType::Byte);
    IdPickerDialog d(QStringLiteral("Set Class"), FEATS, o);
    ASSERT_NE(d.value_box(), nullptr);
    EXPECT_EQ(d.value_box()->value(), WholeNumber(77));
    // The box decides the result here. The unknown 77 stays, where a picker without a box would
    // fall back to the first row.
    EXPECT_EQ(d.selected_id(), 77);
    EXPECT_FALSE(d.changed());

    // Picking a row sets the box; a search that hides every row leaves the box's number.
    d.search_field()->setText(QStringLiteral("cleave"));
    EXPECT_EQ(d.selected_id(), 12);
    EXPECT_TRUE(d.changed());
    d.search_field()->setText(QStringLiteral("zzz"));
    // Without a box a search that finds nothing gives no id; with one, the number of the last
    // picked row remains.
    EXPECT_EQ(d.selected_id(), 12);

    // A BYTE field takes nothing past 255.
    d.value_box()->set_value(WholeNumber(300));
    // The 300 is cut down to the upper bound, not refused.
    EXPECT_EQ(d.selected_id(), 255);
}

TEST(IdPicker, FreeValueCoversSixtyFourBitKinds)
{
    IdPickerOptions o;
    o.allow_value = true;
    o.value_range = *brinmarch::storable_range(brinmarch::GffType::Dword64);
    // The largest unsigned 64-bit number, about twice what a signed qint64 can hold. It has to
    // travel as a WholeNumber to arrive intact.
    o.initial = WholeNumber(UINT64_MAX);
    IdPickerDialog d(QStringLiteral("Set Field"), {{1, "One"}}, o);
    EXPECT_EQ(d.selected_value(), WholeNumber(UINT64_MAX));
    EXPECT_EQ(d.selected_id(), std::nullopt); // no signed id holds it
    EXPECT_FALSE(d.changed());
}

TEST(IdPicker, MarkWithoutLabelShowsThePlainName)
{
    IdPickerOptions o;
    o.mark_ids = {12};
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS, o);
    // With no label there is nothing to put in brackets, so no empty pair is added behind the
    // name.
    EXPECT_EQ(name_of(d, 12), "Cleave");
}

TEST(IdPicker, RunsThroughTheModalHook)
{
    IdPickerDialog d(QStringLiteral("Add a Feat"), FEATS);
    QString seen;
    // The hook takes the user's place: it works on the dialog, and the code it returns is the
    // result of run_modal. What it typed still shows in the selection afterwards.
    ScopedModalHook hook([&](QDialog& dialog) {
        seen = dialog.windowTitle();
        static_cast<IdPickerDialog&>(dialog).search_field()->setText(QStringLiteral("yawn"));
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(run_modal(d), QDialog::Accepted);
    EXPECT_EQ(seen, "Add a Feat");
    EXPECT_EQ(d.selected_id(), 120);
}

TEST(IdPicker, FeatAndSpellRowsUseTheGamesNamesElseTheId)
{
    // In this table format **** marks an empty cell. Feat 1 has an empty label and feat 9 no row
    // at all, and both end up as their number. The other labels become names with the underscore
    // turned into a blank: Power_Attack reads "Power Attack".
    MemoryTableReader tables;
    tables.add(QStringLiteral("feat"), QStringLiteral("2DA V2.0\n\n   LABEL FEAT\n0  Alertness ****\n"
                                                      "1  **** ****\n2  Power_Attack ****\n"));
    tables.add(QStringLiteral("spells"), QStringLiteral("2DA V2.0\n\n   Label Name\n0  Acid_Fog ****\n"));
    const brinmarch::GameNames game(tables, std::nullopt, brinmarch::CharacterReference{},
                                    brinmarch::PropertyVocabulary{});
    const struct {
        // A null pointer means that no game names are known, and then each row shows its number.
        // The other case points into game, which has to outlive the list.
        const brinmarch::CharacterReference* names;
        QStringList feats;
        QStringList spells;
    } cases[] = {
        {&game.reference(), {"Alertness", "#1", "Power Attack", "#9"}, {"Acid Fog", "#3"}},
        {nullptr, {"#0", "#1", "#2", "#9"}, {"#0", "#3"}},
    };
    for (const auto& c : cases) {
        QStringList feats, spells;
        for (const PickerItem& item : feat_items({0, 1, 2, 9}, c.names))
            feats << item.name;
        for (const PickerItem& item : spell_items({0, 3}, c.names))
            spells << item.name;
        EXPECT_EQ(feats, c.feats);
        EXPECT_EQ(spells, c.spells);
    }
}
