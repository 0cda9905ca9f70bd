#include "core/heap.h"

// Any C library header defines __GLIBC__ under glibc.
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace heap {

namespace {

// Blocks from this size on are mapped on their own and unmapped when freed: big images and
// buffers go back to the system at once.
constexpr int MMAP_THRESHOLD = 4 * 1024 * 1024;
// Free memory at the top of the heap beyond this goes back at once; less waits for the idle
// release. Twice the mapping threshold, as the allocator's own adaptive setting keeps it.
constexpr int TRIM_THRESHOLD = 2 * MMAP_THRESHOLD;

} // namespace

void configure()
{
#if defined(__GLIBC__)
    // Setting either turns off the allocator's adaptive thresholds, which start at 128 KiB and
    // follow the largest mapped block freed so far.
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
#endif
}

void release()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

size_t residentBytes()
{
#if defined(__linux__)
    // The second field: resident pages.
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long size = 0, resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
#else
    return 0;
#endif
}

} // namespace heap
