#pragma once

#include "brinmarch/errors.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace brinmarch {

// A decoded picture: the one image record that leaves the library. Rows run top to bottom,
// each left to right; 4 bytes per pixel (R, G, B, A) when has_alpha, else 3 (R, G, B).
struct TGAImage {
    int width = 0;
    int height = 0;
    Bytes pixel_data;
    bool has_alpha = false;

    // width * height * 4 bytes of RGBA; RGB pixels get A = 255. Pixels missing from a
    // hand-made record whose pixel_data is short come out as transparent black.
    Bytes to_rgba() const;
};

// Decodes TGA pictures: uncompressed and run-length true colour (24 and 32 bits) and grey
// (8 and 16 bits). Never raises: a picture that cannot be decoded yields none and a log line.
// Holds the bytes of the image in hand, so make one per image or per thread.
class TGAReader {
public:
    static constexpr int TYPE_NO_IMAGE = 0;
    static constexpr int TYPE_COLOR_MAPPED = 1;
    static constexpr int TYPE_TRUE_COLOR = 2;
    static constexpr int TYPE_GRAYSCALE = 3;
    static constexpr int TYPE_RLE_COLOR_MAPPED = 9;
    static constexpr int TYPE_RLE_TRUE_COLOR = 10;
    static constexpr int TYPE_RLE_GRAYSCALE = 11;

    static constexpr int HEADER_SIZE = 18;
    // Larger pictures are refused before anything is allocated (8192 x 8192, 256 MiB as RGBA).
    static constexpr std::int64_t MAX_PIXELS = std::int64_t(8192) * 8192;
    // The largest file read_file reads: the largest picture, run-length coded at its worst (five
    // bytes a pixel), with room for the header, an identification, a colour map and a footer.
    static constexpr std::int64_t MAX_FILE_BYTES = MAX_PIXELS * 5 + (std::int64_t(1) << 20);

    std::optional<TGAImage> read_file(const QString& path);
    std::optional<TGAImage> read_bytes(const Bytes& data);

private:
    struct Header;

    std::optional<TGAImage> decode(const Header& header);

    Bytes m_data;
    std::int64_t m_pos = 0;
};

// A fresh reader's read_file. Nothing in the editor calls it or read_tga_size: with
// PortraitManager (game_data/portrait_manager.h) they are the picture calls a host program uses.
std::optional<TGAImage> read_tga(const QString& path);

// (width, height) from the header alone. Raises IoError when the file cannot be read and
// FormatError "<name> is too short to be a TGA file" when it holds fewer than 18 bytes.
std::pair<int, int> read_tga_size(const QString& path);

} // namespace brinmarch
