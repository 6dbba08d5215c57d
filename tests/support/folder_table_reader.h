#pragma once

#include "brinmarch/game_data/table_reader.h"

#include <QString>

// A table reader over a folder of loose .2da files, such as ../shared/fixtures/2da: the table
// `name` is <folder>/<name>.2da, matched ignoring case, decoded as Latin-1.
class FolderTableReader : public brinmarch::TableReader
{
public:
    explicit FolderTableReader(QString folder) : m_folder(std::move(folder)) {}

    std::optional<brinmarch::Table2da> read_2da(const QString& name) const override;

    // How many tables were asked for, found or not.
    int reads() const { return m_reads; }

private:
    QString m_folder;
    mutable int m_reads = 0;
};
