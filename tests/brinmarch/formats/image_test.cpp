/*
 * Tests the TGA and PLT decoders and the palette colouring on byte strings assembled in the test,
 * then on stored pictures. Builders write a header from given fields and append a body unchecked,
 * so a test can make the two disagree. Decoders report bad data by returning no value and logging
 * one line, which LogCapture records, while read_tga_size throws instead. Colouring takes a
 * decoded Plt, a map of palettes and a map of tints, and yields a TGAImage with the top row first.
 * The picture tests skip themselves when their files are absent.
 */
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/plt_reader.h"
#include "brinmarch/formats/tga_reader.h"
#include "support/corpus.h"
#include "support/folder_tree.h"
#include "support/log_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace brinmarch;

namespace {

// Takes ints so that values above 0x7f can be listed without a cast at each use. Only the low
// eight bits of a value are kept.
Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

Bytes repeated(const Bytes& unit, qint64 times)
{
    Bytes out;
    out.reserve(unit.size() * times);
    for (qint64 i = 0; i < times; ++i)
        out.append(unit);
    return out;
}

// Cases fill this by position, so the member order matters: {2, 1, 1, 24, 0, 3} means type 2, 1x1
// pixels, depth 24, descriptor 0 and an id length of 3. Reordering or inserting members would
// silently change the meaning of those cases. Trailing members left out keep their defaults.
struct TgaHeader {
    int type = TGAReader::TYPE_TRUE_COLOR;
    int width = 1;
    int height = 1;
    int depth = 24;
    int descriptor = 0;
    int id_length = 0;
    int colour_map_type = 0;
    int colour_map_length = 0;
    int colour_map_bits = 0;
};

// An 18-byte header followed by `body` as given (id field, colour map, pixel data).
Bytes tga(const TgaHeader& h, const Bytes& body)
{
    // The calls below follow the field order of the file format, which differs from the member
    // order of TgaHeader. The widths add up to 18 bytes: six one-byte and six two-byte fields.
    Bytes out;
    put_u8(out, h.id_length);
    put_u8(out, h.colour_map_type);
    put_u8(out, h.type);
    put_u16(out, 0);
    put_u16(out, h.colour_map_length);
    put_u8(out, h.colour_map_bits);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, h.width);
    put_u16(out, h.height);
    put_u8(out, h.depth);
    put_u8(out, h.descriptor);
    return out + body;
}

// Header fields as given and `pairs` as they are, so sizes and bodies can disagree.
Bytes plt_file(std::uint32_t width, std::uint32_t height, const Bytes& pairs)
{
    // The text is exactly eight bytes, including its two trailing spaces. Four 32-bit numbers
    // follow, so the pixel pairs begin at offset 24.
    Bytes out("PLT V1  ");
    put_u32(out, 10);
    put_u32(out, 0);
    put_u32(out, width);
    put_u32(out, height);
    return out + pairs;
}

// Comparing spaced hex text instead of raw bytes makes a failed expectation show which byte
// differs.
std::string hex(const Bytes& b) { return b.toHex(' ').toStdString(); }

constexpr const char* TGA_LOGGER = "brinmarch.formats.tga_reader";
constexpr const char* PLT_LOGGER = "brinmarch.formats.plt_reader";

// ---------------------------------------------------------------------------------------------
// TGA decoding

struct DecodeCase {
    const char* name;
    TgaHeader header;
    Bytes body;
    bool has_alpha;
    Bytes pixels; // expected pixel_data, top row first
};

