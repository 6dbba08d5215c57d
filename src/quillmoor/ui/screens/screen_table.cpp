/*
 * Maps section keys to factories that create the matching screen. No screen exists until its
 * factory is called with the window services, and a second call makes a second, independent
 * screen. The factories keep no pointer to what they create, so whoever calls one has to take over
 * the widget's lifetime.
 */
#include "quillmoor/ui/screens/screen_table.h"

#include "quillmoor/ui/screens/area_screen.h"
#include "quillmoor/ui/screens/backups_screen.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/screens/party_screen.h"
#include "quillmoor/ui/screens/quests_screen.h"
#include "quillmoor/ui/screens/raw_screen.h"
#include "quillmoor/ui/screens/spellbook_screen.h"

namespace quillmoor::ui
{

ScreenBuilders standard_screens()
{
    ScreenBuilders builders;
    // The explicit return type makes the lambdas share one signature although they create
    // different classes. Converting to QWidget* needs the full class definition, so a new entry
    // also needs its screen's header above.
    builders[QStringLiteral("area")] = [](WindowServices& services) -> QWidget* {
        return new AreaScreen(services);
    };
    builders[QStringLiteral("backups")] = [](WindowServices& services) -> QWidget* {
        return new BackupsScreen(services);
    };
    builders[QStringLiteral("character")] = [](WindowServices& services) -> QWidget* {
        return new CharacterScreen(services);
    };
    builders[QStringLiteral("inventory")] = [](WindowServices& services) -> QWidget* {
        return new InventoryScreen(services);
    };
    builders[QStringLiteral("party")] = [](WindowServices& services) -> QWidget* {
        return new PartyScreen(services);
    };
    builders[QStringLiteral("quests")] = [](WindowServices& services) -> QWidget* {
        return new QuestsScreen(services);
    };
    builders[QStringLiteral("raw")] = [](WindowServices& services) -> QWidget* {
        return new RawScreen(services);
    };
    builders[QStringLiteral("spellbook")] = [](WindowServices& services) -> QWidget* {
        return new SpellbookScreen(services);
    };
    return builders;
}

} // namespace quillmoor::ui
