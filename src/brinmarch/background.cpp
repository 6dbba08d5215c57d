#include "brinmarch/background.h"

#include <QException>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace brinmarch {

namespace {

// Well above what a start-up and an open save keep busy at once, on any machine.
constexpr int BACKGROUND_THREADS = 32;

// The process that made the pool; none before it is made.
std::atomic<qint64> g_pool_owner{0};

qint64 this_process()
{
#ifdef Q_OS_UNIX
    return qint64(::getpid());
#else
    return 1;
#endif
}

} // namespace

QThreadPool& background_pool()
{
    // Never freed: a pool destroyed among the program's other statics at exit would wait there
    // on whatever it still ran.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(BACKGROUND_THREADS, QThread::idealThreadCount()));
        g_pool_owner = this_process();
        return made;
    }();
    return *pool;
}

namespace detail {

bool forked_from_pool_owner()
{
    const qint64 owner = g_pool_owner.load();
    return owner != 0 && owner != this_process();
}

void rethrow_unwrapped()
{
    try {
        throw;
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace detail

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t at_most,
                    std::size_t per_thread)
{
    const std::size_t cores = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t threads = std::min({cores, at_most, count / std::max<std::size_t>(1, per_thread)});
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        try {
            for (std::size_t i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            next = count;
            throw;
        }
    };
    if (threads <= 1 || detail::forked_from_pool_owner()) {
        run();
        return;
    }
    // One slot a thread; each takes the next index left until none is.
    std::vector<int> slots(threads);
    try {
        QtConcurrent::blockingMap(&background_pool(), slots, [&](int&) { run(); });
    } catch (...) {
        detail::rethrow_unwrapped();
    }
}

} // namespace brinmarch
