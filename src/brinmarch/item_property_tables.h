#pragma once

#include "brinmarch/table_2da.h"

class QString;

namespace brinmarch {

// Parses the text of a 2DA table (decoded as Latin-1). Never fails: text without a "2DA" line,
// without a column line or without rows gives an empty table, and lines that are not rows are
// ignored.
//
// Lines end at LF, CR, VT, FF, 0x1C-0x1E and NEL. The first line whose first word starts with
// "2DA" is the header; the next non-blank line is the column line. After it, a line whose first
// word is ASCII digits (at most INT32_MAX) is a row. A line holding a double quote is split by
// POSIX shell word rules (separators space and tab; quotes; backslash escapes) and, when that
// fails on an unclosed quote or a trailing backslash, at whitespace like every other line.
Table2da parse_2da(const QString& text);

} // namespace brinmarch
