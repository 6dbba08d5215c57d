// The property reference panel over a stand-in window: its list filter, the reserved rows of
// strict mode, the option blocks and click-to-set.
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/screens/property_reference_screen.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/memory_table_reader.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace
{

// Rows run from 1 to 75 without a row 0. Rows 1 to 74 are labelled Plus_1 to Plus_74 and row 75 is
// Reserved, so strict mode leaves 74 values, enough to overflow the list of shown options.
QString melee_cost()
{
    QString text = QStringLiteral("2DA V2.0\n\n   Name Label\n");
    for (int row = 1; row <= 75; ++row)
        text += QString::number(row) + QStringLiteral(" **** ") +
                (row == 75 ? QStringLiteral("Reserved") : QStringLiteral("Plus_") + QString::number(row)) +
                QLatin1Char('\n');
    return text;
}

// The tables link up as the game's do: a type names its subtype table directly, but gives its cost
// table as a row number in iprp_costtable. Enhancement_Bonus has cost table 2, whose row names
// IPRP_MELEECOST, and so gets the 75 rows of melee_cost(). Cells with **** are empty. The type ids
// have gaps, which keeps an id from being mistaken for a position in the list.
std::shared_ptr<const brinmarch::ItemPropertyTables> fixture_tables()
{
    auto reader = std::make_shared<MemoryTableReader>();
    reader->add(QStringLiteral("itempropdef"),
                QStringLiteral("2DA V2.0\n\n"
                               "    Name Label             SubTypeResRef   CostTableResRef Param1ResRef\n"
                               "0   1    Ability_Bonus     IPRP_ABILITIES  1               ****\n"
                               "2   1    bio_reserved      ****            ****            ****\n"
                               "6   1    Enhancement_Bonus ****            2               ****\n"
                               "16  1    Damage_Bonus      IPRP_DAMAGETYPE 4               IPRP_PARAM\n"
                               "40  1    Cast_Light        ****            ****            ****\n"));
    reader->add(QStringLiteral("iprp_costtable"),
                QStringLiteral("2DA V2.0\n\n   Name Label\n0 IPRP_BASE1 Base1\n"
                               "1 IPRP_BONUSCOST Bonus\n2 IPRP_MELEECOST Melee\n"
                               "4 IPRP_DAMAGECOST Damage\n"));
    reader->add(
        QStringLiteral("iprp_abilities"),
        QStringLiteral("2DA V2.0\n\n   Name Label\n0 **** Strength\n1 **** Dexterity\n2 **** Reserved\n"));
    reader->add(QStringLiteral("iprp_bonuscost"),
                QStringLiteral("2DA V2.0\n\n   Name Label\n1 **** Plus_1\n"));
    reader->add(QStringLiteral("iprp_meleecost"), melee_cost());
    reader->add(QStringLiteral("iprp_damagetype"),
                QStringLiteral("2DA V2.0\n\n   Name Label\n0 **** Fire\n"));
    reader->add(QStringLiteral("iprp_damagecost"), QStringLiteral("2DA V2.0\n\n   Name Label\n1 **** 1d6\n"));
    reader->add(QStringLiteral("iprp_param"), QStringLiteral("2DA V2.0\n\n   Name Label\n0 **** Low\n"));
    return std::make_shared<brinmarch::ItemPropertyTables>(reader, std::nullopt, std::nullopt);
}

// Hands out whatever m_tables holds when asked. A null pointer stands for tables that could not be
// read.
struct StandIn : ui_test::StandInServices {
    std::shared_ptr<const brinmarch::ItemPropertyTables> m_tables;

    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override { return m_tables; }
};

// Cuts the nine characters of "type_row_" and sorts the ids as text, so 16 comes before 2 and 40
// before 6. Expected lists must be written in that order.
QStringList listed_types(const PropertyReferenceScreen& panel)
{
    QStringList names;
    for (const QWidget* row : panel.findChildren<ReferenceRow*>())
        if (row->objectName().startsWith(QLatin1String("type_row_")) && !row->isHidden())
            names << row->objectName().mid(9);
    names.sort();
    return names;
}

QWidget* block(const PropertyReferenceScreen& panel, const QString& title)
{
    return panel.findChild<QWidget*>(QStringLiteral("block_") + title);
}

QString caption(const PropertyReferenceScreen& panel, const QString& title)
{
    QWidget* b = block(panel, title);
    // The placeholder text makes a comparison fail with a readable message when the block is
    // absent, where a null pointer would crash the test.
    return b ? b->findChild<QLabel*>(QStringLiteral("block_caption"))->text() : QStringLiteral("<no block>");
}

// Option rows of a block in their shown order.
QStringList option_rows(const PropertyReferenceScreen& panel, const QString& title)
{
    QStringList rows;
    if (QWidget* b = block(panel, title))
        for (const QWidget* row : b->findChildren<ReferenceRow*>())
            rows << row->objectName().mid(7);
    return rows;
}

// Collects labels at any depth, hidden ones included, so finding a text here does not prove that
// it is visible.
QStringList texts(const QWidget* root)
{
    QStringList all;
    for (const QLabel* l : root->findChildren<QLabel*>())
        all << l->text();
    return all;
}

// Prepares the save and the tables but no panel. Each test builds its own, after it has set the
// tables, rule mode or editing flag that the panel is to start with.
class PropertyReference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        const QString folder =
            save_builder::write_save(m_dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - One"),
                                     save_builder::synthetic_parts());
        m_services.m_save = SaveGame{folder};
        m_services.m_tables = fixture_tables();
    }
    QTemporaryDir m_dir;
    StandIn m_services;
};

