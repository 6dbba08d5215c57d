#pragma once

#include <QStringView>

namespace brinmarch
{

// Orders two texts as the Windows shell's logical order does: case ignored, runs of digits
// compared by their value ("Mod 2" before "Mod 10"), an equal value with more leading zeros
// after the shorter run ("7" before "007"). A total order; -1, 0 or 1.
int win_compare(QStringView a, QStringView b);

// For sorting: win_compare(a, b) < 0.
inline bool win_less(QStringView a, QStringView b)
{
    return win_compare(a, b) < 0;
}

} // namespace brinmarch
