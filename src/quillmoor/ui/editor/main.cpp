#include <QCoreApplication>
#include <QTextStream>

// Entry point of the standalone editor. The window is not built yet, so say so and stop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QTextStream(stdout) << "Quillmoor: the editor window is not built yet; "
                           "the game-file library and its tests are.\n";
    return 0;
}
