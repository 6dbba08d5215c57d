/*
 * Finds the folder holding the program's icons and builds one multi-size icon from it.
 * icon_roots() lists candidate folders in order of preference, icons_dir() takes the first that
 * has assets/icons, and app_icon() loads the sizes present there. Finding nothing gives an empty
 * icon, not an error.
 */
#include "quillmoor/ui/editor/appicon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillmoor::ui {

namespace {

bool inside(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The added slash keeps siblings apart: /work/build2 is not inside /work/build, though the
    // bare text is a prefix.
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

} // namespace

QStringList icon_roots()
{
    QStringList roots;
    // Stays true when there is no application object to ask for its folder, or no build folder was
    // compiled in; the source folder, if defined, is then still offered.
    bool in_build_tree = true;
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        roots << bin << QDir::cleanPath(QDir(bin).filePath(QStringLiteral("../share/quillmoor")));
#if defined(Q_OS_MACOS)
        roots << QDir(bin).filePath(QStringLiteral("../Resources"));
#endif
#ifdef QUILLMOOR_BINARY_DIR
        in_build_tree = inside(bin, QStringLiteral(QUILLMOOR_BINARY_DIR));
#endif
    }
#ifdef QUILLMOOR_SOURCE_DIR
    // An installed or moved program carries its own icons; it must not lean on a checkout that
    // may change or go.
    if (in_build_tree)
        roots << QStringLiteral(QUILLMOOR_SOURCE_DIR);
#endif
    return roots;
}

std::optional<QString> icons_dir(const QStringList& roots)
{
    for (const QString& root : roots) {
        const QString dir = QDir(root).filePath(QStringLiteral("assets/icons"));
        if (QFileInfo(dir).isDir())
            return QDir::cleanPath(dir);
    }
    return std::nullopt;
}

std::optional<QString> icons_dir() { return icons_dir(icon_roots()); }

QIcon app_icon(const std::optional<QString>& dir)
{
    QIcon icon;
    if (!dir)
        return icon;
    for (const int size : ICON_SIZES) {
        const QString file = QDir(*dir).filePath(QStringLiteral("icon_%1.png").arg(size));
        // A missing size is skipped, so a partial icon set still works.
        if (QFileInfo(file).isFile())
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

QIcon app_icon() { return app_icon(icons_dir()); }

} // namespace quillmoor::ui
