/*
 * Turns a cost table number into row labels in two lookups: the number picks a row of
 * iprp_costtable, and that row names the table to read. When either lookup finds nothing, the map
 * comes back empty.
 */
#include "table_cost_options.h"

#include <limits>

brinmarch::IdTextMap TableCostOptions::cost_options(qint64 cost_table) const
{
    using brinmarch::Table2da;
    brinmarch::IdTextMap labels;
    const std::optional<Table2da> index = m_tables.read_2da(QStringLiteral("iprp_costtable"));
    // The range is checked before the number is narrowed to int for the row lookup.
    if (!index || cost_table < 0 || cost_table > std::numeric_limits<int>::max()) return labels;
    const QString name = index->value(int(cost_table), u"Name");
    if (Table2da::is_unset(name)) return labels;
    const std::optional<Table2da> table = m_tables.read_2da(name.toLower());
    if (!table) return labels;
    for (const Table2da::RowView row : *table) {
        const QString strref = row.cell(u"Name").value_or(QStringView(u"****")).toString();
        bool digits = !strref.isEmpty();
        for (QChar c : strref)
            digits = digits && c >= u'0' && c <= u'9';
        // Unset or negative cells fail the digit test and, like a StrRef without text, fall
        // through to Label.
        if (digits && m_tlk) {
            const std::optional<QString> text = m_tlk->get(strref.toLongLong());
            if (text && !text->isEmpty()) {
                labels[row.index()] = *text;
                continue;
            }
        }
        const QString label = row.cell(u"Label").value_or(QStringView()).toString();
        labels[row.index()] =
            Table2da::is_unset(label) ? QString::number(row.index()) : QString(label).replace(u'_', u' ');
    }
    return labels;
}
