/*
 * Builds two dialogs from small fixtures, moves their child widgets as a user would, and reads
 * back what an OK would hand over. One dialog offers the choices the property tables define and
 * reports through edits() and changed_edits(); the other takes a single whole number held to a
 * range and reports through value() and changed(). Both pairs follow one contract: a dialog left
 * alone reports no change, whatever it had to display. Paths that open a modal dialog need a
 * ScopedModalHook in place first, which answers in place of a user.
 */
#include "quillmoor/ui/dialogs/property_editor_dialog.h"

#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/property_fixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

// The default param1 of 255 goes with cases that expect no Param row; passing 1, as the damage
// bonus case does, gives a param to show. Fields not set here keep ItemProperty's own defaults.
brinmarch::ItemProperty prop(qint64 type, qint64 subtype, qint64 cost_table, qint64 cost_value,
                             qint64 param1 = 255)
{
    brinmarch::ItemProperty p;
    p.property_name = type;
    p.subtype = subtype;
    p.cost_table = cost_table;
    p.cost_value = cost_value;
    p.param1 = param1;
    return p;
}

// Keeps the combo's own order, so comparing the result checks the sorting as well as the entries.
QStringList texts(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Gives access to the typed text, including special text that the number alone doesn't show.
// findChild returns null when there is no such child, and callers use the result unchecked.
QLineEdit* edit(SelectAllSpinBox* spin)
{
    return spin->findChild<QLineEdit*>();
}

// QLineEdit::setText() doesn't end an edit by itself, so the spin box's editingFinished is emitted
// by hand, as Enter or loss of focus would cause. Text must be set first, since the signal's
// handlers read it.
void type_into(SelectAllSpinBox* spin, const QString& text)
{
    edit(spin)->setText(text);
    Q_EMIT spin->editingFinished();
}

} // namespace

TEST(PropertyEditorDialog, ShowsOnlyTheChoicesTheTablesDefine)
{
    const auto tables = property_tables();
    // The edits are ordered subtype, value, param, uses, and an empty one means that row isn't
    // shown. So {0, {}, 1, {}} is subtype 0 and param 1, with no value although the property
    // stores cost value 1.
    const struct {
        const char* what;
        brinmarch::ItemProperty property;
        qint64 uses;
        const char* title;
        // "con" ahead of "Dex" pins an order that ignores case; plain character order would put it
        // last. An unknown stored id goes before the sorted names as its own entry.
        QStringList subtypes; // empty: no subtype combo
        QStringList values;   // empty: no Value row
        QStringList params;   // empty: no Param row
        bool uses_row;
        PropertyEdits edits;
    } cases[] = {
        {"two-row cost table",
         prop(0, 2, 1, 2),
         255,
         "Ability",
         {"con", "Dex", "Str"},
         {"Plus 1", "Plus 2"},
         {},
         false,
         {2, 2, {}, {}}},
        {"one-row cost table: the stored value stays",
         prop(16, 0, 4, 1, 1),
         255,
         "Damage Bonus",
         {"Base"},
         {},
         {"Low", "High"},
         false,
         {0, {}, 1, {}}},
        {"unknown stored subtype and value",
         prop(0, 999, 1, 7),
         255,
         "Ability",
         {"(current: 999)", "con", "Dex", "Str"},
         {"(current: 7)", "Plus 1", "Plus 2"},
         {},
         false,
         {999, 7, {}, {}}},
        // Without shipped spell names its own subtype table offers the choices (here the
        // fixture's ability table).
        {"cast spell carries uses per day",
         prop(15, 1, 4, 1),
         3,
         "Cast Spell",
         {"con", "Dex", "Str"},
         {},
         {},
         true,
         {1, {}, {}, 3}},
        {"a type the tables do not name", prop(77, 0, 0, 0), 255, "Property 77", {}, {}, {}, false, {}},
    };
    for (const auto& c : cases) {
        if (c.property.property_name == brinmarch::PROPERTY_CAST_SPELL && !brinmarch::spell_subtype_names()->empty())
            continue; // shipped names stand over the table
        PropertyEditorDialog d(c.property, *tables, c.uses);
        EXPECT_EQ(d.windowTitle(), "Edit Property");
        EXPECT_EQ(d.type_label()->text(), c.title) << c.what;
        EXPECT_TRUE(d.type_label()->font().bold());
        // row_shown() is asked because the dialog is never opened here, and a widget's isVisible()
        // stays false until its window is shown.
        EXPECT_EQ(d.row_shown(d.subtype_combo()), !c.subtypes.isEmpty()) << c.what;
        EXPECT_FALSE(d.row_shown(d.subtype_button())) << c.what;
        EXPECT_EQ(d.row_shown(d.value_combo()), !c.values.isEmpty()) << c.what;
        EXPECT_EQ(d.row_shown(d.param_combo()), !c.params.isEmpty()) << c.what;
        EXPECT_EQ(d.row_shown(d.uses_box()), c.uses_row) << c.what;
        if (!c.subtypes.isEmpty()) {
            EXPECT_EQ(texts(d.subtype_combo()), c.subtypes) << c.what;
        }
        if (!c.values.isEmpty()) {
            EXPECT_EQ(texts(d.value_combo()), c.values) << c.what;
        }
        if (!c.params.isEmpty()) {
            EXPECT_EQ(texts(d.param_combo()), c.params) << c.what;
        }
        // OK untouched returns every shown field as stored, and changes nothing.
        EXPECT_EQ(d.edits(), c.edits) << c.what;
        EXPECT_TRUE(d.changed_edits().empty()) << c.what;
    }
}

