#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The save list's screenshot pictures, decoded on worker threads and kept for the run.
namespace quillmoor::ui
{

// A screenshot larger than this, or wider or taller than THUMB_SOURCE_MAX_SIDE, is not read: a
// save's own is a fraction of it, and a file of gigabytes froze every start-up.
inline constexpr std::int64_t THUMB_SOURCE_MAX_BYTES = 32 * 1024 * 1024;
inline constexpr int THUMB_SOURCE_MAX_SIDE = 4096;

// The screenshot at `path` as a SAVE_THUMB picture, cropped like a portrait; none when it is
// missing, too large or does not decode. Safe on any thread; reads the file every call.
std::optional<QImage> decode_thumbnail(const QString& path);

using ThumbnailDone = std::function<void(const std::optional<QPixmap>&)>;
// Hands `done` the picture of a screenshot on the window's thread: at once when this run has
// decoded it already (a failure too, as none), else once a worker has. Never called after
// `context` is gone. Keyed by path, size and modification time, so a save the game rewrites
// gets its new picture. Needs a running application and its event loop.
void request_thumbnail(const QString& path, QObject* context, ThumbnailDone done);
// Whether the picture is known without waiting.
bool thumbnail_known(const QString& path);
// How many screenshots were handed to the decoder so far, for tests.
int save_thumbnail_decodes();

} // namespace quillmoor::ui
