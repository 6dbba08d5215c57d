/*
 * Checks the comparison of GFF trees and of whole saves against small inputs built in memory.
 * Trees are flattened to a map from path to leaf value, and diff_gff is expected to report the
 * paths whose values differ, in path order and up to a limit. The save tests pack resources into
 * an archive, write it as game.sav in a temporary folder and pass two such folders to diff_saves.
 * Expected results are mostly compared as text rows. The final test generates random tree pairs
 * and compares diff_gff with a plain merge of the two flattened maps.
 */
#include "quillmoor/save/save_diff.h"

#include "brinmarch/errors.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/save_game.h"
#include "support/erf_builder.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quillmoor;
using namespace brinmarch;

namespace {

GffField integer(std::int64_t v) { return GffField::integer(GffType::Int, v); }

// A difference reduced to text, so that expected results can be written as literals. Two values
// that print alike are the same here, whatever GFF type they hold.
struct Row {
    QString path, kind, before, after;
    bool operator==(const Row&) const = default;
    // Lets a failed comparison print readable rows instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Row& r)
    {
        return os << r.path.toStdString() << " " << r.kind.toStdString() << " " << r.before.toStdString() << " -> "
                  << r.after.toStdString();
    }
};

std::vector<Row> rows(const std::vector<FieldDiff>& diffs)
{
    std::vector<Row> out;
    for (const FieldDiff& d : diffs)
        out.push_back({d.path, d.kind(), d.before_text(), d.after_text()});
    return out;
}

// Fields are set in the order given, which the tests on field order rely on to get two trees with
// equal content and a different layout.
Gff tree(std::initializer_list<std::pair<const char*, GffField>> fields)
{
    Gff g;
    for (const auto& [label, field] : fields)
        g.root.set(label, field);
    return g;
}

} // namespace

TEST(FlattenTest, PathsAndLeaves)
{
    GffStruct inner(1);
    inner.set("Depth", integer(2));
    GffStruct item(0);
    item.set("Tag", GffField::string(GffType::CExoString, "sword"));
    item.set("Name", GffField::locstring(LocString{12, {{0, "Sword"}, {2, "Epee"}}}));
    // Covers the leaf types together with the containers. The 64-bit value is 2^64 - 1, which
    // shows that it is printed unsigned, and 0.1f must print as its short form rather than the
    // longer decimal a float really stores. An empty struct or list leaves no path at all.
    const Gff g = tree({
        {"Int", integer(-5)},
        {"Big", GffField::dword64(18446744073709551615ull)},
        {"Ratio", GffField::real(0.1f)},
        {"Exact", GffField::real64(2.0)},
        {"Blob", GffField::string(GffType::Void, QByteArray(12, 'x'))},
        {"Ref", GffField::string(GffType::CResRef, "nw_it")},
        {"Parent", GffField::structure(inner)},
        {"Empty", GffField::structure(GffStruct(0))},
        {"ItemList", GffField::list(GffList({item, GffStruct(0), item}))},
        {"NoItems", GffField::list({})},
    });
    // Gathered in a map, so this test checks paths and texts but not the order flatten gives them
    // in.
    std::map<QString, QString> text;
    for (const auto& [path, value] : flatten(g))
        text[path] = diff_value_text(value);
    const std::map<QString, QString> expected = {
        {QStringLiteral("Int"), QStringLiteral("-5")},
        {QStringLiteral("Big"), QStringLiteral("18446744073709551615")},
        {QStringLiteral("Ratio"), QStringLiteral("0.1")},
        {QStringLiteral("Exact"), QStringLiteral("2.0")},
        {QStringLiteral("Blob"), QStringLiteral("<12 bytes>")},
        {QStringLiteral("Ref"), QStringLiteral("nw_it")},
        {QStringLiteral("Parent/Depth"), QStringLiteral("2")},
        {QStringLiteral("ItemList[0]/Tag"), QStringLiteral("sword")},
        {QStringLiteral("ItemList[0]/Name"), QStringLiteral("Sword")},
        {QStringLiteral("ItemList[2]/Tag"), QStringLiteral("sword")},
        {QStringLiteral("ItemList[2]/Name"), QStringLiteral("Sword")},
    };
    EXPECT_EQ(text, expected);
    EXPECT_EQ(diff_value_text(MISSING), QStringLiteral("—"));
}

