#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QMainWindow;
class QWidget;

// Remembers the main window's size and place between runs, and drops a remembered place that no
// longer lands on a screen (a monitor unplugged since) for the default size on the primary screen.
namespace quillmoor::ui {
class EditorHost;
}

namespace quillmoor::ui::geometry {

inline constexpr int MIN_VISIBLE_W = 120;
inline constexpr int MIN_VISIBLE_H = 40;

// The toolkit's saved-geometry record as standard Base64 text, and back. Decoding is strict:
// empty text, non-ASCII, a character outside the alphabet or wrong padding give none.
QString encode(const QByteArray& blob);
std::optional<QByteArray> decode(const QString& text);

// The usable area of every attached screen, in the toolkit's screen order.
QList<QRect> available_rects();
// True when the frame overlaps at least one area by MIN_VISIBLE_W by MIN_VISIBLE_H or more.
bool is_on_screen(const QRect& frame, const QList<QRect>& areas);
bool is_on_screen(const QRect& frame);
// Width and height reduced to the area's; unchanged when there is no area (no primary screen).
QSize fit_to_screen(int width, int height, const std::optional<QRect>& area);
QSize fit_to_screen(int width, int height);
// The client size whose frame, title bar and borders included, fits the area: each side reduced
// by what the frame adds, never below one pixel.
QSize fit_frame(const QSize& client, const QMargins& frame, const QRect& area);
// Centres the window's frame on the primary screen's usable area, keeping its top-left inside.
void center_on_primary(QWidget& window);

// The last step of building the main window: the host's remembered geometry when it decodes, the
// toolkit accepts it, and the window is then maximized, full screen or on a screen; otherwise the
// default size fitted to the primary screen and centred. A window manager's frame is known only
// once the window is shown: the window is fitted again then, frame included. Never raises.
void restore_window(QMainWindow& window, const EditorHost* host);
// On close: hands the window's geometry to the host when it remembers geometry; never raises.
void remember_window(const QMainWindow& window, EditorHost* host);

} // namespace quillmoor::ui::geometry
