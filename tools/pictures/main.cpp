// Draws pictures of the editor's windows, screens and dialogs for people to look at:
//   quillmoor_pictures [--gtest_filter=...] [folder]
// into the folder named, else into the one QUILLMOOR_PICTURE_DIR names (the variable the UI tests
// that picture the stops of their roads read).
// Nothing here checks pixels, which differ between fonts and toolkit versions. Each picture is a
// GoogleTest case, so a run can pick some with --gtest_filter and a picture that could not be
// drawn or saved is named at the end. Run it under xvfb-run for real fonts, or with
// QT_QPA_PLATFORM=offscreen.
#include "pictures.h"

#include "quillmoor/ui/kit/dialog_style.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace
{
QString g_folder;
}

const QString& pictures::folder()
{
    return g_folder;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const QString named =
        argc == 2 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("QUILLMOOR_PICTURE_DIR");
    if (argc > 2 || named.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: %s [--gtest_filter=NAMES] [folder]\n(or name the folder in QUILLMOOR_PICTURE_DIR)\n",
            argc ? argv[0] : "quillmoor_pictures");
        return 2;
    }
    g_folder = QFileInfo(named).absoluteFilePath();
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(g_folder));
        return 1;
    }
    // The toolkit and the editor keep state under the user's home: point every per-user folder at
    // a throw-away one so a run never reads or writes the real one.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    qputenv("APPDATA", home.path().toLocal8Bit());
    int result = 0;
    {
        QApplication app(argc, argv);
        // Drawn with the program's own style, as the editor draws itself.
        QApplication::setStyle(quillmoor::ui::editor_style());
        result = RUN_ALL_TESTS();
    }
    return result;
}
