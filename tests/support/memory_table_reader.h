#pragma once

#include "brinmarch/game_data/table_reader.h"

#include <QHash>
#include <QString>

#include <mutex>

// A table reader over 2DA texts held in memory, keyed by lower-cased name; counts reads per name.
// Safe to read from several threads at once, like the hak stack.
class MemoryTableReader : public brinmarch::TableReader
{
public:
    MemoryTableReader() = default;
    MemoryTableReader(const MemoryTableReader& other) : m_texts(other.m_texts), m_reads(other.m_reads) {}

    MemoryTableReader& add(const QString& name, const QString& text);
    std::optional<brinmarch::Table2da> read_2da(const QString& name) const override;

    int reads(const QString& name) const;
    int total_reads() const;

private:
    QHash<QString, QString> m_texts;
    mutable std::mutex m_mutex;
    mutable QHash<QString, int> m_reads;
};
