#include "quillmoor/session/pending_change.h"
#include "quillmoor/session/edit_paths.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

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
        {"dropped by key", [](Ledger& l) {
             l.remove_each(QStringLiteral("skill"), {{qint64(5)}, {qint64(50)}, {qint64(500)}});
         }, 98},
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

// Dropping a kind's rows by key finds them through the index; the ledger it leaves, and what its
// journal notes, must be those of dropping them among every row, whatever the keys name: rows of
// several blocks, a key twice, a key not staged, the same key under another kind, rows already
// removed from the middle.
TEST(Ledger, DroppingRowsByKeyEqualsDroppingThemAmongEveryRow)
{
    Ledger original;
    for (qint64 i = 0; i < 120; ++i)
        original.stage(row(i % 3 == 0 ? "class" : "skill", {i % 40}, "s"));
    original.remove(QStringLiteral("class"), {qint64(3)});
    original.remove(QStringLiteral("skill"), {qint64(7)});
    const QString kind = QStringLiteral("class");
    const struct Case {
        const char* name;
        std::vector<qint64> keys;
    } cases[] = {
        {"none", {}},
        {"one", {9}},
        {"spread over the blocks, out of order", {39, 0, 21, 12}},
        {"a key twice", {6, 6}},
        {"keys not staged, or staged under another kind only", {3, 1, 1000}},
        {"every one", {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ChangeKey> keys;
        for (qint64 k : c.keys)
            keys.push_back({k});
        Ledger by_key = original, among_all = original;
        std::vector<LedgerTouch> by_key_notes, among_all_notes;
        by_key.keep_journal(&by_key_notes);
        among_all.keep_journal(&among_all_notes);
        by_key.remove_each(kind, keys);
        among_all.remove_if([&](const PendingChange& r) {
            return r.kind == kind && std::find(keys.begin(), keys.end(), r.key) != keys.end();
        });
        const std::vector<PendingChange> rows = among_all.rows();
        ASSERT_EQ(by_key.rows(), rows);
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(by_key.position(rows[i].kind, rows[i].key), i);
        ASSERT_EQ(by_key_notes.size(), among_all_notes.size());
        for (size_t i = 0; i < by_key_notes.size(); ++i) {
            EXPECT_EQ(by_key_notes[i].ref, among_all_notes[i].ref);
            EXPECT_EQ(by_key_notes[i].by_name, among_all_notes[i].by_name);
        }
        EXPECT_EQ(by_key.revision() == original.revision(), among_all.revision() == original.revision());
    }
}

// Rows removed from the middle and then from the end, down to none: the rows staged after are
// found where they stand.
TEST(Ledger, RowsStagedAfterTheLedgerWasEmptiedFromTheEndAreFound)
{
    const struct Case {
        const char* name;
        std::vector<qint64> removed; // of the rows 0 to 4, in this order
    } cases[] = {
        {"the middle, then the end down to the first", {2, 4, 3, 1, 0}},
        {"two in the middle, then the end", {1, 3, 4, 2}},
        {"the middle, then the end past it", {1, 4, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger ledger;
        for (qint64 i = 0; i < 5; ++i)
            ledger.stage(row("skill", {i}, "s"));
        for (qint64 gone : c.removed)
            ASSERT_TRUE(ledger.remove(QStringLiteral("skill"), {gone}));
        for (qint64 i = 10; i < 13; ++i)
            ledger.stage(row("skill", {i}, "new"));
        const std::vector<PendingChange> rows = ledger.rows();
        ASSERT_EQ(rows.size(), 5 - c.removed.size() + 3);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(ledger.position(rows[i].kind, rows[i].key), i) << render_key(rows[i].key).toStdString();
    }
}

// A renumbering reads only the rows whose slots run through its list. Whatever mix of rows in
// which trees and lists, re-pointing through that shortcut must leave the same rows, in the
// same order, found where they stand, as re-pointing every row does.
TEST(Ledger, RepointingThroughAListEqualsRepointingEveryRow)
{
    using brinmarch::Bytes;
    const std::vector<KeySlot> raw_slots{{0, {}, 1}};
    const std::vector<KeySlot> class_slots{{-1, QStringLiteral("<player>"), -1, Bytes("ClassList"), 0}};
    const QStringList scopes{QStringLiteral("a"), QStringLiteral("A.git"), QStringLiteral("b.git")};
    std::mt19937 rng(77);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const auto some_path = [&]() -> GffPath {
        switch (pick(4)) {
        case 0:
            return {{Bytes("Creature List"), pick(6)}, {Bytes("CurrentHitPoints"), std::nullopt}};
        case 1:
            return {{Bytes("Creature List"), pick(6)}, {Bytes("ItemList"), pick(4)}, {Bytes("Cost"), std::nullopt}};
        case 2:
            return {{Bytes("List"), pick(6)}, {Bytes("Cost"), std::nullopt}};
        default:
            return {{Bytes("AreaProperties"), std::nullopt}, {Bytes("AmbientSndDay"), std::nullopt}};
        }
    };
    const auto some_row = [&]() -> PendingChange {
        if (pick(5) == 0)
            return {QStringLiteral("spell"), {qint64(pick(4)), QStringLiteral("add"), qint64(pick(50))},
                    QStringLiteral("Spellbook"), QStringLiteral("s"), class_slots};
        const GffPath at = some_path();
        return {QStringLiteral("raw"), {scopes[pick(3)], at}, render_raw_path(at), QString::number(pick(9)),
                raw_slots};
    };
    const auto check = [](const Ledger& l, const std::vector<PendingChange>& expected) {
        ASSERT_EQ(l.rows(), expected);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(l.position(expected[i].kind, expected[i].key), i);
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Ledger shortcut;
        std::vector<PendingChange> every; // every row re-pointed, one by one
        const auto at = [&](const PendingChange& r) {
            return std::find_if(every.begin(), every.end(),
                                [&](const PendingChange& e) { return e.kind == r.kind && e.key == r.key; });
        };
        std::vector<Ledger> copies;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(step);
            const int what = pick(10);
            if (what < 5) {
                const PendingChange r = some_row();
                shortcut.stage(r);
                if (const auto same = at(r); same != every.end())
                    *same = r;
                else
                    every.push_back(r);
            } else if (what == 5 && !every.empty()) {
                const PendingChange r = every[size_t(pick(int(every.size())))];
                EXPECT_TRUE(shortcut.remove(r.kind, r.key));
                every.erase(at(r));
            } else {
                Renumbering r;
                r.shape = pick(2) ? Renumbering::Shape::Insertion : Renumbering::Shape::Removal;
                r.index = pick(5);
                if (what == 9) {
                    r.scope = QStringLiteral("<PLAYER>");
                    r.list = {{Bytes("ClassList"), std::nullopt}};
                } else {
                    r.scope = scopes[pick(3)];
                    r.list = pick(3) == 0 ? GffPath{{Bytes("Creature List"), pick(6)}, {Bytes("ItemList"), std::nullopt}}
                             : pick(2)    ? GffPath{{Bytes("Creature List"), std::nullopt}}
                                          : GffPath{{Bytes("List"), std::nullopt}};
                }
                const auto decide = [&](const PendingChange& row) -> RowRevision {
                    if (row.slots.empty())
                        return {};
                    const std::optional<ChangeKey> key = renumbered_key(row.key, row.slots, r);
                    if (!key)
                        return {true};
                    if (*key != row.key)
                        return {false, repointed(row, *key)};
                    return {};
                };
                shortcut.revise_through(r.scope, r.list, decide);
                std::vector<PendingChange> revised;
                for (const PendingChange& row : every) {
                    RowRevision d = decide(row);
                    if (!d.drop)
                        revised.push_back(d.replacement ? *d.replacement : row);
                }
                every = std::move(revised);
            }
            if (step % 60 == 0)
                copies.push_back(shortcut);
            check(shortcut, every);
            if (::testing::Test::HasFailure())
                return;
        }
        for (const Ledger& copy : copies)
            check(copy, copy.rows());
    }
}
