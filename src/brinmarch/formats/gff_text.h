#pragma once

#include "brinmarch/errors.h"
#include "brinmarch/formats/code_pages.h"

#include <QString>

#include <optional>
#include <vector>

namespace brinmarch {

struct GffStruct;

// GFF strings as the game reads them: UTF-8 when the bytes are valid UTF-8 (as other tools
// write them), else the code page of the game's language, where each byte the page leaves
// undefined maps to U+DC00 plus the byte. Used only where text meets a person.
namespace gff_text {
QString decode(const char* data, qsizetype size, CodePage page = CodePage::Windows1252);
inline QString decode(const Bytes& bytes, CodePage page = CodePage::Windows1252)
{
    return decode(bytes.constData(), bytes.size(), page);
}
bool valid_utf8(const Bytes& bytes);
// `text` for a field that held `like`, in the game's code page `page` whatever `like` was
// written in, since the game reads no other: `like` itself when `text` reads as it does, so an
// untouched string keeps its bytes. Code points U+DC80 to U+DCFF are the bytes they keep. None
// when the page cannot hold `text` (see outside_code_page), or when its bytes would read back
// as other text because they happen to be valid UTF-8.
std::optional<Bytes> encode(const QString& text, const Bytes& like = {},
                            CodePage page = CodePage::Windows1252);
// The characters of `text` that `page` has no byte for, each once, in order of appearance.
std::vector<char32_t> outside_code_page(const QString& text, CodePage page);
// The code page of the game that wrote the texts below `s`, told by the languages of its
// LocString substrings (an id is the language times two plus the gender): names typed at
// character creation and module texts are often English whatever the game's language, so the
// most frequent other language decides; Windows-1252 when there is none.
CodePage code_page_of(const GffStruct& s);
} // namespace gff_text

} // namespace brinmarch
