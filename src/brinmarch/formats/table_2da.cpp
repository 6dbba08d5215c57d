#include "brinmarch/formats/table_2da.h"

#include <QHash>
#include <QSharedData>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace brinmarch {

namespace {

// A cell is a span of 32-bit offset and length, into the source text or, with the top bit of the
// offset set, into the buffer of cells that are not part of the source text.
constexpr std::uint32_t EXTRA_BIT = 0x80000000u;
constexpr qsizetype MAX_OFFSET = 0x7fffffff;

struct Span {
    std::uint32_t offset;
    std::uint32_t length;
};

// A growable array of spans in blocks that double in size and never move, so that building a
// big table copies no cells, whatever the allocator does; squeeze trims the last block.
class SpanBuffer {
public:
    SpanBuffer() = default;
    SpanBuffer(const SpanBuffer& other) : m_size(other.m_size)
    {
        for (std::size_t k = 0; k < BLOCKS && other.m_blocks[k]; ++k) {
            const std::size_t used = std::min(other.m_size - block_start(k), other.m_capacity[k]);
            allocate(k, used);
            std::memcpy(m_blocks[k], other.m_blocks[k], used * sizeof(Span));
        }
    }
    SpanBuffer(SpanBuffer&& other) noexcept { swap(other); }
    SpanBuffer& operator=(SpanBuffer other) noexcept
    {
        swap(other);
        return *this;
    }
    ~SpanBuffer()
    {
        for (Span* block : m_blocks)
            std::free(block);
    }

    void swap(SpanBuffer& other) noexcept
    {
        std::swap(m_blocks, other.m_blocks);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
    }
    std::size_t size() const { return m_size; }
    const Span& operator[](std::size_t i) const
    {
        const std::size_t k = block_of(i);
        return m_blocks[k][i - block_start(k)];
    }
    void push_back(Span span)
    {
        const std::size_t k = block_of(m_size);
        const std::size_t at = m_size - block_start(k);
        if (at >= m_capacity[k])
            allocate(k, block_capacity(k));
        m_blocks[k][at] = span;
        ++m_size;
    }
    void shrink_to_fit()
    {
        if (m_size == 0)
            return;
        const std::size_t k = block_of(m_size - 1);
        allocate(k, m_size - block_start(k));
    }

private:
    static constexpr std::size_t FIRST = 64;
    static constexpr std::size_t BLOCKS = 32; // 2^31 spans need 27

    // Block 0 holds FIRST spans and block k >= 1 holds FIRST << (k - 1), from FIRST << (k - 1) on.
    static std::size_t block_of(std::size_t i) { return std::size_t(std::bit_width(i / FIRST)); }
    static std::size_t block_start(std::size_t k) { return k == 0 ? 0 : FIRST << (k - 1); }
    static std::size_t block_capacity(std::size_t k) { return k == 0 ? FIRST : FIRST << (k - 1); }

    void allocate(std::size_t k, std::size_t capacity)
    {
        if (k >= BLOCKS || capacity == 0)
            throw std::bad_alloc();
        void* block = std::realloc(m_blocks[k], capacity * sizeof(Span));
        if (!block)
            throw std::bad_alloc();
        m_blocks[k] = static_cast<Span*>(block);
        m_capacity[k] = capacity;
    }

    std::array<Span*, BLOCKS> m_blocks{};
    std::array<std::size_t, BLOCKS> m_capacity{};
    std::size_t m_size = 0;
};

struct Row {
    int index;
    std::uint32_t first; // into the cell spans
    std::uint32_t count;
};

// Simple case folding per UTF-16 unit (pairs folded as one code point), the same for the names
// indexed and the names looked up, so that hashing and comparing agree.
template <typename Out>
void fold_into(QStringView text, Out& out)
{
    const qsizetype n = text.size();
    const char16_t* p = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1]));
            if (QChar::requiresSurrogates(folded)) {
                out.append(QChar(QChar::highSurrogate(folded)));
                out.append(QChar(QChar::lowSurrogate(folded)));
            } else {
                out.append(QChar(char16_t(folded)));
            }
            ++i;
        } else {
            out.append(QChar(char16_t(QChar::toCaseFolded(char32_t(c)))));
        }
    }
}

