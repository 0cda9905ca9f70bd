#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "assets/thingtype.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLN_TYPEARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QLN_TYPEARENA_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// The memory of one load's thing types, handed out in large blocks. A load creates tens of
// thousands of types that live and die together; one block per few hundred types makes the
// load and the release of a whole set far cheaper than one allocation each. Every type holds
// the arena through its allocator, so the blocks go when the last type of the set does.
// Allocation runs on the loading thread only; releasing a type gives nothing back.
class TypeArena
{
public:
    void* allocate(size_t size, size_t align)
    {
        m_used = (m_used + align - 1) / align * align;
        if (m_blocks.empty() || m_used + size > BlockSize) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(std::max(size, BlockSize)));
            m_used = 0;
        }
        void* p = m_blocks.back().get() + m_used;
        m_used += size;
        return p;
    }

    // Nothing is given back, but a released type stays unreadable to the address sanitizer.
    static void release(void* p, size_t size)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(QLN_TYPEARENA_ASAN)
        ASAN_POISON_MEMORY_REGION(p, size);
#else
        (void)p;
        (void)size;
#endif
    }

private:
    static constexpr size_t BlockSize = 256 * 1024;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_used = 0;
};

template<typename T>
struct ArenaAllocator
{
    using value_type = T;

    explicit ArenaAllocator(std::shared_ptr<TypeArena> arena) : arena(std::move(arena)) {}
    template<typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena)
    {}

    T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, size_t n) { TypeArena::release(p, n * sizeof(T)); }

    template<typename U>
    bool operator==(const ArenaAllocator<U>& other) const
    {
        return arena == other.arena;
    }

    std::shared_ptr<TypeArena> arena;
};

// Thing types of one load: std::allocate_shared<ThingType>(allocator).
using ThingTypeAllocator = ArenaAllocator<ThingType>;
