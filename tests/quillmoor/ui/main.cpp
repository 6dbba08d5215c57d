#include "quillmoor/ui/kit/dialog_style.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
    // The toolkit keeps its own state (file-dialog history, for one) under the user's home: point
    // every per-user folder at a throw-away one so tests never touch the real home.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    qputenv("APPDATA", home.path().toLocal8Bit());
    int result = 0;
    {
        QApplication app(argc, argv);
        // Pictures for people to look at are drawn with the program's own style.
        if (!qEnvironmentVariableIsEmpty("QUILLMOOR_PICTURE_DIR"))
            QApplication::setStyle(quillmoor::ui::editor_style());
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
