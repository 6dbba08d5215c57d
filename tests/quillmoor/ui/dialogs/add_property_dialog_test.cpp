/*
 * Drives the add-property dialog from code: picks entries in its combos, asks which rows are shown
 * and compares result_property() with a whole expected NewProperty. The choices come either from
 * item property tables (table mode) or, without them, from a fixed list of templates. The type has
 * to be picked first, because it decides which rows appear and what they hold; subtype, value,
 * parameter or magnitude follow, and the result is read last. Both modes share one rule, checked
 * at the end: a type with subtypes keeps OK disabled until one is chosen.
 */
#include "quillmoor/ui/dialogs/add_property_dialog.h"

#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/option_combos.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/property_fixtures.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

// Skill names as the player's game would give them.
brinmarch::PropertyVocabulary names()
{
    // Only skills are filled in here; the test that needs feat names adds them to its own copy.
    brinmarch::PropertyVocabulary vocabulary;
    vocabulary.skills = std::make_shared<const brinmarch::IdTextMap>(
        brinmarch::IdTextMap{{0, "Animal Empathy"}, {1, "Concentration"}});
    return vocabulary;
}

std::vector<brinmarch::PropertyTemplate> templates()
{
    return brinmarch::addable_properties(names());
}

QStringList texts(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

void choose(QComboBox* combo, const QString& text)
{
    // findText gives -1 for a missing text. The ASSERT then leaves this helper but not the calling
    // test, which carries on with the old selection and may report further failures after this
    // one.
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
}

} // namespace

TEST(AddPropertyDialog, WithoutTablesOffersTheTemplatesInTheirOrder)
{
    // A tables object whose reader was given no tables must act like no tables object at all, so
    // the loop below runs both through the same checks.
    const auto none = std::make_shared<const brinmarch::ItemPropertyTables>(
        std::make_shared<MemoryTableReader>(), std::nullopt, std::nullopt);
    // The cast gives both list entries one type; a bare nullptr beside a pointer would not compile
    // in this loop.
    for (const brinmarch::ItemPropertyTables* tables :
         {static_cast<const brinmarch::ItemPropertyTables*>(nullptr), none.get()}) {
        AddPropertyDialog d(nullptr, tables, nullptr, templates());
        EXPECT_EQ(d.windowTitle(), "Add a Property");
        EXPECT_FALSE(d.table_mode());
        QStringList labels;
        for (const auto& t : templates())
            labels << t.label;
        EXPECT_EQ(texts(d.type_combo()), labels);
    }
}

TEST(AddPropertyDialog, TemplateRowsAndResults)
{
    // In each expected result the second number is the subtype id and the third the magnitude.
    // Concentration has id 1 in names(), so Skill Bonus set to 5 gives 1 and then 5; Haste has
    // neither row and leaves both at 0.
    const struct {
        const char* type;
        const char* subtype; // empty: no subtype row
        int magnitude;       // 0: no magnitude row
        std::pair<int, int> range;
        NewProperty expected;
    } cases[] = {
        {"Ability Bonus", "Dexterity", 1, {1, 12}, {0, 1, 1, 1, std::nullopt, "Ability Bonus: Dexterity +1"}},
        {"Skill Bonus",
         "Concentration",
         5,
         {1, 50},
         {52, 1, 5, 25, std::nullopt, "Skill Bonus: Concentration +5"}},
        {"Haste", "", 0, {}, {35, 0, 0, 0, std::nullopt, "Haste"}},
        {"AC Bonus", "", 20, {1, 20}, {1, 0, 20, 2, std::nullopt, "AC Bonus +20"}},
    };
    const brinmarch::PropertyVocabulary vocabulary = names();
    // One dialog serves all the cases, so each type must also clear away what the one before it
    // showed: Haste comes after Skill Bonus and has to hide both the subtype and the magnitude
    // row.
    AddPropertyDialog d(nullptr, nullptr, &vocabulary); // the templates take its skill names
    for (const auto& c : cases) {
        const QString type = QString::fromUtf8(c.type);
        choose(d.type_combo(), type);
        const bool subtyped = *c.subtype != '\0';
        EXPECT_EQ(d.row_shown(d.subtype_combo()), subtyped) << c.type;
        EXPECT_FALSE(d.row_shown(d.subtype_button())) << c.type;
        EXPECT_FALSE(d.row_shown(d.value_combo())) << c.type;
        EXPECT_FALSE(d.row_shown(d.param_combo())) << c.type;
        EXPECT_EQ(d.row_shown(d.magnitude_box()), c.magnitude != 0) << c.type;
        if (c.magnitude) {
            EXPECT_EQ(d.magnitude_box()->minimum(), c.range.first) << c.type;
            EXPECT_EQ(d.magnitude_box()->maximum(), c.range.second) << c.type;
            // The box restarts at the new type's minimum instead of keeping the last number: Skill
            // Bonus was left at 5, yet AC Bonus begins at 1. This has to be read before setValue
            // below changes it.
            EXPECT_EQ(d.magnitude_box()->value(), c.range.first) << c.type;
            d.magnitude_box()->setValue(c.magnitude);
        }
        if (subtyped) choose(d.subtype_combo(), QString::fromUtf8(c.subtype));
        EXPECT_EQ(d.result_property(), c.expected) << c.type;
    }
}

