#include "brinmarch/background.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace brinmarch {
namespace {

// How long a test waits for a job that should be done at once, before calling it stuck.
constexpr int STUCK_MS = 60'000;

TEST(BackgroundTest, AJobsOwnFailureReachesTheCallerUnchanged)
{
    // Qt wraps an exception it does not know; the caller must see the job's own type and message.
    QFuture<int> failing = run_in_background([]() -> int { throw std::out_of_range("row 7 is past the table"); });
    try {
        result_of(failing);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "row 7 is past the table");
    }
    BackgroundJob<void> owned([] { throw std::invalid_argument("bad folder"); });
    EXPECT_THROW(owned.result(), std::invalid_argument);
    EXPECT_EQ(result_of(run_in_background([] { return 41 + 1; })), 42);
}

TEST(BackgroundTest, AnOwnedJobsResultIsHandedOverAndItsOwnerThenGoes)
{
    std::vector<QString> names;
    {
        BackgroundJob<std::vector<QString>> job([] { return std::vector<QString>{"a", "b"}; });
        names = job.result();
    } // the owner's wait must not hang on the result taken
    EXPECT_EQ(names, (std::vector<QString>{"a", "b"}));
}

TEST(BackgroundTest, AnOwnedJobEndsBeforeItsOwner)
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    {
        BackgroundJob<void> job([&] {
            while (!go) QThread::yieldCurrentThread();
            QThread::msleep(20);
            done = true;
        });
        go = true;
    }
    EXPECT_TRUE(done);
}

TEST(BackgroundTest, LongJobsDoNotHoldUpAShortOne)
{
    // More long jobs than the machine has cores, each waiting until released: a short job started
    // after them must still run meanwhile.
    const int long_jobs = std::max(2, QThread::idealThreadCount()) + 1;
    QSemaphore release;
    QSemaphore started;
    std::vector<QFuture<void>> waiting;
    for (int i = 0; i < long_jobs; ++i)
        waiting.push_back(run_in_background([&] {
            started.release();
            release.acquire();
        }));
    QSemaphore short_done;
    QFuture<void> quick = run_in_background([&] { short_done.release(); });
    const bool ran = short_done.tryAcquire(1, STUCK_MS);
    release.release(long_jobs);
    for (QFuture<void>& f : waiting)
        f.waitForFinished();
    quick.waitForFinished();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(started.tryAcquire(long_jobs, STUCK_MS));
}

TEST(BackgroundTest, EveryIndexIsWorkedOnceAndAFailureStopsTheRest)
{
    struct Case {
        std::size_t count;
        std::size_t per_thread;
    };
    for (const Case c : {Case{0, 64}, Case{1, 64}, Case{63, 64}, Case{5000, 64}, Case{5000, 1}}) {
        std::vector<std::atomic<int>> seen(c.count);
        for_each_index(c.count, [&](std::size_t i) { ++seen[i]; }, 4, c.per_thread);
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << "index " << i << " of " << c.count;
    }

    std::atomic<std::size_t> worked{0};
    try {
        for_each_index(100'000, [&](std::size_t i) {
            ++worked;
            if (i == 300) throw std::length_error("folder 300 cannot be read");
        }, 4, 1);
        FAIL() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_EQ(std::string(e.what()), "folder 300 cannot be read");
    }
    EXPECT_LT(worked.load(), std::size_t(100'000));
}


#ifdef Q_OS_UNIX
// A child forked while the pool's threads hold its lock (the commit tests fork such children)
// inherits a pool with no threads: its jobs and loops run in place instead of waiting for ever.
TEST(BackgroundTest, AForkedChildRunsItsJobsInPlace)
{
    std::atomic<bool> stop{false};
    std::vector<BackgroundJob<void>> busy(8);
    for (BackgroundJob<void>& job : busy)
        job.start([&] {
            while (!stop) QThread::usleep(50);
        });
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BackgroundJob<int> job([] { return 7; });
        std::atomic<int> worked{0};
        for_each_index(1000, [&](std::size_t) { ++worked; }, 4, 1);
        ::_exit(job.result() == 7 && worked == 1000 ? 0 : 1);
    }
    int status = -1;
    for (int waited = 0; waited < 200; ++waited) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        QThread::msleep(50);
    }
    stop = true;
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child's jobs never ran";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
} // namespace brinmarch
