#pragma once

#include <QString>

namespace quillmoor::ui {

// Names in the order a reader expects: letters without regard to case, and a run of digits by
// its value, so "Unknown spell 37" comes before "Unknown spell 100".
bool natural_less(const QString& a, const QString& b);

} // namespace quillmoor::ui