// A QString over the view's characters without copying them, for hash lookups.
QString raw_key(QStringView view)
{
    return QString::fromRawData(view.data(), view.size());
}

} // namespace

struct Table2da::Data : QSharedData {
    QStringList columns;
    // Name -> last position with that name; prev_* chains each position to the previous one
    // with the same name (-1 at the first), for rows too short to reach the last.
    QHash<QString, int> exact;
    QHash<QString, int> folded;
    std::vector<int> prev_exact;
    std::vector<int> prev_folded;

    std::vector<Row> rows;    // first-seen order
    QHash<int, int> slots;    // row index -> position in rows
    SpanBuffer cells;
    QString text;             // the text parsed, shared with the caller, never changed
    QString extra;            // cells that are not spans of `text`
    qint64 unset_offset = -1; // where "****" sits in `extra`, shared by every such cell
    qsizetype dead_cells = 0; // spans left behind by replaced rows

    // The offset of `cell` in `text` when it lies there and a span can reach it, else -1.
    qsizetype text_offset(QStringView cell) const
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(text.constData());
        const auto at = reinterpret_cast<std::uintptr_t>(cell.data());
        if (at < begin || cell.isEmpty() || cell.size() > MAX_OFFSET)
            return -1;
        const std::uintptr_t offset = (at - begin) / sizeof(QChar);
        if (offset > std::uintptr_t(MAX_OFFSET) || offset + std::uintptr_t(cell.size()) > std::uintptr_t(text.size()))
            return -1;
        return qsizetype(offset);
    }

    // Characters `extra` would have to take for these cells.
    qsizetype extra_needed(const QStringView* cells, qsizetype count) const
    {
        qsizetype chars = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (text_offset(cells[i]) < 0)
                chars += cells[i].size();
        }
        return chars;
    }

    void index_columns()
    {
        if (columns.size() > MAX_OFFSET) // positions are ints
            columns.resize(MAX_OFFSET);
        const qsizetype n = columns.size();
        prev_exact.assign(n, -1);
        prev_folded.assign(n, -1);
        exact.reserve(n);
        folded.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const int pos = int(i);
            auto e = exact.find(columns[i]);
            if (e == exact.end()) {
                exact.insert(columns[i], pos);
            } else {
                prev_exact[i] = e.value();
                e.value() = pos;
            }
            QString key;
            key.reserve(columns[i].size());
            fold_into(columns[i], key);
            auto f = folded.find(key);
            if (f == folded.end()) {
                folded.insert(key, pos);
            } else {
                prev_folded[i] = f.value();
                f.value() = pos;
            }
        }
    }

    Span store(QStringView cell)
    {
        if (cell.isEmpty())
            return {0, 0};
        const qsizetype in_text = text_offset(cell);
        if (in_text >= 0)
            return {std::uint32_t(in_text), std::uint32_t(cell.size())};
        if (cell.size() == 4 && cell == u"****") {
            if (unset_offset < 0) {
                unset_offset = extra.size();
                extra.append(cell);
            }
            return {std::uint32_t(unset_offset) | EXTRA_BIT, 4};
        }
        const qsizetype offset = extra.size();
        extra.append(cell);
        return {std::uint32_t(offset) | EXTRA_BIT, std::uint32_t(cell.size())};
    }

    QStringView text_of(Span span) const
    {
        if (span.offset & EXTRA_BIT)
            return QStringView(extra).sliced(span.offset & ~EXTRA_BIT, span.length);
        return QStringView(text).sliced(span.offset, span.length);
    }

    const Row* find_row(int index) const
    {
        const auto it = slots.constFind(index);
        return it == slots.cend() ? nullptr : &rows[std::size_t(it.value())];
    }

    // The cell of `row` at the last position of the chain starting at `pos` that the row reaches.
    std::optional<QStringView> resolve(const Row& row, int pos, const std::vector<int>& prev) const
    {
        while (pos >= 0 && std::uint32_t(pos) >= row.count)
            pos = prev[std::size_t(pos)];
        if (pos < 0)
            return std::nullopt;
        return text_of(cells[row.first + std::uint32_t(pos)]);
    }

    int exact_position(QStringView column) const { return exact.value(raw_key(column), -1); }

    int folded_position(QStringView column) const
    {
        QVarLengthArray<QChar, 64> buffer;
        fold_into(column, buffer);
        return folded.value(raw_key(QStringView(buffer.constData(), buffer.size())), -1);
    }
};

