#include "quillmoor/ui/app/launcher.h"

#include <QString>
#include <QStringList>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace
{

// Start-up builds several megabytes of widgets. Taken from the system in one step and backed by
// large pages, that heap faults in a few times instead of once for every 4 KiB page.
void reserve_start_heap()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t pad = std::size_t(16) << 20;
    constexpr std::uintptr_t large_page = std::uintptr_t(2) << 20;
    // Setting any of these stops malloc from raising its thresholds as large blocks come and go:
    // they are set where that raising ends, so that big buffers of a large save still come from
    // the heap rather than from a fresh mapping each.
    constexpr std::size_t mapped_above = std::size_t(32) << 20;
    mallopt(M_MMAP_THRESHOLD, int(mapped_above));
    mallopt(M_TRIM_THRESHOLD, int(2 * mapped_above));
    mallopt(M_TOP_PAD, int(pad));
    const auto low = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Blocks below the size malloc maps on its own, until the heap has to grow.
    void* taken[16] = {};
    for (void*& block : taken) {
        block = std::malloc(120 << 10);
        if (reinterpret_cast<std::uintptr_t>(sbrk(0)) != low)
            break;
    }
    const auto high = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (low + large_page - 1) & ~(large_page - 1);
    if (high > start + large_page)
        madvise(reinterpret_cast<void*>(start), high - start, MADV_HUGEPAGE);
    for (void* block : taken)
        std::free(block);
#endif
}

} // namespace

// Entry point of the standalone editor.
int main(int argc, char** argv)
{
    reserve_start_heap();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return quillmoor::ui::run_launcher(args);
}
