// The program itself on a laptop's screen under a window manager: its whole frame, title bar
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
    for (const QSize screen : {QSize(1280, 720), QSize(1067, 667)}) {
        SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        xserver::Session x(screen);
        if (!x.ok())
            GTEST_SKIP() << x.why().toStdString();
        Folders folders;
        ASSERT_TRUE(make_folders(folders));

        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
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
        // The default size is larger than either screen: the frame fills it.
        EXPECT_EQ(frame->width(), screen.width());
        EXPECT_EQ(frame->height(), screen.height());

        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(3000);
        }
    }
}
