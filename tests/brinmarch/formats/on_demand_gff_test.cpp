/*
 * Builds small GFF files in memory with RawGff, opens them through OnDemandGff and compares what
 * comes back with expected text or an expected FormatError message. Reading takes two steps:
 * iter_struct_fields yields GffFieldRef records with a label, a type and a raw word, and
 * read_value turns type and raw into an OnDemandValue. Damaged inputs are copies of a good file
 * with words overwritten or the tail cut off. GffWalk keeps state across reads, so its tests
 * depend on the order and number of calls on one walk. The last test walks corpus files from
 * struct 0.
 */
#include "brinmarch/formats/on_demand_gff.h"

#include "brinmarch/formats/byte_reader.h"
#include "support/corpus.h"
#include "support/qt_printers.h"
#include "support/raw_gff.h"

#include <gtest/gtest.h>

#include <functional>

using namespace brinmarch;

namespace {

// Puts the kind in front of the content, so values of different kinds differ even when their
// numbers agree: qint64 7 gives "int 7" and quint64 7 gives "uint64 7". Comparing text also makes
// a failed expectation readable.
std::string show(const OnDemandValue& v)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return "absent"; }
        std::string operator()(qint64 i) const { return "int " + std::to_string(i); }
        std::string operator()(quint64 u) const { return "uint64 " + std::to_string(u); }
        // std::to_string prints six decimals, so 1.5 becomes "real 1.500000" and smaller
        // differences would not show.
        std::string operator()(double d) const { return "real " + std::to_string(d); }
        std::string operator()(const QString& s) const
        {
            std::string out = "text '";
            for (QChar c : s)
                out += c.unicode() < 0x80 ? std::string(1, char(c.unicode()))
                                          : "\\u" + QString::number(c.unicode(), 16).toStdString();
            return out + "'";
        }
        std::string operator()(StructIndex s) const { return "struct " + std::to_string(s.index); }
        std::string operator()(const std::vector<quint32>& l) const
        {
            std::string out = "list [";
            // The space follows each element, so three ones give "list [1 1 1 ]"; the expected
            // strings of the corruption cases contain that last space.
            for (quint32 i : l)
                out += std::to_string(i) + " ";
            return out + "]";
        }
    };
    return std::visit(Visitor{}, v);
}

// Folds success and failure into one string, so a table of cases can hold either. Exceptions other
// than FormatError pass through and fail the test.
std::string error_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const FormatError& e) {
        return e.what();
    }
    return "no error";
}

// Header word `n` (0 = file type) of built bytes.
quint32 header(const Bytes& bytes, int word) { return ByteReader(bytes).u32(4 * word); }

// The result points into the caller's vector, so it is valid only while that vector lives
// unchanged. The first match wins; nullptr means no field has the label.
const GffFieldRef* find_field(const std::vector<GffFieldRef>& fields, const QString& label)
{
    for (const GffFieldRef& f : fields)
        if (f.label == label)
            return &f;
    return nullptr;
}

} // namespace

