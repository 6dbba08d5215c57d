// read_gff on arbitrary bytes; whatever parses must write and read back to an equal tree.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "fuzz_targets.h"
#include "support/hostile_gff.h"

#include <cstdlib>

using namespace brinmarch;

static int run(const std::uint8_t* data, std::size_t size)
{
    const Bytes bytes = Bytes::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    Gff first;
    try {
        first = read_gff(bytes);
    } catch (const FormatError&) {
        return 0;
    }
    Bytes written;
    try {
        written = write_gff(first);
    } catch (const FormatError&) {
        return 0; // e.g. a file too large to store again
    }
    const Gff again = read_gff(written);
    // NaN floats compare unequal to themselves; compare the bytes of a second write instead.
    if (write_gff(again) != written)
        std::abort();
    return 0;
}

static std::vector<std::string> seeds()
{
    // 96 KB whose fields share one block of 5000 loc-string substrings.
    return {hostile_gff::shared_locstring(3500, 5000).toStdString()};
}

QUILLMOOR_FUZZ_TARGET(gff, run, {"gff", "erf"}, {}, seeds);
