/*
 * Checks that panel_property_tables turns tables that cannot be had into a null pointer, and that
 * a read failure leaves one log line naming the panel and the cause.
 */
#include "quillmoor/ui/services/window_services.h"

#include "brinmarch/errors.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "support/log_capture.h"
#include "support/stand_in_services.h"

#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

struct TablesThatFail : ui_test::StandInServices {
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override
    {
        throw brinmarch::FormatError(QStringLiteral("itempropdef.2da: row 3 is cut short"));
    }
};

} // namespace

// The item panels show raw ids without the tables; why they are missing is in the log.
TEST(PanelPropertyTables, TablesThatCannotBeReadAreNoneAndLogged)
{
    const TablesThatFail services;
    // Created before the call under test, so that the line it logs is captured.
    const LogCapture log;
    EXPECT_EQ(panel_property_tables(services, "Inventory screen"), nullptr);
    const QStringList lines = log.matching(QStringLiteral("item property tables"));
    ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("Inventory screen")));
    EXPECT_TRUE(lines.front().contains(QStringLiteral("row 3 is cut short")));

    const ui_test::StandInServices without;
    EXPECT_EQ(panel_property_tables(without, "Inventory screen"), nullptr);
}
