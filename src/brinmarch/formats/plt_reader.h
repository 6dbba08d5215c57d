#pragma once

#include "brinmarch/errors.h"
#include "brinmarch/formats/tga_reader.h"

#include <QString>

#include <array>
#include <map>
#include <optional>

namespace brinmarch {

// A layered texture: per pixel a value (the palette column) and a layer (which palette),
// both planes in file order, bottom row first.
struct Plt {
    int width = 0;
    int height = 0;
    Bytes values;
    Bytes layers;
};

inline constexpr char PLT_MAGIC[] = "PLT V1  "; // eight bytes, no terminator in the file
inline constexpr int PLT_HEADER_SIZE = 24;

// The palette texture each layer byte names; layers of 10 and above name none.
inline constexpr std::array<const char*, 10> LAYER_PALETTES = {
    "pal_skin01",  "pal_hair01",  "pal_armor01", "pal_armor02",  "pal_cloth01",
    "pal_cloth01", "pal_leath01", "pal_leath01", "pal_tattoo01", "pal_tattoo01",
};

// Palette name to its decoded picture, or none when it could not be had.
using PaletteMap = std::map<QString, std::optional<TGAImage>>;
// Layer byte to the palette row (the player's colour choice); row 0 when absent.
using TintMap = std::map<int, int>;

// PLT bytes to their planes, or none (logged) when they are not a well-formed PLT.
std::optional<Plt> read_plt(const Bytes& data);

// The PLT coloured through its palettes: a top-down RGBA picture of the PLT's size. A pixel
// with no usable palette comes out grey at its value; row and column are capped to the palette.
TGAImage colour_plt(const Plt& plt, const PaletteMap& palettes, const TintMap& tints = {});

} // namespace brinmarch
