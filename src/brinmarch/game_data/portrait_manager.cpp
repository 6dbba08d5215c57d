/*
 * Finds, decodes and lists loose portrait files whose names end in a size letter. load_portrait
 * looks in the cache, then has find_portrait locate the file and the reader decode it. The cache
 * is changed without a lock, so calls to load_portrait on one object must not overlap.
 */
#include "brinmarch/game_data/portrait_manager.h"

#include <QDir>
#include <QFileInfo>

namespace brinmarch {

std::optional<QString> PortraitManager::find_portrait(const QString& resref, QChar size,
                                                      const std::optional<QString>& folder) const
{
    if (!folder || folder->isEmpty())
        return std::nullopt;
    const QDir dir(*folder);
    if (!dir.exists())
        return std::nullopt;
    const QString suffix = QString(size) + QStringLiteral(".tga");
    // The second spelling matters on case-sensitive file systems: "Elf_" with size m tries
    // "Elf_m.tga", then "elf_m.tga". The size letter is used as given.
    for (const QString& name : {resref + suffix, resref.toLower() + suffix}) {
        // A resref is a bare name: nothing in it may lead out of the folder.
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
            return std::nullopt;
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<TGAImage> PortraitManager::load_portrait(const QString& resref, QChar size,
                                                       const std::optional<QString>& folder)
{
    const QString key = resref + QLatin1Char('_') + size;
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    const std::optional<QString> path = find_portrait(resref, size, folder);
    if (!path)
        return std::nullopt;
    // A failed decode is returned but not stored, so a later call reads the file again.
    std::optional<TGAImage> image = m_reader.read_file(*path);
    if (image)
        m_cache.emplace(key, *image);
    return image;
}

QList<std::pair<QString, QChar>> PortraitManager::scan_available_portraits(const QString& folder) const
{
    QList<std::pair<QString, QChar>> out;
    const QString extension = QStringLiteral(".tga");
    const QString letters = QString::fromLatin1(SIZE_LETTERS);
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const QString name = info.fileName();
        if (!name.endsWith(extension))
            continue;
        const QString stem = name.chopped(extension.size());
        // One character for the resref and one for the size are the least a name can have.
        if (stem.size() < 2)
            continue;
        // "Elf_M.tga" is listed as "Elf_" with size m: the resref keeps its case, the letter does
        // not.
        const QChar letter = stem.back().toLower();
        if (letters.contains(letter))
            out.append({stem.chopped(1), letter});
    }
    return out;
}

} // namespace brinmarch
