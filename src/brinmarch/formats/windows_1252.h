#pragma once

#include <optional>

namespace brinmarch {

// The character Windows-1252 gives a byte; none for the five bytes it leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D).
std::optional<char16_t> windows_1252_char(unsigned char byte);
// The byte Windows-1252 writes a character as; none for a character it has no byte for.
std::optional<unsigned char> windows_1252_byte(char32_t cp);

} // namespace brinmarch
