#include "brinmarch/formats/windows_1252.h"

namespace brinmarch {

namespace {

// 0x80..0x9F in Windows-1252; 0 marks the five bytes it leaves undefined. Written out here
// because Qt's codec for it depends on ICU and does not report those bytes.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98-9F
};

} // namespace

std::optional<char16_t> windows_1252_char(unsigned char byte)
{
    if (byte < 0x80 || byte > 0x9F) return char16_t(byte);
    const char16_t c = CP1252_HIGH[byte - 0x80];
    return c ? std::optional<char16_t>(c) : std::nullopt;
}

std::optional<unsigned char> windows_1252_byte(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i)
        if (CP1252_HIGH[i] != 0 && CP1252_HIGH[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

} // namespace brinmarch
