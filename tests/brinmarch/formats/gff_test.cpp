/*
 * Checks reading, writing and changing GFF trees, and turning their strings into text and back.
 * Files are laid out by hand from explicit sections, so the reader and the writer are each
 * measured against bytes that neither of them made. Other tests send trees through write_gff and
 * read_gff and compare what comes back, or change copies and shared trees to see that the other
 * side stays as it was. Damaged files must end in a FormatError with a known message, except for
 * the few kinds of damage the reader accepts.
 */
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/gff_text.h"
#include "support/hostile_gff.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>

using namespace brinmarch;

namespace {

// Lays out a GFF file from explicit sections, independently of the library's writer.
struct Sections {
    // Four bytes, since the fixed header size in assemble counts on it.
    QByteArray type = "GFF ";
    // What the data word means depends on the field count: with one field it is that field's
    // index, with more it is a byte offset into field_indices, and the files here give 0xFFFFFFFF
    // or 0 with none.
    std::vector<std::array<quint32, 3>> structs; // type, data word, field count
    // The data word holds small values themselves; for strings and LocStrings it is a byte offset
    // into data, for a list a byte offset into list_indices, and for a struct its index.
    std::vector<std::array<quint32, 3>> fields;  // type id, label index, data word
    std::vector<QByteArray> labels;
    QByteArray data, field_indices, list_indices;
};

void le32(QByteArray& out, quint32 v)
{
    // Appended with an explicit length, because a word such as 7 holds NUL bytes that would end a
    // C string early.
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

QByteArray words(std::initializer_list<quint32> ws)
{
    QByteArray out;
    for (quint32 w : ws)
        le32(out, w);
    return out;
}

// Joins the sections in the order structs, fields, labels, data, field indices, list indices, with
// no gaps. It checks nothing, so a test can hand it indices, offsets and counts that point
// anywhere.
QByteArray assemble(const Sections& s)
{
    QByteArray st, fl, lb;
    for (auto& e : s.structs)
        for (quint32 w : e)
            le32(st, w);
    for (auto& e : s.fields)
        for (quint32 w : e)
            le32(fl, w);
    // The last argument also cuts longer labels, so each entry takes exactly 16 bytes and label n
    // starts at 16 * n.
    for (const QByteArray& l : s.labels)
        lb += l.leftJustified(16, '\0', true);
    QByteArray out = s.type + "V3.2";
    const QByteArray* parts[] = {&st, &fl, &lb, &s.data, &s.field_indices, &s.list_indices};
    const quint32 counts[] = {quint32(s.structs.size()), quint32(s.fields.size()), quint32(s.labels.size())};
    // The sections start after the header: 4 bytes of type, 4 of version and six pairs of words, 8
    // + 6 * 8 = 56.
    quint32 offset = 56;
    for (int i = 0; i < 6; ++i) {
        le32(out, offset);
        // The first three sections are counted in entries, the last three in bytes.
        le32(out, i < 3 ? counts[i] : quint32(parts[i]->size()));
        offset += parts[i]->size();
    }
    for (auto* p : parts)
        out += *p;
    return out;
}

GffStruct with(std::uint32_t type, std::vector<GffStruct::Entry> fields)
{
    // Takes the entries as they are; going through set would fold two entries with one label into
    // one.
    GffStruct s(type);
    s.fields = std::move(fields);
    return s;
}

GffList list_of(std::vector<GffStruct> structs) { return GffList{std::move(structs)}; }

// A nest that shows every layout rule at once: structs numbered in pre-order, field entries
// interleaved depth-first, labels in first-seen order, field indices in struct order, each
// list block reserved before its children, sign-extended CHAR, empty struct and LocString.
Gff nested_tree()
{
    Gff gff;
    gff.root = with(0xFFFFFFFF,
                    {{"L", GffField::list(list_of({
                                with(1, {{"B", GffField::integer(GffType::Byte, 7)}}),
                                with(2, {{"N", GffField::list(list_of({with(3, {})}))},
                                         {"S", GffField::structure(with(4, {{"C", GffField::integer(GffType::Char, -1)}}))}}),
                            }))},
                     {"T", GffField::locstring(LocString{})}});
    return gff;
}

QByteArray nested_bytes()
{
    // The bytes of nested_tree worked out by hand; the two must be changed together. The root's
    // fields are 0 and 5, not 0 and 1, because everything under L is numbered before T. Its list
    // block takes three words, 2, 1, 2, so the block for N starts at byte 12 and names struct 3.
    // Struct 2 finds its field indices 2 and 3 at byte 8, after the root's two words.
    Sections s;
    s.structs = {{0xFFFFFFFF, 0, 2}, {1, 1, 1}, {2, 8, 2}, {3, 0xFFFFFFFF, 0}, {4, 4, 1}};
    s.fields = {{15, 0, 0}, {0, 1, 7}, {15, 2, 12}, {14, 3, 4}, {1, 4, 0xFFFFFFFF}, {12, 5, 0}};
    s.labels = {"L", "B", "N", "S", "C", "T"};
    // An empty LocString: 8 bytes follow the size word, then come the reference 0xFFFFFFFF for
    // none and a count of 0 substrings.
    s.data = words({8, 0xFFFFFFFF, 0});
    s.field_indices = words({0, 5, 2, 3});
    s.list_indices = words({2, 1, 2, 1, 3});
    return assemble(s);
}

} // namespace

TEST(GffLayout, HandAssembledFilesReadAndWriteIdentically)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Gff tree;
    };
    std::vector<Case> cases;
    {
        Sections s; // empty root: no fields, data word 0xFFFFFFFF
        s.structs = {{0xFFFFFFFF, 0xFFFFFFFF, 0}};
        Gff g;
        g.root.struct_type = 0xFFFFFFFF;
        cases.push_back({"empty struct", assemble(s), g});
    }
    {
        Sections s; // one field: the data word is the field index, no field indices
        s.type = "UTI ";
        s.structs = {{0, 0, 1}};
        s.fields = {{3, 0, 0xFFFFFFFE}};
        s.labels = {"Neg"};
        Gff g;
        g.file_type = "UTI ";
        g.root.set_scalar("Neg", GffType::Short, std::int64_t(-2));
        cases.push_back({"one field, negative SHORT", assemble(s), g});
    }
    {
        Sections s; // an empty list is one count word 0
        s.structs = {{0, 0, 1}};
        s.fields = {{15, 0, 0}};
        s.labels = {"Items"};
        s.list_indices = words({0});
        Gff g;
        g.root.set("Items", GffField::list({}));
        cases.push_back({"empty list", assemble(s), g});
    }
    {
        Sections s; // strings keep bytes that are not UTF-8; a 16-byte label has no NUL
        s.structs = {{0, 0, 3}};
        s.fields = {{10, 0, 0}, {11, 1, 7}, {13, 2, 11}};
        s.labels = {"Name", "SixteenByteLabel", "Blob"};
        // The offsets in the fields above follow from these lengths. Name takes a 4-byte length
        // and 3 bytes, so the CRESREF starts at 7; that has a 1-byte length and 3 bytes, so Blob
        // starts at 11.
        s.data = words({3}) + QByteArray("\xE4\xC3\x28", 3) + QByteArray("\x03" "abc", 4) + words({2}) +
                 QByteArray("\0\xff", 2);
        s.field_indices = words({0, 1, 2});
        Gff g;
        g.root.set_scalar("Name", GffType::CExoString, Bytes("\xE4\xC3\x28", 3));
        g.root.set_scalar("SixteenByteLabel", GffType::CResRef, Bytes("abc"));
        g.root.set_scalar("Blob", GffType::Void, Bytes("\0\xff", 2));
        cases.push_back({"strings", assemble(s), g});
    }
    cases.push_back({"nest", nested_bytes(), nested_tree()});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Gff read = read_gff(c.bytes);
        EXPECT_TRUE(read == c.tree);
        // Three ways are checked: the bytes read as the tree, the tree alone writes the bytes, and
        // the tree just read writes them too. Hex text makes a mismatch readable in the test
        // output.
        EXPECT_EQ(write_gff(c.tree).toHex().toStdString(), c.bytes.toHex().toStdString());
        EXPECT_EQ(write_gff(read), c.bytes);
    }
}