TEST(AddPropertyDialog, TableModeOffersEveryTypeWithItsOwnOptions)
{
    const auto tables = property_tables();
    AddPropertyDialog d(nullptr, tables.get());
    ASSERT_TRUE(d.table_mode());
    // The order ignores case: "armour Spikes" stands between "Ability" and "Bonus Feat". A
    // case-sensitive sort would put it last.
    EXPECT_EQ(texts(d.type_combo()), (QStringList{"Ability", "armour Spikes", "Bonus Feat", "Cast Spell",
                                                  "Damage Bonus", "Many Subtypes", "Skill Bonus"}));

    choose(d.type_combo(), "Ability");
    EXPECT_EQ(texts(d.subtype_combo()), (QStringList{"con", "Dex", "Str"}));
    EXPECT_EQ(texts(d.value_combo()), (QStringList{"Plus 1", "Plus 2"}));
    EXPECT_FALSE(d.row_shown(d.param_combo()));
    EXPECT_FALSE(d.row_shown(d.magnitude_box()));
    // The value is picked before the subtype here, so a later subtype choice must not reset it.
    choose(d.value_combo(), "Plus 2");
    choose(d.subtype_combo(), "con");
    // The result carries ids, not combo positions: "con" is the first entry but has id 2, and
    // "Plus 2" is the second entry but gives 2.
    EXPECT_EQ(d.result_property(), (NewProperty{0, 2, 2, 1, std::nullopt, "Ability: con Plus 2"}));

    // A one-row cost table still shows its row, selected.
    choose(d.type_combo(), "Damage Bonus");
    EXPECT_TRUE(d.row_shown(d.value_combo()));
    EXPECT_EQ(d.value_combo()->currentText(), "1d6");
    EXPECT_TRUE(d.row_shown(d.param_combo()));
    choose(d.param_combo(), "High");
    choose(d.subtype_combo(), "Base");
    // The value was never picked by hand; the preselected 1d6 is used. The parameter "High" comes
    // back as the 1 before the text and is not named in the text itself.
    EXPECT_EQ(d.result_property(), (NewProperty{16, 0, 1, 4, 1, "Damage Bonus: Base 1d6"}));

    // No subtypes, cost table or parameter: a bare type.
    choose(d.type_combo(), "armour Spikes");
    for (QWidget* field :
         {static_cast<QWidget*>(d.subtype_combo()), static_cast<QWidget*>(d.subtype_button()),
          static_cast<QWidget*>(d.value_combo()), static_cast<QWidget*>(d.param_combo())})
        EXPECT_FALSE(d.row_shown(field));
    EXPECT_EQ(d.result_property(), (NewProperty{1, 0, 0, 0, std::nullopt, "armour Spikes"}));
}

TEST(AddPropertyDialog, ManySubtypesGoThroughThePicker)
{
    const auto tables = property_tables();
    AddPropertyDialog d(nullptr, tables.get());
    // This type's subtypes are offered by a button that opens the id picker, in place of the
    // combo.
    choose(d.type_combo(), "Many Subtypes");
    EXPECT_FALSE(d.row_shown(d.subtype_combo()));
    ASSERT_TRUE(d.row_shown(d.subtype_button()));
    EXPECT_EQ(d.subtype_button()->text(), "Choose…");
    EXPECT_FALSE(d.subtype_chosen());

    QString title;
    int answer = QDialog::Rejected;
    // The hook holds answer by reference, so the same hook cancels the first picker and accepts
    // the second. The cast to IdPickerDialog relies on this button opening no other kind of
    // dialog.
    ScopedModalHook hook([&](QDialog& dialog) {
        title = dialog.windowTitle();
        auto& picker = static_cast<IdPickerDialog&>(dialog);
        // The picker makes the first pickable row left by a search current, so accepting is enough
        // to choose it.
        picker.search_field()->setText(QStringLiteral("option 200"));
        return answer;
    });
    d.subtype_button()->click();
    EXPECT_EQ(title, "Choose Subtype");
    EXPECT_FALSE(d.subtype_chosen()); // cancelled
    EXPECT_FALSE(d.ok_button()->isEnabled());
    answer = QDialog::Accepted;
    d.subtype_button()->click();
    EXPECT_EQ(d.subtype_button()->text(), "Option 200   (change…)");
    EXPECT_TRUE(d.ok_button()->isEnabled());
    EXPECT_EQ(d.result_property(), (NewProperty{40, 200, 0, 0, std::nullopt, "Many Subtypes: Option 200"}));
}

