/*
 * Builds a folder chain too deep to be named by one path, and lowers the open file limit for a
 * scope. Each level is made and opened relative to its parent's descriptor, so no call gets a path
 * longer than that of the top folder.
 */
#include "support/deep_tree.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace deep_tree
{

void make(const QString& top, int depth, const QByteArray& bottom)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(top);
    if (::mkdir(native.constData(), 0755) != 0) qFatal("cannot create test folder %s", native.constData());
    int dir = ::open(native.constData(), O_RDONLY | O_DIRECTORY);
    // With a depth of 0 the loop is passed over and the file lands in the top folder itself.
    for (int level = 0; dir >= 0 && level < depth; ++level) {
        if (::mkdirat(dir, "d", 0755) != 0) qFatal("cannot create test folder at depth %d", level);
        const int inner = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
        ::close(dir);
        // The parent is closed once the child is open, so depth does not use up descriptors.
        dir = inner;
    }
    if (dir < 0) qFatal("cannot open test folder below %s", native.constData());
    const int file = ::openat(dir, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file < 0 || ::write(file, bottom.constData(), size_t(bottom.size())) != bottom.size())
        qFatal("cannot write test file below %s", native.constData());
    ::close(file);
    ::close(dir);
#else
    Q_UNUSED(top);
    Q_UNUSED(depth);
    Q_UNUSED(bottom);
    qFatal("deep test trees are built on Unix only");
#endif
}

#ifdef Q_OS_UNIX
OpenFileCap::OpenFileCap(rlim_t files)
{
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit cap = m_saved;
    // Only the soft limit changes; the untouched hard limit lets the destructor raise it again
    // without privileges.
    cap.rlim_cur = files;
    ::setrlimit(RLIMIT_NOFILE, &cap);
}

OpenFileCap::~OpenFileCap()
{
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
}
#endif

} // namespace deep_tree
