#pragma once

#include <QString>

namespace brinmarch {

// A text in its quoted form for messages: between single quotes, or double quotes when it
// holds a single quote and no double quote; backslashes, the chosen quote and control
// characters are escaped (\n, \t, \r, \xNN).
QString quoted(const QString& text);

} // namespace brinmarch