TEST(TgaReader, DecodesEveryKnownLayout)
{
    // Pixels named by their place in the picture: T = top row, B = bottom row; L/R = column.
    // Stored as B, G, R (A); decoded as R, G, B (A).
    const Bytes bl = bytes({0x03, 0x02, 0x01}), br = bytes({0x06, 0x05, 0x04});
    const Bytes tl = bytes({0x09, 0x08, 0x07}), tr = bytes({0x0c, 0x0b, 0x0a});
    const Bytes rgb_top = bytes({7, 8, 9, 10, 11, 12}), rgb_bottom = bytes({1, 2, 3, 4, 5, 6});

    // In run-length bodies a count byte with the high bit set repeats one pixel (low seven bits +
    // 1) times; without it, that many separate pixels follow. In the 24-bit 2x2 case, 0x81 + bl
    // fills the bottom row with two copies and 0x01 + tl + tr supplies the top row, which the flip
    // then puts first. In the 3x3 case, 0x03 gives four pixels, so of the 128 announced by 0xff
    // only 9 - 4 = 5 are used. Both skipped colour maps occupy six bytes: 2 entries of 3, or 3
    // entries of 2.
    const DecodeCase cases[] = {
        {"24-bit bottom-up is flipped, keeps 3 bytes", {2, 2, 2, 24, 0}, bl + br + tl + tr, false,
         rgb_top + rgb_bottom},
        {"24-bit top-down stays", {2, 2, 2, 24, 0x20}, tl + tr + bl + br, false, rgb_top + rgb_bottom},
        {"other descriptor bits are ignored", {2, 2, 2, 24, 0x18}, bl + br + tl + tr, false,
         rgb_top + rgb_bottom},
        {"32-bit keeps its stored alpha", {2, 1, 2, 32, 0}, bytes({3, 2, 1, 0x40, 6, 5, 4, 0x80}), true,
         bytes({4, 5, 6, 0x80, 1, 2, 3, 0x40})},
        {"trailing bytes after the pixels are ignored", {2, 1, 1, 24, 0}, bytes({3, 2, 1, 9, 9, 9}), false,
         bytes({1, 2, 3})},
        {"id field is skipped", {2, 1, 1, 24, 0, 3}, bytes({'a', 'b', 'c', 3, 2, 1}), false, bytes({1, 2, 3})},
        {"colour map of 24-bit entries is skipped", {2, 1, 1, 24, 0, 1, 1, 2, 24},
         bytes({'i', 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 3, 2, 1}), false, bytes({1, 2, 3})},
        {"15-bit colour-map entries take two bytes each", {2, 1, 1, 24, 0, 0, 1, 3, 15},
         bytes({0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 3, 2, 1}), false, bytes({1, 2, 3})},
        {"a colour map is skipped only when the map type is 1", {2, 1, 1, 24, 0, 0, 0, 5, 24},
         bytes({3, 2, 1}), false, bytes({1, 2, 3})},
        {"24-bit run-length gains opaque alpha and flips rows of width*4", {10, 2, 2, 24, 0},
         bytes({0x81}) + bl + bytes({0x01}) + tl + tr, true,
         bytes({7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 1, 2, 3, 255})},
        {"32-bit run-length top-down", {10, 3, 1, 32, 0x20}, bytes({0x82, 3, 2, 1, 0x11}), true,
         bytes({1, 2, 3, 0x11, 1, 2, 3, 0x11, 1, 2, 3, 0x11})},
        {"a 128-pixel run with 5 pixels left yields 5", {10, 3, 3, 24, 0x20},
         bytes({0x03}) + bl + br + tl + tr + bytes({0xff, 0x20, 0x10, 0x00}), true,
         bytes({1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}) +
             repeated(bytes({0x00, 0x10, 0x20, 255}), 5)},
        {"a raw packet is cut off by the end of the picture", {10, 2, 1, 24, 0x20},
         bytes({0x7f}) + bl + br, true, bytes({1, 2, 3, 255, 4, 5, 6, 255})},
        {"8-bit grey g is g,g,g,255", {3, 2, 1, 8, 0}, bytes({0x10, 0xf0}), true,
         bytes({0x10, 0x10, 0x10, 255, 0xf0, 0xf0, 0xf0, 255})},
        {"16-bit grey (g, a) is g,g,g,a and flips", {3, 1, 2, 16, 0}, bytes({0x10, 0x20, 0x30, 0x40}), true,
         bytes({0x30, 0x30, 0x30, 0x40, 0x10, 0x10, 0x10, 0x20})},
        {"run-length 8-bit grey", {11, 3, 1, 8, 0}, bytes({0x81, 0x55, 0x00, 0x66}), true,
         bytes({0x55, 0x55, 0x55, 255, 0x55, 0x55, 0x55, 255, 0x66, 0x66, 0x66, 255})},
        {"run-length 16-bit grey", {11, 3, 1, 16, 0}, bytes({0x00, 0x11, 0x22, 0x81, 0x33, 0x44}), true,
         bytes({0x11, 0x11, 0x11, 0x22, 0x33, 0x33, 0x33, 0x44, 0x33, 0x33, 0x33, 0x44})},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::optional<TGAImage> image = TGAReader().read_bytes(tga(c.header, c.body));
        // Must be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.header.width);
        EXPECT_EQ(image->height, c.header.height);
        EXPECT_EQ(image->has_alpha, c.has_alpha);
        EXPECT_EQ(hex(image->pixel_data), hex(c.pixels));
        // A successful decode must be silent, including the cases with trailing bytes or a packet
        // longer than the picture.
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

// Input that must be refused, with the severity and the complete text of the log line expected for
// it. Critical goes with data that is too short, warning with a header whose type, depth or size
// is not accepted.
struct FailureCase {
    const char* name;
    Bytes data;
    QtMsgType level;
    const char* message;
};

TEST(TgaReader, RefusesWhatItCannotDecodeWithALogLine)
{
    const auto header = [](int type, int w, int h, int depth) {
        TgaHeader t;
        t.type = type;
        t.width = w;
        t.height = h;
        t.depth = depth;
        return t;
    };
    // Announces 255 id bytes, while its body below holds three, so the skip itself would run past
    // the end.
    TgaHeader long_id = header(2, 1, 1, 24);
    long_id.id_length = 255;
    // Announces 65535 entries of four bytes, 262140 in all, against a three-byte body. The picture
    // is a plain 1x1, so the colour map is the one part that does not fit.
    TgaHeader huge_map = header(2, 1, 1, 24);
    huge_map.colour_map_type = 1;
    huge_map.colour_map_length = 0xffff;
    huge_map.colour_map_bits = 32;

    // The short bodies miss their size narrowly. A 2x1 picture at 24 bits needs 6 bytes and gets
    // 5; three 16-bit grey pixels need 6 and get 4. In "stops early", each 0x80 is a run of one,
    // so two of four pixels are filled when the data ends. For the pixel cap, 8193 * 64 packets of
    // 128 pixels cover 8193 x 8192 exactly and one more is added, so the data is sufficient and
    // the size alone is the reason for refusal.
    const FailureCase cases[] = {
        {"empty", Bytes(), QtCriticalMsg, "File too small to be a valid TGA file"},
        {"17 bytes", Bytes(17, '\0'), QtCriticalMsg, "File too small to be a valid TGA file"},
        {"no image", tga(header(0, 1, 1, 24), bytes({1, 2, 3})), QtWarningMsg, "Unsupported TGA image type: 0"},
        {"colour-mapped", tga(header(1, 1, 1, 8), bytes({0})), QtWarningMsg, "Unsupported TGA image type: 1"},
        {"run-length colour-mapped", tga(header(9, 1, 1, 8), bytes({0, 0})), QtWarningMsg,
         "Unsupported TGA image type: 9"},
        {"unknown type", tga(header(32, 1, 1, 24), bytes({1, 2, 3})), QtWarningMsg,
         "Unsupported TGA image type: 32"},
        {"16-bit colour", tga(header(2, 1, 1, 16), bytes({1, 2})), QtWarningMsg, "Unsupported TGA pixel depth: 16"},
        {"8-bit run-length colour", tga(header(10, 1, 1, 8), bytes({0, 1})), QtWarningMsg,
         "Unsupported TGA pixel depth: 8"},
        {"24-bit grey", tga(header(3, 1, 1, 24), bytes({1, 2, 3})), QtWarningMsg, "Unsupported TGA pixel depth: 24"},
        {"depth 0 grey", tga(header(11, 1, 1, 0), bytes({0, 0})), QtWarningMsg, "Unsupported TGA pixel depth: 0"},
        {"zero width", tga(header(2, 0, 4, 24), Bytes()), QtWarningMsg, "TGA image has no pixels: 0x4"},
        {"zero height", tga(header(10, 4, 0, 24), Bytes()), QtWarningMsg, "TGA image has no pixels: 4x0"},
        {"uncompressed one byte short", tga(header(2, 2, 1, 24), bytes({1, 2, 3, 4, 5})), QtCriticalMsg,
         "TGA file truncated"},
        {"grey one pixel short", tga(header(3, 3, 1, 16), bytes({1, 2, 3, 4})), QtCriticalMsg,
         "TGA file truncated"},
        {"run-length stream stops early", tga(header(10, 4, 1, 24), bytes({0x80, 1, 2, 3, 0x80, 4, 5, 6})),
         QtCriticalMsg, "TGA file truncated"},
        {"run pixel cut off", tga(header(10, 4, 1, 24), bytes({0x83, 1, 2})), QtCriticalMsg,
         "TGA file truncated"},
        {"raw packet cut off mid-pixel", tga(header(10, 2, 1, 32), bytes({0x01, 1, 2, 3, 4, 5, 6})),
         QtCriticalMsg, "TGA file truncated"},
        {"id field past the end", tga(long_id, bytes({1, 2, 3})), QtCriticalMsg, "TGA file truncated"},
        {"colour map past the end", tga(huge_map, bytes({1, 2, 3})), QtCriticalMsg, "TGA file truncated"},
        // Without the check against the bytes present these would allocate 16 GiB first.
        {"65535 x 65535 run-length in a few bytes", tga(header(10, 0xffff, 0xffff, 32), bytes({0xff, 1, 2, 3, 4})),
         QtCriticalMsg, "TGA file truncated"},
        {"65535 x 65535 uncompressed in a few bytes", tga(header(2, 0xffff, 0xffff, 32), bytes({1, 2, 3, 4})),
         QtCriticalMsg, "TGA file truncated"},
        // Runs of 128 one-byte grey pixels could legally cover 8193 x 8192 in about 1 MiB.
        {"past the pixel cap", tga(header(11, 8193, 8192, 8), repeated(bytes({0xff, 0x7f}), 8193 * 64 + 1)),
         QtWarningMsg, "TGA image too large: 8193x8192"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(TGAReader().read_bytes(c.data).has_value());
        // Exactly one line: a second message for the same failure would break the test, and so
        // would silence. It is an ASSERT because index 0 is read next.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.types()[0], c.level);
        EXPECT_EQ(log.categories()[0].toStdString(), TGA_LOGGER);
        EXPECT_EQ(log.lines()[0].toStdString(), c.message);
    }
}

// A failed decode must leave nothing behind in the reader. The first picture needs six pixel bytes
// and has three; the second is complete and must decode as if the reader were new.
TEST(TgaReader, OneReaderDecodesPicturesInTurn)
{
    TGAReader reader;
    LogCapture log;
    EXPECT_FALSE(reader.read_bytes(tga({2, 2, 1, 24, 0}, bytes({1, 2, 3}))).has_value());
    const auto image = reader.read_bytes(tga({2, 1, 1, 24, 0}, bytes({3, 2, 1})));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(hex(image->pixel_data), hex(bytes({1, 2, 3})));
}

// Pixels without alpha gain 255, and pixels with alpha pass through. The output length follows
// width * height, not the bytes held. In short_rgb the second pixel has one of its three bytes, so
// it becomes four zeros instead of a partial colour, and long_rgba is cut to its first pixel.
TEST(TgaImage, ToRgbaAlwaysGivesFourBytesPerPixel)
{
    TGAImage rgb{2, 1, bytes({1, 2, 3, 4, 5, 6}), false};
    EXPECT_EQ(hex(rgb.to_rgba()), hex(bytes({1, 2, 3, 255, 4, 5, 6, 255})));

    TGAImage rgba{1, 1, bytes({1, 2, 3, 4}), true};
    EXPECT_EQ(hex(rgba.to_rgba()), hex(bytes({1, 2, 3, 4})));

    // Hand-made records that disagree with their size neither crash nor read past the bytes.
    TGAImage short_rgb{2, 1, bytes({1, 2, 3, 4}), false};
    EXPECT_EQ(hex(short_rgb.to_rgba()), hex(bytes({1, 2, 3, 255, 0, 0, 0, 0})));
    TGAImage long_rgba{1, 1, bytes({1, 2, 3, 4, 5, 6, 7, 8}), true};
    EXPECT_EQ(hex(long_rgba.to_rgba()), hex(bytes({1, 2, 3, 4})));
    TGAImage negative{-3, 5, Bytes(), false};
    EXPECT_TRUE(negative.to_rgba().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Files

const Bytes ONE_PIXEL = tga({2, 1, 1, 24, 0}, bytes({3, 2, 1}));

TEST(TgaFiles, ReadFileDecodesOrLogsTheFileError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.tga"));
    // 3 x 2 pixels of three bytes need exactly these 18 bytes.
    folder_tree::put(good, tga({2, 3, 2, 24, 0}, Bytes(18, '\x40')));
    const auto image = read_tga(good);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);

    LogCapture log;
    const QString missing = dir.filePath(QStringLiteral("missing.tga"));
    EXPECT_FALSE(TGAReader().read_file(missing).has_value());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.types()[0], QtCriticalMsg);
    // Only the fixed start of the message is compared. The reason after the colon may vary by
    // system, so it just has to be non-empty.
    const std::string prefix = "Error reading TGA file " + missing.toStdString() + ": ";
    EXPECT_EQ(log.lines()[0].toStdString().substr(0, prefix.size()), prefix);
    EXPECT_GT(log.lines()[0].toStdString().size(), prefix.size());
}

// The file ends right after its header, so a function that went on to the pixels would fail here.
// Unlike TGAReader::read_file, which logs and returns no value, read_tga_size throws: FormatError
// for a file shorter than a header, IoError for one that is absent.
TEST(TgaFiles, ReadTgaSizeReadsTheHeaderOnly)
{
    QTemporaryDir dir;
    const QString header_only = dir.filePath(QStringLiteral("big.tga"));
    folder_tree::put(header_only, tga({10, 640, 480, 32, 0}, Bytes()));
    EXPECT_EQ(read_tga_size(header_only), std::make_pair(640, 480));

    const QString tiny = dir.filePath(QStringLiteral("tiny.tga"));
    folder_tree::put(tiny, Bytes(17, '\0'));
    // Written as try and catch because the text is checked too: it must carry the bare file name,
    // not the full path. FAIL catches the case where nothing is thrown.
    try {
        read_tga_size(tiny);
        FAIL() << "no error for a 17-byte file";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("tiny.tga is too short to be a TGA file"));
    }
    EXPECT_THROW(read_tga_size(dir.filePath(QStringLiteral("absent.tga"))), IoError);
}

// ---------------------------------------------------------------------------------------------
// PLT

TEST(PltReader, SplitsThePixelPairsIntoTwoPlanes)
{
    // Each pixel is a value byte followed by a layer byte, so 2 x 2 pixels use eight bytes. The
    // two 0xee bytes after them must be ignored.
    const auto plt = read_plt(plt_file(2, 2, bytes({10, 0, 20, 1, 30, 2, 40, 3, 0xee, 0xee})));
    ASSERT_TRUE(plt.has_value());
    EXPECT_EQ(plt->width, 2);
    EXPECT_EQ(plt->height, 2);
    EXPECT_EQ(hex(plt->values), hex(bytes({10, 20, 30, 40})));
    EXPECT_EQ(hex(plt->layers), hex(bytes({0, 1, 2, 3})));
}

TEST(PltReader, RefusesMalformedData)
{
    struct Case {
        std::string name;
        Bytes data;
        QtMsgType level;
        std::string message;
    };
    // The 23-byte case is one short of a header. A 64 x 128 picture needs 16384 bytes of pairs,
    // which is 16408 less the 24-byte header, and gets one fewer. The 2^31 x 1 picture needs 2^32
    // bytes, a size that would wrap to 0 in 32 bits and wrongly appear to fit.
    std::vector<Case> cases = {
        {"23 bytes", plt_file(1, 1, Bytes()).left(23), QtCriticalMsg, "File too small to be a valid PLT file"},
        {"zero width", plt_file(0, 4, Bytes(8, '\0')), QtWarningMsg, "PLT image has no pixels: 0x4"},
        {"zero height", plt_file(4, 0, Bytes(8, '\0')), QtWarningMsg, "PLT image has no pixels: 4x0"},
        {"64 x 128 one byte short", plt_file(64, 128, Bytes(16408 - 24 - 1, '\0')), QtCriticalMsg,
         "PLT file truncated"},
        // 2 * w * h wraps a 64-bit product: it must still be seen as far too large.
        {"2^32-1 square", plt_file(0xffffffffu, 0xffffffffu, Bytes(16, '\0')), QtCriticalMsg,
         "PLT file truncated"},
        {"2^31 x 1", plt_file(0x80000000u, 1, Bytes(16, '\0')), QtCriticalMsg, "PLT file truncated"},
    };
    // Damages one of the eight leading bytes at a time, so a reader that compared only part of
    // them would fail. For i = 0, 'P' becomes 'Q'. The rest of the file is valid, and the message
    // must quote the damaged text.
    for (int i = 0; i < 8; ++i) {
        Bytes data = plt_file(1, 1, bytes({0, 0}));
        data[i] = static_cast<char>(data[i] ^ 0x01);
        cases.push_back({"magic byte " + std::to_string(i), data, QtWarningMsg,
                         "Not a PLT file: " + data.left(8).toStdString()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(read_plt(c.data).has_value());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.types()[0], c.level);
        EXPECT_EQ(log.categories()[0].toStdString(), PLT_LOGGER);
        EXPECT_EQ(log.lines()[0].toStdString(), c.message);
    }
    // The counterpart to the "one byte short" case: exactly the needed length is accepted.
    EXPECT_TRUE(read_plt(plt_file(64, 128, Bytes(16408 - 24, '\0'))).has_value());
}

// A palette whose pixel at (row, column) is (row, column, 0x99, 0xa0 + row): easy to read back.
TGAImage palette(int width, int height)
{
    // Each pixel records its own coordinates, so a looked-up colour tells which row and column
    // were read. A column must fit one byte, which allows widths up to 256.
    TGAImage p;
    p.width = width;
    p.height = height;
    p.has_alpha = true;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            p.pixel_data += bytes({row, column, 0x99, 0xa0 + row});
    return p;
}

TEST(ColourPlt, LooksPixelsUpThroughTheLayerPalettes)
{
    // Stored bottom row first: the first pixel is the bottom-left one.
    Plt plt;
    // A pixel's layer picks the palette, its value the column and the layer's tint the row. The
    // first stored pixel has value 2 and layer 0; tint 9 is capped at the last row of a three-row
    // palette, giving (2, 2, 0x99, 0xa2). Layers 4 and 5 share pal_cloth01 but have separate
    // tints, so they read different rows.
    plt.width = 4;
    plt.height = 2;
    plt.values = bytes({2, 200, 7, 3, /* top row */ 1, 5, 9, 4});
    plt.layers = bytes({0, 0, 12, 1, /* top row */ 4, 5, 2, 3});

    // Two columns, one row and no alpha: value 3 on layer 1 is capped at column 1, and the missing
    // alpha becomes 255. Layer 1 has no entry in tints.
    TGAImage rgb_palette{2, 1, bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60}), false};
    // The last two entries cover palettes that exist in the map but cannot be used, one holding no
    // image and one of zero width. Both must fall back to grey, just as a layer without a palette
    // does.
    const PaletteMap palettes = {
        {QStringLiteral("pal_skin01"), palette(8, 3)},
        {QStringLiteral("pal_hair01"), rgb_palette},
        {QStringLiteral("pal_cloth01"), palette(8, 3)},
        {QStringLiteral("pal_armor01"), std::nullopt},
        {QStringLiteral("pal_armor02"), TGAImage{0, 3, Bytes(), true}},
    };
    // Layer 0 beyond the last row, 4 negative, 5 inside.
    const TintMap tints = {{0, 9}, {4, -2}, {5, 1}};

    const TGAImage image = colour_plt(plt, palettes, tints);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(image.has_alpha);
    const Bytes top = bytes({0, 1, 0x99, 0xa0,  // cloth, tint below 0 → row 0
                             1, 5, 0x99, 0xa1,  // cloth again, its own tint row 1
                             9, 9, 9, 255,      // armor01 given as none → grey
                             4, 4, 4, 255});    // armor02 of zero width → grey
    const Bytes bottom = bytes({2, 2, 0x99, 0xa2,         // first stored pixel; tint capped at the last row
                                2, 7, 0x99, 0xa2,         // value 200 capped at the last column
                                7, 7, 7, 255,             // layer 12 names no palette
                                0x40, 0x50, 0x60, 255});  // RGB palette, last column, opaque
    EXPECT_EQ(hex(image.pixel_data), hex(top + bottom));

    // With no palettes at all every pixel is grey at its value.
    const TGAImage grey = colour_plt(plt, {});
    // Offset 0 is the top-left pixel with value 1. Offset 16 is one row of four RGBA pixels
    // further, the start of the bottom row, where the value is 2.
    EXPECT_EQ(hex(grey.pixel_data.left(4)), hex(bytes({1, 1, 1, 255})));
    EXPECT_EQ(hex(grey.pixel_data.mid(16, 4)), hex(bytes({2, 2, 2, 255})));
}

// Only the first stored pixel has both a value and a layer. It is the bottom-left one, so it lands
// at byte 8 of the output, and layer 20 lies beyond the ten palette names, which makes it grey.
// The other three have no value and stay four zeros, although two of them have a layer.
TEST(ColourPlt, AHandMadeRecordWithShortPlanesIsSafe)
{
    Plt plt;
    plt.width = 2;
    plt.height = 2;
    plt.values = bytes({5});
    plt.layers = bytes({20, 20, 20});
    const TGAImage image = colour_plt(plt, {});
    EXPECT_EQ(hex(image.pixel_data), hex(bytes({0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 255, 0, 0, 0, 0})));
}

// The position in the list is the layer number, so the order matters as much as the names. The
// repeated names are intended: layers 4 and 5, 6 and 7, and 8 and 9 share a texture.
TEST(LayerPalettes, NameTheTenPaletteTextures)
{
    const std::vector<std::string> names(LAYER_PALETTES.begin(), LAYER_PALETTES.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pal_skin01", "pal_hair01", "pal_armor01", "pal_armor02",
                                               "pal_cloth01", "pal_cloth01", "pal_leath01", "pal_leath01",
                                               "pal_tattoo01", "pal_tattoo01"}));
}

