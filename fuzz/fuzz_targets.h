#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz target: one entry point plus the fixture sub-folders and file suffixes that seed it.
struct FuzzTarget {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
    std::vector<const char*> seed_folders;  // below the fixtures root, e.g. "gff"
    std::vector<const char*> suffixes;      // lower-case, e.g. ".bic"; empty means every file
    // Inputs built in code (crafted files worth keeping), replayed beside the fixtures.
    std::vector<std::string> (*built_in_seeds)() = nullptr;
};

std::vector<FuzzTarget>& fuzz_targets();

struct FuzzRegistrar {
    explicit FuzzRegistrar(FuzzTarget target) { fuzz_targets().push_back(std::move(target)); }
};

#define QUILLMOOR_FUZZ_TARGET(ident, ...) \
    static FuzzRegistrar fuzz_registrar_##ident(FuzzTarget{#ident, __VA_ARGS__})
