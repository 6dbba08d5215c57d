/*
 * Checks a search that finds the largest integer under a given label, below a limit, straight from
 * the bytes of a GFF file. A second search, written here over the decoded tree, gives the answer
 * to compare with. Built trees check both searches against fixed numbers, real files then check
 * them against each other, and cut or overwritten files check that the byte search copes with
 * damage.
 */
#include "brinmarch/formats/gff_scan.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brinmarch;

namespace {

// The limit is exclusive: 0x7EFFFFFF can be found, 0x7F000000 itself cannot.
constexpr std::int64_t LIMIT = 0x7F000000;

// The same search over the decoded tree.
void largest_in_tree(const GffStruct& s, std::optional<std::int64_t>& best)
{
    // Walks depth-first and carries the best value so far through best. A field labelled ObjectId
    // is looked at only as a number, so a struct or list under that label would not be entered.
    for (const GffStruct::Entry& e : s.fields) {
        if (e.label == "ObjectId") {
            // Only values held as signed 64-bit count, which leaves out DWORD64. value_or(*i) lets
            // the first id found stand even when negative; starting from 0 would turn a lone -4
            // into 0.
            if (const auto* i = std::get_if<std::int64_t>(&e.field.value); i && *i < LIMIT)
                best = std::max(best.value_or(*i), *i);
        } else if (const auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            largest_in_tree(**box, best);
        } else if (const auto* list = std::get_if<GffList>(&e.field.value)) {
            for (const GffStruct& child : list->structs)
                largest_in_tree(child, best);
        }
    }
}

GffStruct with_id(GffType type, std::int64_t id, const char* label = "ObjectId")
{
    GffStruct s(1);
    s.set("Tag", GffField::string(GffType::CExoString, "x"));
    s.set(label, GffField::integer(type, id));
    return s;
}

} // namespace

TEST(GffScan, FindsTheLargestIdBelowTheLimitWhereverTheTreeHoldsIt)
{
    struct Case {
        const char* name;
        GffStruct root;
        std::optional<std::int64_t> expected;
    };
    GffStruct nested(0);
    GffStruct inner = with_id(GffType::Dword, 40);
    inner.set("Inside", GffField::list(GffList({with_id(GffType::Dword, 7000), with_id(GffType::Int, 12)})));
    nested.set("Holder", GffField::structure(inner));
    nested.set("ObjectId", GffField::integer(GffType::Dword, 9));

    // Pushed straight into fields because set would replace the first entry. The larger id comes
    // first, so a search that lets the last entry win would answer 20.
    GffStruct twice(0);
    twice.fields.push_back({"ObjectId", GffField::integer(GffType::Dword, 500)});
    twice.fields.push_back({"ObjectId", GffField::integer(GffType::Dword, 20)});

    GffStruct kinds(0);
    kinds.set("List", GffField::list(GffList({with_id(GffType::Int64, 0x7EFFFFFF), with_id(GffType::Dword, LIMIT),
                                              with_id(GffType::Dword, 0xFFFFFFFF), with_id(GffType::Word, 3)})));
    // The label must match whole and by case: 900 under ObjectID and 901 under ObjectIds are
    // passed over, which leaves the BYTE 2.
    GffStruct others(0);
    others.set("List", GffField::list(GffList({with_id(GffType::Dword, 900, "ObjectID"), with_id(GffType::Dword, 901, "ObjectIds"),
                                               with_id(GffType::Byte, 2)})));
    GffStruct wide(0);
    wide.set("ObjectId", GffField::dword64(800)); // a decoded tree holds it as unsigned: not an id
    wide.set("Small", GffField::structure(with_id(GffType::Short, -4)));

    const Case cases[] = {
        {"none", GffStruct(0), std::nullopt},
        {"root", with_id(GffType::Dword, 301), 301},
        {"struct, list and root", nested, 7000},
        {"a label twice", twice, 500},
        {"at and above the limit", kinds, 0x7EFFFFFF},
        {"other labels", others, 2},
        {"DWORD64 and negative", wide, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gff gff;
        gff.root = c.root;
        EXPECT_EQ(largest_gff_integer(write_gff(gff), "ObjectId", LIMIT), c.expected);
        std::optional<std::int64_t> in_tree;
        largest_in_tree(c.root, in_tree);
        // The tree search is held to the same numbers, since the real-file test below relies on it
        // as the measure.
        EXPECT_EQ(in_tree, c.expected);
    }
}

TEST(GffScan, AgreesWithTheDecodedTreeOnRealFiles)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    for (const QString& path : corpus::files({QStringLiteral("gff")})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        const Bytes bytes = corpus::read(path);
        std::optional<std::int64_t> in_tree;
        try {
            largest_in_tree(read_gff(bytes).root, in_tree);
        } catch (const FormatError&) {
            // Without a decoded tree there is nothing to compare with, so the file is passed over.
            continue;
        }
        EXPECT_EQ(largest_gff_integer(bytes, "ObjectId", LIMIT), in_tree);
    }
}

TEST(GffScan, ADamagedFileKeepsWhatLiesInBoundsAndNeverReadsPastIt)
{
    Gff gff;
    gff.root = with_id(GffType::Dword, 77);
    gff.root.set("Later", GffField::list(GffList({with_id(GffType::Int64, 1234)})));
    const Bytes whole = write_gff(gff);
    // The undamaged file must give 1234 first; otherwise the cuts below could all find nothing and
    // still pass.
    ASSERT_EQ(largest_gff_integer(whole, "ObjectId", LIMIT), 1234);
    // Every cut and every overwritten word either finds ids the file holds or none.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        const auto found = largest_gff_integer(whole.left(cut), "ObjectId", LIMIT);
        EXPECT_TRUE(!found || *found == 77 || *found == 1234) << cut;
    }
    for (qsizetype at = 8; at + 4 <= whole.size(); at += 4) {
        Bytes hostile = whole;
        // The word written is 0x7FFFFFFF, far past the end as an offset or count and above the
        // limit as an id. The answer is dropped because it depends on which word was hit; the loop
        // asks only that the call returns.
        hostile.replace(at, 4, Bytes("\xff\xff\xff\x7f", 4));
        (void)largest_gff_integer(hostile, "ObjectId", LIMIT);
    }
    // Only the version differs from the good file, so the missing answer comes from the version
    // check.
    EXPECT_EQ(largest_gff_integer(Bytes("GFF V3.1") + whole.mid(8), "ObjectId", LIMIT), std::nullopt);
}
