#pragma once

#include <QtGlobal>

class QIODevice;

namespace brinmarch {

// Where the next stored bytes of `device` lie at or after `from`: `from` itself unless the
// device is a file whose file system says a hole starts there, the start of the data after that
// hole, or -1 when only a hole is left. A hole reads as zeros; a table of empty entries running
// through one can be passed over without reading it. The device's position is left as it was.
qint64 next_data_offset(QIODevice& device, qint64 from);

} // namespace brinmarch
