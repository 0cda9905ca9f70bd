#pragma once

#include <cstddef>

namespace heap {

// Sets how the C library's allocator keeps freed memory, once at start-up, before any thread
// starts: freed memory stays in the process while the program runs, and the main loop's idle
// release (malloc_trim) gives it back to the system. Without this, the allocator returns the top
// of the heap on nearly every free of a few hundred kilobytes and the next allocation faults the
// same pages in again (zlib's state for each compressed block, for one), and where that happens
// depends on what the process freed before. Does nothing outside glibc.
void configure();

// Hands the free memory the allocator keeps (in every thread's heap) back to the system. Does
// nothing outside glibc.
void release();

// The process's resident memory in bytes (0 where the system does not tell).
size_t residentBytes();

} // namespace heap