TEST(PropertyEditorDialog, ChangedEditsHoldOnlyWhatMoved)
{
    const auto tables = property_tables();
    PropertyEditorDialog ability(prop(0, 2, 1, 2), *tables);
    // findText() gives -1 for a missing name, which would clear the selection. "Str" has id 0, so
    // the expected edit holds a real 0, distinct from an empty field.
    ability.subtype_combo()->setCurrentIndex(ability.subtype_combo()->findText("Str"));
    EXPECT_EQ(ability.changed_edits(), (PropertyEdits{0, {}, {}, {}}));
    ability.value_combo()->setCurrentIndex(ability.value_combo()->findText("Plus 1"));
    EXPECT_EQ(ability.changed_edits(), (PropertyEdits{0, 1, {}, {}}));
    EXPECT_EQ(ability.edits(), (PropertyEdits{0, 1, {}, {}}));

    PropertyEditorDialog spell(prop(15, 1, 4, 1), *tables, 255);
    EXPECT_EQ(spell.uses_box()->value(), 255); // unlimited
    EXPECT_TRUE(spell.changed_edits().empty());
    spell.uses_box()->setValue(5);
    // Subtype 1 stays out of the result because it didn't move; only uses went from 255 to 5.
    EXPECT_EQ(spell.changed_edits(), (PropertyEdits{{}, {}, {}, 5}));
}

TEST(PropertyEditorDialog, ManySubtypesGoThroughThePicker)
{
    const auto tables = property_tables();
    // An id without a name still has to be readable on the button, so 999 appears as a number.
    PropertyEditorDialog unknown(prop(40, 999, 0, 0), *tables);
    EXPECT_EQ(unknown.subtype_button()->text(), "(id 999)   (change…)");

    PropertyEditorDialog d(prop(40, 5, 0, 0), *tables);
    EXPECT_FALSE(d.row_shown(d.subtype_combo()));
    ASSERT_TRUE(d.row_shown(d.subtype_button()));
    EXPECT_EQ(d.subtype_button()->text(), "Option 5   (change…)");
    // Captured by reference, so one hook can cancel the first click and accept the second.
    int answer = QDialog::Rejected;
    QString title;
    ScopedModalHook hook([&](QDialog& dialog) {
        title = dialog.windowTitle();
        // The cast is unchecked and relies on the subtype button opening nothing but an
        // IdPickerDialog.
        auto& picker = static_cast<IdPickerDialog&>(dialog);
        // Holds on both clicks, because the rejected first pick leaves 5 in place.
        EXPECT_EQ(picker.selected_id(), 5);
        // Searching alone moves the selection, ignoring case: accepting straight after it yields
        // 42.
        picker.search_field()->setText(QStringLiteral("option 42"));
        return answer;
    });
    d.subtype_button()->click();
    EXPECT_EQ(title, "Choose Subtype");
    EXPECT_EQ(d.edits().subtype, 5);
    EXPECT_TRUE(d.changed_edits().empty());
    answer = QDialog::Accepted;
    d.subtype_button()->click();
    EXPECT_EQ(d.subtype_button()->text(), "Option 42   (change…)");
    EXPECT_EQ(d.changed_edits(), (PropertyEdits{42, {}, {}, {}}));
}

TEST(PropertyEditDialog, HoldsTheValueInsideTheFieldsRange)
{
    using brinmarch::GffType;
    using brinmarch::storable_range;
    const struct {
        const char* what;
        // The samples run from -4 to UINT64_MAX, more than any one built-in 64-bit type can hold,
        // so both signs and the full unsigned range must survive. With default options the bounds
        // are 0 and 255, turning 300 into 255 and -4 into 0.
        WholeNumber current;
        ValueEditOptions options;
        WholeNumber shown;
        const char* text;
    } cases[] = {
        {"default bounds clamp above", WholeNumber(300), {}, WholeNumber(255), "255"},
        {"default bounds clamp below", WholeNumber(-4), {}, WholeNumber(0), "0"},
        {"a DWORD past INT32_MAX",
         WholeNumber(4294967295u),
         {*storable_range(GffType::Dword), {}, "Edit Value"},
         WholeNumber(4294967295u),
         "4294967295"},
        {"a DWORD64 at its top",
         WholeNumber(UINT64_MAX),
         {*storable_range(GffType::Dword64), {}, "Edit Value"},
         WholeNumber(UINT64_MAX),
         "18446744073709551615"},
        {"special text at the minimum",
         WholeNumber(-1),
         {{-1, 2000000000}, "Unlimited", "Edit Value"},
         WholeNumber(-1),
         "Unlimited"},
    };
    for (const auto& c : cases) {
        PropertyEditDialog d(QStringLiteral("Gold"), QStringLiteral("INT:"), c.current, c.options);
        EXPECT_EQ(d.windowTitle(), c.options.title) << c.what;
        EXPECT_EQ(d.value(), c.shown) << c.what;
        EXPECT_EQ(edit(d.spin())->text(), c.text) << c.what;
        // Accepting a clamped value untouched is no change: the stored value stays.
        EXPECT_FALSE(d.changed()) << c.what;
    }
}

