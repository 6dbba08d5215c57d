#include "quillmoor/session/pending_change.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quillmoor;

namespace {

PendingChange row(const char* kind, ChangeKey key, const char* summary)
{
    return {QString::fromLatin1(kind), std::move(key), QStringLiteral("here"), QString::fromLatin1(summary)};
}

} // namespace

// The index must agree with the rows through every way they change: re-staging in place,
// removing the newest and an older row, and a family editing the rows directly.
TEST(Ledger, FindsEveryRowWhateverChangedTheRows)
{
    const GffPath path{{brinmarch::Bytes("ItemList"), 3}, {brinmarch::Bytes("Tag"), std::nullopt}};
    Ledger ledger;
    ledger.stage(row("raw", {QStringLiteral("module.ifo"), path}, "a"));
    ledger.stage(row("skill", {qint64(4)}, "b"));
    ledger.stage(row("skill", {qint64(5)}, "c"));
    ledger.stage(row("raw", {QStringLiteral("module.ifo"), path}, "a2")); // in place
    ASSERT_EQ(ledger.rows().size(), 3u);
    EXPECT_EQ(ledger.rows()[0].summary, QStringLiteral("a2"));
    EXPECT_FALSE(ledger.find(QStringLiteral("skill"), {qint64(6)}));
    EXPECT_FALSE(ledger.find(QStringLiteral("feat"), {qint64(4)})); // same key, other kind

    EXPECT_TRUE(ledger.remove(QStringLiteral("skill"), {qint64(5)})); // the newest
    EXPECT_TRUE(ledger.remove(QStringLiteral("raw"), {QStringLiteral("module.ifo"), path})); // an older one
    EXPECT_FALSE(ledger.remove(QStringLiteral("raw"), {QStringLiteral("module.ifo"), path}));
    ASSERT_TRUE(ledger.find(QStringLiteral("skill"), {qint64(4)}));
    EXPECT_EQ(ledger.find(QStringLiteral("skill"), {qint64(4)})->summary, QStringLiteral("b"));

    ledger.revise([](const PendingChange& r) { // re-pointed in place
        PendingChange moved = r;
        moved.key = {qint64(9)};
        return RowRevision{false, moved};
    });
    EXPECT_FALSE(ledger.find(QStringLiteral("skill"), {qint64(4)}));
    ASSERT_TRUE(ledger.find(QStringLiteral("skill"), {qint64(9)}));
    ledger.stage(row("skill", {qint64(9)}, "b2"));
    EXPECT_EQ(ledger.rows().size(), 1u);
    ledger.clear();
    EXPECT_FALSE(ledger.find(QStringLiteral("skill"), {qint64(9)}));
}

// Copies share their blocks of rows: whatever one side does, the other keeps its rows, finds
// them where they are, and keeps its revision.
TEST(Ledger, ACopyAndItsOriginalNeverSeeEachOthersChanges)
{
    Ledger original;
    for (int i = 0; i < 100; ++i) // several blocks
        original.stage(row("skill", {qint64(i)}, "s"));
    const std::vector<PendingChange> rows = original.rows();
    const std::uint64_t revision = original.revision();
    const struct Case {
        const char* name;
        std::function<void(Ledger&)> change;
        size_t size;
    } cases[] = {
        {"re-staged in place", [](Ledger& l) { l.stage(row("skill", {qint64(40)}, "changed")); }, 100},
        {"a row added", [](Ledger& l) { l.stage(row("feat", {qint64(1)}, "new")); }, 101},
        {"the newest removed", [](Ledger& l) { l.remove(QStringLiteral("skill"), {qint64(99)}); }, 99},
        {"an older one removed", [](Ledger& l) { l.remove(QStringLiteral("skill"), {qint64(3)}); }, 99},
        {"re-pointed", [](Ledger& l) {
             l.revise([](const PendingChange& r) {
                 if (r.key != ChangeKey{qint64(70)})
                     return RowRevision{};
                 PendingChange moved = r;
                 moved.key = {qint64(700)};
                 return RowRevision{false, moved};
             });
         }, 100},
        {"a whole block dropped", [](Ledger& l) {
             l.remove_if([](const PendingChange& r) { return std::get<qint64>(r.key[0]) < 40; });
         }, 60},
        {"cleared", [](Ledger& l) { l.clear(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool change_the_copy : {true, false}) {
            Ledger copy = original;
            Ledger& changed = change_the_copy ? copy : original;
            const Ledger& kept = change_the_copy ? original : copy;
            c.change(changed);
            EXPECT_EQ(changed.size(), c.size);
            EXPECT_NE(changed.revision(), revision);
            EXPECT_EQ(kept.rows(), rows);
            EXPECT_EQ(kept.revision(), revision);
            for (const PendingChange& r : rows)
                ASSERT_EQ(kept.find(r.kind, r.key), &kept[size_t(std::get<qint64>(r.key[0]))]);
            // What the changed side holds reads the same row by row, by place and by key.
            const std::vector<PendingChange> now = changed.rows();
            for (size_t i = 0; i < now.size(); ++i) {
                ASSERT_EQ(changed[i], now[i]);
                ASSERT_EQ(changed.find(now[i].kind, now[i].key), &changed[i]);
            }
            if (!change_the_copy)
                original = copy; // back as it was for the next case
        }
    }
}

// Rows removed from the middle leave the index as it was but for the gaps: through hundreds of
// removals, appends and re-stagings, on a ledger and on copies taken along the way, every row is
// found where it stands.
TEST(Ledger, RemovalsFromTheMiddleKeepEveryRowFoundWhereItStands)
{
    Ledger ledger;
    qint64 next = 0;
    for (; next < 400; ++next)
        ledger.stage(row("skill", {next}, "s"));
    std::vector<std::pair<Ledger, std::vector<PendingChange>>> copies;
    const auto check = [](const Ledger& l) {
        const std::vector<PendingChange> rows = l.rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(l.position(rows[i].kind, rows[i].key), i);
            ASSERT_EQ(l.find(rows[i].kind, rows[i].key), &l[i]);
        }
    };
    for (int step = 0; step < 700; ++step) {
        SCOPED_TRACE(step);
        const std::vector<PendingChange> rows = ledger.rows();
        const PendingChange& gone = rows[(size_t(step) * 7919) % rows.size()];
        ASSERT_TRUE(ledger.remove(gone.kind, gone.key));
        EXPECT_FALSE(ledger.find(gone.kind, gone.key));
        if (step % 2 == 0)
            ledger.stage(row("skill", {next++}, "new"));
        if (step % 5 == 0 && ledger.size() > 2)
            ledger.stage(row("skill", ledger[1].key, "again")); // in place
        if (step % 50 == 0)
            copies.emplace_back(ledger, ledger.rows());
        if (step % 10 == 0)
            check(ledger);
    }
    check(ledger);
    for (const auto& [copy, rows] : copies) {
        EXPECT_EQ(copy.rows(), rows);
        check(copy);
    }
}
