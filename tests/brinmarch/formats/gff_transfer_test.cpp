/*
 * Checks that a struct or list exported with export_bytes comes back equal through import_payload,
 * and that the exported bytes start with the expected file type. Two helpers build small values in
 * memory, which are exported under a kind string, examined as bytes and then imported again. The
 * last test starts from a stored character file instead and uses read_gff as the reference. Bad
 * input is expected to raise FormatError with an exact text.
 */
#include "brinmarch/formats/gff_transfer.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/corpus.h"

#include <gtest/gtest.h>

using namespace brinmarch;

namespace {

GffStruct item(std::uint32_t struct_type, std::int64_t object_id)
{
    GffStruct s(struct_type);
    s.set_scalar("BaseItem", GffType::Int, std::int64_t(1));
    s.set_scalar("ObjectId", GffType::Dword, object_id);
    return s;
}

// The empty FeatList is the sole difference between the two creature cases: with it the export is
// expected to be "UTC ", without it the generic "GFF ". The list holds nothing, so the presence of
// the field is what counts.
GffStruct creature(bool with_lists)
{
    GffStruct s(0);
    s.set("FirstName", GffField::locstring(LocString::of("Aribeth")));
    if (with_lists)
        s.set("FeatList", GffField::list({}));
    return s;
}

} // namespace

TEST(GffTransfer, StructExportsReadLikeBlueprints)
{
    struct Case {
        const char* name;
        GffStruct value;
        const char* file_type;
        const char* extension;
    } cases[] = {
        {"carried item", item(0, 7), "UTI ", ".uti"},
        {"equipped item keeps its slot bit", item(16, 8), "UTI ", ".uti"},
        {"creature", creature(true), "UTC ", ".utc"},
        {"creature without lists", creature(false), "GFF ", ".gff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = export_bytes(c.value, QStringLiteral("struct"));
        EXPECT_EQ(bytes.left(4), Bytes(c.file_type));
        EXPECT_EQ(export_extension(c.value, QStringLiteral("struct")), QLatin1String(c.extension));
        const ImportPayload back = import_payload(bytes);
        EXPECT_EQ(back.kind, QStringLiteral("struct"));
        // Stops the test here if the count is wrong, because the next line indexes element 0.
        ASSERT_EQ(back.structs.size(), 1u);
        EXPECT_TRUE(back.structs[0] == c.value); // struct type and object ids unchanged
    }
}

TEST(GffTransfer, ListsRoundTripThroughAListFile)
{
    const GffList list({item(0, 100), item(4, 101)});
    const Bytes bytes = export_bytes(list, QStringLiteral("list"));
    EXPECT_EQ(bytes.left(4), Bytes("GLS "));
    EXPECT_EQ(export_extension(list, QStringLiteral("list")), QStringLiteral(".gff"));
    EXPECT_EQ(read_gff(bytes).root.struct_type, 0xFFFFFFFFu);
    const ImportPayload back = import_payload(bytes);
    EXPECT_EQ(back.kind, QStringLiteral("list"));
    EXPECT_TRUE(back.structs == list.structs);

    // An empty list has no elements to infer a kind from, yet it must still come back as "list".
    const ImportPayload empty = import_payload(export_bytes(GffList{}, QStringLiteral("list")));
    EXPECT_EQ(empty.kind, QStringLiteral("list"));
    EXPECT_TRUE(empty.structs.empty());

    Gff no_list; // a list file whose root holds no List field imports as no structs
    no_list.file_type = LIST_FILE_TYPE;
    EXPECT_TRUE(import_payload(write_gff(no_list)).structs.empty());
}

TEST(GffTransfer, ErrorsNameTheProblem)
{
    // Returns an empty string when fn throws nothing, so a missing error shows up as a text
    // mismatch. Exceptions other than FormatError pass through and fail the test.
    auto message = [](auto&& fn) {
        try {
            fn();
        } catch (const FormatError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { export_bytes(GffList{}, QStringLiteral("struct")); }),
              QStringLiteral("a struct export needs a GffStruct"));
    EXPECT_EQ(message([] { export_bytes(GffStruct{}, QStringLiteral("list")); }),
              QStringLiteral("a list export needs a GffList"));
    EXPECT_EQ(message([] { export_bytes(GffStruct{}, QStringLiteral("field")); }),
              QStringLiteral("cannot export a 'field' node"));
    EXPECT_EQ(message([] { import_payload(Bytes(10, 'x')); }),
              QStringLiteral("File too small to be a valid GFF file"));
}

TEST(GffTransfer, ACharacterFileImportsAsItsRoot)
{
    const QStringList bics = corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")});
    if (bics.isEmpty())
        GTEST_SKIP() << "no .bic under ../shared/fixtures/gff";
    const Bytes bytes = corpus::read(bics.first());
    const ImportPayload payload = import_payload(bytes);
    EXPECT_EQ(payload.kind, QStringLiteral("struct"));
    ASSERT_EQ(payload.structs.size(), 1u);
    EXPECT_TRUE(payload.structs[0] == read_gff(bytes).root);
}
