/*
 * Finds the path of an entry whose name may differ in case from the one on disk. A name must first
 * pass as a single plain entry; it is then tried exactly, and after that compared with the
 * folder's listing. The relative form repeats this step by step, with each path found serving as
 * the next folder.
 */
#include "brinmarch/file_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace brinmarch
{

namespace
{

// QFileInfo follows links, so a link whose target is missing matches no kind.
bool has_kind(const QFileInfo& info, EntryKind kind)
{
    switch (kind) {
    case EntryKind::file:
        return info.isFile(); // regular files only (links followed); pipes and devices are not files
    case EntryKind::folder:
        return info.isDir();
    case EntryKind::any:
        return info.exists();
    }
    return false;
}

} // namespace

bool is_safe_entry_name(const QString& name)
{
    // Wider than the parent folder alone: a name such as "a..b" is refused too.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String(".."))) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u':') return false;
    }
    return true;
}

std::optional<QString> find_in_folder(const QString& folder, const QString& name, EntryKind kind)
{
    if (folder.isEmpty() || !is_safe_entry_name(name)) return std::nullopt;
    const QDir dir(folder);
    const QString exact = dir.filePath(name);
    if (has_kind(QFileInfo(exact), kind)) return exact;

    QDir::Filters filters = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (kind == EntryKind::file)
        filters |= QDir::Files;
    else if (kind == EntryKind::folder)
        filters |= QDir::Dirs;
    else
        filters |= QDir::AllEntries;
    const QStringList entries = dir.entryList(filters, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
        const QString path = dir.filePath(entry);
        // A match of the wrong kind does not end the search, as another spelling may still fit.
        if (has_kind(QFileInfo(path), kind)) return path;
    }
    return std::nullopt;
}

std::optional<QString> find_relative(const QString& folder, const QString& relative_path, EntryKind kind)
{
    // Empty steps are dropped, so a leading slash does not make the path absolute.
    const QStringList steps = relative_path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty()) return std::nullopt;
    QString current = folder;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const bool last = i + 1 == steps.size();
        // A ".." step fails the name check, which ends the whole lookup.
        const auto next = find_in_folder(current, steps[i], last ? kind : EntryKind::folder);
        if (!next) return std::nullopt;
        current = *next;
    }
    return current;
}

} // namespace brinmarch