// ---------------------------------------------------------------------------------------------
// Real files

std::string rgba_at(const TGAImage& image, int x, int y)
{
    // Takes x from the left and y from the top. In a picture 128 wide, (60, 5) is pixel 5 * 128 +
    // 60 = 700 and starts at byte 2800. The whole image is converted on each call, and coordinates
    // are not checked.
    const Bytes rgba = image.to_rgba();
    return hex(rgba.mid((qint64(y) * image.width + x) * 4, 4));
}

TEST(ImageCorpus, PortraitDecodesUpright)
{
    CORPUS_SKIP_IF_ABSENT("img");
    const QString path = corpus::find(QStringLiteral("img/qfpp_001_L.tga"));
    if (path.isEmpty())
        GTEST_SKIP() << "img/qfpp_001_L.tga is absent";
    const auto image = TGAReader().read_bytes(corpus::read(path));
    ASSERT_TRUE(image.has_value()) << corpus::display_name(path).toStdString();
    EXPECT_EQ(image->width, 128);
    EXPECT_EQ(image->height, 256);
    EXPECT_TRUE(image->has_alpha); // run-length 24-bit comes out RGBA
    EXPECT_EQ(image->pixel_data.size(), 128 * 256 * 4);
    // Blue hood at the top, yellow caption text near the bottom, black caption background.
    EXPECT_EQ(rgba_at(*image, 60, 5), hex(bytes({50, 140, 166, 255})));
    EXPECT_EQ(rgba_at(*image, 0, 0), hex(bytes({235, 186, 122, 255})));
    EXPECT_EQ(rgba_at(*image, 41, 205), hex(bytes({255, 204, 0, 255})));
    EXPECT_EQ(rgba_at(*image, 127, 255), hex(bytes({0, 0, 0, 255})));
}

