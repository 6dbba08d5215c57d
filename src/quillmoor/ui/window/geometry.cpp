#include "quillmoor/ui/window/geometry.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/services/host.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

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

// A window manager adds its title bar and borders around the window only after it is shown, so
// a size fitted before then leaves the frame taller and wider than the screen. This waits for the
// frame once, after the first show, and fits the window again with it. A platform without frames
// (or a frame that never comes) leaves the window as it was.
class FrameFit : public QObject
{
public:
    FrameFit(QWidget& window, bool centre) : QObject(&window), m_window(&window), m_centre(centre)
    {
        // Named for whoever must wait until the window has its size on the screen.
        setObjectName(QStringLiteral("frame_fit"));
        window.installEventFilter(this);
        m_poll.setInterval(POLL_MS);
        connect(&m_poll, &QTimer::timeout, this, [this] { try_fit(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show && !m_poll.isActive()) {
            m_poll.start();
            // Once the frame is late by this much it is not coming; the window stays as it is.
            QTimer::singleShot(GIVE_UP_MS, this, [this] { deleteLater(); });
        }
        return false;
    }

private:
    static constexpr int POLL_MS = 50;
    static constexpr int GIVE_UP_MS = 5000;

    void try_fit()
    {
        QWidget* w = m_window;
        if (!w || !w->isVisible())
            return;
        if (w->isMaximized() || w->isFullScreen() || w->isMinimized()) {
            finish();
            return;
        }
        const QRect frame = w->frameGeometry();
        const QRect inner = w->geometry();
        if (frame == inner)
            return;
        const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!screen) {
            finish();
            return;
        }
        const QRect area = m_centre ? QGuiApplication::primaryScreen()->availableGeometry() : screen->availableGeometry();
        QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
        // Scaled by a fraction, the frame's pixels reach us rounded; a pixel more on each side
        // keeps the rounding from pushing the frame a pixel past the screen.
        const qreal ratio = w->devicePixelRatioF();
        if (!qFuzzyCompare(ratio, qreal(qRound(ratio))))
            margins += QMargins(1, 1, 1, 1);
        // A remembered place stays where the player left it, unless its frame is now larger
        // than the screen.
        if (!m_centre && frame.width() <= area.width() && frame.height() <= area.height()) {
            finish();
            return;
        }
        const QSize client = fit_frame(w->size(), margins, area);
        if (client != w->size())
            w->resize(client);
        const QSize outer = client.grownBy(margins);
        QRect placed(frame.topLeft(), outer);
        if (m_centre)
            placed.moveCenter(area.center());
        else
            placed.moveTopLeft(area.topLeft());
        placed.moveLeft(qMax(placed.left(), area.left()));
        placed.moveTop(qMax(placed.top(), area.top()));
        if (placed.topLeft() != frame.topLeft())
            w->move(placed.topLeft());
        finish();
    }

    void finish()
    {
        m_poll.stop();
        if (m_window)
            m_window->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    bool m_centre;
    QTimer m_poll;
};

} // namespace

QString encode(const QByteArray& blob) { return QString::fromLatin1(blob.toBase64()); }

std::optional<QByteArray> decode(const QString& text)
{
    // Validated by hand: the text may have been edited or copied from another machine, and Qt's
    // decoder is lenient about padding.
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'=') {
            ++padding;
            continue;
        }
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
    return {qMin(width, area->width()), qMin(height, area->height())};
}

QSize fit_to_screen(int width, int height) { return fit_to_screen(width, height, primary_area()); }

QSize fit_frame(const QSize& client, const QMargins& frame, const QRect& area)
{
    const int width = qMax(1, qMin(client.width(), area.width() - frame.left() - frame.right()));
    const int height = qMax(1, qMin(client.height(), area.height() - frame.top() - frame.bottom()));
    return {width, height};
}

void center_on_primary(QWidget& window)
{
    const std::optional<QRect> area = primary_area();
    if (!area)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(area->center());
    window.move(qMax(frame.left(), area->left()), qMax(frame.top(), area->top()));
}

void restore_window(QMainWindow& window, const EditorHost* host)
{
    if (const std::optional<QByteArray> blob = decode(host_window_geometry(host))) {
        if (window.restoreGeometry(*blob)) {
            if (window.isMaximized() || window.isFullScreen())
                return;
            if (is_on_screen(window.frameGeometry())) {
                // Kept where it was, unless the frame is now larger than the screen.
                new FrameFit(window, false);
                return;
            }
        }
    }
    window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    window.resize(fit_to_screen(WINDOW_W, WINDOW_H));
    center_on_primary(window);
    new FrameFit(window, true);
}

void remember_window(const QMainWindow& window, EditorHost* host)
{
    remember_window_geometry(host, encode(window.saveGeometry()));
}

} // namespace quillmoor::ui::geometry