Table2da::Table2da() : d(new Data) {}

Table2da::Table2da(QStringList columns) : d(new Data)
{
    d->columns = std::move(columns);
    d->index_columns();
}

Table2da::Table2da(QStringList columns, QString text) : Table2da(std::move(columns))
{
    // A string over raw data (capacity 0) may not outlive its caller's buffer: copy that one.
    d->text = text.capacity() == 0 ? QString(text.constData(), text.size()) : std::move(text);
}

Table2da::Table2da(const Table2da&) = default;
Table2da::Table2da(Table2da&&) noexcept = default;
Table2da& Table2da::operator=(const Table2da&) = default;
Table2da& Table2da::operator=(Table2da&&) noexcept = default;
Table2da::~Table2da() = default;

const QStringList& Table2da::columns() const
{
    return d->columns;
}

qsizetype Table2da::size() const
{
    return qsizetype(d->rows.size());
}

bool Table2da::contains(int row) const
{
    return d->slots.contains(row);
}

QList<int> Table2da::row_indices() const
{
    QList<int> out;
    out.reserve(qsizetype(d->rows.size()));
    for (const Row& row : d->rows)
        out.append(row.index);
    return out;
}

std::optional<qsizetype> Table2da::column_index(QStringView column) const
{
    const int pos = d->exact_position(column);
    return pos < 0 ? std::nullopt : std::optional<qsizetype>(pos);
}

std::optional<qsizetype> Table2da::column_index_ci(QStringView column) const
{
    const int pos = d->folded_position(column);
    return pos < 0 ? std::nullopt : std::optional<qsizetype>(pos);
}

std::optional<QStringView> Table2da::cell(int row, QStringView column) const
{
    const Row* r = d->find_row(row);
    if (!r)
        return std::nullopt;
    return d->resolve(*r, d->exact_position(column), d->prev_exact);
}

std::optional<QStringView> Table2da::cell_ci(int row, QStringView column) const
{
    const Row* r = d->find_row(row);
    if (!r)
        return std::nullopt;
    return d->resolve(*r, d->folded_position(column), d->prev_folded);
}

QString Table2da::value(int row, QStringView column) const
{
    const std::optional<QStringView> text = cell(row, column);
    return text ? text->toString() : QString();
}

std::optional<Table2da::RowView> Table2da::row(int index) const
{
    const auto it = d->slots.constFind(index);
    if (it == d->slots.cend())
        return std::nullopt;
    return RowView(d.constData(), it.value());
}

Table2da::RowView Table2da::row_at(qsizetype slot) const
{
    Q_ASSERT(slot >= 0 && slot < size());
    return RowView(d.constData(), slot);
}

Table2da::Iterator Table2da::begin() const
{
    return Iterator(d.constData(), 0);
}

Table2da::Iterator Table2da::end() const
{
    return Iterator(d.constData(), size());
}

bool Table2da::add_row(int index, const QStringList& cells)
{
    QVarLengthArray<QStringView, 64> views;
    views.reserve(cells.size());
    for (const QString& cell : cells)
        views.append(cell);
    return add_row(index, views.constData(), views.size());
}

