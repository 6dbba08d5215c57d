/*
 * Builds the save dialog from a plain options struct and checks what it says in each mode, when
 * its commit button is enabled, and what answer is left once a button closes it. The cases start
 * from one options builder, change a field or two, and read the dialog through its accessors or
 * through the label texts found beneath it. The fixture sets the theme first because one check
 * compares style sheet text with a theme token. Where a dialog is never shown, the checks ask
 * isHidden, since isVisible would be false for every child. The last case goes through run_modal,
 * with a hook doing the typing and clicking.
 */
#include "quillmoor/ui/dialogs/save_dialog.h"

#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace {

// The defaults describe a save that can be committed: three changes and a name that is not blank.
// The undone count of 1 differs from the 3 changes, so two swapped rows would show up as a
// mismatch.
SaveDialogOptions options(const QString& mode, int changes = 3, const QString& name = QStringLiteral("Hero (edited)"))
{
    SaveDialogOptions o;
    o.mode = mode;
    o.save_name = QStringLiteral("000007 - Hero");
    o.default_name = name;
    o.change_count = changes;
    o.undone_count = 1;
    o.rule_mode = QStringLiteral("strict");
    o.backup_dir = QStringLiteral("/games/nwn/hollowmere_backups");
    return o;
}

// The search is recursive, so labels inside nested containers count too, but a label passed in as
// the root is not part of its own result.
QStringList label_texts(const QWidget& w)
{
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>())
        out << l->text();
    return out;
}

// A missing row yields a marker text that no case expects, so it fails as a readable mismatch
// instead of a null dereference.
QString value_text(const SaveDialog& d, const char* row)
{
    const QLabel* l = d.value_label(QString::fromUtf8(row));
    // Values are eliding labels: the tooltip keeps the whole text.
    return l ? l->toolTip() : QStringLiteral("<no row>");
}

class SaveDialogTest : public ::testing::Test {
protected:
    // Style sheets take their colours from the active theme, so it has to be set before a dialog
    // is constructed.
    void SetUp() override { set_theme(QStringLiteral("dark")); }
};

TEST_F(SaveDialogTest, EachModeSaysWhatItWillWrite)
{
    struct Case {
        const char* mode;
        const char* title;
        const char* head;
        const char* subtitle;
        const char* target;
        const char* commit;
    };
    // The overwrite row takes its subtitle and target from save_name, while the new row uses fixed
    // wording, which shows that the old save's name plays no part there.
    const Case cases[] = {
        {"new", "Save", "Save as a new file", "The original file is left untouched.", "a new save folder",
         "Write new file"},
        {"overwrite", "Overwrite save", "Overwrite this save", "000007 - Hero will be rewritten in place.",
         "000007 - Hero", "Overwrite save"},
    };
    for (const Case& c : cases) {
        SaveDialog d(options(QString::fromUtf8(c.mode)));
        const QStringList texts = label_texts(d);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.head))) << c.mode;
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.subtitle))) << c.mode;
        EXPECT_TRUE(texts.contains(QStringLiteral("WRITING"))) << c.mode;
        EXPECT_EQ(value_text(d, "Changes to write"), "3");
        EXPECT_EQ(value_text(d, "Undone (not written)"), "1");
        EXPECT_EQ(value_text(d, "Rule mode"), QStringLiteral("Strict — values kept within the game's rules"));
        EXPECT_EQ(value_text(d, "Target"), QString::fromUtf8(c.target));
        EXPECT_EQ(d.commit_button()->text(), QString::fromUtf8(c.commit));
        EXPECT_EQ(d.review_button()->text(), "Review changes");
        EXPECT_EQ(d.width(), SAVE_DIALOG_W);
        const bool is_new = QString::fromUtf8(c.mode) == "new";
        EXPECT_EQ(texts.contains(QStringLiteral("NEW FILE NAME")), is_new);
        // The name field and the backup box exclude each other, and the accessor for the absent
        // one returns null. Code using either must know the mode first.
        EXPECT_EQ(d.name_field() != nullptr, is_new);
        EXPECT_EQ(d.backup_box() != nullptr, !is_new);
        // In strict mode the warning is not merely hidden: it does not exist.
        EXPECT_EQ(d.free_mode_warning(), nullptr);
    }
}

