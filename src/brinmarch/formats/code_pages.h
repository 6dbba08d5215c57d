#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace brinmarch
{

// The code page the game reads and writes its strings in, which its language decides.
enum class CodePage { Windows1252, Windows1250, EastAsian };

// The game's language ids: 0 to 4 (English, French, German, Italian, Spanish) read Windows-1252,
// 5 (Polish) Windows-1250, 128 to 131 the East Asian releases' double-byte pages; any other id
// is taken as Windows-1252. A LocString substring's id is the language times two plus the gender.
CodePage code_page_of_language(std::uint32_t language);

// The code page as messages name it.
QString code_page_name(CodePage page);

// The character a byte stands for; bytes below 0x80 are ASCII in every page. None for a byte
// the page leaves undefined, and for every byte from 0x80 of a double-byte page, of which only
// ASCII is read or written here.
std::optional<char16_t> code_page_char(CodePage page, unsigned char byte);
// The byte a character is written as; none for a character the page has no byte for.
std::optional<unsigned char> code_page_byte(CodePage page, char32_t cp);

} // namespace brinmarch