bool Table2da::add_row(int index, const QStringView* cells, qsizetype count)
{
    // Checked on the shared data first so that a refused row does not detach a copy.
    const Data& now = *d.constData();
    if (index < 0 || count < 0)
        return false;
    count = std::min(count, now.columns.size());
    const qsizetype chars = now.extra_needed(cells, count);
    if (chars > MAX_OFFSET - now.extra.size() || count > MAX_OFFSET - qsizetype(now.cells.size())
        || qsizetype(now.rows.size()) >= std::numeric_limits<int>::max())
        return false;

    Data& data = *d;
    // Views into this table's own extra buffer would dangle once it grows: copy them first.
    const auto extra_begin = reinterpret_cast<std::uintptr_t>(data.extra.constData());
    const auto extra_end = extra_begin + std::uintptr_t(data.extra.capacity()) * sizeof(QChar);
    for (qsizetype i = 0; i < count; ++i) {
        const auto at = reinterpret_cast<std::uintptr_t>(cells[i].data());
        if (!cells[i].isEmpty() && at >= extra_begin && at < extra_end) {
            QStringList copies;
            for (qsizetype j = 0; j < count; ++j)
                copies.append(cells[j].toString());
            return add_row(index, copies);
        }
    }
    const std::uint32_t first = std::uint32_t(data.cells.size());
    for (qsizetype i = 0; i < count; ++i)
        data.cells.push_back(data.store(cells[i]));
    const auto it = data.slots.constFind(index);
    if (it == data.slots.cend()) {
        data.slots.insert(index, int(data.rows.size()));
        data.rows.push_back(Row{index, first, std::uint32_t(count)});
    } else {
        Row& row = data.rows[std::size_t(it.value())];
        data.dead_cells += row.count;
        row.first = first;
        row.count = std::uint32_t(count);
    }
    return true;
}

void Table2da::squeeze()
{
    Data& data = *d;
    if (data.dead_cells > 0) {
        // Rebuild the spans and the extra buffer from the live rows only.
        SpanBuffer cells;
        cells.swap(data.cells);
        QString extra;
        std::swap(extra, data.extra);
        data.unset_offset = -1;
        for (Row& row : data.rows) {
            const std::uint32_t first = std::uint32_t(data.cells.size());
            for (std::uint32_t i = 0; i < row.count; ++i) {
                const Span old = cells[row.first + i];
                data.cells.push_back(data.store(old.offset & EXTRA_BIT
                                                    ? QStringView(extra).sliced(old.offset & ~EXTRA_BIT, old.length)
                                                    : data.text_of(old)));
            }
            row.first = first;
        }
        data.dead_cells = 0;
    }
    if (data.rows.empty())
        data.text = QString();
    data.extra.squeeze();
    data.cells.shrink_to_fit();
    data.rows.shrink_to_fit();
    data.slots.squeeze();
}

int Table2da::RowView::index() const
{
    return m_data->rows[std::size_t(m_slot)].index;
}

qsizetype Table2da::RowView::cell_count() const
{
    return m_data->rows[std::size_t(m_slot)].count;
}

QStringView Table2da::RowView::cell_at(qsizetype position) const
{
    const Row& row = m_data->rows[std::size_t(m_slot)];
    Q_ASSERT(position >= 0 && position < qsizetype(row.count));
    return m_data->text_of(m_data->cells[row.first + std::uint32_t(position)]);
}

std::optional<QStringView> Table2da::RowView::cell(QStringView column) const
{
    return m_data->resolve(m_data->rows[std::size_t(m_slot)], m_data->exact_position(column), m_data->prev_exact);
}

std::optional<QStringView> Table2da::RowView::cell_ci(QStringView column) const
{
    return m_data->resolve(m_data->rows[std::size_t(m_slot)], m_data->folded_position(column),
                           m_data->prev_folded);
}

QStringList Table2da::RowView::cells() const
{
    QStringList out;
    const qsizetype n = cell_count();
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        out.append(cell_at(i).toString());
    return out;
}

std::optional<int> parse_int_cell(QStringView cell)
{
    qsizetype i = 0;
    qsizetype n = cell.size();
    while (i < n && is_2da_space(cell[i].unicode()))
        ++i;
    while (n > i && is_2da_space(cell[n - 1].unicode()))
        --n;
    bool negative = false;
    if (i < n && (cell[i] == u'+' || cell[i] == u'-')) {
        negative = cell[i] == u'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    // Accumulate as a negative number so that INT_MIN fits.
    constexpr int MIN = std::numeric_limits<int>::min();
    int value = 0;
    for (; i < n; ++i) {
        const char16_t c = cell[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (MIN + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == MIN)
            return std::nullopt;
        value = -value;
    }
    return value;
}


std::optional<qsizetype> first_column_ci(const Table2da& table, QStringView name)
{
    const QStringList& columns = table.columns();
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (QStringView(columns[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return std::nullopt;
}

QStringView cell_at(const Table2da::RowView& row, std::optional<qsizetype> column)
{
    if (!column || *column >= row.cell_count())
        return {};
    return row.cell_at(*column);
}

// ---- Parsing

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
