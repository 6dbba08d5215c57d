// Pictures of the two repair dialogs with a dozen items, in both themes.
#include "pictures.h"

#include "quillmoor/ui/dialogs/appearance_wizard.h"
#include "quillmoor/ui/dialogs/repair_dialog_fixtures.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace repair_dialog_fixtures;

namespace
{

// A 32 x 64 picture: a rounded blob of one colour on transparent, like an item icon.
brinmarch::TGAImage blob(unsigned char r, unsigned char g, unsigned char b)
{
    // Pixels are appended row by row as red, green, blue and alpha, four bytes each, so the loops
    // must run y outside x and the data ends at 32 * 64 * 4 = 8192 bytes.
    brinmarch::TGAImage image;
    image.width = 32;
    image.height = 64;
    image.has_alpha = true;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int dx = x - 16;
            // Halving the vertical distance stretches the circle into an oval about twice as tall
            // as it is wide. With the limit of 180 the furthest whole step is 13 (169 passes, 196
            // does not), so the oval spans columns 3 to 29 and, as the division drops the
            // remainder, rows 5 to 59.
            const int dy = (y - 32) / 2;
            const bool inside = dx * dx + dy * dy < 180;
            image.pixel_data.append(char(r)).append(char(g)).append(char(b)).append(char(inside ? 255 : 0));
        }
    return image;
}

} // namespace

// Makes twelve appearance reports and twelve orphan powers with a mix of outcomes, then feeds the
// same data to new dialogs in each theme: the appearance wizard, the rescue dialog in its
// tag-based and untagged forms, and the rescue dialog again after its button has been pressed and
// the work has finished.
TEST(RepairDialogPictures, BothDialogsWithADozenItemsInBothThemes)
{
    const QString out = pictures::folder();
    const char* names[] = {"cep_helm_dragon",     "aielund_cloak02", "swordflight_robe",
                           "x2_it_shield_ornate", "cep_amulet_moon", "longsword_of_the_dawnbreaker",
                           "helm_of_brilliance",  "boots_speed",     "cloak_elvenkind",
                           "tower_shield_zhent",  "ring_nine_lives", "belt_giant_str"};
    AppearanceEntries entries;
    for (int i = 0; i < 12; ++i) {
        // The remainders spread the gaps: the first optional is missing for items 0, 3, 6 and 9,
        // the second for 0, 4 and 8, so item 0 lacks both while item 1 has both. The value between
        // them climbs from 0.42 to 0.86.
        ItemReport r = report(names[i], i % 3 ? std::optional<int>(40 + i) : std::nullopt, 0.42 + 0.04 * i,
                              i % 4 ? std::optional<int>(1 + i % 5) : std::nullopt);
        r.slot = i < 5 ? QStringLiteral("worn") : QStringLiteral("carried");
        r.original_image = blob(200, 60 + 10 * i, 40);
        r.current_image = blob(128, 128, 128);
        // A match picture is given only where the report has a match number, so the two agree.
        if (r.match_number) r.match_image = blob(180, 70 + 8 * i, 60);
        entries.push_back({item_path(i), r});
    }
    std::vector<OrphanPower> orphans;
    std::map<QString, SourceMatch> matches;
    const char* items[] = {"Ring of Home",         "Cloak of the Lost Lord", "Shard of Winter",
                           "Bag of Tricks",        "Horn of Valhalla",       "Wand of Wonder",
                           "Lantern of Revealing", "Stone of Alarm",         "Figurine: Onyx Dog",
                           "Deck of Illusions",    "Rod of Rulership",       "Sphere of Annihilation"};
    for (int i = 0; i < 12; ++i) {
        // The tag ties a power to its match: it is set on the orphan, set on the match and used as
        // the map key, so all three must be the same string.
        const QString tag = QStringLiteral("Power_%1").arg(i);
        OrphanPower o = orphan("x", items[i]);
        o.tag = tag;
        o.label = i % 2 ? QStringLiteral("Activate Item (Long Range)") : QStringLiteral("Unique Power");
        orphans.push_back(o);
        SourceMatch m;
        // Four outcomes take turns, three powers each. Powers 0, 4 and 8 are copyable with 1, 2
        // and 3 as the second argument, 1, 5 and 9 are a branch of a script, and 2, 6 and 10 need
        // compiling.
        switch (i % 4) {
        case 0:
            m = copyable("x", 1 + i % 3);
            break;
        case 1:
            m = branch("x", "if (GetTag(oItem) == \"Power\") {\n    effect e = EffectHeal(10);\n    "
                            "ApplyEffectToObject(DURATION_TYPE_INSTANT, e, oPC);\n}");
            break;
        case 2:
            m = copyable("x");
            m.needs_compile = true;
            break;
        default:
            // This continues the for loop, not the switch: powers 3, 7 and 11 are already among
            // the orphans but get no entry in the map, which leaves nine matches for twelve
            // powers.
            continue; // nothing found
        }
        // The helpers above were given "x" as a placeholder, so the real tag has to be set after
        // the switch.
        m.tag = tag;
        matches.emplace(tag, m);
    }

    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        {
            AppearanceWizardDialog d(entries, nullptr, false, [](bool) { return AppearanceEntries{}; });
            d.show();
            ui_test::pump(50);
            d.grab().save(QDir(out).filePath(QStringLiteral("appearance-wizard-%1.png").arg(theme)));
        }
        for (const bool tagbased : {true, false}) {
            // The flag also picks the file name: in the dark theme, true gives
            // rescue-review-dark.png and false gives rescue-review-untagged-dark.png.
            RescuePowerDialog d(orphans, matches, tagbased, true);
            d.show();
            ui_test::pump(50);
            d.grab().save(QDir(out).filePath(
                QStringLiteral("rescue-review%1-%2.png").arg(tagbased ? "" : "-untagged", theme)));
        }
        {
            RescuePowerDialog d(
                orphans, matches, true, true,
                [](const QString& tag) -> PortAnswer {
                    // Of the tags Power_0 to Power_11 only Power_5 ends in 5, so a single power
                    // can fail here and supply a line for the list of failures.
                    if (tag.endsWith(u'5'))
                        return {false, QStringLiteral("Undeclared identifier \"DoIt\""), {}};
                    SourceMatch m = copyable("x");
                    m.tag = tag;
                    return {true, QStringLiteral("compiled"), m};
                },
                [](const std::vector<SourceMatch>& chosen, const QStringList& failures) {
                    RescueSummary s;
                    s.powers = int(chosen.size());
                    // The counts are made up from what the dialog hands over, so the message has
                    // plausible numbers: eight chosen powers would read as ten scripts.
                    s.scripts = int(chosen.size()) + 2;
                    return RescueOutcome{
                        true, QStringLiteral("Powers rescued"),
                        QStringLiteral("Bundled %1 script(s) for %2 power(s) into a hak and added it "
                                       "to this save's hak list. Save the game to keep it, then "
                                       "activate the item in-game to use the power. If it doesn't "
                                       "fire, the script may rely on content from its home module "
                                       "that this one lacks.\n\nCould not port:\n• ")
                                .arg(s.scripts)
                                .arg(s.powers) +
                            failures.join(QStringLiteral("\n• "))};
                });
            d.show();
            ui_test::pump(50);
            d.rescue_button()->click();
            // The click need not finish the work at once, so events run until the dialog reports
            // that it is done; the further pump lets the result be drawn before the grab.
            ui_test::pump_until([&] { return d.finished(); });
            ui_test::pump(50);
            d.grab().save(QDir(out).filePath(QStringLiteral("rescue-done-%1.png").arg(theme)));
        }
    }
}
