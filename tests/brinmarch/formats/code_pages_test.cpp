/*
 * Checks a mapping between bytes and characters in both directions: code_page_char reads a byte,
 * and code_page_byte must turn the result back into the same byte. A table drives the range 0x80
 * to 0x9F, a Polish sentence covers letters on both sides of 0xA0, and the last test ties language
 * numbers to pages. An empty optional means the page has no mapping for what was asked.
 */
#include "brinmarch/formats/code_pages.h"

#include <gtest/gtest.h>

using namespace brinmarch;

namespace
{

// What 0x80 to 0x9F stand for, written as the characters themselves; '?' marks a byte the
// page leaves undefined.
struct HighRow {
    CodePage page;
    // Character i stands for byte 0x80 + i, so a row must hold exactly 32 UTF-16 units. '?' can
    // mark a gap because the real question mark is byte 0x3F, outside this range.
    const char16_t* chars;
};
const HighRow HIGH_ROWS[] = {
    {CodePage::Windows1252, u"€?‚ƒ„…†‡ˆ‰Š‹Œ?Ž??‘’“”•–—˜™š›œ?žŸ"},
    {CodePage::Windows1250, u"€?‚?„…†‡?‰Š‹ŚŤŽŹ?‘’“”•–—?™š›śťžź"},
};

} // namespace

TEST(CodePages, EveryByteFrom0x80To0x9FReadsAndWritesAsThePageSays)
{
    for (const HighRow& row : HIGH_ROWS) {
        SCOPED_TRACE(code_page_name(row.page).toStdString());
        const std::u16string chars(row.chars);
        ASSERT_EQ(chars.size(), 32u);
        for (int i = 0; i < 32; ++i) {
            const unsigned char byte = static_cast<unsigned char>(0x80 + i);
            SCOPED_TRACE(i);
            if (chars[size_t(i)] == u'?') {
                EXPECT_EQ(code_page_char(row.page, byte), std::nullopt);
                // Nor does the C1 control of the same number get that byte.
                EXPECT_EQ(code_page_byte(row.page, char32_t(byte)), std::nullopt);
                continue;
            }
            EXPECT_EQ(code_page_char(row.page, byte), chars[size_t(i)]);
            EXPECT_EQ(code_page_byte(row.page, chars[size_t(i)]), byte);
        }
    }
}

TEST(CodePages, PolishTextTakesWindows1250sUpperHalf)
{
    const std::u16string text = u"Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ";
    // A hex escape swallows every hex digit after it, so each one here is followed by another
    // escape, a character such as l that is no hex digit, or the end.
    const QByteArray bytes(
        "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 ZA\xaf\xd3\xa3\xc6 G\xca\x8cL\xa5 JA\x8f\xd1");
    ASSERT_EQ(text.size(), size_t(bytes.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[qsizetype(i)]);
        EXPECT_EQ(code_page_byte(CodePage::Windows1250, text[i]), byte) << i;
        EXPECT_EQ(code_page_char(CodePage::Windows1250, byte), text[i]) << i;
    }
    // Each page lacks letters the other has.
    EXPECT_EQ(code_page_byte(CodePage::Windows1252, U'ł'), std::nullopt);
    EXPECT_EQ(code_page_byte(CodePage::Windows1250, U'Ÿ'), std::nullopt);
    EXPECT_EQ(code_page_byte(CodePage::Windows1250, U'ñ'), std::nullopt);
    EXPECT_EQ(code_page_byte(CodePage::Windows1250, U'ü'), 0xFC);
}

TEST(CodePages, TheLanguageDecidesThePage)
{
    // 127 and 132 sit just outside the East Asian run, so an off-by-one at either end shows.
    const std::pair<std::uint32_t, CodePage> cases[] = {
        {0, CodePage::Windows1252}, {2, CodePage::Windows1252}, {4, CodePage::Windows1252},
        {5, CodePage::Windows1250}, {6, CodePage::Windows1252}, {127, CodePage::Windows1252},
        {128, CodePage::EastAsian}, {131, CodePage::EastAsian}, {132, CodePage::Windows1252},
    };
    for (const auto& [language, page] : cases)
        EXPECT_EQ(code_page_of_language(language), page) << language;
    // Of a double-byte page only ASCII is read or written.
    EXPECT_EQ(code_page_byte(CodePage::EastAsian, U'A'), 0x41);
    EXPECT_EQ(code_page_byte(CodePage::EastAsian, U'é'), std::nullopt);
    EXPECT_EQ(code_page_char(CodePage::EastAsian, 0xB0), std::nullopt);
}
