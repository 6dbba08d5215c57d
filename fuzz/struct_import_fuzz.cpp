// The Raw Data screen's struct import over arbitrary bytes: a GFF file's root or a list of structs.
#include "fuzz_targets.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_transfer.h"

#include <cstdlib>

namespace
{

using namespace brinmarch;

int run(const std::uint8_t* data, std::size_t size)
{
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ImportPayload payload = import_payload(bytes);
        if (payload.kind != QLatin1String("list") && payload.kind != QLatin1String("struct")) std::abort();
        // Every struct stands for at least one struct entry of 12 bytes in the input.
        if (qint64(payload.structs.size()) * 12 > qint64(size)) std::abort();
    } catch (const FormatError&) {
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(struct_import, run, {"gff"}, {});
