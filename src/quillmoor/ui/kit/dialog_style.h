#pragma once

#include <QMessageBox>
#include <QString>

class QStyle;

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace quillmoor::ui
{

// Stylesheets for top-level windows, built from the active palette at each call. They are set on
// the main window and on the editor's dialogs, never application-wide, so a host's own boxes and
// tooltips keep their look.
QString tooltip_qss();
QString message_box_qss();
QString checkbox_qss();
// A combo box's pop-up as a plain list, with no frame of the toolkit's colours around it.
QString combo_popup_qss();
QString dialog_qss();

// Replaces the dialog's stylesheet with dialog_qss() plus the scroll-bar rules; returns the dialog.
QDialog* style_dialog(QDialog* dialog);

// The application's style: Fusion (else the platform's), drawing the spin-box arrows itself,
// since Qt leaves them out of a spin box whose style sheet gives it a border.
QStyle* editor_style();
template <class D> D* style_dialog(D* dialog)
{
    style_dialog(static_cast<QDialog*>(dialog));
    return dialog;
}

// Every modal run of the editor goes through one replaceable hook: its own dialogs, message boxes,
// prompts and file pickers. The hook receives the built, styled dialog and returns what exec()
// would (a QDialog::DialogCode, or the standard button for a message box); tests answer through it
// by setting the dialog's value (a prompt's text, a picker's selection) before returning.
using ModalHook = std::function<int(QDialog& dialog)>;
int run_modal(QDialog& dialog);
// Installs a hook (an empty one restores plain exec()); returns the previous one.
ModalHook set_modal_hook(ModalHook hook);

class ScopedModalHook
{
public:
    explicit ScopedModalHook(ModalHook hook) : m_previous(set_modal_hook(std::move(hook))) {}
    ~ScopedModalHook() { set_modal_hook(std::move(m_previous)); }
    ScopedModalHook(const ScopedModalHook&) = delete;
    ScopedModalHook& operator=(const ScopedModalHook&) = delete;

private:
    ModalHook m_previous;
};

// A themed message box in place of the toolkit's static boxes, which come out unstyled and can be
// unreadable inside the themed window. Returns the button pressed.
QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    std::optional<QMessageBox::StandardButton> default_button = {});

struct PromptResult {
    QString text;
    bool ok = false;
};
// A themed one-line text prompt: (entered text, true) when accepted, ("", false) otherwise.
PromptResult prompt_text(QWidget* parent, const QString& title, const QString& label, const QString& current);

// File pickers built as dialogs so they too pass through the modal hook. A test hook answers a
// picker with QFileDialog::selectFile before returning QDialog::Accepted.
std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir);
std::optional<QString> choose_open_file(QWidget* parent, const QString& title, const QString& start_dir,
                                        const QString& filter);
std::optional<QString> choose_save_file(QWidget* parent, const QString& title, const QString& start_path,
                                        const QString& filter);

} // namespace quillmoor::ui
