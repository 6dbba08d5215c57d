#include "brinmarch/item_property_tables.h"

#include <QString>

#include <array>
#include <limits>
#include <vector>

namespace brinmarch {

namespace {

enum : unsigned char { SPACE = 1, LINE_END = 2, QUOTE = 4 };

constexpr std::array<unsigned char, 256> make_classes()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char k = 0;
        if (is_2da_space(char16_t(c)))
            k |= SPACE;
        if ((c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85)
            k |= LINE_END;
        if (c == '"')
            k |= QUOTE;
        classes[std::size_t(c)] = k;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> CLASSES = make_classes();

inline unsigned char class_of(char16_t c)
{
    return c < 256 ? CLASSES[c] : 0;
}

// The row number of a first word made of ASCII digits only, if it fits an int.
std::optional<int> row_number(QStringView word)
{
    if (word.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar ch : word) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

inline bool is_shell_space(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

struct WordSpan {
    qsizetype start;
    qsizetype length;
};

// Splits `line` by POSIX shell word rules into `out` (the words' characters) and `words`.
// Returns false on an unclosed quote or a backslash with nothing after it.
bool shell_split(QStringView line, QString& out, std::vector<WordSpan>& words)
{
    out.clear();
    words.clear();
    out.reserve(line.size()); // a word never grows, so spans stay in this buffer
    const char16_t* p = line.utf16();
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && is_shell_space(p[i]))
            ++i;
        if (i == n)
            return true;
        const qsizetype start = out.size();
        while (i < n && !is_shell_space(p[i])) {
            const char16_t c = p[i];
            if (c == u'"' || c == u'\'') {
                ++i;
                for (;;) {
                    if (i == n)
                        return false;
                    const char16_t q = p[i];
                    if (q == c) {
                        ++i;
                        break;
                    }
                    if (c == u'"' && q == u'\\') {
                        if (i + 1 == n)
                            return false;
                        const char16_t next = p[i + 1];
                        // Inside double quotes a backslash escapes only a quote or a backslash.
                        if (next != u'"' && next != u'\\')
                            out.append(QChar(u'\\'));
                        out.append(QChar(next));
                        i += 2;
                        continue;
                    }
                    out.append(QChar(q));
                    ++i;
                }
            } else if (c == u'\\') {
                if (i + 1 == n)
                    return false;
                out.append(QChar(p[i + 1]));
                i += 2;
            } else {
                out.append(QChar(c));
                ++i;
            }
        }
        // A word started here even if it came out empty (a quoted "" is an empty cell).
        words.push_back({start, out.size() - start});
    }
}

} // namespace

Table2da parse_2da(const QString& text)
{
    enum class Stage { HEADER, COLUMNS, ROWS };
    Stage stage = Stage::HEADER;
    Table2da table;

    const char16_t* p = QStringView(text).utf16();
    const char16_t* const end = p + text.size();
    std::vector<QStringView> words;
    // Beyond the first word and one per column, words are never used; keep no more.
    std::size_t max_words = 1;

    QString shell_text;
    std::vector<WordSpan> shell_words;
    std::vector<QStringView> shell_views;

    while (p < end) {
        const char16_t* const line = p;
        words.clear();
        bool has_quote = false;
        // One scan per line splits it at whitespace and notes a double quote.
        while (p < end) {
            unsigned char k = class_of(*p);
            if (k & LINE_END)
                break;
            if (k & SPACE) {
                ++p;
                continue;
            }
            const char16_t* const word = p;
            do {
                has_quote |= (k & QUOTE) != 0;
                ++p;
                if (p == end)
                    break;
                k = class_of(*p);
            } while (!(k & SPACE));
            if (words.size() < max_words)
                words.emplace_back(word, p - word);
        }
        const char16_t* const line_end = p;
        if (p < end)
            ++p; // CR LF leaves an empty line behind, which is skipped like any blank line

        if (words.empty())
            continue;
        switch (stage) {
        case Stage::HEADER:
            if (words.front().startsWith(u"2DA")) {
                stage = Stage::COLUMNS;
                max_words = std::numeric_limits<std::size_t>::max();
            }
            continue;
        case Stage::COLUMNS: {
            QStringList columns;
            columns.reserve(qsizetype(words.size()));
            for (const QStringView word : words)
                columns.append(word.toString());
            table = Table2da(std::move(columns), text);
            stage = Stage::ROWS;
            max_words = std::size_t(table.columns().size()) + 1;
            continue;
        }
        case Stage::ROWS:
            break;
        }

        const std::vector<QStringView>* cells = &words;
        if (has_quote && shell_split(QStringView(line, line_end - line), shell_text, shell_words)) {
            shell_views.clear();
            const std::size_t n = std::min(shell_words.size(), max_words);
            for (std::size_t i = 0; i < n; ++i)
                shell_views.push_back(QStringView(shell_text).sliced(shell_words[i].start, shell_words[i].length));
            cells = &shell_views;
        }
        if (cells->empty())
            continue;
        const std::optional<int> index = row_number(cells->front());
        if (!index)
            continue;
        // A table whose storage is full refuses the row and keeps what it holds.
        table.add_row(*index, cells->data() + 1, qsizetype(cells->size()) - 1);
    }
    table.squeeze();
    return table;
}

} // namespace brinmarch
