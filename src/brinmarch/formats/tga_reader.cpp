/*
 * Turns TGA bytes into rows of RGB or RGBA pixels, top row first. The header gives the layout and
 * the place where the pixels start; type, depth, size and the bytes left are checked before the
 * output is allocated, and then one template instance per stored layout does the conversion.
 * Uncompressed rows go straight to their final place, while run-length packets may cross row ends,
 * so those pictures are unpacked in file order and flipped afterwards. Decoding relies on the
 * bytes and position that read_bytes stores in the reader. Failures there end in a log line and no
 * picture, whereas the size-only function throws.
 */
#include "brinmarch/formats/tga_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/log.h"
#include "brinmarch/small_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <exception>

namespace brinmarch {

static const QLoggingCategory& log_() { return get_logger(QStringLiteral("brinmarch.formats.tga_reader")); }

// Filled by read_bytes for decode. The colour map fields serve only to find where the pixels
// start; no colour is looked up in the map.
struct TGAReader::Header {
    int id_length = 0;
    int colour_map_type = 0;
    int image_type = 0;
    int colour_map_length = 0;
    int colour_map_entry_bits = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;
};

namespace {

// Set when the first stored row is the top one; when it is clear, decode turns the rows over.
constexpr int DESCRIPTOR_TOP_DOWN = 0x20;
// A packet starts with one byte: the high bit marks a run, the low seven bits hold the pixel count
// less one. 0x83 is a run of 4 pixels, 0x03 is 4 pixels stored one after another.
constexpr int RLE_RUN = 0x80;
constexpr int RLE_COUNT_MASK = 0x7F;
constexpr int RLE_MAX_PACKET = 128;

// Stored pixel layout to decoded layout.
enum class Kind {
    BgrToRgb,   // uncompressed 24-bit colour keeps 3 bytes
    BgraToRgba, // 32-bit colour
    BgrToRgba,  // run-length 24-bit colour gains an opaque alpha
    Grey,       // 8-bit grey
    GreyAlpha,  // 16-bit grey: value then alpha
};

template <Kind K> constexpr int stored_size()
{
    switch (K) {
    case Kind::BgrToRgb:
    case Kind::BgrToRgba:
        return 3;
    case Kind::BgraToRgba:
        return 4;
    case Kind::Grey:
        return 1;
    case Kind::GreyAlpha:
        return 2;
    }
    return 0;
}
// decode works out the same size at run time to allocate the output, so the two must agree for
// each layout.
template <Kind K> constexpr int decoded_size() { return K == Kind::BgrToRgb ? 3 : 4; }

// Colour is stored blue first, so the first and third bytes change places. The buffers must not
// overlap: in place, writing d[0] would destroy the blue that d[2] still needs.
template <Kind K> inline void convert_pixel(const unsigned char* s, unsigned char* d)
{
    if constexpr (K == Kind::BgrToRgb) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    } else if constexpr (K == Kind::BgraToRgba || K == Kind::BgrToRgba) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = K == Kind::BgraToRgba ? s[3] : 255;
    } else {
        d[0] = d[1] = d[2] = s[0];
        d[3] = K == Kind::GreyAlpha ? s[1] : 255;
    }
}

template <Kind K> void convert_pixels(const unsigned char* s, unsigned char* d, qint64 count)
{
    for (qint64 i = 0; i < count; ++i, s += stored_size<K>(), d += decoded_size<K>())
        convert_pixel<K>(s, d);
}

// Rows of `row_bytes` each, stored bottom first in the file, turned top first in place.
void flip_rows(unsigned char* data, qint64 row_bytes, int height)
{
    // With an odd height the middle row stays: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(data + top * row_bytes, data + (top + 1) * row_bytes, data + bottom * row_bytes);
}

// Reads width * height stored pixels without a bounds check; decode has already compared that
// number with the bytes left.
template <Kind K>
void uncompressed(const unsigned char* src, unsigned char* out, int width, int height, bool flip)
{
    const qint64 src_row = qint64(width) * stored_size<K>();
    const qint64 out_row = qint64(width) * decoded_size<K>();
    for (int row = 0; row < height; ++row) {
        // For a flipped picture of 4 rows, stored row 0 lands in row 3 and stored row 3 in row 0.
        const int target = flip ? height - 1 - row : row;
        convert_pixels<K>(src + row * src_row, out + target * out_row, width);
    }
}

