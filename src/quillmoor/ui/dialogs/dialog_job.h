#pragma once

#include "brinmarch/background.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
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
        // A watcher, not QFuture::then: Qt 6.4's continuation on a context object was seen to hang
        // the GUI thread for good. Its signal is posted, so the outcome always comes on a later
        // turn; the watcher belongs to the application, which outlives every receiver, and a
        // receiver destroyed meanwhile is only looked for, on the GUI thread.
        auto* watcher = watcher_for(future);
        QObject::connect(watcher, &QFutureWatcherBase::finished, QCoreApplication::instance(),
                         [state, watcher, done = std::forward<Done>(done)]() mutable {
                             watcher->deleteLater();
                             hand_over(*state, done, watcher->future());
                         });
        watcher->setFuture(future);
    }

    // Whether a job was started and its outcome not yet handed over.
    bool running() const { return m_state && m_state->pending; }
    // Waits for the job to end, whatever its outcome; its outcome is then never handed over.
    void wait() noexcept;

private:
    struct State {
        QPointer<QObject> receiver;
        bool pending = true;
        bool dropped = false;
    };

    template <class T>
    static QFutureWatcher<T>* watcher_for(const QFuture<T>&)
    {
        return new QFutureWatcher<T>(QCoreApplication::instance());
    }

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
