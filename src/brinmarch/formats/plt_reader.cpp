/*
 * Splits PLT bytes into a value plane and a layer plane, then turns such planes into an RGBA
 * picture. read_plt checks size, magic and dimensions before it allocates the planes and separates
 * the interleaved bytes. colour_plt first picks one palette row per layer by its tint, then uses
 * each pixel's layer to choose the row and its value to choose the column. The two functions share
 * only the Plt record, whose planes stay bottom-up until colour_plt flips them.
 */
#include "brinmarch/formats/plt_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/log.h"

#include <algorithm>
#include <cstring>

namespace brinmarch {

static const QLoggingCategory& log_() { return get_logger(QStringLiteral("brinmarch.formats.plt_reader")); }

std::optional<Plt> read_plt(const Bytes& data)
{
    // This test must come first: the magic is read from bytes 0 to 7 and the dimensions from
    // offsets 16 and 20, all inside the 24-byte header.
    if (data.size() < PLT_HEADER_SIZE) {
        qCCritical(log_(), "File too small to be a valid PLT file");
        return std::nullopt;
    }
    if (std::memcmp(data.constData(), PLT_MAGIC, 8) != 0) {
        qCWarning(log_(), "Not a PLT file: %s", qUtf8Printable(ascii_text(
                                                     reinterpret_cast<const unsigned char*>(data.constData()), 8)));
        return std::nullopt;
    }
    const ByteReader r(data);
    const std::uint64_t width = r.u32(16);
    const std::uint64_t height = r.u32(20);
    if (width == 0 || height == 0) {
        qCWarning(log_(), "PLT image has no pixels: %llux%llu", static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height));
        return std::nullopt;
    }
    // Both factors are below 2^32, so the product cannot wrap; doubling it could, so halve the room.
    const std::uint64_t pixels = width * height;
    // Each pixel takes two bytes, so a 4x4 picture needs 32 after the header; with 31 the division
    // gives 15, below 16, and the file is refused. Surplus bytes at the end are accepted.
    if (pixels > static_cast<std::uint64_t>(data.size() - PLT_HEADER_SIZE) / 2) {
        qCCritical(log_(), "PLT file truncated");
        return std::nullopt;
    }
    if (pixels > static_cast<std::uint64_t>(TGAReader::MAX_PIXELS)) {
        qCWarning(log_(), "PLT image too large: %llux%llu", static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height));
        return std::nullopt;
    }

    // Under the pixel cap, with both sides at least 1, each side fits an int.
    Plt plt;
    plt.width = static_cast<int>(width);
    plt.height = static_cast<int>(height);
    // The planes can start uninitialized because the loop below writes all of their bytes.
    plt.values = Bytes(static_cast<qint64>(pixels), Qt::Uninitialized);
    plt.layers = Bytes(static_cast<qint64>(pixels), Qt::Uninitialized);
    const char* s = data.constData() + PLT_HEADER_SIZE;
    char* values = plt.values.data();
    char* layers = plt.layers.data();
    for (std::uint64_t i = 0; i < pixels; ++i, s += 2) {
        values[i] = s[0];
        layers[i] = s[1];
    }
    return plt;
}

TGAImage colour_plt(const Plt& plt, const PaletteMap& palettes, const TintMap& tints)
{
    // One palette row per layer, chosen once: its pixels and the last usable column.
    struct Row {
        Bytes rgba; // keeps the row's bytes alive
        const unsigned char* pixels = nullptr;
        int last_column = 0;
    };
    std::array<Row, LAYER_PALETTES.size()> rows;
    for (std::size_t layer = 0; layer < LAYER_PALETTES.size(); ++layer) {
        const auto it = palettes.find(QString::fromLatin1(LAYER_PALETTES[layer]));
        // A layer skipped here keeps its null pixels pointer, which the pixel loop reads as a
        // request for grey.
        if (it == palettes.end() || !it->second || it->second->width <= 0 || it->second->height <= 0)
            continue;
        const TGAImage& palette = *it->second;
        const auto tint = tints.find(static_cast<int>(layer));
        // With a palette 8 rows high, tint 12 gives row 7 and tint -3 gives row 0. Layers 4 and 5
        // share a palette name but look up separate tints.
        const int row = std::clamp(tint == tints.end() ? 0 : tint->second, 0, palette.height - 1);
        Row& r = rows[layer];
        r.rgba = palette.to_rgba();
        r.pixels = reinterpret_cast<const unsigned char*>(r.rgba.constData()) + qint64(row) * palette.width * 4;
        r.last_column = palette.width - 1;
    }

    TGAImage image;
    image.width = std::max(plt.width, 0);
    image.height = std::max(plt.height, 0);
    image.has_alpha = true;
    const qint64 pixels = qint64(image.width) * image.height;
    image.pixel_data = Bytes(pixels * 4, '\0');
    // A hand-made record with short planes leaves its missing pixels transparent black.
    const qint64 present = std::min({pixels, qint64(plt.values.size()), qint64(plt.layers.size())});

    const auto* values = reinterpret_cast<const unsigned char*>(plt.values.constData());
    const auto* layers = reinterpret_cast<const unsigned char*>(plt.layers.constData());
    auto* out = reinterpret_cast<unsigned char*>(image.pixel_data.data());
    // File order is bottom row first; the picture is top row first.
    qint64 i = 0;
    // Row y = 0 of a picture 3 high is written to output row 2. Both loops also stop at the end of
    // the shorter plane.
    for (qint64 y = 0; y < image.height && i < present; ++y) {
        unsigned char* d = out + (image.height - 1 - y) * image.width * 4;
        for (qint64 x = 0; x < image.width && i < present; ++x, ++i, d += 4) {
            const unsigned value = values[i];
            const unsigned layer = layers[i];
            if (layer < rows.size() && rows[layer].pixels) {
                // In a palette 64 pixels wide, value 200 reads column 63 instead of running into
                // the next row.
                const int column = std::min<int>(value, rows[layer].last_column);
                std::memcpy(d, rows[layer].pixels + column * 4, 4);
            } else {
                d[0] = d[1] = d[2] = static_cast<unsigned char>(value);
                d[3] = 255;
            }
        }
    }
    return image;
}

} // namespace brinmarch