// Packets until `pixels` are out; a packet may be cut short by the end of the image.
// False when the data ends first.
template <Kind K>
bool run_length(const unsigned char* p, const unsigned char* end, unsigned char* out, qint64 pixels)
{
    // The loop steps and copies 4 bytes a pixel, so the 3-byte layout must not be used here.
    static_assert(decoded_size<K>() == 4);
    constexpr int S = stored_size<K>();
    unsigned char* d = out;
    unsigned char* const out_end = out + pixels * 4;
    while (d < out_end) {
        if (p >= end)
            return false;
        const unsigned header = *p++;
        // Clipping to the room left keeps a long last packet inside the output: with 10 pixels to
        // go, a header of 0xFF yields 10, not 128.
        const qint64 count = std::min<qint64>((header & RLE_COUNT_MASK) + 1, (out_end - d) / 4);
        if (header & RLE_RUN) {
            if (end - p < S)
                return false;
            // The run's single stored pixel is converted once, then copied.
            unsigned char pixel[4];
            convert_pixel<K>(p, pixel);
            p += S;
            for (qint64 i = 0; i < count; ++i, d += 4)
                std::memcpy(d, pixel, 4);
        } else {
            // Only the clipped count has to be present, so a last packet may lack the pixels that
            // fall beyond the image.
            if ((end - p) / S < count)
                return false;
            convert_pixels<K>(p, d, count);
            p += count * S;
            d += count * 4;
        }
    }
    return true;
}

} // namespace

