#include "support/corpus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace corpus {

QStringList roots()
{
    QStringList out;
    const QString fixtures = QDir::cleanPath(QStringLiteral(QUILLMOOR_FIXTURES_DIR));
    if (QFileInfo(fixtures).isDir())
        out << fixtures;
    const QString extra = qEnvironmentVariable("QUILLMOOR_EXTRA_CORPUS");
    if (!extra.isEmpty() && QFileInfo(extra).isDir())
        out << QDir::cleanPath(QFileInfo(extra).absoluteFilePath());
    return out;
}

QStringList files(const QStringList& folders, const QStringList& suffixes)
{
    QStringList out;
    for (const QString& root : roots()) {
        for (const QString& folder : folders) {
            QStringList found;
            QDirIterator it(root + QLatin1Char('/') + folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString lower = path.toLower();
                if (suffixes.isEmpty() ||
                    std::any_of(suffixes.begin(), suffixes.end(),
                                [&](const QString& s) { return lower.endsWith(s); }))
                    found << path;
            }
            found.sort();
            out << found;
        }
    }
    return out;
}

QString find(const QString& relative)
{
    for (const QString& root : roots()) {
        const QString path = root + QLatin1Char('/') + relative;
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString display_name(const QString& path)
{
    for (const QString& root : roots())
        if (path.startsWith(root + QLatin1Char('/')))
            return path.mid(root.size() + 1);
    return path;
}

} // namespace corpus
