/*
 * Gives libFuzzer its entry point, which looks up the target named FUZZ_ENTRY_NAME once, aborts if
 * none is registered, and passes it every input.
 */
#include "fuzz_targets.h"

#include <cstring>
#include <cstdlib>

std::vector<FuzzTarget>& fuzz_targets()
{
    static std::vector<FuzzTarget> targets;
    return targets;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzTarget* target = [] {
        for (const FuzzTarget& t : fuzz_targets())
            if (std::strcmp(t.name, FUZZ_ENTRY_NAME) == 0)
                return &t;
        std::abort();
    }();
    return target->run(data, size);
}
