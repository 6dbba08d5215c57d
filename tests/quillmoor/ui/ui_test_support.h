#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QRect>
#include <QMouseEvent>
#include <QWidget>

#include <functional>

// Small event helpers for the offscreen widget tests.
namespace ui_test {

// Runs timers and posted events, including deferred deletions, for about `ms` milliseconds.
inline void pump(int ms = 0)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (clock.elapsed() < ms);
}

// Runs `n` turns of the event loop, each taking what is posted and what is due, however long
// they take: long enough for what a later turn would bring to show, whatever the machine's speed,
// where a wait of so many milliseconds passes on a slow machine whether or not it comes.
inline void turns(int n = 20)
{
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs events until `done` holds, as QTRY_VERIFY waits: a slow or loaded machine takes longer, and
// only a condition that never comes costs the whole deadline.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        pump();
    }
    return true;
}

// Runs events until the widget's layout has come to rest: it and everything in it keep their
// places, sizes and visibility for two turns running. For checks that something did not happen
// (a window that did not widen), where there is no condition to wait for.
inline bool settle(QWidget* w, int timeout_ms = 10000)
{
    auto shot = [w] {
        QList<QRect> places{w->geometry()};
        for (const QWidget* child : w->findChildren<QWidget*>())
            places << (child->isVisible() ? child->geometry() : QRect());
        return places;
    };
    QElapsedTimer clock;
    clock.start();
    QList<QRect> last = shot();
    int still = 0;
    while (still < 2) {
        if (clock.elapsed() > timeout_ms)
            return false;
        pump();
        QList<QRect> now = shot();
        still = now == last ? still + 1 : 0;
        last = std::move(now);
    }
    return true;
}

// Shows a main window and waits until it has fitted itself to the screen and its frame, which it
// does once, a few turns after it is first shown: a size set before then is undone by it.
inline bool show_settled(QWidget* w)
{
    w->show();
    return pump_until([w] { return !w->findChild<QObject*>(QStringLiteral("frame_fit"), Qt::FindDirectChildrenOnly); });
}

// Shows a top-level widget and waits until it is the active window, so focus events arrive.
inline bool show_active(QWidget* w)
{
    w->show();
    w->activateWindow();
    return pump_until([w] { return QApplication::activeWindow() == w; });
}

inline void mouse(QWidget* target, QEvent::Type type, QPoint pos)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

inline void click(QWidget* target, QPoint pos)
{
    mouse(target, QEvent::MouseButtonPress, pos);
    mouse(target, QEvent::MouseButtonRelease, pos);
}

inline void click(QWidget* target) { click(target, target->rect().center()); }

inline void key(QWidget* target, Qt::Key k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(target, &release);
}

} // namespace ui_test
