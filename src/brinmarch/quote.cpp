/*
 * Chooses the quote character from the whole text, then escapes it unit by unit in one pass.
 */
#include "brinmarch/quote.h"

namespace brinmarch {

QString quoted(const QString& text)
{
    // A text such as it's gets double quotes and needs no escape; one holding both kinds keeps
    // single quotes and escapes the single ones inside.
    const QChar quote = (text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"')))
                            ? QLatin1Char('"')
                            : QLatin1Char('\'');
    QString out;
    out.reserve(text.size() + 2);
    out += quote;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (c == quote || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x20 || u == 0x7F) {
            // Two hex digits, padded with a zero: unit 7 becomes \x07.
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

} // namespace brinmarch
