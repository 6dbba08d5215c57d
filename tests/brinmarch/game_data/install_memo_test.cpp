/*
 * Exercises a cache that runs a factory once per key and hands out shared pointers to the result.
 * Tests compare pointers to tell a cached object from a rebuilt one, and count factory calls to
 * confirm it. They cover eviction at the entry limit, clearing one memo or all of them, a factory
 * that throws, and use from several threads.
 */
#include "brinmarch/game_data/install_memo.h"

#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

using namespace brinmarch;

namespace
{

// The serial records which factory call made the object, so a rebuilt one can be told from its
// predecessor.
struct Built {
    QString game;
    QString hak;
    int serial;
};

using Key = std::tuple<QString, QString>;

// The counter lives in the functor, so each memo given its own instance numbers its builds
// separately.
struct Counting {
    int calls = 0;
    std::shared_ptr<const Built> operator()(const Key& key)
    {
        return std::make_shared<const Built>(Built{std::get<0>(key), std::get<1>(key), ++calls});
    }
};

} // namespace

TEST(InstallMemo, SameKeySameObjectAndLeastRecentlyUsedGoesFirst)
{
    int calls = 0;
    InstallMemo<Built, Key> memo([&](const Key& k) {
        return std::make_shared<const Built>(Built{std::get<0>(k), std::get<1>(k), ++calls});
    });
    const auto a = memo({"/game", "/hak"});
    EXPECT_EQ(a, memo({"/game", "/hak"}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a->game, "/game");
    EXPECT_NE(a, memo({"/game", "/other"})); // any argument makes the key

    // With these two keys the memo holds four entries, exactly the limit, so nothing is evicted
    // yet.
    memo({"g3", ""});
    memo({"g4", ""});
    EXPECT_EQ(memo.size(), InstallMemoBase::MAX_ENTRIES);
    memo({"/game", "/hak"}); // now the most recently used; "/game","/other" is the oldest
    memo({"g5", ""});        // a fifth key evicts it
    EXPECT_EQ(memo.size(), 4u);
    EXPECT_FALSE(memo.contains({"/game", "/other"}));
    EXPECT_TRUE(memo.contains({"/game", "/hak"}));
    EXPECT_EQ(memo({"/game", "/hak"}), a);

    // Five keys have been built so far, so the rebuild is call six and carries serial 6.
    const int before = calls;
    const auto rebuilt = memo({"/game", "/other"}); // an evicted key builds afresh
    EXPECT_EQ(calls, before + 1);
    EXPECT_EQ(rebuilt->serial, calls);
}

TEST(InstallMemo, ClearingOneOrAllAndFailingFactories)
{
    // Both memos have the same types and will hold the same key, yet clearing the first must leave
    // the second's entry alone.
    static auto first = by_install<Built, Key>(Counting{});
    static auto second = by_install<Built, Key>(Counting{});
    const auto kept = first({"a", "b"});
    second({"a", "b"});
    first.cache_clear();
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(kept->game, "a"); // handed-out objects outlive the entry
    // The old object is still held by the test, so a new one cannot reuse its address and the
    // comparison is reliable.
    EXPECT_NE(first({"a", "b"}), kept);

    clear_install_memos();
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 0u);

    // The first call throws and the second succeeds. The exception must reach the caller and leave
    // no entry, so that the same key can be tried again.
    int attempts = 0;
    InstallMemo<Built, Key> failing([&](const Key&) -> std::shared_ptr<const Built> {
        if (++attempts == 1) throw std::runtime_error("no install");
        return std::make_shared<const Built>();
    });
    EXPECT_THROW(failing({"x", "y"}), std::runtime_error);
    EXPECT_EQ(failing.size(), 0u);
    EXPECT_NE(failing({"x", "y"}), nullptr);
    EXPECT_EQ(attempts, 2);
}

// Three keys stay below the limit of four, so no entry is evicted and the last lookup must give
// each thread the same object.
TEST(InstallMemo, ThreadsShareOneObjectPerKey)
{
    std::atomic<int> calls = 0;
    InstallMemo<Built, Key> memo([&](const Key& k) {
        ++calls;
        return std::make_shared<const Built>(Built{std::get<0>(k), std::get<1>(k), 0});
    });
    // The vector is sized up front and each thread writes just its own element, so no lock is
    // needed. Joining comes before the results are read.
    std::vector<std::shared_ptr<const Built>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                seen[t] = memo({"game", QString::number(i % 3)});
            seen[t] = memo({"game", "0"});
        });
    for (auto& th : threads)
        th.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(memo.size(), 3u);
}
