/*
 * Checks how dialogs are styled and how they are answered. Some tests install a modal hook, which
 * receives the dialog and returns its result without a real modal loop; others let the toolkit run
 * the dialog and act on it from a timer queued beforehand. The remaining tests draw widgets and
 * count pixels, because a style sheet can hold the right rules and still paint the wrong thing.
 * Theme and application style are shared by the whole process, so what a test changes is put back
 * afterwards.
 */
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"

#include "quillmoor/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

// Puts the theme back to dark after each test, even one that a failed ASSERT ended early.
class DialogStyle : public ::testing::Test
{
protected:
    void TearDown() override { set_theme(QStringLiteral("dark")); }
};

// Answers the next modal the toolkit really runs, from inside its own loop.
void answer_real_modal(const std::function<void(QWidget*)>& act)
{
    // This has to be queued before the call that opens the modal, since that call blocks. The
    // timer then fires inside the modal's own event loop and waits for the window to become
    // active. `act` is captured by copy because this function has returned by then.
    QTimer::singleShot(0, [act] {
        ui_test::pump_until([] { return QApplication::activeModalWidget() != nullptr; });
        act(QApplication::activeModalWidget());
    });
}

} // namespace

TEST_F(DialogStyle, MessageBoxWearsTheActivePalette)
{
    set_theme(QStringLiteral("light"));
    QString qss;
    // The hook copies the sheet while the dialog still exists. It stays installed for the second
    // message below, so `qss` is overwritten with the dark sheet.
    ScopedModalHook hook([&](QDialog& d) {
        qss = d.styleSheet();
        return int(QMessageBox::Ok);
    });
    message(nullptr, QMessageBox::Warning, QStringLiteral("Discard changes?"), QStringLiteral("x"),
            QMessageBox::Ok);
    EXPECT_TRUE(qss.contains(QStringLiteral("QMessageBox { background: #f2f0ec; }")));
    EXPECT_TRUE(qss.contains(QStringLiteral("QMessageBox QLabel { color: #1c1714;")));
    EXPECT_TRUE(qss.contains(
        QStringLiteral("QMessageBox QPushButton:default { background: #8a5e12; color: #fff6e4;")));

    set_theme(QStringLiteral("dark"));
    message(nullptr, QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok);
    EXPECT_TRUE(qss.contains(QStringLiteral("QMessageBox { background: #0d0805; }")));
    EXPECT_TRUE(qss.contains(QStringLiteral("QMessageBox QLabel { color: #eeeae7;")));
}

TEST_F(DialogStyle, DialogQssHoldsItsRulesInOrder)
{
    const QString qss = dialog_qss();
    const QStringList order = {
        QStringLiteral("QDialog {"),
        QStringLiteral("QLabel, QGroupBox {"),
        QStringLiteral("QCheckBox, QRadioButton {"),
        QStringLiteral("QLineEdit, QAbstractSpinBox,"),
        QStringLiteral("QLineEdit:focus"),
        QStringLiteral("QComboBox QAbstractItemView {"),
        QStringLiteral("QAbstractItemView, QTableView"),
        QStringLiteral("QHeaderView::section"),
        QStringLiteral(" QPushButton {"),
        QStringLiteral("QMessageBox {"),
        QStringLiteral("QToolTip {"),
    };
    // Starting at -1 makes the first search begin at index 0. Each later search begins one past
    // the previous match, so a rule that stands only before its predecessor yields -1 and fails,
    // just as a missing one does.
    qsizetype at = -1;
    for (const QString& rule : order) {
        const qsizetype found = qss.indexOf(rule, at + 1);
        EXPECT_GT(found, at) << rule.toStdString();
        at = found;
    }
    EXPECT_TRUE(qss.contains(tooltip_qss()));
    EXPECT_TRUE(qss.contains(checkbox_qss()));
    EXPECT_TRUE(qss.contains(message_box_qss()));
}