Bytes TGAImage::to_rgba() const
{
    // Negative sizes in a hand-made record count as zero, and the product is taken in 64 bits.
    const qint64 pixels = qint64(std::max(width, 0)) * std::max(height, 0);
    if (has_alpha) {
        if (pixel_data.size() == pixels * 4)
            return pixel_data;
        Bytes out(pixels * 4, '\0');
        std::memcpy(out.data(), pixel_data.constData(), std::min<qint64>(pixel_data.size(), pixels * 4));
        return out;
    }
    Bytes out(pixels * 4, '\0');
    // Whole pixels only: 10 bytes of RGB give 3 pixels, and the rest of the output stays zero.
    const qint64 present = std::min<qint64>(pixels, pixel_data.size() / 3);
    const auto* s = reinterpret_cast<const unsigned char*>(pixel_data.constData());
    auto* d = reinterpret_cast<unsigned char*>(out.data());
    for (qint64 i = 0; i < present; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
    return out;
}

std::optional<TGAImage> TGAReader::read_file(const QString& path)
{
    const SmallFile read = read_small_file(path, MAX_FILE_BYTES);
    if (!read.bytes) {
        qCCritical(log_(), "Error reading TGA file %s: %s", qUtf8Printable(path), qUtf8Printable(read.problem));
        return std::nullopt;
    }
    return read_bytes(*read.bytes);
}

std::optional<TGAImage> TGAReader::read_bytes(const Bytes& data)
{
    // Both members are reset here, so one reader can take several pictures in turn.
    m_data = data;
    m_pos = 0;
    if (m_data.size() < HEADER_SIZE) {
        qCCritical(log_(), "File too small to be a valid TGA file");
        return std::nullopt;
    }
    const ByteReader r(m_data);
    Header h;
    h.id_length = r.u8(0);
    h.colour_map_type = r.u8(1);
    h.image_type = r.u8(2);
    h.colour_map_length = r.u16(5);
    h.colour_map_entry_bits = r.u8(7);
    h.width = r.u16(12);
    h.height = r.u16(14);
    h.depth = r.u8(16);
    h.descriptor = r.u8(17);

    // Entries of 15 bits take two bytes each, hence the rounding up.
    m_pos = HEADER_SIZE + h.id_length;
    // A map can be present even when the pixels don't use it and must be stepped over: 256 entries
    // of 24 bits move the start by 768 bytes. The result may lie past the end of the data; decode
    // allows for that.
    if (h.colour_map_type == 1)
        m_pos += qint64(h.colour_map_length) * ((h.colour_map_entry_bits + 7) / 8);

    try {
        return decode(h);
    } catch (const std::exception& e) {
        // Only an allocation can fail here; the caller still gets "no picture", not an exception.
        qCCritical(log_(), "Error decoding TGA data: %s", e.what());
        return std::nullopt;
    }
}

std::optional<TGAImage> TGAReader::decode(const Header& h)
{
    const bool true_colour = h.image_type == TYPE_TRUE_COLOR || h.image_type == TYPE_RLE_TRUE_COLOR;
    const bool grey = h.image_type == TYPE_GRAYSCALE || h.image_type == TYPE_RLE_GRAYSCALE;
    if (!true_colour && !grey) {
        qCWarning(log_(), "Unsupported TGA image type: %d", h.image_type);
        return std::nullopt;
    }
    // Grey pixels other than 8 or 16 bits would be stepped through inconsistently; refuse them.
    if ((true_colour && h.depth != 24 && h.depth != 32) || (grey && h.depth != 8 && h.depth != 16)) {
        qCWarning(log_(), "Unsupported TGA pixel depth: %d", h.depth);
        return std::nullopt;
    }
    if (h.width == 0 || h.height == 0) {
        qCWarning(log_(), "TGA image has no pixels: %dx%d", h.width, h.height);
        return std::nullopt;
    }

    const bool rle = h.image_type == TYPE_RLE_TRUE_COLOR || h.image_type == TYPE_RLE_GRAYSCALE;
    const int stored = h.depth / 8;
    // Only uncompressed colour keeps its stored size; grey and run-length pixels become 4 bytes.
    const int decoded = h.image_type == TYPE_TRUE_COLOR ? stored : 4;
    const qint64 pixels = qint64(h.width) * h.height;
    const qint64 available = std::max<qint64>(m_data.size() - m_pos, 0);

    // The bytes present bound the picture before anything is allocated: every packet takes at
    // least a header and one stored pixel and yields at most 128 pixels.
    const qint64 most = rle ? available / (1 + stored) * RLE_MAX_PACKET : available / stored;
    // For run-length 24-bit colour with 1000 bytes left, the bound is 1000 / 4 * 128 = 32000
    // pixels, so 200x200 is refused. Passing proves nothing about the packets themselves, so
    // run_length still checks as it goes.
    if (pixels > most) {
        qCCritical(log_(), "TGA file truncated");
        return std::nullopt;
    }
    // Needed besides the check above, since 4 bytes of a 24-bit run can unpack to 512.
    if (pixels > MAX_PIXELS) {
        qCWarning(log_(), "TGA image too large: %dx%d", h.width, h.height);
        return std::nullopt;
    }

    TGAImage image;
    image.width = h.width;
    image.height = h.height;
    image.has_alpha = decoded == 4;
    // Left unfilled, so each path must write every pixel or return no picture.
    image.pixel_data = Bytes(pixels * decoded, Qt::Uninitialized);

    const auto* begin = reinterpret_cast<const unsigned char*>(m_data.constData());
    const auto* src = begin + std::min<qint64>(m_pos, m_data.size());
    const auto* end = begin + m_data.size();
    auto* out = reinterpret_cast<unsigned char*>(image.pixel_data.data());
    const bool flip = !(h.descriptor & DESCRIPTOR_TOP_DOWN);

    if (!rle) {
        if (h.image_type == TYPE_TRUE_COLOR && stored == 3)
            uncompressed<Kind::BgrToRgb>(src, out, h.width, h.height, flip);
        else if (h.image_type == TYPE_TRUE_COLOR)
            uncompressed<Kind::BgraToRgba>(src, out, h.width, h.height, flip);
        else if (stored == 1)
            uncompressed<Kind::Grey>(src, out, h.width, h.height, flip);
        else
            uncompressed<Kind::GreyAlpha>(src, out, h.width, h.height, flip);
        m_pos += pixels * stored;
        return image;
    }

    bool complete;
    if (true_colour && stored == 3)
        complete = run_length<Kind::BgrToRgba>(src, end, out, pixels);
    else if (true_colour)
        complete = run_length<Kind::BgraToRgba>(src, end, out, pixels);
    else if (stored == 1)
        complete = run_length<Kind::Grey>(src, end, out, pixels);
    else
        complete = run_length<Kind::GreyAlpha>(src, end, out, pixels);
    // What was unpacked so far is dropped, as the rest of the buffer was never written.
    if (!complete) {
        qCCritical(log_(), "TGA file truncated");
        return std::nullopt;
    }
    if (flip)
        flip_rows(out, qint64(h.width) * 4, h.height);
    return image;
}

std::optional<TGAImage> read_tga(const QString& path) { return TGAReader().read_file(path); }

std::pair<int, int> read_tga_size(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(path, file.errorString());
    const Bytes head = file.read(TGAReader::HEADER_SIZE);
    // Tested before the length, so a failed read is reported as such and not as a short file.
    if (file.error() != QFileDevice::NoError)
        throw IoError(path, file.errorString());
    if (head.size() < TGAReader::HEADER_SIZE)
        throw FormatError(QStringLiteral("%1 is too short to be a TGA file").arg(QFileInfo(path).fileName()));
    const ByteReader r(head);
    // Type, depth and zero sizes are not checked, so a size returned here does not mean the
    // picture can be decoded.
    return {r.u16(12), r.u16(14)};
}

} // namespace brinmarch
