#include "quillmoor/ui/editor/staging.h"

#include "quillmoor/errors.h"
#include "quillmoor/save_editor.h"
#include "quillmoor/ui/editor/guarded.h"
#include "quillmoor/ui/editor/window_services.h"

#include <exception>

namespace quillmoor::ui
{

namespace
{

QString text_of(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected error");
    }
}

} // namespace

bool stage_edit(WindowServices& services, QWidget* parent,
                const std::function<void(SaveEditor& session)>& edit, const QString& title)
{
    bool reached_session = false;
    const bool ok = guarded(parent, title, [&] {
        SaveEditor& session = services.session();
        reached_session = true;
        const SaveEditor::Mark start = session.mark();
        try {
            edit(session);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            try {
                session.rollback_to(start);
            } catch (const std::exception& e) {
                // Both go in the box: the player must know that part of the flow is still staged.
                throw SaveEditError(
                    text_of(failure) +
                    QStringLiteral("\n\nWhat it had staged before could not be taken back: ") +
                    QString::fromUtf8(e.what()));
            }
            std::rethrow_exception(failure);
        }
    });
    // Also after a failure: the footer and the screens must show what the session holds now.
    if (reached_session) services.notify_changed();
    return ok;
}

} // namespace quillmoor::ui
