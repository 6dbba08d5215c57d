// largest_gff_integer on arbitrary bytes: of whatever read_gff decodes it finds every id the tree
// holds, and of what write_gff writes again exactly the tree's largest.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_scan.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "fuzz_targets.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>

using namespace brinmarch;

namespace {

constexpr std::int64_t LIMIT = 0x7F000000;

void largest_in_tree(const GffStruct& s, std::optional<std::int64_t>& best)
{
    for (const GffStruct::Entry& e : s.fields) {
        if (e.label == "ObjectId") {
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

} // namespace

static int run(const std::uint8_t* data, std::size_t size)
{
    const Bytes bytes = Bytes::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<std::int64_t> scanned = largest_gff_integer(bytes, "ObjectId", LIMIT);
    Gff tree;
    try {
        tree = read_gff(bytes);
    } catch (const FormatError&) {
        return 0;
    }
    std::optional<std::int64_t> held;
    largest_in_tree(tree.root, held);
    // A file may hold fields no struct reaches, so the scan may find more, never less.
    if (held && (!scanned || *scanned < *held))
        std::abort();
    Bytes written;
    try {
        written = write_gff(tree);
    } catch (const FormatError&) {
        return 0;
    }
    if (largest_gff_integer(written, "ObjectId", LIMIT) != held)
        std::abort();
    return 0;
}

static std::vector<std::string> seeds()
{
    // Ids at several depths, and the same file with its last field entry (the largest id) past
    // the header's count, which both readers leave out.
    GffStruct item(0);
    item.set("ObjectId", GffField::integer(GffType::Dword, 40));
    GffStruct root(0);
    root.set("ObjectId", GffField::integer(GffType::Dword, 7));
    root.set("ItemList", GffField::list(GffList({item})));
    root.set("Tag", GffField::string(GffType::CExoString, "x"));
    GffStruct last(0);
    last.set("ObjectId", GffField::integer(GffType::Int64, 9000));
    root.set("Last", GffField::structure(last));
    Gff gff;
    gff.root = root;
    const Bytes whole = write_gff(gff);
    Bytes cut = whole;
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(cut.constData() + 20) - 1, cut.data() + 20);
    return {whole.toStdString(), cut.toStdString()};
}

QUILLMOOR_FUZZ_TARGET(gff_scan, run, {"gff"}, {}, seeds);
