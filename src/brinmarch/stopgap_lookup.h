/*
 * Finds files and folders by name without regard to case, and compares names so that runs of
 * digits order by number. A relative path is resolved one step at a time through the single-folder
 * search, which vets each name before it touches the disk, so a step of two dots cannot climb out
 * of the folder.
 */
#pragma once

// Stand-ins for the shared file lookup and natural sort, until those land on this branch.
// Same names and rules; delete this header once they are merged.

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace brinmarch {

enum class EntryKind { file, folder, any };

// Accepts one entry name, not a path: separators, colons and control characters are refused, and
// so are two dots in a row anywhere, which also turns away a name like a..b.
inline bool is_safe_entry_name(const QString& name)
{
    if (name.isEmpty() || name == u"." || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

inline bool stopgap_kind_matches(const QFileInfo& info, EntryKind kind)
{
    switch (kind) {
    case EntryKind::file:
        return info.isFile();
    case EntryKind::folder:
        return info.isDir();
    case EntryKind::any:
        return info.exists();
    }
    return false;
}

inline std::optional<QString> find_in_folder(const QString& folder, const QString& name,
                                             EntryKind kind = EntryKind::file)
{
    if (!is_safe_entry_name(name) || folder.isEmpty())
        return std::nullopt;
    const QDir dir(folder);
    const QString exact = dir.filePath(name);
    if (stopgap_kind_matches(QFileInfo(exact), kind))
        return exact;
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    // Reached only when the exact spelling fails. Sorting by name settles which entry wins when
    // several differ only in case; one of the wrong kind is passed over.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && stopgap_kind_matches(QFileInfo(dir.filePath(entry)), kind))
            return dir.filePath(entry);
    return std::nullopt;
}

inline std::optional<QString> find_relative(const QString& folder, const QString& relative_path,
                                            EntryKind kind = EntryKind::file)
{
    // An empty path, a leading slash or a doubled one gives an empty step, which the name check
    // refuses, so the whole lookup finds nothing.
    const QStringList steps = relative_path.split(QLatin1Char('/'));
    QString at = folder;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const std::optional<QString> next =
            find_in_folder(at, steps[i], i + 1 == steps.size() ? kind : EntryKind::folder);
        if (!next)
            return std::nullopt;
        at = *next;
    }
    return at;
}

inline int win_compare(QStringView a, QStringView b)
{
    // The views are pointed at these lowered copies, which must outlive the loop. Names that
    // differ only in case compare equal.
    const QString la = a.toString().toLower(), lb = b.toString().toLower();
    a = la;
    b = lb;
    qsizetype i = 0, j = 0;
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            qsizetype zi = i, zj = j;
            while (zi < ei && a[zi] == u'0')
                ++zi;
            while (zj < ej && b[zj] == u'0')
                ++zj;
            // With leading zeros dropped, the longer run is the larger number, and no conversion
            // can overflow: file2 comes before file10 because one digit is fewer than two.
            const QStringView va = a.sliced(zi, ei - zi), vb = b.sliced(zj, ej - zj);
            if (va.size() != vb.size())
                return va.size() < vb.size() ? -1 : 1;
            if (const int c = va.compare(vb); c != 0)
                return c < 0 ? -1 : 1;
            // The numbers are equal here, so the run with fewer zeros goes first: a1 precedes a01,
            // whatever follows.
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    const qsizetype ra = a.size() - i, rb = b.size() - j;
    return ra == rb ? 0 : (ra < rb ? -1 : 1);
}

} // namespace brinmarch
