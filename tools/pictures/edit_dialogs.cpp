// Pictures of the pickers and editors, in both themes, with long names and many rows.
#include "pictures.h"
#include "quillmoor/ui/dialogs/add_property_dialog.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/dialogs/reclass_level_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/property_fixtures.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

// Shows a dialog, lets its events run and writes it to a PNG, failing the test if the file can't
// be written. The test below builds the pickers and editors directly from made-up data, with no
// window or save behind them. Each dialog lives in its own block and is gone before the next is
// built, and the theme is set ahead of them all in each pass. Some are changed and saved a second
// time, to show another state of the same dialog.
void save(QDialog& d, const QString& out, const QString& name)
{
    d.show();
    ui_test::pump(20);
    EXPECT_TRUE(d.grab().save(QDir(out).filePath(name + QStringLiteral(".png"))));
}

TEST(DialogPictures, PickersAndEditorsInBothThemes)
{
    const QString out = pictures::folder();
    PickerItems feats;
    IdPickerOptions options;
    options.value_header = QStringLiteral("Feat");
    options.mark_label = QStringLiteral("PRC");
    options.categories = {{"all", "All"}, {"applicable", "Applicable"}, {"taken", "Taken"}};
    for (int i = 0; i < 4000; ++i) {
        // Each seventh row, starting with 0, gets the long name, so long and short names stand
        // side by side in view.
        feats.push_back(
            {i,
             i % 7 ? QStringLiteral("Improved Weapon Focus %1").arg(i)
                   : QStringLiteral("Epic Greater Spell Penetration of the Shadowdancer Lineage %1").arg(i)});
        // Marks ids 3001 to 3999, which is 999 of the 4000 rows, all at the far end of the list.
        if (i > 3000) options.mark_ids.insert(i);
    }
    brinmarch::ItemProperty cast;
    cast.property_name = 0;
    cast.subtype = 999;
    cast.cost_table = 1;
    cast.cost_value = 2;
    const auto tables = property_tables();
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        {
            IdPickerDialog d(QStringLiteral("Add a Feat"), feats, options);
            save(d, out, QStringLiteral("id-picker-%1").arg(theme));
            // None of the generated names contains "prc", so rows can match only through the mark
            // label.
            d.search_field()->setText(QStringLiteral("prc"));
            save(d, out, QStringLiteral("id-picker-prc-%1").arg(theme));
        }
        {
            IdPickerOptions raw;
            raw.allow_value = true;
            raw.value_range = *brinmarch::storable_range(brinmarch::GffType::Dword64);
            // The largest unsigned 64-bit value, 18446744073709551615, tries the field at its
            // widest. It is none of the three listed classes.
            raw.initial = WholeNumber(UINT64_MAX);
            raw.value_header = QStringLiteral("Class");
            IdPickerDialog d(QStringLiteral("Set Class"), {{0, "Barbarian"}, {1, "Bard"}, {10, "Wizard"}},
                             raw);
            save(d, out, QStringLiteral("id-picker-value-%1").arg(theme));
        }
        {
            // Without tables the dialog has to work from its own templates; the next block opens
            // it with tables for comparison.
            AddPropertyDialog d(nullptr, nullptr);
            style_dialog(&d);
            d.type_combo()->setCurrentIndex(d.type_combo()->findText("Ability Bonus"));
            save(d, out, QStringLiteral("add-property-templates-%1").arg(theme));
        }
        {
            AddPropertyDialog d(nullptr, tables.get());
            style_dialog(&d);
            d.type_combo()->setCurrentIndex(d.type_combo()->findText("Damage Bonus"));
            save(d, out, QStringLiteral("add-property-tables-%1").arg(theme));
            // Changing the type in the open dialog shows it rearranging itself, where a new dialog
            // would start out that way.
            d.type_combo()->setCurrentIndex(d.type_combo()->findText("Many Subtypes"));
            save(d, out, QStringLiteral("add-property-picker-%1").arg(theme));
        }
        {
            PropertyEditorDialog d(cast, *tables, 255);
            style_dialog(&d);
            save(d, out, QStringLiteral("property-editor-%1").arg(theme));
        }
        {
            brinmarch::ItemProperty spell;
            spell.property_name = 15;
            spell.cost_table = 4;
            spell.cost_value = 1;
            PropertyEditorDialog d(spell, *tables, 3);
            style_dialog(&d);
            save(d, out, QStringLiteral("property-editor-uses-%1").arg(theme));
        }
        {
            // The starting value is -1, the low end of the range and the one that reads
            // "Unlimited". The long title and the upper limit of 2000000000 test the width.
            PropertyEditDialog d(
                QStringLiteral("Module settings: the experience scale of the whole campaign"),
                QStringLiteral("Experience scale:"), WholeNumber(-1),
                {{-1, 2000000000}, QStringLiteral("Unlimited"), QStringLiteral("Edit Value")});
            style_dialog(&d);
            save(d, out, QStringLiteral("value-editor-%1").arg(theme));
        }
        {
            LevelChoices levels;
            // Ids count from 0 and labels from 1, so the last row has id 39 and reads "Level 40".
            for (int i = 0; i < 40; ++i)
                levels.append(
                    {i, QStringLiteral("Level %1 — Red Dragon Disciple of the Eternal Flame").arg(i + 1)});
            ReclassLevelDialog d(levels, true);
            save(d, out, QStringLiteral("reclass-%1").arg(theme));
        }
    }
    set_theme(QStringLiteral("dark"));
}

} // namespace