TEST(GffValues, EveryTypeKeepsItsValue)
{
    Gff g;
    GffStruct& r = g.root;
    // The narrow integer types get a value at an end of their range, so a wrong sign shows: the
    // low byte of CHAR -128 read as unsigned would give 128.
    r.set_scalar("b", GffType::Byte, std::int64_t(255));
    r.set_scalar("c", GffType::Char, std::int64_t(-128));
    r.set_scalar("w", GffType::Word, std::int64_t(65535));
    r.set_scalar("s", GffType::Short, std::int64_t(-32768));
    r.set_scalar("d", GffType::Dword, std::int64_t(4294967295ll));
    // Written as a difference because 2147483648 does not fit an int, so negating that literal
    // would not be an int constant.
    r.set_scalar("i", GffType::Int, std::int64_t(-2147483647 - 1));
    r.set_scalar("d64", GffType::Dword64, std::uint64_t(0xFFFFFFFFFFFFFFFFull));
    r.set_scalar("i64", GffType::Int64, std::int64_t(-5));
    r.set_scalar("f", GffType::Float, 1.5f);
    // 0.1 has no exact float, so a DOUBLE narrowed on its way through would not compare equal.
    r.set_scalar("dbl", GffType::Double, 0.1);
    r.set("loc", GffField::locstring(LocString{12, {{0, "Sword"}, {2, "Epee"}}}));
    const Gff back = read_gff(write_gff(g));
    EXPECT_TRUE(back == g);
    EXPECT_EQ(back.root.get_int("c"), -128);
    EXPECT_EQ(back.root.get_int("d"), 4294967295ll);
    EXPECT_EQ(back.root.get_int("d64"), std::nullopt); // does not fit a signed 64-bit integer
    EXPECT_EQ(back.root.get_real("f"), 1.5);
    EXPECT_EQ(back.root.get_locstring("loc")->text(), Bytes("Sword"));
    EXPECT_EQ(LocString{}.text(), Bytes());
}

