/*
 * Converts between raw string bytes and QString, and picks the code page for that from the
 * languages in a tree. decode settles the whole string at once, as UTF-8 or as the code page, and
 * encode leans on decode twice, to see whether the old bytes still serve and whether the new ones
 * read back. encode and outside_code_page share each_code_point and byte_in, so both judge a
 * character the same way.
 */
#include "brinmarch/formats/gff_text.h"

#include "brinmarch/formats/gff.h"

#include <algorithm>
#include <map>

namespace brinmarch {

namespace gff_text {

namespace {

// Length of the valid UTF-8 sequence starting at p[0], or 0 when p[0] does not start one.
int valid_sequence(const unsigned char* p, qsizetype left, char32_t& cp)
{
    const unsigned char b = p[0];
    // The length is tested before the byte is read, so a sequence cut off at the end fails without
    // reading past it.
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // Lead bytes C0 and C1 could only start overlong forms, so the range opens at C2. C3 A9 gives
    // 3 << 6 | 0x29 = U+00E9.
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1))
            return 0;
        cp = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs A0..BF (no overlong), ED needs 80..9F (no surrogates).
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2))
            return 0;
        cp = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs 90..BF (no overlong), F4 needs 80..8F (nothing above U+10FFFF).
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2) || !cont(3))
            return 0;
        cp = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
             (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

bool valid_utf8(const unsigned char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = valid_sequence(p + i, n - i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool kept_byte(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Each code point of `text` in turn, a surrogate pair joined; a lone surrogate stays as it is.
template <typename Fn> bool each_code_point(const QString& text, Fn fn)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text.at(i + 1).unicode());
            ++i;
        }
        if (!fn(cp)) return false;
    }
    return true;
}

std::optional<unsigned char> byte_in(CodePage page, char32_t cp)
{
    // Tested before the page, so U+DC81, which decode makes from a byte 81 the page leaves
    // undefined, turns back into 81.
    if (kept_byte(cp)) return static_cast<unsigned char>(cp - 0xDC00);
    return code_page_byte(page, cp);
}

void count_languages(const GffStruct& s, std::map<std::uint32_t, int>& counts)
{
    for (const GffStruct::Entry& e : s.fields) {
        if (const auto* loc = std::get_if<LocString>(&e.field.value)) {
            // The gender bit is dropped: ids 4 and 5 both count for language 2.
            for (const LocString::Substring& sub : loc->substrings)
                ++counts[sub.language / 2];
        } else if (const auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            count_languages(**box, counts);
        } else if (const auto* list = std::get_if<GffList>(&e.field.value)) {
            for (const GffStruct& child : list->structs)
                count_languages(child, counts);
        }
    }
}

std::optional<Bytes> in_code_page(const QString& text, CodePage page)
{
    Bytes out;
    out.reserve(text.size());
    const bool ok = each_code_point(text, [&](char32_t cp) {
        const std::optional<unsigned char> b = byte_in(page, cp);
        if (b) out.append(static_cast<char>(*b));
        return b.has_value();
    });
    return ok ? std::optional<Bytes>(out) : std::nullopt;
}

} // namespace

QString decode(const char* data, qsizetype n, CodePage page)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    QString out;
    // Enough for either branch: UTF-8 never needs more UTF-16 units than it has bytes (four bytes
    // give two), and a code page gives one per byte.
    out.reserve(n);
    if (valid_utf8(p, n)) {
        for (qsizetype i = 0; i < n;) {
            char32_t cp = 0;
            i += valid_sequence(p + i, n - i, cp);
            if (cp < 0x10000) {
                out.append(QChar(char16_t(cp)));
            } else {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            }
        }
        return out;
    }
    for (qsizetype i = 0; i < n; ++i)
        out.append(QChar(code_page_char(page, p[i]).value_or(char16_t(0xDC00 + p[i]))));
    return out;
}

bool valid_utf8(const Bytes& bytes)
{
    return valid_utf8(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
}

std::optional<Bytes> encode(const QString& text, const Bytes& like, CodePage page)
{
    if (decode(like, page) == text) return like;
    std::optional<Bytes> bytes = in_code_page(text, page);
    // Text can fit the page and still read back wrong: U+00C3 U+00A9 in Windows-1252 is C3 A9,
    // which decode takes for UTF-8 and reads as U+00E9.
    if (!bytes || decode(*bytes, page) != text) return std::nullopt;
    return bytes;
}

CodePage code_page_of(const GffStruct& s)
{
    std::map<std::uint32_t, int> counts;
    count_languages(s, counts);
    std::uint32_t language = 0;
    int most = 0;
    // The map runs in ascending order and the compare is strict, so the lower language wins a tie:
    // 40 texts of language 0 and 3 each of languages 2 and 3 give 2.
    for (const auto& [lang, count] : counts)
        if (lang != 0 && count > most) {
            language = lang;
            most = count;
        }
    return code_page_of_language(language);
}

std::vector<char32_t> outside_code_page(const QString& text, CodePage page)
{
    std::vector<char32_t> out;
    each_code_point(text, [&](char32_t cp) {
        if (!byte_in(page, cp) && std::find(out.begin(), out.end(), cp) == out.end()) out.push_back(cp);
        // Going on after a miss, unlike in_code_page, collects them all.
        return true;
    });
    return out;
}

} // namespace gff_text

} // namespace brinmarch
