#include "quillmoor/ui/window/appicon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <climits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace quillmoor::ui {

namespace {

bool inside(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

// Decodes a size's file only when a picture of about that size is asked for, and then once: the
// shipped files go up to 1024 px and a window needs one or two of them.
class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(std::vector<std::pair<int, QString>> files) : m_files(std::move(files)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon_for(size).pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        icon_for(rect.size() * ratio).paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon_for(size).actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const auto& [side, file] : m_files)
            sizes << QSize(side, side);
        return sizes;
    }

    bool isNull() override { return m_files.empty(); }
    QString key() const override { return QStringLiteral("quillmoor-lazy"); }
    QIconEngine* clone() const override { return new LazyIconEngine(m_files); }

private:
    // The smallest file at least as large as asked for, else the largest, as a plain icon would
    // choose.
    const QIcon& icon_for(const QSize& size)
    {
        const qint64 wanted = qint64(size.width()) * size.height();
        const std::pair<int, QString>* best = nullptr;
        for (const auto& entry : m_files) {
            const qint64 area = qint64(entry.first) * entry.first;
            if (!best) {
                best = &entry;
                continue;
            }
            const qint64 best_area = qint64(best->first) * best->first;
            const bool fits = area >= wanted, best_fits = best_area >= wanted;
            if ((fits && (!best_fits || area < best_area)) || (!fits && !best_fits && area > best_area))
                best = &entry;
        }
        QIcon& icon = m_loaded[best->first];
        if (icon.isNull()) {
            const QImage image = decoded(best->second);
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }

    // Each file once a run, whichever icon asks: the application's and the window's are two.
    // Images, not pixmaps, so that none outlives the application object.
    static QImage decoded(const QString& file)
    {
        static std::map<std::tuple<QString, qint64, qint64>, QImage> images;
        const QFileInfo info(file);
        const auto key = std::make_tuple(file, info.size(), info.lastModified().toMSecsSinceEpoch());
        auto it = images.find(key);
        if (it == images.end())
            it = images.emplace(key, QImage(file)).first;
        return it->second;
    }

    std::vector<std::pair<int, QString>> m_files;
    std::map<int, QIcon> m_loaded;
};

} // namespace

QStringList icon_roots()
{
    QStringList roots;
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

namespace {

QIcon icon_up_to(const std::optional<QString>& dir, int largest)
{
    if (!dir)
        return {};
    std::vector<std::pair<int, QString>> files;
    for (const int size : ICON_SIZES) {
        if (size > largest)
            continue;
        const QString file = QDir(*dir).filePath(QStringLiteral("icon_%1.png").arg(size));
        if (QFileInfo(file).isFile())
            files.emplace_back(size, QFileInfo(file).absoluteFilePath());
    }
    if (files.empty())
        return {};
    return QIcon(new LazyIconEngine(std::move(files)));
}

} // namespace

QIcon app_icon(const std::optional<QString>& dir) { return icon_up_to(dir, INT_MAX); }

QIcon app_icon() { return app_icon(icons_dir()); }

QIcon window_icon(const std::optional<QString>& dir, const QString& platform)
{
    // X11 takes a picture of every offered size when a window is made: the 1024 and 512 px files
    // would be decoded and sent at every start for nothing.
    return icon_up_to(dir, platform == QLatin1String("xcb") ? X11_WINDOW_ICON_MAX : INT_MAX);
}

QIcon window_icon() { return window_icon(icons_dir(), QGuiApplication::platformName()); }

} // namespace quillmoor::ui
