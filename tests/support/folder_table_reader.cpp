/*
 * Looks a table up by listing the folder anew on each call, which makes the match ignore case on
 * any file system, then gives the decoded text to parse_2da.
 */
#include "folder_table_reader.h"

#include "brinmarch/game_data/item_property_tables.h"

#include <QDir>
#include <QFile>

std::optional<brinmarch::Table2da> FolderTableReader::read_2da(const QString& name) const
{
    ++m_reads;
    const QString wanted = name + QStringLiteral(".2da");
    const QDir dir(m_folder);
    QString path;
    for (const QString& entry : dir.entryList(QDir::Files, QDir::Name))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
            path = dir.filePath(entry);
            // An exact match ends the search; without one, the last case variant in the listing
            // wins.
            if (entry == wanted) break;
        }
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromLatin1(file.readAll());
    if (text.isEmpty()) return std::nullopt;
    return brinmarch::parse_2da(text);
}