TEST_F(SaveDialogTest, UndoneCountIsDimmedOnlyWhenZero)
{
    for (int undone : {0, 2}) {
        SaveDialogOptions o = options(QStringLiteral("new"));
        o.undone_count = undone;
        SaveDialog d(o);
        const QString qss = d.value_label(QStringLiteral("Undone (not written)"))->styleSheet();
        // Comparing two booleans tests both directions: a count of 0 must carry the TEXT_3 colour
        // and a count of 2 must not.
        EXPECT_EQ(qss.contains(tok(Tok::TEXT_3)), undone == 0) << undone;
    }
}

TEST_F(SaveDialogTest, CommitNeedsChangesAndInNewModeAName)
{
    struct Case {
        const char* mode;
        int changes;
        const char* name;
        bool enabled;
    };
    // No changes blocks the commit in both modes, whatever the name. A name of three spaces counts
    // as no name, and overwrite mode accepts an empty one because it asks for none.
    const Case cases[] = {
        {"new", 3, "Hero (edited)", true}, {"new", 3, "   ", false},      {"new", 3, "", false},
        {"new", 0, "Hero", false},         {"overwrite", 2, "", true},     {"overwrite", 0, "", false},
    };
    for (const Case& c : cases) {
        SaveDialog d(options(QString::fromUtf8(c.mode), c.changes, QString::fromUtf8(c.name)));
        EXPECT_EQ(d.commit_button()->isEnabled(), c.enabled) << c.mode << " " << c.changes << " '" << c.name << "'";
    }
}

TEST_F(SaveDialogTest, CommitIsRecheckedOnEveryEditAndToggle)
{
    SaveDialog d(options(QStringLiteral("new")));
    QLineEdit* name = d.name_field();
    EXPECT_EQ(name->text(), "Hero (edited)");
    // setText emits textChanged but not textEdited, so a recheck tied to textEdited would miss
    // this edit.
    name->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(d.commit_button()->isEnabled());
    name->setText(QStringLiteral("  Second Try  "));
    EXPECT_TRUE(d.commit_button()->isEnabled());
    // Only the outer spaces are trimmed; the one inside the name stays.
    EXPECT_EQ(d.new_name(), "Second Try");
    // This holds although new mode has no backup box, so true does not mean that somebody ticked
    // one.
    EXPECT_TRUE(d.backup_wanted());

    // Toggling the backup never enables a commit of nothing.
    SaveDialog none(options(QStringLiteral("overwrite"), 0));
    // The box starts ticked, so both calls change its state and emit toggled; setting the same
    // state again would emit nothing.
    none.backup_box()->setChecked(false);
    EXPECT_FALSE(none.commit_button()->isEnabled());
    none.backup_box()->setChecked(true);
    EXPECT_FALSE(none.commit_button()->isEnabled());
}

