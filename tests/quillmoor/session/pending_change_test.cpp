#include "quillmoor/session/pending_change.h"

#include <gtest/gtest.h>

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