TEST(OnDemandGff, ChecksSizeAndVersionButNotTheFileType)
{
    const QByteArray empty_v32 = RawGff().build("BIC ", "V3.2");
    // 56 bytes is the bare header, fourteen 32-bit words. The size is asserted first because the
    // 55-byte case must be exactly one byte short.
    ASSERT_EQ(empty_v32.size(), 56);
    struct Case {
        const char* what;
        QByteArray bytes;
        // The message is UTF-8, so the version byte 0xE9 shows up as U+FFFD, which is EF BF BD.
        // The literals are split before the "2" because a hex escape would otherwise swallow that
        // digit.
        std::string error;
    } cases[] = {
        {"55 bytes", empty_v32.left(55), "File too small to be a valid GFF file"},
        {"nothing", QByteArray(), "File too small to be a valid GFF file"},
        {"V3.3", RawGff().build("BIC ", "V3.3"), "Unsupported GFF version 'V3.3' (expected 'V3.2')"},
        {"high byte", RawGff().build("BIC ", "V3\xe9" "2"),
         "Unsupported GFF version 'V3\xef\xbf\xbd" "2' (expected 'V3.2')"},
        {"56 bytes, zero counts", empty_v32, "no error"},
        {"odd file type", RawGff().build("\x01\xff?!", "V3.2"), "no error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { OnDemandGff gff(c.bytes); }), c.error) << c.what;

    const OnDemandGff gff(empty_v32);
    // With no structs even index 0 is out of range, and the answers are an empty list and -1, not
    // an exception.
    EXPECT_TRUE(gff.iter_struct_fields(0).empty());
    EXPECT_EQ(gff.struct_type(0), -1);
}

TEST(OnDemandGff, StructTypesAndFieldLists)
{
    RawGff b;
    // The builder hands out indices in order of creation, 0 to 3, which is why the checks below
    // can use a plain 3 for the struct without fields and 4 for one past the end.
    const quint32 root = b.add_struct(0xFFFFFFFF);
    const quint32 one = b.add_struct(131072);
    const quint32 two = b.add_struct(7);
    const quint32 none = b.add_struct(3);
    Q_UNUSED(none);
    // Interleaved, so the field indices of each struct are not contiguous and struct `two`
    // starts at byte 12 of the field indices: read as an index it would miss.
    b.integer(root, "A", GffType::Byte, 1);
    b.integer(two, "D", GffType::Byte, 4);
    b.integer(root, "B", GffType::Byte, 2);
    b.integer(one, "Only", GffType::Byte, 9);
    b.integer(root, "C", GffType::Byte, 3);
    b.integer(two, "E", GffType::Byte, 5);
    // Labels are not decoded as UTF-8: the two bytes that encode the accented letter come back as
    // two U+FFFD characters.
    b.field(root, "Rang\xc3\xa9", GffType::Byte, 7);
    // Sixteen characters fill the label slot and leave no room for a terminating zero, so the
    // reader has to stop at the slot's width.
    b.field(root, "SixteenCharsLong", GffType::Byte, 8);
    // Label indices start at 0, so the count itself is the first index past the end. The field
    // stays in the list with an empty label and its value 6.
    b.field_with_label_index(root, b.label_count(), quint32(GffType::Byte), 6);  // index == count
    const OnDemandGff gff(b.build());

    EXPECT_EQ(gff.struct_count(), 4);
    EXPECT_EQ(gff.struct_type(-1), -1);
    EXPECT_EQ(gff.struct_type(4), -1);
    // 0xFFFFFFFF is a type that a struct can hold, whereas -1 answers an index outside 0 to 3.
    // Callers need the two kept apart.
    EXPECT_EQ(gff.struct_type(root), 0xFFFFFFFF);
    EXPECT_EQ(gff.struct_type(one), 131072);

    // For a Byte field the raw word is the value itself, so it can be printed without read_value.
    // A field with an empty label prints as "=6".
    auto labels = [&](qint64 s) {
        QStringList out;
        for (const GffFieldRef& f : gff.iter_struct_fields(s))
            out << f.label + QLatin1Char('=') + QString::number(f.raw);
        return out.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(labels(root), "A=1 B=2 C=3 Rang\xef\xbf\xbd\xef\xbf\xbd=7 SixteenCharsLong=8 =6");
    // A struct with a single field keeps that field's index in its own record instead of an offset
    // into the field indices, so this takes another path than `root` and `two`.
    EXPECT_EQ(labels(one), "Only=9");
    EXPECT_EQ(labels(two), "D=4 E=5");
    EXPECT_EQ(labels(3), "");
    EXPECT_EQ(labels(4), "");
    EXPECT_EQ(labels(-1), "");
}

TEST(OnDemandGff, DecodesEveryFieldType)
{
    RawGff b;
    const quint32 s = b.add_struct();
    // Struct 1 gives the struct field and the list below something to point to.
    b.add_struct();
    b.integer(s, "byte", GffType::Byte, 255);
    // The sign has to survive the trip through the raw word: the expected value is -1, not 255 or
    // 4294967295.
    b.integer(s, "char", GffType::Char, -1);
    b.integer(s, "word", GffType::Word, 65535);
    b.integer(s, "short", GffType::Short, -2);
    b.integer(s, "dword", GffType::Dword, 4294967295LL);
    b.integer(s, "int", GffType::Int, -5);
    b.real(s, "float", 1.5f);
    b.dword64(s, "dword64", 0xFFFFFFFFFFFFFFFFull);
    b.int64(s, "int64", -(1LL << 40));
    b.real64(s, "double", 2.25);
    b.exo_string(s, "string", "A\xff");
    b.exo_string(s, "1252", "M\xfcnzbeutel");
    b.exo_string(s, "prefix", "\xe4\xb8" "A");
    // These bytes would encode the surrogate U+D800, which UTF-8 forbids, so they fall back to
    // Windows-1252. There 0x80 is the euro sign; Latin-1 would give U+0080 instead.
    b.exo_string(s, "surrogate", "\xed\xa0\x80");
    b.exo_string(s, "emoji", "\xf0\x9f\x98\x80");
    b.exo_string(s, "truncated", "x\xe4");
    // The length is passed explicitly because the constructor would otherwise stop at the zero
    // byte, which is expected to survive in the text.
    b.exo_string(s, "nul", QByteArray("a\0b", 3));
    // A resref does not take the Windows-1252 fallback: 0xE9 becomes U+FFFD. Letter case is kept.
    b.resref(s, "resref", "Nw_It\xe9");
    // Id 4 is stored before id 0, so the expected "erste" shows that the first stored substring is
    // taken, not the one with the lowest id.
    b.loc_string(s, "loc2", 5000, {{4, "erste"}, {0, "second"}});
    b.loc_string(s, "loc0", 0xFFFFFFFF, {});
    b.struct_field(s, "struct", 1);
    b.list(s, "list0", {});
    b.list(s, "list", {1, 0, 1});
    b.field(s, "void", GffType::Void, 0);
    b.field(s, "type16", 16u, 0);
    b.field(s, "typemax", 0xFFFFFFFFu, 0);
    const OnDemandGff gff(b.build());
    const std::vector<GffFieldRef> fields = gff.iter_struct_fields(s);

    const QString fffd(QChar(0xFFFD));
    struct Case {
        const char* label;
        OnDemandValue expected;
    } cases[] = {
        {"byte", qint64(255)},
        {"char", qint64(-1)},
        {"word", qint64(65535)},
        {"short", qint64(-2)},
        {"dword", qint64(4294967295LL)},
        {"int", qint64(-5)},
        {"float", 1.5},
        {"dword64", quint64(0xFFFFFFFFFFFFFFFFull)},
        {"int64", qint64(-(1LL << 40))},
        {"double", 2.25},
        // Text that is not UTF-8 reads as Windows-1252, as the game reads it.
        {"string", QStringLiteral("A\u00ff")},
        {"1252", QStringLiteral("M\u00fcnzbeutel")},
        {"prefix", QStringLiteral("\u00e4\u00b8A")},
        {"surrogate", QStringLiteral("\u00ed\u00a0\u20ac")},
        {"emoji", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"truncated", QStringLiteral("x\u00e4")},
        {"nul", QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
        {"resref", QStringLiteral("Nw_It") + fffd},
        {"loc2", QStringLiteral("erste")},
        {"loc0", QString()},
        {"struct", StructIndex{1}},
        {"list0", std::vector<quint32>{}},
        {"list", std::vector<quint32>{1, 0, 1}},
        {"void", std::monostate()},
        {"type16", std::monostate()},
        {"typemax", std::monostate()},
    };
    for (const Case& c : cases) {
        const GffFieldRef* f = find_field(fields, QString::fromLatin1(c.label));
        // Leaves the test when a label is missing, which also covers the unchecked lookups of loc2
        // and loc0 after the loop.
        ASSERT_NE(f, nullptr) << c.label;
        EXPECT_EQ(show(gff.read_value(f->type, f->raw)), show(c.expected)) << c.label;
    }

    EXPECT_EQ(gff.read_locstring_strref(find_field(fields, QStringLiteral("loc2"))->raw), 5000);
    // The stored 0xFFFFFFFF stands for no string reference and comes back as -1.
    EXPECT_EQ(gff.read_locstring_strref(find_field(fields, QStringLiteral("loc0"))->raw), -1);

    // Integers are the eight integer types only: not a struct index, a real or text.
    EXPECT_EQ(on_demand_integer(qint64(-3)), -3);
    EXPECT_EQ(on_demand_integer(quint64(7)), 7);
    // 2^63 is one more than the largest qint64, so the result is empty and not a wrapped negative
    // number.
    EXPECT_EQ(on_demand_integer(quint64(0x8000000000000000ull)), std::nullopt);
    EXPECT_EQ(on_demand_integer(StructIndex{4}), std::nullopt);
    EXPECT_EQ(on_demand_integer(2.0), std::nullopt);
    EXPECT_EQ(on_demand_integer(std::monostate()), std::nullopt);
}

// Corrupt files end in a FormatError or in the bytes that are there, never in a read past the
// end or an allocation sized by a count from the file.
TEST(OnDemandGff, HostileOffsetsAndCounts)
{
    RawGff b;
    const quint32 s = b.add_struct();
    b.add_struct(5);
    b.exo_string(s, "str", "abcdef");
    b.list(s, "list", {1, 1, 1});
    const Bytes good = b.build();
    // Header words 2, 4, 8, 10 and 12 are the byte offsets of the structs, fields, field data,
    // field indices and list indices. Patches are placed relative to them. Patches at bytes 8, 12,
    // 24 and 28 hit the header itself: struct offset, struct count, label offset and label count.
    const quint32 struct_at = header(good, 2);
    const quint32 field_at = header(good, 4);
    const quint32 data_at = header(good, 8);
    const quint32 indices_at = header(good, 10);
    const quint32 list_at = header(good, 12);
    const qint64 str_field = field_at;        // field 0
    // A field record takes 12 bytes: type, label index and, at +8, the data word that the offset
    // cases overwrite.
    const qint64 list_field = field_at + 12;  // field 1

    // Starts from a fresh copy of the good file on each call, so the damage of one case does not
    // leak into the next.
    auto patched = [&](std::initializer_list<std::pair<qint64, quint32>> words) {
        Bytes out = good;
        for (const auto& [at, v] : words)
            patch_u32(out, at, v);
        return out;
    };
    // Touches both struct types, then the fields and values of struct 0. If a read throws, the
    // partial text is lost and the caller records the message in its place.
    auto read_all = [](const Bytes& bytes) {
        const OnDemandGff gff(bytes);
        std::string out;
        for (qint64 i = 0; i < 2; ++i)
            out += std::to_string(gff.struct_type(i)) + " ";
        for (const GffFieldRef& f : gff.iter_struct_fields(0))
            out += f.label.toStdString() + ":" + show(gff.read_value(f.type, f.raw)) + " ";
        return out;
    };
    const std::string eod = "Unexpected end of data";

    // Added in 32 bits, the list offset 0xFFFFFFF0 would wrap to 16 bytes before the list area, so
    // the reader needs wider arithmetic to find it past the end. Dropping two bytes leaves the
    // third list element half a word. With the field count patched to 1, the struct's word at +4
    // is taken as a field index. Damaged label data costs the names, while the values still read.
    struct Case {
        const char* what;
        Bytes bytes;
        std::string result;  // the walk's output, or the start of the error text
    } cases[] = {
        {"as built", good, "0 5 str:text 'abcdef' list:list [1 1 1 ] "},
        {"list count 2^32-1", patched({{list_at, 0xFFFFFFFF}}), eod},
        {"list truncated at the end", good.left(good.size() - 2), eod},
        {"list offset past the end", patched({{list_field + 8, 0xFFFFFFF0}}), eod},
        {"field count 2^32-1", patched({{struct_at + 8, 0xFFFFFFFF}}), eod},
        {"field index past the field array", patched({{indices_at + 4, 0x00FFFFFF}}), eod},
        {"one field, index 2^32-1", patched({{struct_at + 8, 1}, {struct_at + 4, 0xFFFFFFFF}}), eod},
        {"string length past the end", patched({{data_at, 0x7FFFFFFF}}), ""},
        {"string offset past the end", patched({{str_field + 8, 0xFFFFFFFF}}), eod},
        {"struct count 2^32-1", patched({{12, 0xFFFFFFFF}}), "0 5 str:text 'abcdef' list:list [1 1 1 ] "},
        {"struct offset past the end", patched({{8, 0xFFFFFFF0}}), eod},
        {"label offset past the end", patched({{24, 0xFFFFFFF0}}), "0 5 :text 'abcdef' :list [1 1 1 ] "},
        {"label count 0", patched({{28, 0}}), "0 5 :text 'abcdef' :list [1 1 1 ] "},
        {"label array cut short", patched({{24, quint32(good.size() - 3)}}), "0 5 :text 'abcdef' :list [1 1 1 ] "},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = read_all(c.bytes);
        } catch (const FormatError& e) {
            got = e.what();
        }
        // Picked out by name because the bytes after the string depend on the file's layout. A
        // stored length of 0x7FFFFFFF must give text starting with "abcdef", not an error.
        if (std::string(c.what) == "string length past the end") {
            // whatever bytes follow the string's start, never more than the file holds
            EXPECT_TRUE(got.find("str:text 'abcdef") != std::string::npos) << got;
        } else if (c.result == eod) {
            EXPECT_EQ(got.substr(0, eod.size()), eod) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.result) << c.what;
        }
    }

    // A CEXOLOCSTRING whose header or first substring runs past the end.
    RawGff l;
    const quint32 ls = l.add_struct();
    l.loc_string(ls, "name", 7, {{0, "Ring"}});
    const Bytes loc = l.build();
    // The substring's text ends the file, so losing two bytes turns "Ring" into "Ri" while the
    // string reference still reads.
    const OnDemandGff cut_text(loc.left(loc.size() - 2));
    const GffFieldRef f = cut_text.iter_struct_fields(0).at(0);
    EXPECT_EQ(on_demand_text(cut_text.read_value(f.type, f.raw)), QStringLiteral("Ri"));
    EXPECT_EQ(cut_text.read_locstring_strref(f.raw), 7);
    // The string takes 24 bytes: a 12-byte header, then 4 each for id, length and text. Dropping
    // 10 leaves 14, which ends inside the id. An Int64 at offset 8 needs 8 bytes and finds 6.
    const OnDemandGff cut_header(loc.left(loc.size() - 10));
    EXPECT_THROW(cut_header.read_value(f.type, f.raw), FormatError);
    EXPECT_THROW(cut_header.read_value(quint32(GffType::Int64), f.raw + 8), FormatError);
}

TEST(OnDemandGff, WalkRefusesSharedAndCyclicStructs)
{
    RawGff b;
    const quint32 root = b.add_struct();
    const quint32 bag = b.add_struct();
    b.list(root, "ItemList", {bag});
    // `bag` lists itself, the shortest possible cycle.
    b.list(bag, "ItemList", {bag});
    const OnDemandGff gff(b.build());
    GffWalk walk(gff);
    const GffFieldRef list = walk.fields(root).at(0);
    // Reading the list does not count as a visit to its structs. The visit is recorded by
    // fields(), so the first fields(bag) passes and the second throws.
    EXPECT_EQ(gff_list(walk.value(list)), std::vector<quint32>{bag});
    walk.fields(bag);
    EXPECT_EQ(error_of([&] { walk.fields(bag); }),
              "Struct 1 is reached twice: the file's structs are shared or cyclic");

    // A walk that allows sharing reads the struct again each time; even an empty struct pays
    // for every visit, so endless revisits run out of the budget.
    GffWalk shared(gff, GffWalk::SharedStructs::allowed);
    EXPECT_EQ(shared.fields(bag).size(), 1u);
    EXPECT_EQ(shared.fields(bag).size(), 1u);
    RawGff empty;
    const quint32 nothing = empty.add_struct();
    const OnDemandGff tiny(empty.build());
    GffWalk revisits(tiny, GffWalk::SharedStructs::allowed);
    const std::string spent = error_of([&] {
        for (int i = 0; i < 100000; ++i)
            revisits.fields(nothing);
    });
    // rfind from position 0 can match only at the front, which makes this a starts-with test. "no
    // error" yields npos and fails.
    EXPECT_EQ(spent.rfind("The file's structs share data", 0), 0u) << spent;

    // One string read over and over runs out of the budget instead of filling memory.
    RawGff big;
    const quint32 s = big.add_struct();
    // A thousand reads of 4000 bytes would produce 4,000,000 characters from a file of little more
    // than 4 KB.
    big.exo_string(s, "Text", QByteArray(4000, 'x'));
    const OnDemandGff text(big.build());
    GffWalk text_walk(text);
    const GffFieldRef f = text_walk.fields(s).at(0);
    const std::string error = error_of([&] {
        for (int i = 0; i < 1000; ++i)
            text_walk.value(f);
    });
    EXPECT_EQ(error.rfind("The file's structs share data", 0), 0u) << error;
}

// Every real GFF file is a tree: each struct is reached once from struct 0, and every value
// reads.
TEST(OnDemandGff, CorpusWalksEveryStructAndValue)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    for (const QString& path : corpus::files({QStringLiteral("gff")})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        try {
            const OnDemandGff gff(corpus::read(path));
            GffWalk walk(gff);
            // An explicit stack keeps deep nesting off the call stack.
            std::vector<qint64> pending{0};
            qint64 structs = 0;
            qint64 values = 0;
            while (!pending.empty()) {
                const qint64 index = pending.back();
                pending.pop_back();
                ++structs;
                EXPECT_GE(gff.struct_type(index), 0);
                for (const GffFieldRef& f : walk.fields(index)) {
                    const OnDemandValue v = walk.value(f);
                    ++values;
                    if (const StructIndex* child = std::get_if<StructIndex>(&v))
                        pending.push_back(child->index);
                    // gff_list is asked about values of any kind, so it has to yield nothing for
                    // those that are not lists.
                    for (quint32 element : gff_list(v))
                        pending.push_back(element);
                    // The result is dropped on purpose: the call is there so that an unreadable
                    // reference throws.
                    if (f.type == quint32(GffType::CExoLocString))
                        gff.read_locstring_strref(f.raw);
                }
            }
            // The walk refuses a second visit, so equal counts mean that no struct was left out.
            EXPECT_EQ(structs, gff.struct_count());
            EXPECT_GT(values, 0);
        } catch (const FormatError& e) {
            // Caught inside the loop, so one unreadable file does not keep the others from being
            // checked.
            ADD_FAILURE() << e.what();
        }
    }
}
