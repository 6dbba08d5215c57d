// The program itself on small screens under a window manager: its whole frame, title bar
// included, lies on the screen, so the footer at its bottom is not cut off.
#include "quillmoor/ui/xserver_support.h"
#include "support/key_bif_builder.h"
#include "support/save_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct Folders {
    QTemporaryDir root;
    QString user;
    QString game;
    QString home;
};

// A user folder with one save, a game folder the program accepts, and a home of its own.
bool make_folders(Folders& f)
{
    if (!f.root.isValid())
        return false;
    QDir top(f.root.path());
    f.user = top.filePath(QStringLiteral("user"));
    f.game = top.filePath(QStringLiteral("game"));
    f.home = top.filePath(QStringLiteral("home"));
    if (!QDir().mkpath(f.user + QStringLiteral("/saves")) || !QDir().mkpath(f.home))
        return false;
    save_builder::write_save(f.user + QStringLiteral("/saves"), QStringLiteral("000001 - Quick Save"),
                             save_builder::synthetic_parts());
    return fixtures::write_install(f.game, {});
}

} // namespace

TEST(GeometryOnAScreen, TheWholeFrameTitleBarIncludedFitsTheScreen)
{
    struct Screen {
        QSize size;
        const char* scale;
    };
    // A laptop's screen, 1600 x 1000 at 150 %, and 1920 x 1080 at 150 %.
    for (const Screen& s : {Screen{QSize(1280, 720), "1"}, Screen{QSize(1067, 667), "1"},
                            Screen{QSize(1920, 1080), "1.5"}}) {
        const QSize screen = s.size;
        SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + " at " + s.scale);
        xserver::Session x(screen);
        if (!x.ok())
            GTEST_SKIP() << x.why().toStdString();
        Folders folders;
        ASSERT_TRUE(make_folders(folders));

        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(s.scale));
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), folders.home);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QUILLMOOR_PROGRAM), {QStringLiteral("--user-dir"), folders.user,
                                                          QStringLiteral("--game-root"), folders.game});
        ASSERT_TRUE(program.waitForStarted(5000));

        // The frame as the window manager has it once the program has settled its size.
        const QRect area(QPoint(0, 0), screen);
        std::optional<QRect> frame;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && program.state() == QProcess::Running) {
            const QStringList found = x.windows_named(QStringLiteral("Save Game Editor"));
            frame = found.isEmpty() ? std::nullopt : x.frame_of(found.first());
            if (frame && area.contains(*frame))
                break;
            QThread::msleep(100);
        }
        // Still there a moment later: nothing moves it back out.
        QThread::msleep(600);
        if (const QStringList found = x.windows_named(QStringLiteral("Save Game Editor")); !found.isEmpty())
            frame = x.frame_of(found.first());
        ASSERT_TRUE(frame) << program.readAll().toStdString();
        EXPECT_TRUE(area.contains(*frame)) << frame->x() << "," << frame->y() << " " << frame->width() << "x"
                                           << frame->height();
        // The default size is larger than any of these screens: the frame fills it, but for a
        // few pixels a scaled window leaves for rounding.
        const int slack = QLatin1String(s.scale) == QLatin1String("1") ? 0 : 4;
        EXPECT_GE(frame->width(), screen.width() - slack);
        EXPECT_GE(frame->height(), screen.height() - slack);

        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(3000);
        }
    }
}