TEST(GffValues, FloatBitsSurviveExactly)
{
    // A NaN with a payload, negative zero, the smallest subnormal, the float nearest 0.1 and
    // infinity. They are compared as bits because == would fail for the NaN even when it is
    // unchanged, and would take 0 for negative zero.
    for (std::uint32_t bits : {0x7FC12345u, 0x80000000u, 0x00000001u, 0x3DCCCCCDu, 0x7F800000u}) {
        float f;
        std::memcpy(&f, &bits, 4);
        Gff g;
        g.root.set_scalar("F", GffType::Float, f);
        const Bytes bytes = write_gff(g);
        const Gff back = read_gff(bytes);
        float got = std::get<float>(*back.root.get("F"));
        std::uint32_t got_bits;
        std::memcpy(&got_bits, &got, 4);
        EXPECT_EQ(got_bits, bits);
        EXPECT_EQ(write_gff(back), bytes);
    }
}

TEST(GffStructAccess, SetScalarKeepsPlaceAndAppendsNewLabelsLast)
{
    Gff g;
    g.root.set_scalar("A", GffType::Byte, std::int64_t(1));
    g.root.set_scalar("B", GffType::Byte, std::int64_t(2));
    g.root.set_scalar("A", GffType::Word, std::int64_t(300)); // replaces the whole field, in place
    g.root.set_scalar("C", GffType::Byte, std::int64_t(3));
    ASSERT_EQ(g.root.fields.size(), 3u);
    EXPECT_EQ(g.root.fields[0].label, Bytes("A"));
    EXPECT_EQ(g.root.fields[0].field.type, GffType::Word);
    EXPECT_EQ(g.root.fields[2].label, Bytes("C"));
    const Gff back = read_gff(write_gff(g));
    ASSERT_EQ(back.root.fields.size(), 3u);
    EXPECT_EQ(back.root.fields[2].label, Bytes("C"));
    EXPECT_EQ(back.root.get_int("A"), 300);
    // A label that is not there answers a null pointer, so callers must test it before they read
    // the value.
    EXPECT_EQ(g.root.get("missing"), nullptr);
    EXPECT_EQ(g.root.remove("B"), 1);
    EXPECT_FALSE(g.root.contains("B"));
}

TEST(GffStructAccess, ALabelHeldTwiceKeepsBothEntries)
{
    Sections s;
    // Struct 1 holds Color 5 and struct 2 holds Color 9, each reached through its own Tintable
    // field. The root's field indices 0 and 2 step over field 1, which belongs to struct 1.
    s.structs = {{0, 0, 2}, {1, 1, 1}, {2, 3, 1}}; // root holds fields 0 and 2, both Tintable
    s.fields = {{14, 0, 1}, {0, 1, 5}, {14, 0, 2}, {0, 1, 9}};
    s.field_indices = words({0, 2});
    s.labels = {"Tintable", "Color"};
    const QByteArray bytes = assemble(s);
    Gff g = read_gff(bytes);
    ASSERT_EQ(g.root.fields.size(), 2u);
    EXPECT_EQ(g.root.get_struct("Tintable")->get_int("Color"), 9); // the last one answers
    EXPECT_EQ(write_gff(g), bytes);                                  // and nothing is lost
    // Writing follows the same rule as reading: the entry that get answers with is the one
    // replaced, so the first Tintable stays a struct.
    g.root.set_scalar("Tintable", GffType::Byte, std::int64_t(1));  // replaces the last one
    EXPECT_EQ(g.root.fields[0].field.type, GffType::Struct);
    EXPECT_EQ(g.root.fields[1].field.type, GffType::Byte);
}

TEST(GffStructAccess, CopiesShareNothing)
{
    Gff g = nested_tree();
    GffStruct copy = g.root;
    // The deep change comes first, since the next line removes the very entry it was made in. Both
    // must leave the original alone, one several levels down and one in the list itself.
    copy.get_list("L")->structs[1].get_struct("S")->set_scalar("C", GffType::Char, std::int64_t(5));
    copy.get_list("L")->structs.pop_back();
    EXPECT_TRUE(g == nested_tree());
    EXPECT_FALSE(copy == g.root);
}

TEST(GffStructAccess, ASharedTreeChangedOnEitherSideLeavesTheOtherAsItWas)
{
    // Every kind of change, at every depth, through either copy: the other never sees it.
    const std::vector<std::function<void(Gff&)>> changes = {
        [](Gff& g) { g.root.set_scalar("New", GffType::Int, std::int64_t(1)); },
        [](Gff& g) { g.root.remove("T"); },
        [](Gff& g) { g.root.get_list("L")->structs[0].set_scalar("B", GffType::Byte, std::int64_t(9)); },
        [](Gff& g) { g.root.get_list("L")->structs[1].get_struct("S")->set_scalar("C", GffType::Char, std::int64_t(5)); },
        [](Gff& g) { g.root.get_list("L")->structs[1].get_list("N")->structs[0].fields.push_back({"X", GffField::integer(GffType::Byte, 1)}); },
        [](Gff& g) { g.root.get_list("L")->structs.pop_back(); },
        [](Gff& g) { g.root.fields.erase(g.root.fields.begin()); },
        [](Gff& g) { g.root.fields.clear(); },
        [](Gff& g) { for (GffStruct::Entry& e : g.root.get_list("L")->structs[0].fields) e.label = "Y"; },
    };
    // Each change runs on fresh trees, once through the copy and once through the original,
    // because the side that was shared from must be as well guarded as the side that was made.
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        for (const bool change_the_copy : {true, false}) {
            Gff original = nested_tree();
            Gff copy = shared_tree(original);
            EXPECT_TRUE(original.root.fields.is_shared());
            // Reading either side copies nothing.
            EXPECT_EQ(std::as_const(copy).root.get_list("L")->structs.size(), 2u);
            EXPECT_TRUE(copy.root.fields.is_shared());
            Gff& changed = change_the_copy ? copy : original;
            changes[i](changed);
            EXPECT_TRUE(change_the_copy ? original == nested_tree() : copy == nested_tree());
            // Without this a change that did nothing would pass the check above.
            EXPECT_FALSE(changed == nested_tree());
            // What the change did not reach is still shared.
            if (i == 0) {
                // The first change adds a field to the root alone, so only the root's own fields
                // need to part; the structs inside L must not have been copied along with them.
                EXPECT_TRUE(copy.root.get_list("L")->structs[1].fields.is_shared());
            }
        }
    }
    // A plain copy of a shared tree shares nothing.
    Gff original = nested_tree();
    const Gff copy = shared_tree(original);
    Gff plain = copy;
    // Sharing comes only from shared_tree; copying a Gff, even one that shares, gives a tree of
    // its own.
    EXPECT_FALSE(plain.root.fields.is_shared());
    plain.root.get_list("L")->structs[0].set_scalar("B", GffType::Byte, std::int64_t(9));
    EXPECT_TRUE(copy == nested_tree());
    EXPECT_TRUE(original == nested_tree());
}

