// Decoding speed of the picture formats: real files when the fixtures are present, and
// synthetic icons and a large run-length picture that are always available.
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/plt_reader.h"
#include "brinmarch/formats/tga_reader.h"
#include "support/corpus.h"

#include <benchmark/benchmark.h>

using namespace brinmarch;

namespace {

// Writes the 18 header bytes in file order, so the sequence and widths of these calls are the
// format itself. The zero ID length and absent colour map mean that pixel data starts right after
// them.
Bytes tga_header(int type, int width, int height, int depth, int descriptor)
{
    Bytes out;
    put_u8(out, 0);
    put_u8(out, 0);
    put_u8(out, type);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u8(out, 0);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, width);
    put_u16(out, height);
    put_u8(out, depth);
    put_u8(out, descriptor);
    return out;
}

// A 64 x 64 32-bit uncompressed icon, bottom-up like the game's.
Bytes icon()
{
    Bytes out = tga_header(TGAReader::TYPE_TRUE_COLOR, 64, 64, 32, 0);
    // The cast keeps the low eight bits, so the values wrap: i = 37 gives 259, stored as 3. With
    // the header the icon takes 16,402 bytes.
    for (int i = 0; i < 64 * 64 * 4; ++i)
        out.append(static_cast<char>(i * 7));
    return out;
}

// 1024 x 1024 32-bit run-length: alternating short runs and raw packets, as photos give.
Bytes large_rle()
{
    Bytes out = tga_header(TGAReader::TYPE_RLE_TRUE_COLOR, 1024, 1024, 32, 0);
    qint64 pixels = 0;
    // A raw packet and a run together cover 24 pixels. 43,690 such pairs make 1,048,560, and one
    // last raw packet of 16 reaches exactly 1,048,576. Other packet lengths could overshoot the
    // picture.
    for (int packet = 0; pixels < 1024 * 1024; ++packet) {
        if (packet % 2) {
            // The high bit marks a run and the low seven bits hold its length less one, so 7 means
            // 8 pixels, all of the one colour that follows.
            out.append(static_cast<char>(0x80 | 7));
            out.append("\x10\x20\x30\xff", 4);
            pixels += 8;
        } else {
            // Without the high bit the packet is raw: 15 announces 16 pixels, stored in full as 64
            // bytes.
            out.append(static_cast<char>(15));
            for (int i = 0; i < 16 * 4; ++i)
                out.append(static_cast<char>(packet + i));
            pixels += 16;
        }
    }
    return out;
}

void BM_TgaIcons1000(benchmark::State& state)
{
    const Bytes data = icon();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto image = TGAReader().read_bytes(data);
            benchmark::DoNotOptimize(image);
        }
    }
    // One iteration decodes the icon 1,000 times, hence the factor.
    state.SetBytesProcessed(state.iterations() * 1000 * data.size());
}
BENCHMARK(BM_TgaIcons1000)->Unit(benchmark::kMillisecond);

void BM_TgaRle1024(benchmark::State& state)
{
    const Bytes data = large_rle();
    for (auto _ : state) {
        auto image = TGAReader().read_bytes(data);
        benchmark::DoNotOptimize(image);
    }
    // Counts the encoded bytes, about 3.06 MB, not the 4 MiB of pixels they unpack to.
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_TgaRle1024)->Unit(benchmark::kMillisecond);

void BM_TgaPortrait(benchmark::State& state)
{
    const Bytes data = corpus::read(corpus::find(QStringLiteral("img/qfpp_001_L.tga")));
    if (data.isEmpty()) {
        state.SkipWithError("img/qfpp_001_L.tga is absent");
        return;
    }
    for (auto _ : state) {
        auto image = TGAReader().read_bytes(data);
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_TgaPortrait)->Unit(benchmark::kMicrosecond);

void BM_PltReadAndColour(benchmark::State& state)
{
    const Bytes data = corpus::read(corpus::find(QStringLiteral("img/pmh0_head001.plt")));
    if (data.isEmpty()) {
        state.SkipWithError("img/pmh0_head001.plt is absent");
        return;
    }
    // One flat palette serves under each layer name, so the .plt is the only corpus file needed.
    TGAImage palette{256, 176, Bytes(256 * 176 * 4, '\x7f'), true};
    PaletteMap palettes;
    for (const char* name : LAYER_PALETTES)
        palettes[QString::fromLatin1(name)] = palette;
    // Parsing and colouring are timed together; the palettes are ready beforehand.
    for (auto _ : state) {
        auto plt = read_plt(data);
        auto image = colour_plt(*plt, palettes, {{0, 3}, {1, 5}});
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_PltReadAndColour)->Unit(benchmark::kMicrosecond);

} // namespace