TEST(ImageCorpus, HeadTextureDecodesAndColours)
{
    CORPUS_SKIP_IF_ABSENT("img");
    const QString path = corpus::find(QStringLiteral("img/pmh0_head001.plt"));
    if (path.isEmpty())
        GTEST_SKIP() << "img/pmh0_head001.plt is absent";
    const auto plt = read_plt(corpus::read(path));
    ASSERT_TRUE(plt.has_value()) << corpus::display_name(path).toStdString();
    EXPECT_EQ(plt->width, 256);
    EXPECT_EQ(plt->height, 256);
    // Only skin and hair layers in a head texture.
    for (char layer : plt->layers)
        ASSERT_TRUE(layer == 0 || layer == 1);

    // Skin at (50, 50) of the upright picture, hair at (200, 100); grey without palettes.
    const TGAImage grey = colour_plt(*plt, {});
    // Without palettes the grey level is the stored value itself, so these numbers also give the
    // palette columns expected further down.
    EXPECT_EQ(rgba_at(grey, 50, 50), hex(bytes({184, 184, 184, 255})));
    EXPECT_EQ(rgba_at(grey, 200, 100), hex(bytes({47, 47, 47, 255})));
    EXPECT_EQ(rgba_at(grey, 0, 0), hex(bytes({24, 24, 24, 255})));

    // Only skin gets a palette. It is 256 columns wide, so no value is capped, and tint 1 picks
    // its second row: the skin pixel that was grey 184 becomes (1, 184, 0x99, 0xa1). The hair
    // pixel at (200, 100) has no palette and must keep its grey 47.
    const PaletteMap palettes = {{QStringLiteral("pal_skin01"), palette(256, 2)}};
    const TGAImage coloured = colour_plt(*plt, palettes, {{0, 1}});
    EXPECT_EQ(rgba_at(coloured, 50, 50), hex(bytes({1, 184, 0x99, 0xa1})));
    EXPECT_EQ(rgba_at(coloured, 128, 200), hex(bytes({1, 118, 0x99, 0xa1})));
    EXPECT_EQ(rgba_at(coloured, 200, 100), hex(bytes({47, 47, 47, 255})));
}

TEST(ImageCorpus, EveryPictureFileDecodes)
{
    CORPUS_SKIP_IF_ABSENT("img");
    for (const QString& path : corpus::files({QStringLiteral("img")}, {QStringLiteral(".tga")})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        const auto image = TGAReader().read_bytes(corpus::read(path));
        ASSERT_TRUE(image.has_value());
        // Widened to 64 bits before multiplying, so the expected size cannot overflow an int.
        EXPECT_EQ(image->to_rgba().size(), qint64(image->width) * image->height * 4);
    }
    for (const QString& path : corpus::files({QStringLiteral("img")}, {QStringLiteral(".plt")})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        const auto plt = read_plt(corpus::read(path));
        ASSERT_TRUE(plt.has_value());
        EXPECT_EQ(colour_plt(*plt, {}).pixel_data.size(), qint64(plt->width) * plt->height * 4);
    }
}

} // namespace
