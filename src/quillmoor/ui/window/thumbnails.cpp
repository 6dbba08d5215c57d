#include "quillmoor/ui/window/thumbnails.h"

#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/small_file.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <map>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMOOR_LEAK_CHECKED 1
#endif
#endif
#ifdef QUILLMOOR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor::ui
{

namespace
{

std::atomic<int> g_decodes{0};

struct ThumbKey {
    QString path;
    qint64 size = -1;
    qint64 mtime_ms = 0;
    bool operator<(const ThumbKey& o) const
    {
        return std::tie(path, size, mtime_ms) < std::tie(o.path, o.size, o.mtime_ms);
    }
};

ThumbKey key_of(const QString& path)
{
    const QFileInfo info(path);
    ThumbKey key{path};
    if (info.exists()) {
        key.size = info.size();
        key.mtime_ms = info.lastModified().toMSecsSinceEpoch();
    }
    return key;
}

// Lives on the application's thread as its child, so its workers are waited for before the
// application object goes.
class ThumbnailLoader : public QObject
{
public:
    explicit ThumbnailLoader(QObject* parent) : QObject(parent) { m_pool.setMaxThreadCount(2); }
    ~ThumbnailLoader() override { m_pool.waitForDone(); }

    static ThumbnailLoader& instance()
    {
        // Made again should a test run another application object after the first.
        static QPointer<ThumbnailLoader> loader;
        if (!loader) loader = new ThumbnailLoader(QCoreApplication::instance());
        return *loader;
    }

    const std::optional<QPixmap>* known(const ThumbKey& key) const
    {
        const auto it = m_done.find(key);
        return it == m_done.end() ? nullptr : &it->second;
    }

    void request(const ThumbKey& key, QObject* context, ThumbnailDone done)
    {
        if (const std::optional<QPixmap>* picture = known(key)) {
            done(*picture);
            return;
        }
        auto& waiting = m_waiting[key];
        waiting.push_back({QPointer<QObject>(context), std::move(done)});
        if (waiting.size() > 1) return; // already on its way
        // Its own few threads, so a screenful of pictures never crowds out other work. Not waited
        // on: the answer is queued back, so a caller always hears of it after this call.
        static_cast<void>(QtConcurrent::run(&m_pool, [this, key] {
            std::optional<QImage> image = decode_thumbnail(key.path);
            QMetaObject::invokeMethod(
                this, [this, key, image = std::move(image)] { finish(key, image); }, Qt::QueuedConnection);
        }));
    }

private:
    struct Waiter {
        QPointer<QObject> context;
        ThumbnailDone done;
    };

    void finish(const ThumbKey& key, const std::optional<QImage>& image)
    {
        std::optional<QPixmap> picture;
        if (image) picture = QPixmap::fromImage(*image);
        if (picture && picture->isNull()) picture.reset();
        m_done[key] = picture;
        const std::vector<Waiter> waiting = std::move(m_waiting[key]);
        m_waiting.erase(key);
        for (const Waiter& w : waiting)
            if (w.context) w.done(picture);
    }

    using Done = std::map<ThumbKey, std::optional<QPixmap>>;

    // Never freed: pixmaps must not outlive the application object, and this loader goes only
    // after it. The leak checker is told so, so that a real leak still shows.
    static Done& held_for_good()
    {
        Done* done = new Done;
#ifdef QUILLMOOR_LEAK_CHECKED
        __lsan_ignore_object(done);
#endif
        return *done;
    }

    Done& m_done = held_for_good();
    QThreadPool m_pool;
    std::map<ThumbKey, std::vector<Waiter>> m_waiting;
};

} // namespace

std::optional<QImage> decode_thumbnail(const QString& path)
{
    const brinmarch::SmallFile read = brinmarch::read_small_file(path, THUMB_SOURCE_MAX_BYTES);
    if (!read.bytes) return std::nullopt;
    const QByteArray& bytes = *read.bytes;
    // The header's width and height: a short file is left to the reader to refuse.
    const auto side = [&](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    if (bytes.size() >= brinmarch::TGAReader::HEADER_SIZE &&
        (side(12) > THUMB_SOURCE_MAX_SIDE || side(14) > THUMB_SOURCE_MAX_SIDE))
        return std::nullopt;
    ++g_decodes;
    const std::optional<brinmarch::TGAImage> tga = brinmarch::TGAReader().read_bytes(bytes);
    if (!tga || tga->width <= 0 || tga->height <= 0) return std::nullopt;
    const QByteArray rgba = tga->to_rgba();
    if (rgba.size() != qint64(tga->width) * 4 * tga->height) return std::nullopt;
    const QImage view(reinterpret_cast<const uchar*>(rgba.constData()), tga->width, tga->height,
                      tga->width * 4, QImage::Format_RGBA8888);
    // Cropped to its top like a portrait, as the chip always showed it.
    const QImage art = view.copy(0, 0, tga->width, art_height(tga->width, tga->height));
    if (art.isNull()) return std::nullopt;
    return art.scaled(SAVE_THUMB, SAVE_THUMB, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void request_thumbnail(const QString& path, QObject* context, ThumbnailDone done)
{
    ThumbnailLoader::instance().request(key_of(path), context, std::move(done));
}

bool thumbnail_known(const QString& path)
{
    return ThumbnailLoader::instance().known(key_of(path)) != nullptr;
}

int save_thumbnail_decodes()
{
    return g_decodes.load();
}

} // namespace quillmoor::ui
