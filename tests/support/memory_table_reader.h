#pragma once

#include "brinmarch/table_reader.h"

#include <QHash>
#include <QString>

// A table reader over 2DA texts held in memory, keyed by lower-cased name; counts reads per name.
class MemoryTableReader : public brinmarch::TableReader
{
public:
    MemoryTableReader& add(const QString& name, const QString& text);
    std::optional<brinmarch::Table2da> read_2da(const QString& name) const override;

    int reads(const QString& name) const { return m_reads.value(name.toLower()); }
    int total_reads() const;

private:
    QHash<QString, QString> m_texts;
    mutable QHash<QString, int> m_reads;
};