TEST_F(PropertyReference, WithoutTablesItSaysWhyAndHidesTheFilter)
{
    m_services.m_tables.reset();
    PropertyReferenceScreen panel(m_services);
    EXPECT_TRUE(panel.filter_box()->isHidden());
    EXPECT_TRUE(
        texts(&panel).contains(QStringLiteral("The game's item property tables could not be read. Set the "
                                              "game folder under Settings….")));
    EXPECT_FALSE(panel.selected_type());
}

// A number has to match the whole id: "16" finds type 16, but "1" finds nothing although 16
// contains it. "BONUS" matches three labels whatever their case, and " cast " is trimmed first.
// Type 2, bio_reserved, appears only in free mode, even when the filter names it.
TEST_F(PropertyReference, FilterMatchesLabelsInAnyCaseOrTheExactIdAndStrictHidesReservedTypes)
{
    struct Case {
        const char* mode;
        const char* filter;
        QStringList listed;
    } cases[] = {
        {"strict", "", {"0", "16", "40", "6"}},
        {"free", "", {"0", "16", "2", "40", "6"}},
        {"strict", "16", {"16"}},
        {"strict", "BONUS", {"0", "16", "6"}},
        {"strict", " cast ", {"40"}},
        {"strict", "reserved", {}},
        {"free", "reserved", {"2"}},
        {"strict", "1", {}},
    };
    for (const Case& c : cases) {
        m_services.m_rule_mode = QLatin1String(c.mode);
        // A new panel for each case keeps the filter and selection of one case out of the next.
        PropertyReferenceScreen panel(m_services);
        panel.filter_box()->setText(QLatin1String(c.filter));
        EXPECT_EQ(listed_types(panel), c.listed) << c.mode << " '" << c.filter << "'";
    }
}

TEST_F(PropertyReference, ASelectionFilteredAwayMovesToTheFirstListedType)
{
    PropertyReferenceScreen panel(m_services);
    EXPECT_EQ(panel.selected_type(), 0);
    panel.select_type(16);
    // Of the five labels only Enhancement_Bonus contains "enh", so the selected type 16 drops out
    // of the list and type 6 is the first one left.
    panel.filter_box()->setText(QStringLiteral("enh"));
    EXPECT_EQ(panel.selected_type(), 6);
}

TEST_F(PropertyReference, StrictReservedTypeIsListedWhenItIsTheDecodedEntry)
{
    PropertyReferenceScreen panel(m_services);
    brinmarch::ItemProperty reserved;
    reserved.property_name = 2;
    panel.inspect_property(reserved);
    EXPECT_TRUE(listed_types(panel).contains(QStringLiteral("2")));
    EXPECT_EQ(panel.selected_type(), 2);
    // With the entry gone, type 2 is hidden again. This shows that it was listed above because of
    // the entry and not because of the rule mode.
    panel.inspect_property(std::nullopt);
    EXPECT_FALSE(listed_types(panel).contains(QStringLiteral("2")));
}

TEST_F(PropertyReference, BrowsingShowsTheUsesOnThePlayersItemsAndCapsLongOptionLists)
{
    PropertyReferenceScreen panel(m_services);
    panel.select_type(6);
    const QStringList shown = texts(&panel);
    // The synthetic player holds an enhanced sword in the bag and one in the right hand.
    EXPECT_TRUE(shown.contains(QStringLiteral("ON YOUR ITEMS (2)"))) << shown.join('|').toStdString();
    // The two uses counted in the caption are told apart by their place, one line for the sword in
    // hand and one for the sword in the bag.
    EXPECT_EQ(shown.filter(QStringLiteral("  \u00b7  Right Hand")).size(), 1);
    EXPECT_EQ(shown.filter(QStringLiteral("  \u00b7  carried")).size(), 1);
    EXPECT_TRUE(panel.findChild<QWidget*>(QStringLiteral("type_row_6"))
                    ->findChild<QLabel*>(QStringLiteral("carried_dot")));
    EXPECT_FALSE(panel.findChild<QWidget*>(QStringLiteral("type_row_0"))
                     ->findChild<QLabel*>(QStringLiteral("carried_dot")));
    // 74 values once the reserved one is dropped; no subtypes.
    EXPECT_EQ(caption(panel, QStringLiteral("Values")), QStringLiteral("VALUES (74)"));
    EXPECT_EQ(option_rows(panel, QStringLiteral("Values")).size(), REFERENCE_SHOWN);
    EXPECT_TRUE(texts(block(panel, QStringLiteral("Values"))).contains(QStringLiteral("\u2026 and 14 more")));
    EXPECT_TRUE(texts(block(panel, QStringLiteral("Subtypes")))
                    .contains(QStringLiteral("This property takes no subtypes.")));
    EXPECT_FALSE(block(panel, QStringLiteral("Parameters")));

    panel.select_type(0);
    EXPECT_TRUE(texts(&panel).contains(QStringLiteral("None of your items carry this.")));
    // Row 2 of iprp_abilities is labelled Reserved, so strict mode leaves only rows 0 and 1.
    EXPECT_EQ(option_rows(panel, QStringLiteral("Subtypes")), (QStringList{"0", "1"}));
}

