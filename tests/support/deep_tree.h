#pragma once

#include <QByteArray>
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// Folder trees nested deeper than the system's longest path, built and looked at by descriptors.
namespace deep_tree
{

// Makes `top` with a chain of `depth` folders named "d" below it and a file holding `bottom` in
// the last one; aborts the test binary on failure.
void make(const QString& top, int depth, const QByteArray& bottom);

#ifdef Q_OS_UNIX
// Lowers the number of files this process may hold open, as a desktop session does; the limit
// before comes back on leaving.
class OpenFileCap
{
public:
    explicit OpenFileCap(rlim_t files);
    ~OpenFileCap();
    OpenFileCap(const OpenFileCap&) = delete;
    OpenFileCap& operator=(const OpenFileCap&) = delete;

private:
    rlimit m_saved{};
};
#endif

} // namespace deep_tree