TEST(GffWriter, LongLabelsAreCutTo16Bytes)
{
    Gff g;
    g.root.set_scalar("ThisLabelIsFarTooLong", GffType::Byte, std::int64_t(1));
    const Gff back = read_gff(write_gff(g));
    EXPECT_EQ(back.root.fields[0].label, Bytes("ThisLabelIsFarTo"));
}

TEST(GffWriter, ManyLabelsAreNumberedOnceInFirstSeenOrder)
{
    // Enough distinct labels to grow the writer's label table several times, met again in
    // other orders; two differ only past the 16 bytes that are kept.
    std::vector<Bytes> labels;
    for (int i = 0; i < 300; ++i)
        labels.push_back("Var" + Bytes::number(i));
    GffList rows;
    // Every row holds all the values 0 to 299, but under labels met in another order each time.
    for (int r = 0; r < 3; ++r) {
        GffStruct row(r);
        for (int i = 0; i < 300; ++i) {
            // Row 0 steps by 7, which shares no factor with 300, so it meets every label once:
            // Var0, Var7, Var14 and so on. Row 1 steps by 14 and meets 150 labels twice; row 2
            // steps by 21 and meets 100 labels three times. The entries are therefore pushed,
            // since set would fold the repeated labels.
            const Bytes& label = labels[size_t((i * (r + 1) * 7) % 300)];
            row.fields.push_back({label, GffField::integer(GffType::Int, i)});
        }
        rows.structs.push_back(std::move(row));
    }
    Gff g;
    g.root.fields.push_back({"SameFirst16BytesA", GffField::integer(GffType::Byte, 1)});
    g.root.fields.push_back({"SameFirst16BytesB", GffField::integer(GffType::Byte, 2)});
    g.root.set("Rows", GffField::list(std::move(rows)));

    const Bytes bytes = write_gff(g);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    // The label section's offset and count are the third pair in the header: 8 bytes of type and
    // version and two pairs of 8 bytes lie before it, so they stand at 24 and 28.
    const quint32 label_at = qFromLittleEndian<quint32>(p + 24);
    std::vector<Bytes> written;
    for (quint32 i = 0; i < qFromLittleEndian<quint32>(p + 28); ++i)
        written.push_back(bytes.mid(label_at + 16 * i, 16));
    // The first two look alike but take two places, because labels are told apart before they are
    // cut to 16 bytes. Rows follows, as the root's entry is met before the rows inside it, and
    // then come row 0's labels in its own order. Rows 1 and 2 add none.
    std::vector<Bytes> expected = {"SameFirst16Bytes", "SameFirst16Bytes", Bytes("Rows").leftJustified(16, '\0')};
    for (int i = 0; i < 300; ++i)
        expected.push_back(labels[size_t((i * 7) % 300)].leftJustified(16, '\0'));
    EXPECT_EQ(written, expected);

    const Gff back = read_gff(bytes);
    ASSERT_EQ(back.root.get_list("Rows")->structs.size(), 3u);
    EXPECT_TRUE(back.root.get_list("Rows")->structs == g.root.get_list("Rows")->structs);
    EXPECT_EQ(back.root.fields[1].label, Bytes("SameFirst16Bytes"));
}