TEST_F(PropertyReference, DecodedEntryLeadsWithItsValuesAndKeepsAReservedStoredRow)
{
    PropertyReferenceScreen panel(m_services);
    brinmarch::ItemProperty prop;
    prop.property_name = 6;
    prop.cost_table = 2;
    // Row 75 is the reserved one, which strict mode drops while browsing. As the stored value of
    // the decoded entry it has to stay, so the list grows from 74 to 75, the row moves to the
    // front, and 15 values are left over instead of 14.
    prop.cost_value = 75;
    panel.inspect_property(prop);
    EXPECT_TRUE(panel.findChild<QWidget*>(QStringLiteral("this_entry")));
    // Enhancement_Bonus has no subtype table, so its subtype is shown as a bare number without a
    // name.
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("entry_values"))->text(),
              QStringLiteral("Subtype 0   CostValue 75 = Reserved"));
    const QStringList rows = option_rows(panel, QStringLiteral("Values"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front(), QStringLiteral("75"));
    EXPECT_TRUE(texts(block(panel, QStringLiteral("Values"))).contains(QStringLiteral("this entry")));
    EXPECT_TRUE(texts(block(panel, QStringLiteral("Values"))).contains(QStringLiteral("\u2026 and 15 more")));
    // No uses list while an entry is decoded.
    EXPECT_FALSE(texts(&panel).join('|').contains(QStringLiteral("ON YOUR ITEMS")));

    // Subtype and parameter are left at 0. Each number is looked up in its own table: 0 in
    // iprp_damagetype is Fire, 1 in iprp_damagecost is 1d6 and 0 in iprp_param is Low.
    brinmarch::ItemProperty damage;
    damage.property_name = 16;
    damage.cost_table = 4;
    damage.cost_value = 1;
    panel.inspect_property(damage);
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("entry_values"))->text(),
              QStringLiteral("Subtype 0 = Fire   CostValue 1 = 1d6   Param1Value 0 = Low"));
}

TEST_F(PropertyReference, OptionRowsSetTheFieldOnlyWithAnEditorWhileEditingAndOnlyOnALeftClick)
{
    brinmarch::ItemProperty prop;
    prop.property_name = 0;
    prop.cost_table = 1;
    prop.cost_value = 1;
    std::vector<std::pair<QString, qint64>> calls;
    const PropertyEditor editor = [&calls](const QString& field, qint64 row) {
        calls.emplace_back(field, row);
    };

    // The rows can be set only when editing is on and an editor was passed in. The other two cases
    // each take away one of these conditions.
    struct Case {
        bool editing;
        bool with_editor;
        bool settable;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        // The list is shared by all the cases and must start empty, or the calls of an earlier
        // case would be counted again.
        calls.clear();
        m_services.m_editing = c.editing;
        PropertyReferenceScreen panel(m_services);
        panel.resize(900, 700);
        panel.inspect_property(prop, c.with_editor ? editor : PropertyEditor{});
        EXPECT_EQ(
            caption(panel, QStringLiteral("Subtypes")).endsWith(QStringLiteral("  \u00b7  CLICK TO SET")),
            c.settable);
        // Both the Subtypes and the Values block have a row 1 for this property. The call expected
        // below names Subtype, so the search has to reach the Subtypes row first; a new order of
        // the blocks would change which row is clicked.
        auto* row = panel.findChild<ReferenceRow*>(QStringLiteral("option_1"));
        ASSERT_TRUE(row);
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        // The right click is sent before the left one, so a call it caused would show up in the
        // check that follows.
        QApplication::sendEvent(row, &right);
        EXPECT_TRUE(calls.empty());
        ui_test::click(row);
        if (c.settable) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], (std::pair<QString, qint64>(QStringLiteral("Subtype"), 1)));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

} // namespace
