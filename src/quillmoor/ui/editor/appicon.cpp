#include "quillmoor/ui/editor/appicon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillmoor::ui {

QStringList icon_roots()
{
    QStringList roots;
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        roots << bin;
#if defined(Q_OS_MACOS)
        roots << QDir(bin).filePath(QStringLiteral("../Resources"));
#endif
    }
#ifdef QUILLMOOR_SOURCE_DIR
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
        if (QFileInfo(file).isFile())
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

QIcon app_icon() { return app_icon(icons_dir()); }

} // namespace quillmoor::ui