TEST(GffWriter, RefusesValuesThatDoNotFit)
{
    // GffField takes these values without complaint; the refusal comes from write_gff. The limits
    // lie one step past what fits, such as 256 for a BYTE and 128 for a CHAR. A CRESREF stores its
    // length in one byte, so 256 bytes cannot be told. The last cases hold a value of the wrong
    // kind for their type, or a type that does not exist.
    struct Case {
        const char* name;
        GffField field;
        const char* message;
    } cases[] = {
        {"BYTE 256", GffField::integer(GffType::Byte, 256), "out of range"},
        {"CHAR 128", GffField::integer(GffType::Char, 128), "out of range"},
        {"WORD -1", GffField::integer(GffType::Word, -1), "out of range"},
        {"DWORD 2^32", GffField::integer(GffType::Dword, 4294967296ll), "out of range"},
        {"DWORD64 -1", GffField::integer(GffType::Dword64, -1), "out of range"},
        {"CRESREF of 256", GffField::string(GffType::CResRef, Bytes(256, 'a')), "more than 255"},
        {"FLOAT 1e39", GffField{GffType::Float, 1e39}, "does not fit"},
        {"WORD holding bytes", GffField::string(GffType::Word, "x"), "byte string"},
        {"LIST holding an integer", GffField::integer(GffType::List, 1), "an integer"},
        {"type 99", GffField{static_cast<GffType>(99), std::int64_t(0)}, "Cannot serialise field type 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gff g;
        g.root.set("X", c.field);
        try {
            write_gff(g);
            // Reached only when write_gff did not throw, which would mean a bad value was written.
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.what();
        }
    }
}

// The game writes Windows-1252: a string that is not valid UTF-8 reads as Windows-1252 as a whole,
// the five bytes it leaves undefined kept as U+DC00 plus the byte; each string encodes back to
// the bytes it was read from.
TEST(GffText, DecodeReadsAsTheGameAndEncodeGivesEveryByteBack)
{
    const QString dc81(QChar(0xDC81));
    // UTF-8 is taken strictly. A cut sequence (E2 82 before A), an overlong one (C0 80) and an
    // encoded surrogate (ED B2 80) all make the string read as Windows-1252. The last one matters
    // for the kept bytes: it would decode to U+DC80, which is how a kept byte 0x80 would look.
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"\xC3\xA9", QStringLiteral("\u00e9")},
        {"\xE2\x82\xAC", QStringLiteral("\u20ac")},
        {"\xF0\x9F\x98\x80", QString::fromUcs4(U"\U0001F600")},
        {"M\xFCnzbeutel", QStringLiteral("M\u00fcnzbeutel")},
        {"RP-Stab f\xFCr Tiere", QStringLiteral("RP-Stab f\u00fcr Tiere")},
        {"\x80\x93\x9F", QStringLiteral("\u20ac\u201c\u0178")},
        {"\x81" "A\x9D", dc81 + QLatin1Char('A') + QChar(0xDC9D)},
        {"\xE2\x82" "A", QStringLiteral("\u00e2\u201aA")},
        {"\xC0\x80", QStringLiteral("\u00c0\u20ac")},
        {"\xED\xB2\x80", QStringLiteral("\u00ed\u00b2\u20ac")},
        {"K\xE4se \xC3\xA9", QStringLiteral("K\u00e4se \u00c3\u00a9")}, // one bad byte makes it all Windows-1252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(gff_text::decode(c.bytes), c.text);
        // The second argument is the string the text came from. Without it the text é could have
        // been C3 A9 or E9, and encode could not tell which to give back.
        EXPECT_EQ(gff_text::encode(c.text, c.bytes), c.bytes);
    }
}

// An edited text is written in the game's code page whatever the string it replaces was written
// in, since the game reads no other; a text that reads as the old string keeps its bytes.
TEST(GffText, EditedTextIsWrittenInTheGamesCodePage)
{
    constexpr CodePage cp1252 = CodePage::Windows1252, cp1250 = CodePage::Windows1250;
    // like is the string being replaced; bytes is empty when the text must be refused as a whole,
    // with nothing dropped or replaced. A text can be refused although the page has all its
    // characters: Ã© in Windows-1252 is C3 A9, which would read back as é. In Windows-1250 the ç
    // of the French name exists, and it is the Ñ that has no place.
    struct Case {
        const char* what;
        CodePage page;
        QByteArray like;
        QString text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"Windows-1252 stays so", cp1252, "M\xFCnzbeutel", QStringLiteral("M\u00fcnzbeutel 2"),
         QByteArray("M\xFCnzbeutel 2")},
        {"its euro sign too", cp1252, "M\xFCnze", QStringLiteral("\u20ac\u00fc"), QByteArray("\x80\xFC")},
        {"a kept byte goes back", cp1252, "\x81", QStringLiteral("x") + QChar(0xDC81), QByteArray("x\x81")},
        {"nothing Windows-1252 lacks", cp1252, "M\xFCnze", QStringLiteral("\u0416"), std::nullopt},
        {"UTF-8 goes to Windows-1252", cp1252, "K\xC3\xA4se", QStringLiteral("K\u00e4se 2"),
         QByteArray("K\xE4se 2")},
        {"an untouched UTF-8 string keeps its bytes", cp1252, "K\xC3\xA4se", QStringLiteral("K\u00e4se"),
         QByteArray("K\xC3\xA4se")},
        {"ASCII takes Windows-1252", cp1252, "Kerii", QStringLiteral("K\u00e4se"), QByteArray("K\xE4se")},
        {"no string takes it too", cp1252, QByteArray(), QStringLiteral("K\u00e4se"), QByteArray("K\xE4se")},
        {"never UTF-8 for what Windows-1252 lacks", cp1252, "Kerii", QStringLiteral("\u00e4\u0416"),
         std::nullopt},
        {"Windows-1252 that would read back as UTF-8", cp1252, "Kerii", QStringLiteral("\u00c3\u00a9"),
         std::nullopt},
        {"a lone surrogate", cp1252, "Kerii", QString(QChar(0xD800)), std::nullopt},
        {"Polish in Windows-1250", cp1250, "Pawe\xB3", QStringLiteral("Pawe\u0142ek"),
         QByteArray("Pawe\xB3") + "ek"},
        {"Polish from UTF-8", cp1250, "Pawe\xC5\x82", QStringLiteral("Pawe\u0142 2"),
         QByteArray("Pawe\xB3 2")},
        {"German in Windows-1250", cp1250, "Kerii", QStringLiteral("J\u00fcrgen"), QByteArray("J\xFCrgen")},
        {"nothing Windows-1250 lacks", cp1250, "Kerii", QStringLiteral("Fran\u00e7ois \u00d1"), std::nullopt},
        {"a double-byte page takes ASCII", CodePage::EastAsian, "\xB0\xA1", QStringLiteral("Kim"),
         QByteArray("Kim")},
        {"and nothing else", CodePage::EastAsian, "Kim", QStringLiteral("K\u00e4se"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gff_text::encode(c.text, c.like, c.page), c.bytes);
        if (c.bytes) {
            // What was written must read as the text that was asked for, in the same page.
            EXPECT_EQ(gff_text::decode(*c.bytes, c.page), c.text);
        }
    }
    EXPECT_EQ(gff_text::outside_code_page(QStringLiteral("\u0416a\u0142\u0416\u00e9"), cp1252),
              (std::vector<char32_t>{U'\u0416', U'\u0142'}));
    EXPECT_EQ(gff_text::outside_code_page(QStringLiteral("\u0416a\u0142\u0416\u00e9"), cp1250),
              (std::vector<char32_t>{U'\u0416'}));
}

