/*
 * Serves tables parsed afresh from stored text on each read, and counts the requests. The mutex
 * guards the counts alone, so calls to add must be over before other threads start reading.
 */
#include "memory_table_reader.h"

#include "brinmarch/game_data/item_property_tables.h"

MemoryTableReader& MemoryTableReader::add(const QString& name, const QString& text)
{
    m_texts.insert(name.toLower(), text);
    return *this;
}

std::optional<brinmarch::Table2da> MemoryTableReader::read_2da(const QString& name) const
{
    {
        std::lock_guard lock(m_mutex);
        // Counted before the lookup, so a request for an absent table counts too.
        ++m_reads[name.toLower()];
    }
    const auto it = m_texts.constFind(name.toLower());
    if (it == m_texts.constEnd()) return std::nullopt;
    return brinmarch::parse_2da(*it);
}

int MemoryTableReader::reads(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_reads.value(name.toLower());
}

int MemoryTableReader::total_reads() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (int v : m_reads) n += v;
    return n;
}
