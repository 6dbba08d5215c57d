// PLT decoding and colouring of arbitrary bytes, with palettes of awkward shapes and tints.
#include "fuzz_targets.h"

#include "brinmarch/formats/plt_reader.h"

#include <QLoggingCategory>

#include <cstdlib>

static int run(const std::uint8_t* data, std::size_t size)
{
#ifdef FUZZ_ENTRY_NAME
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false"));
        return true;
    }();
    (void)quiet;
#endif
    using namespace brinmarch;
    const Bytes bytes = Bytes::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<Plt> plt = read_plt(bytes);
    if (!plt)
        return 0;
    const qint64 pixels = qint64(plt->width) * plt->height;
    if (pixels <= 0 || plt->values.size() != pixels || plt->layers.size() != pixels)
        std::abort();

    // A tiny RGB palette, a tall RGBA one, one absent, one empty; tints out of range both ways.
    static const PaletteMap palettes = [] {
        PaletteMap m;
        m[QStringLiteral("pal_skin01")] = TGAImage{3, 1, Bytes(9, '\x11'), false};
        m[QStringLiteral("pal_hair01")] = TGAImage{1, 200, Bytes(800, '\x22'), true};
        m[QStringLiteral("pal_cloth01")] = std::nullopt;
        m[QStringLiteral("pal_leath01")] = TGAImage{0, 0, Bytes(), true};
        m[QStringLiteral("pal_tattoo01")] = TGAImage{256, 2, Bytes(256 * 2 * 4, '\x33'), true};
        return m;
    }();
    const TintMap tints = {{0, -5}, {1, 1000}, {8, 1}, {200, 3}};
    const TGAImage image = colour_plt(*plt, palettes, tints);
    if (image.width != plt->width || image.height != plt->height || !image.has_alpha ||
        image.pixel_data.size() != pixels * 4)
        std::abort();
    return 0;
}

QUILLMOOR_FUZZ_TARGET(plt, run, {"img"}, {});
