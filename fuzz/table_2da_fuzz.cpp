/*
 * Parses arbitrary bytes as a 2DA table and aborts when two ways of reading the same row or cell
 * disagree. One pass walks the rows and compares iteration with lookup by row index, by position
 * and by column name. A second copies the table and feeds a row's own cells back into it. Neither
 * pass judges what a given text should parse to, just that the table agrees with itself.
 */
#include "fuzz_targets.h"

#include "brinmarch/game_data/item_property_tables.h"

#include <QString>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace brinmarch;

namespace {

// Unlike assert, this still stops the run when NDEBUG is defined.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

int run(const std::uint8_t* data, std::size_t size)
{
    // Latin-1 maps each byte to one character, so no input is rejected or altered before the
    // parser sees it.
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const Table2da table = parse_2da(text);
    const QStringList& columns = table.columns();

    check(table.row_indices().size() == table.size());
    qsizetype slot = 0;
    for (const Table2da::RowView row : table) {
        check(row.index() >= 0);
        check(table.contains(row.index()));
        check(table.row(row.index())->cell_count() == row.cell_count());
        check(table.row_at(slot++).index() == row.index());
        check(row.cell_count() <= columns.size());
        for (qsizetype i = 0; i < row.cell_count(); ++i) {
            const QStringView cell = row.cell_at(i);
            (void)parse_int_cell(cell);
            (void)Table2da::is_unset(cell);
            const QString& name = columns[i];
            const std::optional<QStringView> by_name = table.cell(row.index(), name);
            check(by_name.has_value());
            // A column name may occur twice, so the cell is compared just where the name leads
            // back to this column.
            if (table.column_index(name) == i)
                check(*by_name == cell);
            check(table.cell_ci(row.index(), name).has_value());
            check(row.cell(name) == by_name);
            check(table.value(row.index(), name) == by_name->toString());
        }
        // A row may be shorter than the header; this asks for the first column it has no cell for.
        if (row.cell_count() < columns.size())
            (void)table.cell_ci(row.index(), columns[row.cell_count()]);
    }
    check(!table.cell(-1, u"x"));

    // Rebuilding from the table's own views, and replacing rows, keeps it consistent.
    if (!table.empty()) {
        Table2da copy = table;
        const int index = table.row_at(0).index();
        for (int round = 0; round < 3; ++round) {
            // After the first round the views point into the copy's own storage.
            const Table2da::RowView first = *std::as_const(copy).row(index);
            std::vector<QStringView> cells;
            for (qsizetype i = 0; i < first.cell_count(); ++i)
                cells.push_back(first.cell_at(i));
            check(copy.add_row(index, cells.data(), qsizetype(cells.size())));
        }
        copy.squeeze();
        check(copy.size() == table.size());
        check(copy.row(index)->cells() == table.row(index)->cells());
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(table_2da, run, {"2da"}, {".2da"});