TEST_F(DialogStyle, StyleDialogReplacesTheSheetWhole)
{
    QDialog d;
    // The red rule is there to be lost: if style_dialog added to the old sheet instead of
    // replacing it, the word would still be found.
    d.setStyleSheet(QStringLiteral("QDialog { background: red; }"));
    EXPECT_EQ(style_dialog(&d), &d);
    EXPECT_FALSE(d.styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(d.styleSheet().startsWith(dialog_qss()));
    EXPECT_TRUE(d.styleSheet().contains(QStringLiteral("QScrollBar:vertical")));
}

TEST_F(DialogStyle, PromptTextThroughTheHook)
{
    {
        // The inner block ends this hook's life before the next one is installed. It types a text
        // and then rejects, to show that a cancelled prompt gives back neither the typed text nor
        // the old one.
        ScopedModalHook hook([](QDialog& d) {
            auto* input = qobject_cast<QInputDialog*>(&d);
            EXPECT_NE(input, nullptr);
            EXPECT_EQ(input->windowTitle(), QStringLiteral("Rename"));
            EXPECT_EQ(input->labelText(), QStringLiteral("Name"));
            EXPECT_EQ(input->textValue(), QStringLiteral("old"));
            input->setTextValue(QStringLiteral("typed"));
            return int(QDialog::Rejected);
        });
        const PromptResult r =
            prompt_text(nullptr, QStringLiteral("Rename"), QStringLiteral("Name"), QStringLiteral("old"));
        EXPECT_EQ(r.text, QString());
        EXPECT_FALSE(r.ok);
    }
    // An accepted empty text looks the same as a cancelled one in `text`; only `ok` tells them
    // apart, so callers have to check it.
    ScopedModalHook hook([](QDialog& d) {
        qobject_cast<QInputDialog*>(&d)->setTextValue(QString());
        return int(QDialog::Accepted);
    });
    const PromptResult r =
        prompt_text(nullptr, QStringLiteral("Rename"), QStringLiteral("Name"), QStringLiteral("old"));
    EXPECT_EQ(r.text, QString());
    EXPECT_TRUE(r.ok);
}

TEST_F(DialogStyle, RealPromptCancelledDropsWhatWasTyped)
{
    answer_real_modal([](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(input, nullptr);
        // The text goes into the real line edit, as typing would put it, so the prompt truly holds
        // a value at the moment it is cancelled.
        input->findChild<QLineEdit*>()->setText(QStringLiteral("typed"));
        input->reject();
    });
    const PromptResult r =
        prompt_text(nullptr, QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("c"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.isEmpty());
}

TEST_F(DialogStyle, RealMessageEnterPressesTheGivenDefault)
{
    // The same key is pressed in both halves and only the given default differs, so the answers No
    // and Yes must come from that default and not from the order of the buttons.
    answer_real_modal([](QWidget* modal) { ui_test::key(modal, Qt::Key_Return); });
    EXPECT_EQ(message(nullptr, QMessageBox::Question, QStringLiteral("Discard changes?"), QStringLiteral("x"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    answer_real_modal([](QWidget* modal) { ui_test::key(modal, Qt::Key_Return); });
    EXPECT_EQ(message(nullptr, QMessageBox::Question, QStringLiteral("Discard changes?"), QStringLiteral("x"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::Yes);
}

TEST_F(DialogStyle, MessageWithoutDefaultLeavesItToTheToolkit)
{
    // The pointer starts as a non-null marker that is never followed. Ending up null therefore
    // proves that the hook ran and found no default button, which a null start could not show.
    QPushButton* chosen = reinterpret_cast<QPushButton*>(1);
    ScopedModalHook hook([&](QDialog& d) {
        chosen = qobject_cast<QMessageBox*>(&d)->defaultButton();
        return int(QMessageBox::Cancel);
    });
    EXPECT_EQ(message(nullptr, QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"),
                      QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Cancel);
    EXPECT_EQ(chosen, nullptr);
}

TEST_F(DialogStyle, FolderPickerAnsweredThroughTheHook)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        ScopedModalHook hook([&](QDialog& d) {
            auto* picker = qobject_cast<QFileDialog*>(&d);
            EXPECT_NE(picker, nullptr);
            EXPECT_EQ(picker->windowTitle(), QStringLiteral("Choose your User files folder"));
            EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
            picker->selectFile(dir.path());
            return int(QDialog::Accepted);
        });
        const auto chosen =
            choose_folder(nullptr, QStringLiteral("Choose your User files folder"), QString());
        ASSERT_TRUE(chosen.has_value());
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link, which would make two spellings of the same folder differ.
        EXPECT_EQ(QDir(*chosen).canonicalPath(), QDir(dir.path()).canonicalPath());
    }
    ScopedModalHook hook([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(choose_folder(nullptr, QStringLiteral("t"), dir.path()), std::nullopt);
}

// The gold default button carries no platform icon (a green tick where the desktop offers none),
// in button boxes and message boxes alike.
TEST_F(DialogStyle, DialogButtonsCarryNoPlatformIcons)
{
    // The style is remembered by name, because setStyle deletes the application's previous style
    // and a pointer to it could not be used for restoring.
    const QString before_name = QApplication::style()->name();
    QApplication::setStyle(editor_style());
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Yes | QMessageBox::No);
    // The button box and the message box create their buttons separately, so both sets are
    // checked.
    for (QAbstractButton* b : buttons.buttons() + box.buttons())
        EXPECT_TRUE(b->icon().isNull()) << b->text().toStdString();
    QApplication::setStyle(before_name);
}

// A styled dialog's spin box still shows its two arrows, in the text colour of either theme.
TEST_F(DialogStyle, SpinBoxArrowsShowUnderTheDialogSheet)
{
    QStyle* before = QApplication::style();
    // The name is read now, while the old style is still alive; `before` must not be used once
    // setStyle has run.
    const QString before_name = before->name();
    QApplication::setStyle(editor_style());
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        QDialog dialog;
        auto* box = new QSpinBox(&dialog);
        box->setRange(0, 100);
        box->setValue(42);
        box->setGeometry(10, 10, 160, 30);
        style_dialog(&dialog);
        dialog.resize(200, 60);
        dialog.show();
        const QColor text(tok(Tok::TEXT));
        // Counts pixels close to the text colour in the last 20 columns, where the arrows are. The
        // box is 160 wide, so the digits of 42 at its left end stay out of the count.
        auto near_text = [&] {
            const QImage picture = box->grab().toImage();
            int near = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = picture.width() - 20; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                            std::abs(c.blue() - text.blue()) <
                        60)
                        ++near;
                }
            return near;
        };
        // The box is grabbed afresh on each try, so arrows that appear a little after the dialog
        // is shown still count.
        EXPECT_TRUE(ui_test::pump_until([&] { return near_text() > 6; })) << theme.toStdString() << ": " << near_text();
    }
    QApplication::setStyle(before_name);
}

// A combo box's pop-up has no light bars above and below its list in the dark theme: the frame
// around the list was painted in the toolkit's light default.
TEST_F(DialogStyle, ComboPopupsAreDarkToTheirEdgesInTheDarkTheme)
{
    QStyle* before = QApplication::style();
    const QString before_name = before->name();
    QApplication::setStyle(editor_style());
    set_theme(QStringLiteral("dark"));
    QDialog dialog;
    auto* combo = new QComboBox(&dialog);
    combo->addItems({QStringLiteral("Strength"), QStringLiteral("Dexterity"), QStringLiteral("Constitution")});
    combo->setGeometry(10, 10, 200, 30);
    style_dialog(&dialog);
    dialog.resize(240, 60);
    dialog.show();
    combo->showPopup();
    // The list's window is the pop-up itself, frame included; a grab of the view alone would miss
    // the edges this test is about.
    QWidget* popup = combo->view()->window();
    ASSERT_TRUE(popup);
    // A pop-up may fade in, and a grab taken halfway could show colours that are not the final
    // ones, so full opacity is awaited too.
    ASSERT_TRUE(ui_test::pump_until([&] { return popup->isVisible() && popup->windowOpacity() == 1.0; }));
    const QImage picture = popup->grab().toImage();
    int light = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            light += picture.pixelColor(x, y).lightness() > 200;
    // Some light pixels are the text; a bar is a whole row of them.
    EXPECT_LT(light, picture.width() * 2) << picture.width() << "x" << picture.height();
    // The pop-up is closed before the application's style is swapped back beneath it.
    combo->hidePopup();
    QApplication::setStyle(before_name);
}
