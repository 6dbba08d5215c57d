#pragma once

#include "brinmarch/errors.h"

#include <QChar>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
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

// A fresh reader's read_file.
std::optional<TGAImage> read_tga(const QString& path);

// (width, height) from the header alone. Raises IoError when the file cannot be read and
// FormatError "<name> is too short to be a TGA file" when it holds fewer than 18 bytes.
std::pair<int, int> read_tga_size(const QString& path);

// Portrait files of a folder: "<resref><size letter>.tga", decoded on demand and cached.
class PortraitManager {
public:
    // Smallest to largest: tiny, small, medium, large, huge.
    static constexpr const char* SIZE_LETTERS = "tsmlh";

    // The path of "<resref><size>.tga" in `folder`, else of the same name with the resref in
    // lower case, else none (also with no folder, a missing one, or a name that is not a
    // plain file name).
    std::optional<QString> find_portrait(const QString& resref, QChar size = QLatin1Char('m'),
                                         const std::optional<QString>& folder = std::nullopt) const;

    // The cached picture, or the found file decoded; only successful decodes are cached.
    std::optional<TGAImage> load_portrait(const QString& resref, QChar size = QLatin1Char('m'),
                                          const std::optional<QString>& folder = std::nullopt);

    // (resref, lower-case size letter) for every ".tga" file in `folder`, in name order.
    QList<std::pair<QString, QChar>> scan_available_portraits(const QString& folder) const;

private:
    TGAReader m_reader;
    std::map<QString, TGAImage> m_cache; // "<resref>_<size>"
};

} // namespace brinmarch
