#pragma once

// The resident memory of a benchmark's own run, now and at its peak, where the system tells it.

#include <fstream>
#include <string>

#include <sys/resource.h>

namespace peak_memory
{

// Resets the kernel's high-water mark of resident memory, so a benchmark's peak is its own.
inline void reset()
{
    std::ofstream clear("/proc/self/clear_refs");
    if (clear) clear << "5";
}

// The high-water mark in MB since the last reset (since the start where it cannot be reset).
inline double mb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The resident memory in MB now; 0 where the system does not tell it.
inline double resident_mb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

} // namespace peak_memory
