/*
 * Replaces the global operator new and delete with malloc and free, and records the largest size
 * requested while an AllocationWatch is alive. The watch's constructor resets the maximum before
 * it switches recording on, and its destructor switches recording off, so largest() covers only
 * requests made during the watch's lifetime.
 */
#include "protocol/allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void* allocate(size_t size)
{
    if (g_watching.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // On failure, compare_exchange_weak reloads seen, so the loop retries until the stored
        // maximum is at least size. If two threads ask for 80 and 100 against a stored 64, 100
        // remains whichever order they run in.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) { }
    }
    // malloc(0) may return null, which would read as a failure here, so a zero-size request asks
    // for one byte.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

} // namespace

AllocationWatch::AllocationWatch()
{
    g_largest = 0;
    g_watching = true;
}

AllocationWatch::~AllocationWatch() { g_watching = false; }

size_t AllocationWatch::largest() const { return g_largest.load(); }

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
// The nothrow forms turn the bad_alloc from allocate into a null return.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
