#include "quillmoor/ui/editor/staging.h"

#include "quillmoor/errors.h"
#include "quillmoor/save_editor.h"
#include "quillmoor/ui/editor/guarded.h"
#include "quillmoor/ui/editor/window_services.h"

#include <exception>
#include <utility>

namespace quillmoor::ui
{

namespace
{

// A session that can take the log back to a mark: everything recorded after it goes, and so does
// the redo list.
template <class Session>
concept takes_back = requires(Session& s)
{
    s.rollback_to(s.mark());
};

// Where a flow began. Against a session without marks a failed flow keeps what it staged before
// the failure, as every single call did before flows existed; the ledger shows it.
template <class Session> class FlowStart
{
public:
    explicit FlowStart(Session&) {}
    static constexpr bool can_take_back = false;
    void take_back() {}
};

template <takes_back Session> class FlowStart<Session>
{
public:
    explicit FlowStart(Session& session) : m_session(session), m_mark(session.mark()) {}
    static constexpr bool can_take_back = true;
    void take_back() { m_session.rollback_to(m_mark); }

private:
    Session& m_session;
    decltype(std::declval<Session&>().mark()) m_mark;
};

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
        FlowStart<SaveEditor> start(session);
        try {
            edit(session);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            try {
                start.take_back();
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

bool flows_take_back()
{
    return FlowStart<SaveEditor>::can_take_back;
}

} // namespace quillmoor::ui
