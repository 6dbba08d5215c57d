#pragma once

#include "brinmarch/background.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace quillmoor::ui
{

// One slow job of a dialog or a repair tool on the background pool. Its outcome, a finished
// future to read with brinmarch::result_of, comes back on the GUI thread to `done` while
// `receiver` lives, and always on a later turn of the event loop, never inside start(). Owned:
// it is not left before the job has ended, so the job may use what its owner holds.
class DialogJob
{
public:
    DialogJob() = default;
    ~DialogJob() { wait(); }
    DialogJob(const DialogJob&) = delete;
    DialogJob& operator=(const DialogJob&) = delete;

    // Starts `job`, after waiting for the one this held. `done` takes the job's QFuture.
    template <class F, class Done>
    void start(QObject* receiver, F&& job, Done&& done)
    {
        wait();
        auto state = std::make_shared<State>();
        state->receiver = receiver;
        m_state = state;
        auto future = brinmarch::run_in_background(std::forward<F>(job));
        m_future = QFuture<void>(future);
        // The application outlives every receiver, so a receiver destroyed while the worker hands
        // the outcome over is never touched; it is only looked for, on the GUI thread.
        future.then(QCoreApplication::instance(),
                    [state, done = std::forward<Done>(done)](decltype(future) finished) mutable {
                        if (state->starting) {
                            // Ended before start() was through: handed over a turn later, as any other.
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(),
                                [state, done = std::move(done), finished]() mutable {
                                    hand_over(*state, done, finished);
                                },
                                Qt::QueuedConnection);
                            return;
                        }
                        hand_over(*state, done, std::move(finished));
                    });
        state->starting = false;
    }

    // Whether a job was started and its outcome not yet handed over.
    bool running() const { return m_state && m_state->pending; }
    // Waits for the job to end, whatever its outcome; its outcome is then never handed over.
    void wait() noexcept;

private:
    struct State {
        QPointer<QObject> receiver;
        bool starting = true;
        bool pending = true;
        bool dropped = false;
    };

    template <class Done, class Future>
    static void hand_over(State& state, Done& done, Future finished)
    {
        const bool deliver = state.pending && !state.dropped && state.receiver;
        state.pending = false;
        if (deliver) done(std::move(finished));
    }

    QFuture<void> m_future;
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::ui
