#include "quillmoor/ui/services/staging.h"

#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/services/window_services.h"

#include <exception>

namespace quillmoor::ui
{

std::optional<QString> stage_edit_reporting(WindowServices& services,
                                            const std::function<void(SaveEditor& session)>& edit)
{
    SaveEditor* session = nullptr;
    try {
        session = &services.session();
    } catch (...) {
        return failure_text(std::current_exception());
    }
    std::optional<QString> error;
    try {
        const SaveEditor::Mark start = session->mark();
        try {
            edit(*session);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            try {
                session->rollback_to(start);
            } catch (const std::exception& e) {
                // Both are told: the player must know that part of the flow is still staged.
                throw SaveEditError(
                    failure_text(failure) +
                    QStringLiteral("\n\nWhat it had staged before could not be taken back: ") +
                    QString::fromUtf8(e.what()));
            }
            std::rethrow_exception(failure);
        }
    } catch (...) {
        error = failure_text(std::current_exception());
    }
    // Also after a failure, and before it is told: the footer and the screens must show what the
    // session holds now.
    services.notify_changed();
    return error;
}

bool stage_edit(WindowServices& services, QWidget* parent,
                const std::function<void(SaveEditor& session)>& edit, const QString& title)
{
    const std::optional<QString> error = stage_edit_reporting(services, edit);
    if (!error) return true;
    try {
        message(parent, QMessageBox::Critical, title, *error, QMessageBox::Ok);
    } catch (...) {
        // Reporting must not throw out of a slot either.
        qWarning("%s: %s", qPrintable(title), qPrintable(*error));
    }
    return false;
}

} // namespace quillmoor::ui