TEST_F(SaveDialogTest, BackupBoxSwapsItsNoteForTheWarning)
{
    SaveDialog d(options(QStringLiteral("overwrite")));
    EXPECT_EQ(d.backup_box()->text(), QStringLiteral("Back up the current file first (recommended)"));
    EXPECT_TRUE(d.backup_box()->isChecked());
    EXPECT_TRUE(d.backup_wanted());
    EXPECT_TRUE(d.new_name().isEmpty());
    const QString note = QStringLiteral(
        "The current save is moved to %1 first. The edited save is written and verified in a staging folder "
        "before the old one is touched, so a failed write never damages the original.")
                             .arg(QDir::toNativeSeparators(QStringLiteral("/games/nwn/hollowmere_backups")));
    // The accessor's type is wider than QLabel, hence the cast, and the assertion stops the test
    // before a null result is used.
    ASSERT_NE(qobject_cast<QLabel*>(d.backup_note()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(d.backup_note())->text(), note);
    EXPECT_FALSE(d.backup_note()->isHidden());
    EXPECT_TRUE(d.backup_warning()->isHidden());
    EXPECT_TRUE(label_texts(*d.backup_warning())
                    .contains(QStringLiteral("Without a backup this overwrite cannot be undone from inside Hollowmere.")));

    d.backup_box()->setChecked(false);
    EXPECT_TRUE(d.backup_note()->isHidden());
    EXPECT_FALSE(d.backup_warning()->isHidden());
    EXPECT_FALSE(d.backup_wanted());
    // Declining the backup changes the notice shown but does not block the overwrite.
    EXPECT_TRUE(d.commit_button()->isEnabled());

    d.backup_box()->setChecked(true);
    EXPECT_FALSE(d.backup_note()->isHidden());
    EXPECT_TRUE(d.backup_warning()->isHidden());
}

TEST_F(SaveDialogTest, FreeModeWarnsAboutRawValues)
{
    for (const char* mode : {"new", "overwrite"}) {
        SaveDialogOptions o = options(QString::fromUtf8(mode));
        o.rule_mode = QStringLiteral("free");
        SaveDialog d(o);
        EXPECT_EQ(value_text(d, "Rule mode"), QStringLiteral("Free — raw values written as entered"));
        // The warning is created in both modes once the rule mode is free, so the assertion guards
        // the dereferences below.
        ASSERT_NE(d.free_mode_warning(), nullptr);
        EXPECT_FALSE(d.free_mode_warning()->isHidden());
        EXPECT_TRUE(label_texts(*d.free_mode_warning())
                        .contains(QStringLiteral("Free mode: values that break the game's rules are written exactly "
                                                 "as entered, and the game may clamp or reject them on load.")));
    }
}

TEST_F(SaveDialogTest, ButtonsCloseTheDialogWithTheirAnswer)
{
    struct Case {
        const char* button;
        int result;
        bool review;
    };
    // Review and Cancel both end as Rejected, so the caller has to read review_requested to tell
    // them apart.
    const Case cases[] = {{"commitButton", QDialog::Accepted, false},
                          {"reviewButton", QDialog::Rejected, true},
                          {"Cancel", QDialog::Rejected, false}};
    for (const Case& c : cases) {
        SaveDialog d(options(QStringLiteral("new")));
        // Without this the final visibility check would pass even if the button closed nothing.
        d.show();
        QPushButton* button = d.findChild<QPushButton*>(QString::fromUtf8(c.button));
        // The lookup by object name comes first; the caption is tried when it finds nothing, which
        // lets the Cancel case name the button by its text.
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            if (!button && b->text() == QString::fromUtf8(c.button))
                button = b;
        }
        ASSERT_NE(button, nullptr) << c.button;
        ui_test::click(button);
        EXPECT_EQ(d.result(), c.result) << c.button;
        EXPECT_EQ(d.review_requested(), c.review) << c.button;
        EXPECT_FALSE(d.isVisible()) << c.button;
    }
}

TEST_F(SaveDialogTest, RunsThroughTheModalHook)
{
    // The window reads the answer after run_modal; a hook stands in for the person.
    ScopedModalHook hook([](QDialog& dialog) {
        // The cast to int on the early return matches the type of result(), as a lambda with a
        // deduced return type needs both returns to agree.
        auto* d = qobject_cast<SaveDialog*>(&dialog);
        if (!d)
            return int(QDialog::Rejected);
        d->name_field()->setText(QStringLiteral("  Typed  "));
        d->commit_button()->click();
        return d->result();
    });
    SaveDialog d(options(QStringLiteral("new")));
    // The dialog lives on the stack, so its name field can still be read after it has closed.
    EXPECT_EQ(run_modal(d), QDialog::Accepted);
    EXPECT_EQ(d.new_name(), "Typed");
}

} // namespace
