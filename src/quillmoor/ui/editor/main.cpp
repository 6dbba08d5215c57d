#include "quillmoor/ui/editor/launcher.h"

#include <QString>
#include <QStringList>

// Entry point of the standalone editor.
int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return quillmoor::ui::run_launcher(args);
}
