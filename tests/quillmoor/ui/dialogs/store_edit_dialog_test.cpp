// The store dialog: what it shows for a store's stored pricing, and what it hands back.
#include "quillmoor/ui/dialogs/store_edit_dialog.h"

#include "quillmoor/save/save_area.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace
{

// A store whose amounts all lie inside the ranges of their boxes, so a test that alters one field
// knows the others open unclamped.
Store bree()
{
    Store s;
    s.name = QStringLiteral("Bree's Goods");
    s.tag = QStringLiteral("store_bree");
    s.markup = 120;
    s.markdown = 50;
    s.store_gold = 5000;
    s.identify_price = 100;
    s.max_buy_price = 800;
    s.black_market = true;
    return s;
}

// Arguments follow the dialog's row order. The map holds numbers, so the black market flag travels
// as 1 or 0. Tests compare whole maps, so a missing or extra key fails as surely as a wrong
// number.
StoreFieldValues values(qint64 markup, qint64 markdown, qint64 gold, qint64 identify, qint64 max_buy,
                        bool black)
{
    return {{QStringLiteral("markup"), markup},         {QStringLiteral("markdown"), markdown},
            {QStringLiteral("store_gold"), gold},       {QStringLiteral("identify_price"), identify},
            {QStringLiteral("max_buy_price"), max_buy}, {QStringLiteral("black_market"), black ? 1 : 0}};
}

} // namespace

TEST(StoreEditDialog, TitleNameAndTag)
{
    StoreEditDialog dialog(bree());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Store — Bree's Goods"));
    EXPECT_EQ(dialog.name_label()->text(), QStringLiteral("<b>Bree's Goods</b>&nbsp;&nbsp;[store_bree]"));
    auto* form = dialog.findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
        // The check box row spans both columns and has no item in the label role, so the null
        // check turns it into the empty sixth entry instead of a crash.
        labels << (label && label->widget() ? static_cast<QLabel*>(label->widget())->text() : QString());
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Buy markup (%):"), QStringLiteral("Sell-back markdown (%):"),
                           QStringLiteral("Store gold:"), QStringLiteral("Identify price:"),
                           QStringLiteral("Max buy price:"), QString()}));
    EXPECT_EQ(form->itemAt(5, QFormLayout::SpanningRole)->widget(), dialog.black_market_box());

    Store plain = bree();
    // Without a tag the heading must drop the spaces and the square brackets too, not leave an
    // empty pair behind.
    plain.tag.clear();
    plain.name = QStringLiteral("<Odd & Ends>"); // shown as written, not as markup
    StoreEditDialog untagged(plain);
    EXPECT_EQ(untagged.name_label()->text(), QStringLiteral("<b>&lt;Odd &amp; Ends&gt;</b>"));
}

TEST(StoreEditDialog, AStoreWithoutANameGoesByItsTag)
{
    // The fallback runs from name to tag to the word "Store". A tag that stands in for the name is
    // not repeated in brackets.
    const struct {
        const char* tag;
        const char* title;
        const char* heading;
    } cases[] = {{"store_bree", "Edit Store — store_bree", "<b>store_bree</b>"},
                 {"", "Edit Store — Store", "<b>Store</b>"}};
    for (const auto& c : cases) {
        Store s = bree();
        s.name.clear();
        s.tag = QString::fromUtf8(c.tag);
        StoreEditDialog dialog(s);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog.name_label()->text(), QString::fromUtf8(c.heading));
    }
}

TEST(StoreEditDialog, OpensOnTheStoredValuesClampedAndReturnsThemUnchanged)
{
    // Text and number differ at the special minimum: -1 comes back as -1 but reads "Unlimited",
    // "None" or "No limit", depending on the box.
    const struct {
        const char* what;
        Store store;
        QStringList shown; // markup, markdown, gold, identify, max buy
        StoreFieldValues returned;
    } cases[] = {
        {"as stored",
         bree(),
         {QStringLiteral("120 %"), QStringLiteral("50 %"), QStringLiteral("5000"), QStringLiteral("100"),
          QStringLiteral("800")},
         values(120, 50, 5000, 100, 800, true)},
        {"no amounts",
         [] {
             Store s;
             s.name = QStringLiteral("Store");
             return s; // the reader's defaults: gold, identify and max buy -1
         }(),
         {QStringLiteral("0 %"), QStringLiteral("0 %"), QStringLiteral("Unlimited"), QStringLiteral("None"),
          QStringLiteral("No limit")},
         values(0, 0, -1, -1, -1, false)},
        {"out of range",
         [] {
             // Both ends of the ranges are crossed: -5 rises to 0, 20000 drops to 10000, and -40
             // rises to -1, which reads "None". The 5000000000 does not fit a spin box's int, so
             // it has to be clamped before it is narrowed: cut to 32 bits first it would become
             // 705032704, which lies in range and would pass unnoticed.
             Store s = bree();
             s.markup = -5;
             s.markdown = 20000;
             s.store_gold = 2100000000;
             s.identify_price = -40;
             s.max_buy_price = 5000000000;
             s.black_market = false;
             return s;
         }(),
         {QStringLiteral("0 %"), QStringLiteral("10000 %"), QStringLiteral("2000000000"),
          QStringLiteral("None"), QStringLiteral("2000000000")},
         values(0, 10000, 2000000000, -1, 2000000000, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreEditDialog dialog(c.store);
        const QStringList shown{dialog.markup_box()->text(), dialog.markdown_box()->text(),
                                dialog.gold_box()->text(), dialog.identify_box()->text(),
                                dialog.max_buy_box()->text()};
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(dialog.black_market_box()->isChecked(), c.store.black_market);
        EXPECT_EQ(dialog.values(), c.returned);
        EXPECT_TRUE(dialog.changed_values().empty()); // a clamped value opened as shown is no change
    }
}

TEST(StoreEditDialog, StepsAndEditsReachTheValues)
{
    Store s = bree();
    // Zero is one step above the minimum of -1, so a single step down lands on the special text.
    s.store_gold = 0;
    StoreEditDialog dialog(s);
    dialog.gold_box()->stepDown();
    EXPECT_EQ(dialog.gold_box()->text(), QStringLiteral("Unlimited"));
    dialog.markup_box()->setValue(150);
    // 800 - 1000 is -200, below the minimum; the box stops at -1.
    dialog.max_buy_box()->stepBy(-1000);
    dialog.black_market_box()->setChecked(false);
    EXPECT_EQ(dialog.values(), values(150, 50, -1, 100, -1, false));
    // Markdown and identify price were not touched, so they are absent here although values()
    // still lists them.
    EXPECT_EQ(dialog.changed_values(), (StoreFieldValues{{QStringLiteral("markup"), 150},
                                                         {QStringLiteral("store_gold"), -1},
                                                         {QStringLiteral("max_buy_price"), -1},
                                                         {QStringLiteral("black_market"), 0}}));
    // A change is measured against the value the dialog opened with, so an edit taken back drops
    // out of the map.
    dialog.markup_box()->setValue(120); // back to where it opened
    EXPECT_FALSE(dialog.changed_values().count(QStringLiteral("markup")));
    EXPECT_EQ(dialog.black_market_box()->text(), QStringLiteral("Black market (buys stolen/illegal goods)"));
}
