#pragma once

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <iterator>
#include <optional>

namespace brinmarch {

// A 2DA table: the column names as written, and rows keyed by the number at the start of each
// row line, kept in the order first seen. A row holds cells for a prefix of the columns (a short
// line lacks its trailing cells). Cell text is exactly as split from the line; "****" and "" both
// mean unset.
//
// Cells are spans of the parsed text, which the table shares, or of one buffer for cells built in
// code or rewritten by quote removal; a table costs eight bytes per cell beyond its text, and
// copies are cheap (implicitly shared, copy on write). Views returned by the accessors point into
// that storage: they stay valid while this table, or a copy sharing its data, lives unchanged.
class Table2da {
    struct Data;

public:
    class RowView;
    class Iterator;

    Table2da();
    explicit Table2da(QStringList columns);
    // As above, for a parser: cells added as views into `text` are kept as spans of it, uncopied.
    Table2da(QStringList columns, QString text);
    Table2da(const Table2da&);
    Table2da(Table2da&&) noexcept;
    Table2da& operator=(const Table2da&);
    Table2da& operator=(Table2da&&) noexcept;
    ~Table2da();

    const QStringList& columns() const;
    qsizetype size() const;
    bool empty() const { return size() == 0; }
    bool contains(int row) const;
    QList<int> row_indices() const;

    // Position of the last column with this exact name, or of the last one equal to it ignoring case.
    std::optional<qsizetype> column_index(QStringView column) const;
    std::optional<qsizetype> column_index_ci(QStringView column) const;

    // The cell of `row` under the exact column name. With a duplicate name, the cell of the last
    // such column the row reaches. Absent when the row, the column or the cell is missing.
    std::optional<QStringView> cell(int row, QStringView column) const;
    // As cell(), matching the column name case-insensitively.
    std::optional<QStringView> cell_ci(int row, QStringView column) const;
    // The cell's text, empty when absent.
    QString value(int row, QStringView column) const;

    static bool is_unset(QStringView cell) { return cell.isEmpty() || cell == u"****"; }

    std::optional<RowView> row(int index) const;
    RowView row_at(qsizetype slot) const; // 0 <= slot < size(), first-seen order
    Iterator begin() const;
    Iterator end() const;

    // Adds row `index` with the cells in column order; cells beyond the last column are dropped.
    // A row already present is replaced whole and keeps its place in the order. Returns false,
    // leaving the table as it was, for a negative index or when its storage could address no more
    // (past 2^31 characters of cells outside the parsed text).
    bool add_row(int index, const QStringList& cells);
    bool add_row(int index, const QStringView* cells, qsizetype count);

    // Releases slack left by building and by replaced rows.
    void squeeze();

private:
    QSharedDataPointer<Data> d;
};

// One row of a table, without a lookup by index.
class Table2da::RowView {
public:
    int index() const;
    // Cells present: a prefix of the columns.
    qsizetype cell_count() const;
    QStringView cell_at(qsizetype position) const; // 0 <= position < cell_count()
    std::optional<QStringView> cell(QStringView column) const;
    std::optional<QStringView> cell_ci(QStringView column) const;
    QStringList cells() const;

private:
    friend class Table2da;
    RowView(const Data* data, qsizetype slot) : m_data(data), m_slot(slot) {}
    const Data* m_data;
    qsizetype m_slot;
};

class Table2da::Iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RowView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RowView;

    Iterator() = default;
    RowView operator*() const { return RowView(m_data, m_slot); }
    Iterator& operator++()
    {
        ++m_slot;
        return *this;
    }
    Iterator operator++(int)
    {
        Iterator old = *this;
        ++m_slot;
        return old;
    }
    bool operator==(const Iterator& other) const { return m_slot == other.m_slot && m_data == other.m_data; }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

private:
    friend class Table2da;
    Iterator(const Data* data, qsizetype slot) : m_data(data), m_slot(slot) {}
    const Data* m_data = nullptr;
    qsizetype m_slot = 0;
};

// Whitespace of 2DA text: space, tab, LF, VT, FF, CR, 0x1C-0x1F, NEL (0x85) and no-break space (0xA0).
constexpr bool is_2da_space(char16_t c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0;
}

// The one rule for reading a cell as a base-10 int: optional surrounding whitespace, an optional
// sign, then ASCII digits only, within int range. Anything else ("****", "", "1_0", "0x10",
// other digit characters) is absent.
std::optional<int> parse_int_cell(QStringView cell);


// The first column whose name matches ignoring case: the rules' lookup (the table's own
// case-insensitive lookup prefers the last).
std::optional<qsizetype> first_column_ci(const Table2da& table, QStringView name);
// The row's cell in `column`, or an empty view when there is none.
QStringView cell_at(const Table2da::RowView& row, std::optional<qsizetype> column);

// Parses the text of a 2DA table (decoded as Latin-1). Never fails: text without a "2DA" line,
// without a column line or without rows gives an empty table, and lines that are not rows are
// ignored.
//
// Lines end at LF, CR, VT, FF, 0x1C-0x1E and NEL. The first line whose first word starts with
// "2DA" is the header; the next non-blank line is the column line. After it, a line whose first
// word is ASCII digits (at most INT32_MAX) is a row. A line holding a double quote is split by
// POSIX shell word rules (separators space and tab; quotes; backslash escapes) and, when that
// fails on an unclosed quote or a trailing backslash, at whitespace like every other line.
Table2da parse_2da(const QString& text);

} // namespace brinmarch