TEST(AddPropertyDialog, FeatAndSkillSubtypesUseTheGivenNames)
{
    const auto tables = property_tables();
    brinmarch::PropertyVocabulary vocabulary = names();
    vocabulary.feats =
        std::make_shared<const brinmarch::IdTextMap>(brinmarch::IdTextMap{{4, "Iaijutsu"}, {1, "Alertness"}});
    AddPropertyDialog d(nullptr, tables.get(), &vocabulary);
    const struct {
        int type;
        QStringList subtypes;
    } cases[] = {{brinmarch::PROPERTY_BONUS_FEAT, {"Alertness", "Iaijutsu"}},
                 {brinmarch::SKILL_SUBTYPE_PROPERTIES[0], {"Animal Empathy", "Concentration"}}};
    for (const auto& c : cases) {
        // The type is found by the id stored with the entry, so the test does not depend on the
        // label the tables give it.
        d.type_combo()->setCurrentIndex(d.type_combo()->findData(c.type));
        EXPECT_EQ(texts(d.subtype_combo()), c.subtypes) << c.type;
    }
}

TEST(AddPropertyDialog, HiddenRowsLeaveNoGap)
{
    // From a type with a subtype and a magnitude to one with neither: the OK row moves up.
    const brinmarch::PropertyVocabulary vocabulary = names();
    AddPropertyDialog d(nullptr, nullptr, &vocabulary);
    d.show();
    choose(d.type_combo(), QStringLiteral("Ability Bonus"));
    // The layout has to come to rest first, or the height taken as "full" could be one still
    // changing.
    ASSERT_TRUE(ui_test::settle(&d));
    const int full = d.height();
    choose(d.type_combo(), QStringLiteral("Haste"));
    // The shrinking may need some turns of the event loop, so it is waited for instead of read at
    // once.
    EXPECT_TRUE(ui_test::pump_until([&] { return d.height() < full; }));
    EXPECT_LE(d.height(), d.layout()->sizeHint().height());
    auto* buttons = d.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    EXPECT_LE(buttons->geometry().bottom(), d.height());
    EXPECT_GE(buttons->y(), d.type_combo()->geometry().bottom());
    // A hidden row that kept its space would widen the distance between the type combo and the
    // buttons.
    EXPECT_LT(buttons->y() - d.type_combo()->geometry().bottom(), 40);
}

// A subtype the player did not choose is never staged: no type with subtypes starts on one, and
// OK waits for the choice.
TEST(AddPropertySubtype, NoSubtypeIsPreselectedAndOkWaitsForTheChoice)
{
    const auto tables = property_tables();
    AddPropertyDialog table(nullptr, tables.get());
    AddPropertyDialog fixed(nullptr, nullptr, nullptr, templates());
    for (AddPropertyDialog* d : {&table, &fixed}) {
        // Counts the types that have subtypes, so that the loop cannot pass by having met none.
        int subtyped = 0;
        for (int i = 0; i < d->type_combo()->count(); ++i) {
            d->type_combo()->setCurrentIndex(i);
            const QString type = d->type_combo()->currentText();
            const bool combo = d->row_shown(d->subtype_combo());
            if (!combo && !d->row_shown(d->subtype_button())) {
                EXPECT_TRUE(d->ok_button()->isEnabled()) << type.toStdString();
                continue;
            }
            ++subtyped;
            EXPECT_FALSE(d->subtype_chosen()) << type.toStdString();
            EXPECT_FALSE(d->ok_button()->isEnabled()) << type.toStdString();
            // Types with a button need the picker for their choice; here they are checked only for
            // starting unchosen.
            if (!combo) continue;
            EXPECT_EQ(d->subtype_combo()->currentIndex(), -1) << type.toStdString();
            // The index goes from -1 to the last entry, a real change even where the combo holds a
            // single subtype.
            d->subtype_combo()->setCurrentIndex(d->subtype_combo()->count() - 1);
            EXPECT_TRUE(d->ok_button()->isEnabled()) << type.toStdString();
            // Compares with the id stored in the entry, since its position in the list may differ.
            const qint64 chosen = current_id(d->subtype_combo());
            EXPECT_EQ(d->result_property().subtype, chosen) << type.toStdString();
        }
        EXPECT_GT(subtyped, 1);
    }
}
