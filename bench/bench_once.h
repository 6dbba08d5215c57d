#pragma once

// The minimum time of a benchmark whose rounds are long enough that one round times them
// poorly: `seconds`, or a single round when the tests run every benchmark once to see that it
// still runs (QUILLMOOR_BENCH_ONCE is set).
#include <QtGlobal>

inline double min_time_or_once(double seconds)
{
    return qEnvironmentVariableIsSet("QUILLMOOR_BENCH_ONCE") ? 1e-6 : seconds;
}
