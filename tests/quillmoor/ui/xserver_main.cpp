// The tests of windows on a real X server with a window manager. Without the tools, or when the
// server will not start, the program still runs and every test skips saying why.
#include "quillmoor/ui/xserver_support.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    // A laptop's screen.
    auto session = std::make_unique<xserver::Session>(QSize(1280, 720));
    if (session->ok()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", session->display().toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        xserver::set_shared(std::move(session), {});
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        xserver::set_shared(nullptr, session->why());
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    xserver::set_shared(nullptr, {});
    return result;
}
