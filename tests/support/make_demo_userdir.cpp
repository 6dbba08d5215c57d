// Makes the demo user folder (saves, a backup, nwn.ini, an empty hak folder) at the path given,
// unless something is there already: a folder someone has been trying the editor on is kept.
#include "support/demo_save.h"

#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    if (QFileInfo::exists(root))
        return 0;
    if (!demo_save::write_user_dir(root))
        return 1;
    std::printf("demo user folder written to %s\n", qUtf8Printable(root));
    return 0;
}