// A string that is not UTF-8 reads in the page it was written in.
TEST(GffText, DecodeReadsInTheGivenCodePage)
{
    // One string, three readings: B3 is ł in Windows-1250 and ³ in Windows-1252, and 8C is Ś or Œ.
    // 81 is undefined in both, so it is kept as U+DC81. The double-byte page is not decoded at
    // all: each byte above ASCII is kept in the same way, so nothing is lost.
    const QByteArray bytes("Pawe\xB3 \x8C\x81");
    EXPECT_EQ(gff_text::decode(bytes, CodePage::Windows1250),
              QStringLiteral("Pawe\u0142 \u015a") + QChar(0xDC81));
    EXPECT_EQ(gff_text::decode(bytes), QStringLiteral("Pawe\u00b3 \u0152") + QChar(0xDC81));
    EXPECT_EQ(gff_text::decode(bytes, CodePage::EastAsian),
              QStringLiteral("Pawe") + QChar(0xDCB3) + QLatin1Char(' ') + QChar(0xDC8C) + QChar(0xDC81));
    // Bytes that are UTF-8 read as such in every page.
    EXPECT_EQ(gff_text::decode("\xC5\x82", CodePage::Windows1250), QStringLiteral("\u0142"));
}

// The game writes LocString substrings under its own language (times two, plus the gender); names
// typed at creation often stay English, so the other language decides.
TEST(GffText, TheTextsLanguagesTellTheCodePage)
{
    // Hides the with above inside this test. Each inner list becomes one item whose name holds a
    // substring for each id.
    const auto with = [](std::vector<std::vector<std::uint32_t>> ids) {
        GffStruct root;
        GffList items;
        for (const std::vector<std::uint32_t>& item : ids) {
            LocString name;
            for (std::uint32_t id : item)
                name.substrings.push_back({id, "x"});
            GffStruct s;
            s.set("LocalizedName", GffField::locstring(name));
            items.structs.push_back(s);
        }
        root.set("ItemList", GffField::list(items));
        return root;
    };
    // An id is twice the language plus the gender, so 4 and 5 are German, 10 and 11 Polish, and
    // 256 is Korean, 2 * 128. English does not count against another language: one Polish text
    // beside three English ones still gives Windows-1250. Between other languages the number of
    // texts decides, so two German ones win over one Polish.
    const struct {
        const char* what;
        std::vector<std::vector<std::uint32_t>> ids;
        CodePage page;
    } cases[] = {
        {"no texts", {}, CodePage::Windows1252},
        {"English", {{0}, {1}}, CodePage::Windows1252},
        {"German beside English", {{0}, {0, 4}, {5}}, CodePage::Windows1252},
        {"Polish beside more English", {{0}, {0}, {0}, {10}}, CodePage::Windows1250},
        {"a Polish woman's", {{11}}, CodePage::Windows1250},
        {"German outnumbers Polish", {{4}, {4}, {10}}, CodePage::Windows1252},
        {"Korean", {{256}, {0}}, CodePage::EastAsian},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gff_text::code_page_of(with(c.ids)), c.page) << c.what;
}

