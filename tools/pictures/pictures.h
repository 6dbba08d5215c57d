#pragma once

#include <QString>

namespace pictures
{

// The folder every picture goes to, named on the command line; it exists before any is drawn.
const QString& folder();

} // namespace pictures