TEST(PropertyEditDialog, TypedValuesAreClampedAndSpecialTextReadsAsTheMinimum)
{
    PropertyEditDialog byte(QStringLiteral("Class"), QStringLiteral("BYTE:"), WholeNumber(3),
                            {*brinmarch::storable_range(brinmarch::GffType::Byte), {}, "Edit Value"});
    // 300 is cut to 255, which differs from the starting 3 and counts as a change. Typing 3 again
    // clears it, so changed() compares values and doesn't remember that an edit took place.
    type_into(byte.spin(), "300");
    EXPECT_EQ(byte.value(), WholeNumber(255));
    EXPECT_TRUE(byte.changed());
    type_into(byte.spin(), "3");
    EXPECT_FALSE(byte.changed());

    PropertyEditDialog gold(QStringLiteral("Store"), QStringLiteral("Gold:"), WholeNumber(10),
                            {{-1, 2000000000}, "Unlimited", "Edit Value"});
    // The special text stands for the minimum, here -1, and must be accepted as typed input as
    // well as displayed.
    type_into(gold.spin(), "Unlimited");
    EXPECT_EQ(gold.value(), WholeNumber(-1));
    EXPECT_EQ(edit(gold.spin())->text(), "Unlimited");
    // One step up from -1 lands on 0 and shows a plain number; stepping back brings the text
    // again.
    gold.spin()->stepBy(1);
    EXPECT_EQ(edit(gold.spin())->text(), "0");
    gold.spin()->stepBy(-1);
    EXPECT_EQ(edit(gold.spin())->text(), "Unlimited");
}

TEST(PropertyEditDialog, RunsThroughTheModalHook)
{
    PropertyEditDialog d(QStringLiteral("nw_quest_stage"), QStringLiteral("int:"), WholeNumber(2),
                         {{INT32_MIN, INT32_MAX}, {}, "Edit Value"});
    ScopedModalHook hook([](QDialog& dialog) {
        type_into(static_cast<PropertyEditDialog&>(dialog).spin(), "-7");
        return int(QDialog::Accepted);
    });
    // Asserted, since the checks below mean something only if the hook ran and accepted.
    ASSERT_EQ(run_modal(d), QDialog::Accepted);
    EXPECT_EQ(d.value(), WholeNumber(-7));
    EXPECT_TRUE(d.changed());
}

TEST(PropertyEditorDialog, FeatSubtypesUseTheGivenNames)
{
    const auto tables = property_tables();
    // Passed to the dialog by pointer, so it's declared first and outlives it. The feats are
    // listed out of order to show that the combo sorts them.
    brinmarch::PropertyVocabulary names;
    names.feats =
        std::make_shared<const brinmarch::IdTextMap>(brinmarch::IdTextMap{{4, "Iaijutsu"}, {1, "Alertness"}});
    PropertyEditorDialog d(prop(brinmarch::PROPERTY_BONUS_FEAT, 4, 0, 0), *tables, UNLIMITED_USES, &names);
    EXPECT_EQ(d.type_label()->text(), "Bonus Feat");
    EXPECT_EQ(texts(d.subtype_combo()), (QStringList{"Alertness", "Iaijutsu"}));
    EXPECT_EQ(d.subtype_combo()->currentText(), "Iaijutsu");
    EXPECT_EQ(d.edits(), (PropertyEdits{4, {}, {}, {}}));
}

// An edit of a stored property starts on its own subtype, so OK without a pick moves nothing.
TEST(PropertyEditorSubtype, AnEditKeepsTheStoredSubtypeSelected)
{
    const auto tables = property_tables();
    // Subtype 0 appears for types 0 and 40 because it's a valid id that mustn't be taken for "none
    // stored". Type 40 covers the picker button, the others the combo.
    const struct {
        int type, subtype;
    } cases[] = {{0, 2}, {0, 0}, {15, 1}, {40, 5}, {40, 0}};
    for (const auto& c : cases) {
        PropertyEditorDialog d(prop(c.type, c.subtype, 0, 0), *tables);
        EXPECT_EQ(d.edits().subtype, c.subtype) << c.type << "/" << c.subtype;
        // Tests whether a subtype is present, not its value: an edit holding 0 would still fail
        // here.
        EXPECT_FALSE(d.changed_edits().subtype) << c.type << "/" << c.subtype;
    }
}
