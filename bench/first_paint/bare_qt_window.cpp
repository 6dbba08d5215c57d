// A bare Qt window that prints "first paint" once it has painted its first frame and stops: what
// the program's own start is timed against, under the same platform.
#include <QApplication>
#include <QEvent>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace
{

class FirstPaint : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After the whole frame: the rest of it is painted in the same pass.
            QTimer::singleShot(0, qApp, [] {
                QTextStream(stdout) << "first paint\n" << Qt::flush;
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    FirstPaint first;
    window.installEventFilter(&first);
    window.show();
    return app.exec();
}
