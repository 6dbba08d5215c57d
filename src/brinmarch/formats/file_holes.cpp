#include "brinmarch/formats/file_holes.h"

#include <QFileDevice>

#ifdef Q_OS_UNIX
#include <unistd.h>

#include <cerrno>
#endif

namespace brinmarch {

qint64 next_data_offset(QIODevice& device, qint64 from)
{
#if defined(Q_OS_UNIX) && defined(SEEK_DATA)
    auto* file = qobject_cast<QFileDevice*>(&device);
    const int fd = file ? file->handle() : -1;
    if (fd < 0)
        return from;
    const off_t was = ::lseek(fd, 0, SEEK_CUR);
    if (was < 0)
        return from;
    const off_t data = ::lseek(fd, off_t(from), SEEK_DATA);
    const int error = errno;
    ::lseek(fd, was, SEEK_SET);
    if (data >= 0)
        return qint64(data);
    // ENXIO: nothing but a hole from here to the end. Anything else: holes are not told here.
    return error == ENXIO ? -1 : from;
#else
    Q_UNUSED(device);
    return from;
#endif
}

} // namespace brinmarch
