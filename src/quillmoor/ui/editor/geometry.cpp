/*
 * Saves a window's placement as base64 text through the host and brings it back at the next
 * opening. Restored geometry is kept only if it decodes, Qt accepts it and enough of the window is
 * visible; otherwise the window gets its default size, centred on the primary screen.
 */
#include "quillmoor/ui/editor/geometry.h"

#include "quillmoor/ui/editor/host.h"
#include "quillmoor/ui/editor/tokens.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace quillmoor::ui::geometry {

namespace {

bool base64_char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

std::optional<QRect> primary_area()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return std::nullopt;
}

} // namespace

QString encode(const QByteArray& blob) { return QString::fromLatin1(blob.toBase64()); }

std::optional<QByteArray> decode(const QString& text)
{
    // Validated by hand: the text may have been edited or copied from another machine, and Qt's
    // decoder is lenient about padding.
    const qsizetype n = text.size();
    // Padded base64 comes in groups of four, so any other length is damaged text.
    if (n == 0 || n % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'=') {
            ++padding;
            continue;
        }
        // Once padding starts, only more padding may follow: "QQ==" passes, "QQ=A" does not.
        if (padding > 0 || !base64_char(c))
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

QList<QRect> available_rects()
{
    QList<QRect> out;
    for (const QScreen* screen : QGuiApplication::screens())
        out.append(screen->availableGeometry());
    return out;
}

bool is_on_screen(const QRect& frame, const QList<QRect>& areas)
{
    for (const QRect& area : areas) {
        const QRect overlap = frame.intersected(area);
        // Both minimums must be met on a single screen; slivers on two screens are not added
        // together. Disjoint rectangles give an empty overlap and fail.
        if (overlap.width() >= MIN_VISIBLE_W && overlap.height() >= MIN_VISIBLE_H)
            return true;
    }
    return false;
}

bool is_on_screen(const QRect& frame) { return is_on_screen(frame, available_rects()); }

QSize fit_to_screen(int width, int height, const std::optional<QRect>& area)
{
    if (!area)
        return {width, height};
    // Each side is capped by itself, so proportions may change: 1400 by 700 on a 1280 by 800 area
    // becomes 1280 by 700.
    return {qMin(width, area->width()), qMin(height, area->height())};
}

QSize fit_to_screen(int width, int height) { return fit_to_screen(width, height, primary_area()); }

void center_on_primary(QWidget& window)
{
    const std::optional<QRect> area = primary_area();
    if (!area)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(area->center());
    // A frame larger than the area would start above or left of it. With a 1400-wide frame on a
    // 1280-wide area at 0, centring gives left -60, which is raised to 0 so the top-left corner
    // stays reachable.
    window.move(qMax(frame.left(), area->left()), qMax(frame.top(), area->top()));
}

void restore_window(QMainWindow& window, const EditorHost* host)
{
    if (const std::optional<QByteArray> blob = decode(host_window_geometry(host))) {
        if (window.restoreGeometry(*blob)) {
            // Maximized and full-screen windows skip the overlap test.
            if (window.isMaximized() || window.isFullScreen() || is_on_screen(window.frameGeometry()))
                return;
        }
    }
    // Reached also after a restore that left the window off screen. The states are cleared first
    // so that the size and position below apply to a normal window.
    window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    window.resize(fit_to_screen(WINDOW_W, WINDOW_H));
    center_on_primary(window);
}

void remember_window(const QMainWindow& window, EditorHost* host)
{
    remember_window_geometry(host, encode(window.saveGeometry()));
}

} // namespace quillmoor::ui::geometry