TEST(GffReader, HostileFilesFailCleanly)
{
    // Builds a root holding the given fields, labelled F0, F1 and so on. The data word 0 serves
    // both layouts: with one field it is the index of field 0, with more it is the offset of the
    // index list, which is why that list is filled only then.
    auto root_with = [](std::vector<std::array<quint32, 3>> fields, QByteArray data = {},
                        QByteArray lists = {}) {
        Sections s;
        s.structs = {{0, 0, quint32(fields.size())}};
        if (fields.size() > 1)
            for (quint32 i = 0; i < fields.size(); ++i)
                le32(s.field_indices, i);
        s.fields = std::move(fields);
        for (size_t i = 0; i < s.fields.size(); ++i)
            s.labels.push_back("F" + QByteArray::number(int(i)));
        s.data = data;
        s.list_indices = lists;
        return assemble(s);
    };
    QByteArray v33 = root_with({});
    v33.replace(4, 4, "V3.3");
    QByteArray truncated = root_with({{0, 0, 1}});
    // The whole file has 96 bytes: 56 of header, 12 for the struct, 12 for the field and 16 for
    // the label. With 76 left, the field entry at 68 lacks its last 4 bytes.
    truncated.chop(20); // into the field entry
    QByteArray huge_fields = root_with({});
    // The struct starts at 56, with its data word at 4 and its field count at 8. Indices for that
    // many fields would take about 16 GB, so the reader has to stop at the end of the file and not
    // believe the count.
    qToLittleEndian<quint32>(0xFFFFFFFF, huge_fields.data() + 56 + 8); // root claims 2^32-1 fields
    qToLittleEndian<quint32>(0, huge_fields.data() + 56 + 4);
    QByteArray past_count = root_with({{4, 0, 7}});
    // Byte 20 holds the header's field count. The entry itself is still whole in the file, so this
    // fails on the count and not for want of bytes.
    qToLittleEndian<quint32>(0, past_count.data() + 20); // its one field entry lies past the count

    // The counts of 2^32-1 must fail as an early end of data, without the reader first making room
    // for them. In both cycle cases the field leads back to struct 0, the root: words({1, 0}) is a
    // list of one entry naming struct 0, and type 14 with data word 0 names it directly.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message; // part of the error's text
    } cases[] = {
        {"55 bytes", QByteArray(55, '\0'), "File too small to be a valid GFF file"},
        {"V3.3", v33, "Unsupported GFF version 'V3.3' (expected 'V3.2')"},
        {"type id 16", root_with({{16, 0, 0}}), "16 is not a valid GffType"},
        {"truncated field entry", truncated, "Unexpected end of data"},
        {"2^32-1 fields", huge_fields, "Unexpected end of data"},
        {"a field past the header's count", past_count,
         "GFF field 0 lies past the 0 fields its header declares"},
        {"list of 2^32-1", root_with({{15, 0, 0}}, {}, words({0xFFFFFFFF})), "Unexpected end of data"},
        {"2^32-1 substrings", root_with({{12, 0, 0}}, words({8, 0, 0xFFFFFFFF})), "Unexpected end of data"},
        {"DWORD64 past the end", root_with({{6, 0, 1000}}), "Unexpected end of data"},
        {"struct listing itself", root_with({{15, 0, 0}}, {}, words({1, 0})), "cycle"},
        {"struct holding itself", root_with({{14, 0, 0}}), "cycle"},
        // 34 KB that would decode to two million substrings.
        {"one loc-string named by 1200 fields", hostile_gff::shared_locstring(1200, 1800), "too often"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_gff(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.what();
        }
    }
    // Sharing within what the file's size allows still reads.
    const Gff shared = read_gff(hostile_gff::shared_locstring(4, 1800));
    ASSERT_EQ(shared.root.fields.size(), 4u);
    // The fourth field names the same bytes as the first and still gets all 1800 substrings.
    EXPECT_EQ(std::get<LocString>(shared.root.fields[3].field.value).substrings.size(), 1800u);
}

TEST(GffReader, StringsRunningPastTheEndKeepWhatIsThere)
{
    Sections s;
    s.structs = {{0, 0, 1}};
    s.fields = {{10, 0, 0}};
    s.labels = {"Name"};
    // The length says 1000 but only three bytes follow, and the sections after data are empty, so
    // the file ends there. Unlike a cut field entry, this is no error: the string is shortened to
    // abc.
    s.data = words({1000}) + "abc";
    const Gff g = read_gff(assemble(s));
    EXPECT_EQ(*g.root.get_bytes("Name"), Bytes("abc"));
}

