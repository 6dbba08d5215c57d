// Pictures of where the repair tools' buttons stand on the Inventory & Equipment screen.
#include "pictures.h"

#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/ui/dialogs/repair_fixtures.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace repair_fixtures;

// Records one hak file name with each of the two repair tools' hak lists, then pictures the
// Inventory screen once per theme.
TEST_F(FixAppearances, PicturesOfTheRepairButtons)
{
    const QString out = pictures::folder();
    use_save(parts());
    // Both records are made before a screen exists, so each screen is built with them already in
    // place.
    appearance_haks(m_world.hak_folder()).record({QStringLiteral("hm_12345678.hak")});
    rescue_haks(m_world.hak_folder()).record({QStringLiteral("hmpw_12345678.hak")});
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        // A new screen per theme is built after set_theme, so nothing drawn in the other theme
        // lingers.
        InventoryScreen inventory(m_services);
        inventory.resize(1000, 640);
        inventory.show();
        ui_test::pump(50);
        inventory.grab().save(QDir(out).filePath(QStringLiteral("inventory-repairs-%1.png").arg(theme)));
    }
}
