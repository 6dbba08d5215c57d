/*
 * Converts single characters to and from the bytes of the code page that a language id selects. A
 * caller first turns the id into a CodePage, then passes that page to the two converters, which
 * undo each other for every character the page defines. Both settle ASCII first and only then
 * branch on the page: Windows-1252 goes to its own helpers, Windows-1250 to the table here, and
 * the East Asian pages yield nothing. No state is kept between calls.
 */
#include "brinmarch/formats/code_pages.h"

#include "brinmarch/formats/windows_1252.h"

namespace brinmarch
{

namespace
{

// 0x80..0xFF in Windows-1250; 0 marks the five bytes it leaves undefined. Written out because
// Qt's codec for it depends on ICU, which not every build has.
constexpr char16_t CP1250_HIGH[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98-9F
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0-A7
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8-AF
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0-B7
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8-BF
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0-C7
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8-CF
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0-D7
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8-DF
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0-E7
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8-EF
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0-F7
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8-FF
};

} // namespace

CodePage code_page_of_language(std::uint32_t language)
{
    // Expects the bare language, not a substring id: Polish with gender 1 is stored as 11, which
    // must be halved to 5 first, or it would fall through to Windows-1252.
    if (language == 5) return CodePage::Windows1250;
    if (language >= 128 && language <= 131) return CodePage::EastAsian;
    return CodePage::Windows1252;
}

QString code_page_name(CodePage page)
{
    switch (page) {
    case CodePage::Windows1250:
        return QStringLiteral("Windows-1250");
    case CodePage::EastAsian:
        return QStringLiteral(
            "the East Asian releases' double-byte code page, of which only ASCII is written");
    case CodePage::Windows1252:
        break;
    }
    return QStringLiteral("Windows-1252");
}

std::optional<char16_t> code_page_char(CodePage page, unsigned char byte)
{
    if (byte < 0x80) return char16_t(byte);
    switch (page) {
    case CodePage::Windows1252:
        return windows_1252_char(byte);
    case CodePage::Windows1250:
        // Zero can mean undefined because U+0000 has already returned as ASCII. Byte 0x8C reads
        // index 12, U+015A; byte 0x81 reads 0 and gives none.
        if (const char16_t c = CP1250_HIGH[byte - 0x80]) return c;
        return std::nullopt;
    case CodePage::EastAsian:
        break;
    }
    return std::nullopt;
}

std::optional<unsigned char> code_page_byte(CodePage page, char32_t cp)
{
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    switch (page) {
    case CodePage::Windows1252:
        return windows_1252_byte(cp);
    case CodePage::Windows1250:
        // Searches the decoding table backwards, so both directions share one source: U+0141 is
        // found at index 35 and gives 0xA3.
        for (int i = 0; i < 128; ++i)
            if (CP1250_HIGH[i] != 0 && CP1250_HIGH[i] == cp) return static_cast<unsigned char>(0x80 + i);
        return std::nullopt;
    case CodePage::EastAsian:
        break;
    }
    // Reached by every non-ASCII character of an East Asian page, so callers must handle the empty
    // result.
    return std::nullopt;
}

} // namespace brinmarch