TEST(GffReader, StringValuesReadTogetherStayIndependent)
{
    // Lengths from empty to past what shares a block, and enough bytes to fill many blocks.
    Gff g;
    GffList rows;
    for (int i = 0; i < 3000; ++i) {
        GffStruct row(0);
        // Gives 0, 37, 74 and on up to 1499. As 37 shares no factor with 1500, the 3000 rows use
        // every length twice, including the empty string.
        const int n = (i * 37) % 1500;
        row.set_scalar("Tag", GffType::CExoString, Bytes(n, char('a' + i % 26)));
        row.set_scalar("Ref", GffType::CResRef, Bytes::number(i));
        row.set("Name", GffField::locstring(LocString{-1, {{0, "n" + Bytes::number(i)}, {2, Bytes()}}}));
        rows.structs.push_back(std::move(row));
    }
    g.root.set("Rows", GffField::list(std::move(rows)));
    const Bytes bytes = write_gff(g);

    Gff back = read_gff(bytes);
    ASSERT_TRUE(back == g);
    EXPECT_EQ(write_gff(back), bytes);
    // A reference into back, so it must not be used once back is given a new value further down.
    std::vector<GffStruct>& read = back.root.get_list("Rows")->structs;
    for (const GffStruct& row : read) {
        const Bytes& ref = *row.get_bytes("Ref");
        ASSERT_EQ(qstrlen(ref.constData()), size_t(ref.size())); // ends in a NUL like any QByteArray
    }
    EXPECT_TRUE(read[7].get_locstring("Name")->substrings[1].text.isEmpty());

    // A change to one value touches no other, whether made in place or by growing it.
    std::get<Bytes>(*read[1].get("Ref"))[0] = 'X';
    std::get<Bytes>(*read[1].get("Tag")).append("tail");
    EXPECT_EQ(*read[1].get_bytes("Ref"), Bytes("X"));
    EXPECT_EQ(*read[2].get_bytes("Ref"), Bytes("2"));
    // Row 1 had 37 bytes and gained 4; row 2 must keep its 74 letters c.
    EXPECT_EQ(read[1].get_bytes("Tag")->size(), 37 + 4);
    EXPECT_EQ(*read[2].get_bytes("Tag"), Bytes(74, 'c'));
    EXPECT_EQ(*read[1].get_locstring("Name"), LocString({-1, {{0, "n1"}, {2, Bytes()}}}));

    // A value outlives its tree and can still grow on its own.
    Bytes kept = *read[5].get_bytes("Ref");
    const Bytes neighbour = *read[6].get_bytes("Ref");
    back = Gff();
    kept.append(Bytes(100, 'z'));
    EXPECT_EQ(kept, "5" + Bytes(100, 'z'));
    EXPECT_EQ(neighbour, Bytes("6"));
}

TEST(GffReader, ALabelIndexPastTheHeaderCountReadsWhatLiesThere)
{
    Sections s;
    s.structs = {{0, 0, 3}};
    s.fields = {{0, 1, 5}, {0, 0, 6}, {0, 1, 7}};
    s.labels = {"Known"};
    // The header counts one label, but the fields name label 1 as well. Labels are 16 bytes each
    // and data follows them directly, so label 1 is the first 16 bytes of data. The reader accepts
    // such a label as long as the bytes are in the file.
    s.data = QByteArray("Beyond").leftJustified(16, '\0');
    s.field_indices = words({0, 1, 2});
    const Gff g = read_gff(assemble(s));
    ASSERT_EQ(g.root.fields.size(), 3u);
    EXPECT_EQ(g.root.fields[0].label, Bytes("Beyond"));
    EXPECT_EQ(g.root.fields[1].label, Bytes("Known"));
    EXPECT_EQ(g.root.fields[2].label, Bytes("Beyond"));
}

TEST(GffReader, SharedStructsReadButABombIsStopped)
{
    // Struct 1 holds a list that names struct 2 sixteen times, struct 2 names struct 3
    // sixteen times, and so on: small on disk, exponential when expanded.
    const int levels = 8, fanout = 16;
    // Struct 0 is the root, and its list names struct 1 sixteen times. With eight levels the file
    // takes 820 bytes, yet would expand to 16^8 structs at the bottom, more than four thousand
    // million. No struct leads back to itself, so the cycle check does not apply; a limit on how
    // often things are read again has to stop it.
    Sections s;
    s.structs.push_back({0, 0, 1});
    s.fields.push_back({15, 0, 0});
    s.labels = {"L"};
    for (int level = 0; level < levels; ++level) {
        le32(s.list_indices, fanout);
        for (int i = 0; i < fanout; ++i)
            le32(s.list_indices, quint32(level + 1));
        s.structs.push_back({0, quint32(level + 1), 1});
        // The offset of the next level's block: a block is a count and sixteen entries, 17 words
        // or 68 bytes, so struct 1 finds its list at 68 and struct 2 at 136.
        s.fields.push_back({15, 0, quint32(4 * (fanout + 1) * (level + 1))});
    }
    // The loop gave the last struct a list that would start where the blocks end. It becomes an
    // empty struct, and its field is taken away again so that no entry is left over.
    s.structs.back() = {0, 0xFFFFFFFF, 0};
    s.fields.pop_back();
    try {
        read_gff(assemble(s));
        ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("too often"))) << e.what();
    }

    // Two references to one struct are still read, each as its own copy.
    Sections t;
    t.structs = {{0, 0, 1}, {7, 0xFFFFFFFF, 0}};
    t.fields = {{15, 0, 0}};
    t.labels = {"L"};
    // Two entries, both naming struct 1. Unlike the bomb this grows the tree by one struct only,
    // so it stays within the limit.
    t.list_indices = words({2, 1, 1});
    const Gff g = read_gff(assemble(t));
    ASSERT_EQ(g.root.get_list("L")->structs.size(), 2u);
    EXPECT_EQ(g.root.get_list("L")->structs[1].struct_type, 7u);
}

TEST(GffReader, FileTypeAndVersionBytesAreKept)
{
    Sections s;
    // E9 followed by T is not UTF-8. The type is therefore shown with U+FFFD in its place, but
    // kept as bytes in the tree, and writing must use those bytes and not the shown text.
    s.type = QByteArray("\xE9TC ", 4);
    s.structs = {{0, 0xFFFFFFFF, 0}};
    const QByteArray bytes = assemble(s);
    const Gff g = read_gff(bytes);
    EXPECT_EQ(g.file_type_text(), QString(QChar(0xFFFD)) + QStringLiteral("TC "));
    EXPECT_EQ(write_gff(g), bytes);
}
