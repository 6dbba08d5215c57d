// TGA decoding of arbitrary bytes: never raises, and a picture has exactly its size in bytes.
#include "fuzz_targets.h"

#include "brinmarch/formats/tga_reader.h"

#include <QLoggingCategory>

#include <cstdlib>

static int run(const std::uint8_t* data, std::size_t size)
{
#ifdef FUZZ_ENTRY_NAME
    // Alone in its binary: keep the fuzzer's output free of one log line per input.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false"));
        return true;
    }();
    (void)quiet;
#endif
    const brinmarch::Bytes bytes = brinmarch::Bytes::fromRawData(reinterpret_cast<const char*>(data),
                                                                 static_cast<qsizetype>(size));
    const std::optional<brinmarch::TGAImage> image = brinmarch::TGAReader().read_bytes(bytes);
    if (image) {
        const qint64 pixels = qint64(image->width) * image->height;
        if (pixels <= 0 || image->pixel_data.size() != pixels * (image->has_alpha ? 4 : 3) ||
            image->to_rgba().size() != pixels * 4)
            std::abort();
    }
    return 0;
}

QUILLMOOR_FUZZ_TARGET(tga, run, {"img"}, {});
