#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstddef>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace brinmarch {

// The pool every job taken off the calling thread runs on. Its size is not the number of cores:
// most of its jobs wait on the disk, and a long one (an index build, a folder's digests) must
// never hold up a short one queued behind it.
QThreadPool& background_pool();

namespace detail {
// Qt hands on an exception it does not know wrapped; this throws the job's own again.
[[noreturn]] void rethrow_unwrapped();
} // namespace detail

// Waits for the job and returns its result; what the job threw is thrown here, its type and
// message unchanged.
template <class T>
T result_of(QFuture<T> future)
{
    try {
        future.waitForFinished();
        if constexpr (std::is_void_v<T>)
            return;
        else
            return future.takeResult();
    } catch (...) {
        detail::rethrow_unwrapped();
    }
}

namespace detail {
// Whether this process is a child forked after the pool was made: the pool it inherited has no
// threads and may hold a lock one of them held, so nothing here may touch it.
bool forked_from_pool_owner();

// Runs `job` here and now, as a finished future holding its result or what it threw.
template <class F>
auto run_here(F&& job)
{
    using R = std::invoke_result_t<F>;
    QPromise<R> promise;
    QFuture<R> future = promise.future();
    promise.start();
    try {
        if constexpr (std::is_void_v<R>)
            job();
        else
            promise.addResult(job());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return future;
}
} // namespace detail

// Starts `job` on the background pool (in a forked child, runs it at once on the calling thread).
template <class F>
auto run_in_background(F&& job)
{
    if (detail::forked_from_pool_owner()) return detail::run_here(std::forward<F>(job));
    return QtConcurrent::run(&background_pool(), std::forward<F>(job));
}

// One job on the background pool, owned: the owner is not left before the job has ended, so a
// job may use what its owner holds. A failure reaches whoever asks for the result.
template <class T>
class BackgroundJob
{
public:
    BackgroundJob() = default;
    template <class F>
    explicit BackgroundJob(F&& job) : m_future(run_in_background(std::forward<F>(job)))
    {
    }
    ~BackgroundJob() { wait(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts `job`, after waiting for the one this held.
    template <class F>
    void start(F&& job)
    {
        wait();
        m_future = run_in_background(std::forward<F>(job));
    }
    // Waits for the job to end, whatever its outcome.
    void wait() noexcept
    {
        try {
            m_future.waitForFinished();
        } catch (...) {
        }
    }
    // Waits, then returns what the job returned or throws what it threw. Asked once: a result
    // is handed over, not copied.
    T result()
    {
        // A future whose result was taken is never finished again: a later wait would hang.
        const QFuture<T> taken = std::exchange(m_future, QFuture<T>());
        return result_of(taken);
    }

private:
    QFuture<T> m_future;
};

// Calls `work` once for every index below `count`, shared among at most `at_most` threads of
// the background pool (the calling one among them) when there are many. What `work` throws
// stops the indices not yet taken and is thrown again here.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t at_most = 4,
                    std::size_t per_thread = 64);

} // namespace brinmarch