TEST(DiffGffTest, Cases)
{
    // Both start with the substring "Bree" but differ in StrRef (5 against -1) and in the second
    // substring. Since the text shown is the first substring, the pair must count as equal.
    const GffField loc_a = GffField::locstring(LocString{5, {{0, "Bree"}, {2, "Brie"}}});
    const GffField loc_b = GffField::locstring(LocString{-1, {{0, "Bree"}, {4, "Other"}}});
    struct Case {
        const char* what;
        Gff before, after;
        std::vector<Row> expected;
    };
    // Equality follows the displayed value rather than the stored bytes: VOID data counts by
    // length alone, while integer 1 against real 1.0 is a change because the texts are "1" and
    // "1.0". The NaN case needs special handling in the comparison, as a plain == on NaN is false
    // and would report a change between identical trees.
    const Case cases[] = {
        {"an integer changed", tree({{"Gold", integer(5)}}), tree({{"Gold", integer(7)}}),
         {{"Gold", "changed", "5", "7"}}},
        {"a field added", tree({{"A", integer(1)}}), tree({{"A", integer(1)}, {"B", integer(2)}}),
         {{"B", "added", "—", "2"}}},
        {"a field removed", tree({{"A", integer(1)}, {"B", integer(2)}}), tree({{"B", integer(2)}}),
         {{"A", "removed", "1", "—"}}},
        {"VOID bytes of one length compare equal", tree({{"V", GffField::string(GffType::Void, QByteArray(12, 'a'))}}),
         tree({{"V", GffField::string(GffType::Void, QByteArray(12, 'b'))}}), {}},
        {"VOID of another length", tree({{"V", GffField::string(GffType::Void, QByteArray(12, 'a'))}}),
         tree({{"V", GffField::string(GffType::Void, QByteArray(3, 'a'))}}), {{"V", "changed", "<12 bytes>", "<3 bytes>"}}},
        {"a LocString differing after its first substring or in StrRef", tree({{"N", loc_a}}), tree({{"N", loc_b}}), {}},
        {"a type change of one value", tree({{"X", integer(1)}}), tree({{"X", GffField::real(1.0f)}}),
         {{"X", "changed", "1", "1.0"}}},
        {"field order alone", tree({{"A", integer(1)}, {"B", integer(2)}}), tree({{"B", integer(2)}, {"A", integer(1)}}), {}},
        {"a NaN equals itself", tree({{"F", GffField::real(std::nanf(""))}}), tree({{"F", GffField::real(std::nanf(""))}}), {}},
        {"plain text order of paths",
         tree({{"L", GffField::list(GffList(std::vector<GffStruct>(11, GffStruct(0))))}}),
         [] {
             // Both sides have eleven entries, and entries 2 and 10 gain a field. Paths sort as
             // text, where '1' comes before '2', so L[10]/V is expected ahead of L[2]/V.
             std::vector<GffStruct> entries(11, GffStruct(0));
             entries[2].set("V", integer(1));
             entries[10].set("V", integer(1));
             return tree({{"L", GffField::list(GffList(entries))}});
         }(),
         {{"L[10]/V", "added", "—", "1"}, {"L[2]/V", "added", "—", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(diff_gff(c.before, c.after)), c.expected) << c.what;
}

TEST(DiffGffTest, StopsAtTheLimitInPathOrder)
{
    Gff a, b;
    for (int i = 0; i < 350; ++i) {
        // Zero padding makes text order match numeric order. Without it F10 would sort before F2,
        // and the 200th path would not be F199.
        const QByteArray label = "F" + QByteArray::number(i).rightJustified(3, '0');
        a.root.set(label, integer(i));
        b.root.set(label, integer(i + 1));
    }
    // All 350 fields differ, so the limit alone decides where the result ends: it must hold the
    // first 200 paths, F000 to F199.
    const std::vector<FieldDiff> diffs = diff_gff(a, b, 200);
    ASSERT_EQ(diffs.size(), 200u);
    EXPECT_EQ(diffs.front().path, QStringLiteral("F000"));
    EXPECT_EQ(diffs.back().path, QStringLiteral("F199"));
    // The default limit has to leave room for at least these 350 differences, and a limit of 0
    // returns none.
    EXPECT_EQ(diff_gff(a, b).size(), 350u);
    EXPECT_TRUE(diff_gff(a, b, 0).empty());
}

namespace {

class SaveDiffTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Writes the archive as game.sav in a folder called name below the temporary directory. Tests
    // that call this again with the same name depend on the new archive replacing the earlier one.
    SaveGame save(const QString& name, const QByteArray& archive)
    {
        const QString folder = m_dir.filePath(name);
        folder_tree::put(folder + QStringLiteral("/game.sav"), archive);
        return SaveGame{folder};
    }
    static QByteArray archive(const std::vector<erf_builder::Resource>& resources)
    {
        return erf_builder::build(resources, erf_builder::TAG_SAV);
    }
    // Owns the folders of all saves made by a test and deletes them when the fixture is destroyed,
    // so a SaveGame must not be used beyond its test.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SaveDiffTest, ComparesBytesFirstAndDecodesOnlyWhatDiffers)
{
    const Bytes module_a = write_gff(tree({{"Mod_XPScale", integer(5)}, {"Mod_Tag", GffField::string(GffType::CExoString, "Q")}}));
    const Bytes module_b = write_gff(tree({{"Mod_XPScale", integer(7)}, {"Mod_Tag", GffField::string(GffType::CExoString, "Q")}}));
    // The same fields in another order: other bytes, no field difference.
    const Bytes git_a = write_gff(tree({{"A", integer(1)}, {"B", integer(2)}}));
    const Bytes git_b = write_gff(tree({{"B", integer(2)}, {"A", integer(1)}}));
    const Bytes same = write_gff(tree({{"Same", integer(1)}}));
    QByteArray sav_a = archive({{QStringLiteral("module"), 2014, module_a},
                                {QStringLiteral("bree"), 2023, git_a},
                                {QStringLiteral("repute"), 2038, same},
                                {QStringLiteral("blob"), 2037, "not a gff"},
                                {QStringLiteral("gone"), 2023, same},
                                {QStringLiteral("twice"), 2012, "first"},
                                {QStringLiteral("twicf"), 2012, same}});
    // Changes the fifth letter of the seventh key, turning "twicf" into "twice". Its content
    // equals the "twice" of the other save, so no difference is expected; if the earlier key with
    // "first" counted, a fourth resource would be listed.
    sav_a[erf_builder::key_offset(6) + 4] = 'e'; // two keys of one name: the later one counts
    const SaveGame a = save(QStringLiteral("a"), sav_a);
    // The shared resources stand in another order than in the first archive, so matching has to go
    // by name and type, not by position.
    const SaveGame b = save(QStringLiteral("b"), archive({{QStringLiteral("repute"), 2038, same},
                                                          {QStringLiteral("bree"), 2023, git_b},
                                                          {QStringLiteral("module"), 2014, module_b},
                                                          {QStringLiteral("blob"), 2037, "not a gff either"},
                                                          {QStringLiteral("new"), 2012, same},
                                                          {QStringLiteral("twice"), 2012, same}}));
    const SaveDiff diff = diff_saves(a, b);
    EXPECT_EQ(diff.only_in_a, QStringList{QStringLiteral("gone.git")});
    EXPECT_EQ(diff.only_in_b, QStringList{QStringLiteral("new.are")});
    // The three are sorted by name. "repute" and "twice" have equal bytes and are left out, while
    // resources found on one side go to only_in_a or only_in_b instead.
    ASSERT_EQ(diff.resources.size(), 3u);
    EXPECT_EQ(diff.resources[0].name, QStringLiteral("blob.gff"));
    // Neither blob parses as GFF, so the resource is marked opaque: known to differ, with no
    // fields to show.
    EXPECT_TRUE(diff.resources[0].opaque);
    EXPECT_EQ(diff.resources[0].count(), 0);
    EXPECT_EQ(diff.resources[1].name, QStringLiteral("bree.git"));
    EXPECT_FALSE(diff.resources[1].opaque);
    // The bytes differ but the fields match, so the resource stays listed with a count of 0. A
    // count of 0 therefore does not mean equal bytes; opaque tells the two situations apart.
    EXPECT_EQ(diff.resources[1].count(), 0);
    EXPECT_EQ(diff.resources[2].name, QStringLiteral("module.ifo"));
    EXPECT_EQ(rows(diff.resources[2].fields), (std::vector<Row>{{"Mod_XPScale", "changed", "5", "7"}}));
    EXPECT_EQ(diff.total_fields(), 1);
    EXPECT_FALSE(diff.is_empty());
}

TEST_F(SaveDiffTest, AnIdenticalCopyIsEmpty)
{
    const QByteArray sav = save_builder::pack_sav(save_builder::synthetic_parts());
    const SaveDiff diff = diff_saves(save(QStringLiteral("a"), sav), save(QStringLiteral("b"), sav));
    EXPECT_TRUE(diff.is_empty());
    EXPECT_EQ(diff.total_fields(), 0);
    // A save folder that was never created compares as empty, rather than listing the other save's
    // resources as one-sided or throwing. A game.sav that exists but is damaged must throw
    // instead.
    EXPECT_TRUE(diff_saves(SaveGame{m_dir.filePath(QStringLiteral("none"))}, save(QStringLiteral("c"), sav)).is_empty());
}

TEST_F(SaveDiffTest, LargeResourcesCompareWholeAcrossPieces)
{
    // Resources larger than one piece of the comparison: a difference anywhere, or a length
    // that differs behind a shared beginning, lists the resource; equal bytes never do.
    const qint64 piece = 256 * 1024;
    // Two and a half pieces, 655360 bytes, so the comparison has to cross two boundaries and
    // finish on a partial piece.
    const QByteArray big(qint64(2.5 * piece), 'x');
    // Returns a changed copy and leaves big as it was, so each case differs from the original in a
    // single byte.
    auto flipped = [&](qint64 at) {
        QByteArray b = big;
        b[at] = 'y';
        return b;
    };
    struct Case {
        const char* what;
        QByteArray after;
        bool listed;
    };
    const Case cases[] = {
        {"identical", big, false},
        {"first byte", flipped(0), true},
        {"last byte of the first piece", flipped(piece - 1), true},
        {"first byte of the second piece", flipped(piece), true},
        {"last byte", flipped(big.size() - 1), true},
        {"one byte longer", big + 'x', true},
        {"one byte shorter", big.left(big.size() - 1), true},
        {"empty", QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty and the short resource are equal on both sides and must stay unlisted. They
        // also surround the large one in reversed order, so its data starts at different offsets
        // in the two archives.
        const SaveGame a = save(QStringLiteral("a"), archive({{QStringLiteral("blob"), 2037, big},
                                                              {QStringLiteral("none"), 2037, QByteArray()},
                                                              {QStringLiteral("tail"), 2037, "same"}}));
        const SaveGame b = save(QStringLiteral("b"), archive({{QStringLiteral("tail"), 2037, "same"},
                                                              {QStringLiteral("none"), 2037, QByteArray()},
                                                              {QStringLiteral("blob"), 2037, c.after}}));
        const SaveDiff diff = diff_saves(a, b);
        ASSERT_EQ(diff.resources.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(diff.resources[0].name, QStringLiteral("blob.gff"));
            EXPECT_TRUE(diff.resources[0].opaque);
        }
    }
}

TEST_F(SaveDiffTest, ADamagedArchiveRaisesInsteadOfLookingEmpty)
{
    const QByteArray sav = save_builder::pack_sav(save_builder::synthetic_parts());
    const SaveGame good = save(QStringLiteral("good"), sav);
    QByteArray wrong_count = sav;
    // Offset 16 of the archive header holds the entry count. Raising it by one claims a resource
    // that has no key.
    erf_builder::set_u32(wrong_count, 16, erf_builder::get_u32(sav, 16) + 1);
    QByteArray negative = sav;
    // Overwrites the size of the first resource, which follows its 4-byte offset. As a signed
    // 32-bit number 0xFFFFFFFF is -1.
    erf_builder::set_u32(negative, erf_builder::entry_offset(erf_builder::get_u32(sav, 16), 0) + 4, 0xFFFFFFFFu);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The description also names the save's folder, so it has to be unique and usable as a file
    // name.
    const Case cases[] = {
        {"cut inside the data", sav.left(sav.size() - 100)},
        {"cut inside the key list", sav.left(200)},
        {"cut inside the header", sav.left(100)},
        {"cut to nothing", QByteArray()},
        {"not an archive", QByteArray(400, 'z')},
        {"more entries counted than keys", wrong_count},
        {"a negative resource size", negative},
    };
    for (const Case& c : cases) {
        const SaveGame bad = save(QString::fromLatin1(c.what), c.bytes);
        // Damage must be noticed on either side, hence both argument orders. An empty result would
        // read as "no differences" for a save that could not be read.
        EXPECT_ANY_THROW(diff_saves(bad, good)) << c.what;
        EXPECT_ANY_THROW(diff_saves(good, bad)) << c.what;
    }
    try {
        diff_saves(save(QStringLiteral("cut"), sav.left(300)), good);
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("cannot read archive "))) << e.what();
    }
}

namespace {

// diff_gff as defined: both trees flattened, the union of paths walked in order.
std::vector<FieldDiff> reference_diff(const Gff& a, const Gff& b, int limit)
{
    const FlatGff fa = flatten(a), fb = flatten(b);
    std::vector<FieldDiff> out;
    auto ia = fa.begin(), ib = fb.begin();
    // The limit counts differences found, not paths visited, so equal paths do not use it up.
    while ((ia != fa.end() || ib != fb.end()) && int(out.size()) < limit) {
        // The end checks come first so that neither iterator is dereferenced past its map. With
        // paths A, C against B, C the walk gives A removed, B added, and then compares the two C
        // values.
        if (ib == fb.end() || (ia != fa.end() && ia->first < ib->first))
            out.push_back({ia->first, ia->second, MISSING}), ++ia;
        else if (ia == fa.end() || ib->first < ia->first)
            out.push_back({ib->first, MISSING, ib->second}), ++ib;
        else {
            // Uses same_value rather than ==, so the reference applies the same notion of equality
            // as the table of cases, such as VOID data by length.
            if (!same_value(ia->second, ib->second))
                out.push_back({ia->first, ia->second, ib->second});
            ++ia, ++ib;
        }
    }
    return out;
}

// A random tree over a few labels, some of them awkward ("A/B", "L[0]", repeated labels).
GffStruct random_struct(std::mt19937& rng, int depth)
{
    // The awkward labels make different fields flatten to one path: a leaf labelled "A/B" meets
    // field B inside struct A, and a struct labelled "L[0]" meets the first entry of list L.
    static const char* labels[] = {"A", "B", "L", "A/B", "L[0]", "Name", "X"};
    GffStruct s(rng() % 3);
    const int n = int(rng() % 5);
    for (int i = 0; i < n; ++i) {
        // Three times in four the label comes from A, B and L alone, which keeps collisions and
        // shared paths frequent; otherwise all seven are possible.
        const Bytes label = labels[rng() % (rng() % 4 == 0 ? 7 : 3)];
        GffField f;
        // At depth 0 just the four leaf kinds can be drawn, which ends the recursion. Above that,
        // 5 and 6 both fall to default, so lists are twice as likely as structs. Values come from
        // tiny ranges so that equal ones turn up often.
        switch (depth > 0 ? rng() % 7 : rng() % 4) {
        case 0: f = GffField::integer(GffType::Int, std::int64_t(rng() % 3)); break;
        case 1: f = GffField::integer(GffType::Byte, std::int64_t(rng() % 3)); break;
        case 2: f = GffField::string(GffType::Void, QByteArray(int(rng() % 2), char('a' + rng() % 2))); break;
        case 3: f = GffField::locstring(LocString{std::int64_t(rng() % 2), {{0, rng() % 2 ? "x" : "y"}}}); break;
        case 4: f = GffField::structure(random_struct(rng, depth - 1)); break;
        default: {
            GffList list;
            for (int k = int(rng() % 3); k > 0; --k)
                list.structs.push_back(random_struct(rng, depth - 1));
            f = GffField::list(std::move(list));
        }
        }
        // Appending directly to fields bypasses set, so a label already present can occur a second
        // time in the struct.
        if (rng() % 6 == 0)
            s.fields.push_back({label, f}); // a label twice
        else
            s.set(label, f);
    }
    return s;
}

// A copy of `s` with a few random changes.
GffStruct mutate(std::mt19937& rng, GffStruct s, int depth)
{
    for (auto& e : s.fields) {
        // A nested struct or list that loses its coin toss falls through to the last branch, where
        // it may be replaced outright by a field of another kind.
        if (auto* box = std::get_if<Box<GffStruct>>(&e.field.value); box && rng() % 2)
            **box = mutate(rng, **box, depth - 1);
        else if (auto* list = std::get_if<GffList>(&e.field.value); list && rng() % 2) {
            for (auto& child : list->structs)
                if (rng() % 2)
                    child = mutate(rng, child, depth - 1);
            if (rng() % 3 == 0)
                list->structs.push_back(random_struct(rng, depth - 1));
        } else if (rng() % 4 == 0) {
            const GffStruct other = random_struct(rng, 1);
            // The fallback 9 lies outside the 0 to 2 that random integers take, so it differs from
            // any of them.
            e.field = other.fields.empty() ? GffField::integer(GffType::Int, 9) : other.fields.front().field;
        }
    }
    // Removal and appending wait until the loop over the fields is done, since either would
    // invalidate its iterators.
    if (rng() % 4 == 0 && !s.fields.empty())
        s.fields.erase(s.fields.begin() + std::ptrdiff_t(rng() % s.fields.size()));
    if (rng() % 4 == 0)
        for (auto& e : random_struct(rng, depth).fields)
            s.fields.push_back(e);
    return s;
}

} // namespace

// The side-by-side walk gives exactly the differences of the two flattened maps.
TEST(DiffGffTest, WalkAgreesWithComparingFlattenedMaps)
{
    // The fixed seed makes a failing round come up again on the next run of the same build.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        Gff a, b;
        a.root = random_struct(rng, 3);
        // One round in five compares unrelated trees; the others compare a tree with its mutated
        // copy, where long equal stretches surround a few changes.
        b.root = rng() % 5 == 0 ? random_struct(rng, 3) : mutate(rng, a.root, 3);
        // A quarter of the rounds use a limit of 1 to 4, so that stopping early is tested along
        // with the order of the first differences.
        const int limit = rng() % 4 == 0 ? 1 + int(rng() % 4) : 500;
        const std::vector<FieldDiff> expected = reference_diff(a, b, limit);
        // Compared as text rows, so path, kind and both displayed values must agree. The assertion
        // ends the test at the first mismatch and names the round.
        ASSERT_EQ(rows(diff_gff(a, b, limit)), rows(expected)) << "round " << round;
    }
}
