// Holds a lock in a process of its own until it is killed, for the tests of locks that must
// outlive neither their process nor a different temporary folder:
//   lock_holder claim <work folder>       a work-folder claim
//   lock_holder script-folder <root>      a script compiler's include folder in <root>
// It prints "held <path>" once it holds it, or "refused" and ends.
#include "quillmoor/save/work_folders.h"
#include "quillmoor/scripts/script_compiler.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const QString path = QFile::decodeName(argv[2]);
    std::unique_ptr<quillmoor::WorkFolderClaim> claim;
    std::unique_ptr<quillmoor::ScriptFolder> folder;
    QString held = path;
    if (std::strcmp(argv[1], "claim") == 0) {
        claim = quillmoor::WorkFolderClaim::take(path);
        if (!claim) {
            std::puts("refused");
            return 1;
        }
    } else if (std::strcmp(argv[1], "script-folder") == 0) {
        folder = std::make_unique<quillmoor::ScriptFolder>(path, QLatin1StringView("hm_inc_"));
        held = folder->path();
    } else {
        return 2;
    }
    std::printf("held %s\n", QFile::encodeName(held).constData());
    std::fflush(stdout);
    for (;;) ::pause();
}
