/*
 * Walks two texts in step, one code point or one digit run at a time, and stops at the first
 * difference. Each cursor lower-cases what it reads, and when both stand on a digit, both runs are
 * consumed whole before they are compared. If one text ends first, the characters left in the
 * other decide.
 */
#include "brinmarch/natural_sort.h"

#include <QChar>

namespace brinmarch
{

namespace
{

// Walks a text by code points, lower-cased, without building a copy.
class Cursor
{
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool done() const { return m_pos >= m_text.size(); }
    qsizetype remaining() const
    {
        // Counted in code points so a surrogate pair weighs as one character.
        qsizetype n = 0;
        for (qsizetype i = m_pos; i < m_text.size(); i += width_at(i))
            ++n;
        return n;
    }
    char32_t peek() const { return QChar::toLower(raw_at(m_pos)); }
    void advance() { m_pos += width_at(m_pos); }
    qsizetype pos() const { return m_pos; }
    void set_pos(qsizetype pos) { m_pos = pos; }
    QStringView text() const { return m_text; }

    static bool is_digit(char32_t c) { return QChar::isDigit(c); }

private:
    // A high surrogate spans two units only with its low half behind it; a lone half counts as one
    // character, so malformed text still advances and stays in bounds.
    qsizetype width_at(qsizetype i) const
    {
        return (QChar::isHighSurrogate(m_text[i].unicode()) && i + 1 < m_text.size() &&
                QChar::isLowSurrogate(m_text[i + 1].unicode()))
                   ? 2
                   : 1;
    }
    char32_t raw_at(qsizetype i) const
    {
        if (width_at(i) == 2) return QChar::surrogateToUcs4(m_text[i], m_text[i + 1]);
        return m_text[i].unicode();
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

struct DigitRun {
    QStringView whole;    // the run as written
    QStringView stripped; // without leading zeros
};

// A run is a span of the text; its digits compare as UTF-16 units.
DigitRun take_digits(Cursor& c)
{
    const qsizetype start = c.pos();
    while (!c.done() && Cursor::is_digit(c.peek()))
        c.advance();
    const QStringView whole = c.text().mid(start, c.pos() - start);
    qsizetype zeros = 0;
    // A run of zeros only strips to nothing, so "0" and "00" tie on value and are told apart by
    // their written length.
    while (zeros < whole.size() && QChar::digitValue(whole[zeros].unicode()) == 0)
        ++zeros;
    return {whole, whole.mid(zeros)};
}

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

int win_compare(QStringView a, QStringView b)
{
    Cursor ca(a), cb(b);
    while (!ca.done() && !cb.done()) {
        const char32_t x = ca.peek();
        const char32_t y = cb.peek();
        if (Cursor::is_digit(x) && Cursor::is_digit(y)) {
            const DigitRun ra = take_digits(ca);
            const DigitRun rb = take_digits(cb);
            // Without leading zeros the longer run is the larger number, so "10" beats "9" by 2
            // units to 1 and no conversion can overflow.
            if (ra.stripped.size() != rb.stripped.size())
                return sign(ra.stripped.size() - rb.stripped.size());
            for (qsizetype i = 0; i < ra.stripped.size(); ++i) {
                if (ra.stripped[i] != rb.stripped[i])
                    return ra.stripped[i].unicode() < rb.stripped[i].unicode() ? -1 : 1;
            }
            if (ra.whole.size() != rb.whole.size()) return sign(ra.whole.size() - rb.whole.size());
            continue;
        }
        // A digit facing a non-digit ends up here too and is ordered by code point.
        if (x != y) return x < y ? -1 : 1;
        ca.advance();
        cb.advance();
    }
    // At least one cursor is at its end, so this is 0 only when both are: "ab" against "abc" gives
    // 0 - 1, hence -1.
    return sign(ca.remaining() - cb.remaining());
}

} // namespace brinmarch
