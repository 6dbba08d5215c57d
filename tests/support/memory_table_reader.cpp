#include "memory_table_reader.h"

#include "brinmarch/item_property_tables.h"

MemoryTableReader& MemoryTableReader::add(const QString& name, const QString& text)
{
    m_texts.insert(name.toLower(), text);
    return *this;
}

std::optional<brinmarch::Table2da> MemoryTableReader::read_2da(const QString& name) const
{
    ++m_reads[name.toLower()];
    const auto it = m_texts.constFind(name.toLower());
    if (it == m_texts.constEnd()) return std::nullopt;
    return brinmarch::parse_2da(*it);
}

int MemoryTableReader::total_reads() const
{
    int n = 0;
    for (int v : m_reads) n += v;
    return n;
}
