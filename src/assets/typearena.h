#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
// load and the release of a whole set far cheaper than one allocation each.
//
// The arena lives while its load runs and while any allocation from it does, and deletes
// itself after the last. Allocation runs on the loading thread only and counts without atomic
// operations: the load holds a bias far above any allocation count, so releases meanwhile
// (from any thread) cannot bring the count to zero, and the load trades the bias for its
// allocations when it ends. Releasing a type gives nothing back.
class TypeArena
{
public:
    // Starts a load on a new arena; end it with endLoad().
    static TypeArena* beginLoad() { return new TypeArena; }

    void* allocate(size_t size, size_t align)
    {
        std::byte* p = room(size, align);
        keep(size);
        ++m_allocations;
        return p;
    }

    // Room for up to size bytes, for a reader that learns how much it needs while it writes;
    // keep() then takes the bytes used. The room is no allocation of its own: it lives as long
    // as the arena, which the allocations of the types that point into it keep alive. Nothing
    // else may be allocated between the two calls.
    std::byte* room(size_t size, size_t align)
    {
        m_used = (m_used + align - 1) / align * align;
        if (m_blocks.empty() || m_used + size > BlockSize) {
            m_blocks.push_back(size <= BlockSize ? takeBlock() : std::make_unique_for_overwrite<std::byte[]>(size));
            m_used = 0;
        }
        return m_blocks.back().get() + m_used;
    }
    void keep(size_t used) { m_used += used; }

    // A released allocation stays unreadable to the address sanitizer; the last release of an
    // ended load deletes the arena.
    void release(void* p, size_t size)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(QLN_TYPEARENA_ASAN)
        ASAN_POISON_MEMORY_REGION(p, size);
#else
        (void)p;
        (void)size;
#endif
        drop(1);
    }

    // The load lets go of the arena; it goes now when nothing allocated from it is left.
    void endLoad() { drop(LoadBias - m_allocations); }

private:
    using Block = std::unique_ptr<std::byte[]>;

    TypeArena() = default;
    // The blocks go to the spares of the next load (a client loads its catalogue again on a
    // change of version): fresh memory costs a page fault per page, and the allocator would
    // hand a whole load's worth back to the system at once and fault it in again.
    ~TypeArena()
    {
        Spares& spares = sparesOfAll();
        std::scoped_lock lock(spares.lock);
        for (Block& block : m_blocks)
            if (spares.blocks.size() < MaxSpareBlocks)
                spares.blocks.push_back(std::move(block));
    }

    static Block takeBlock()
    {
        {
            Spares& spares = sparesOfAll();
            std::scoped_lock lock(spares.lock);
            if (!spares.blocks.empty()) {
                Block block = std::move(spares.blocks.back());
                spares.blocks.pop_back();
#if defined(__SANITIZE_ADDRESS__) || defined(QLN_TYPEARENA_ASAN)
                ASAN_UNPOISON_MEMORY_REGION(block.get(), BlockSize);
#endif
                return block;
            }
        }
        return std::make_unique_for_overwrite<std::byte[]>(BlockSize);
    }

    void drop(int64_t count)
    {
        if (m_holds.fetch_sub(count, std::memory_order_acq_rel) == count)
            delete this;
    }

    static constexpr size_t BlockSize = 256 * 1024;
    static constexpr size_t MaxSpareBlocks = 64; // 16 MiB
    struct Spares
    {
        std::mutex lock;
        std::vector<Block> blocks;
    };
    // Never destroyed: the last type of a load may go after the statics of this file.
    static Spares& sparesOfAll()
    {
        static Spares* spares = new Spares;
        return *spares;
    }
    static constexpr int64_t LoadBias = int64_t{1} << 62;
    std::vector<Block> m_blocks;
    size_t m_used = 0;
    int64_t m_allocations = 0; // the loading thread's count
    std::atomic<int64_t> m_holds{LoadBias};
};

// Hands out the memory of one arena; a plain pointer, so that the copies shared pointers make
// of it cost nothing.
template<typename T> struct ArenaAllocator
{
    using value_type = T;

    explicit ArenaAllocator(TypeArena* arena) : arena(arena) { }
    template<typename U> ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) { }

    T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, size_t n) { arena->release(p, n * sizeof(T)); }

    template<typename U> bool operator==(const ArenaAllocator<U>& other) const { return arena == other.arena; }

    TypeArena* arena;
};

// One load's thing types, each with its texture state, from one arena. Create and use it on
// the loading thread only.
class ThingTypeLoad
{
public:
    ThingTypeLoad() : m_arena(TypeArena::beginLoad()) { }
    ~ThingTypeLoad() { m_arena->endLoad(); }
    ThingTypeLoad(const ThingTypeLoad&) = delete;
    ThingTypeLoad& operator=(const ThingTypeLoad&) = delete;

    ThingTypePtr newType() const
    {
        return std::allocate_shared<ThingType>(
            ArenaAllocator<ThingType>(m_arena),
            std::allocate_shared<ThingTextureState>(ArenaAllocator<ThingTextureState>(m_arena)));
    }

    // Room for the sprite ids of one type (at most ThingType::MaxSprites), valid until the next
    // newType(); keepSprites() takes the ids the type holds. The ids of a whole load share the
    // arena's blocks instead of one allocation per type.
    uint32_t* spriteRoom() const
    {
        return reinterpret_cast<uint32_t*>(m_arena->room(ThingType::MaxSprites * sizeof(uint32_t), alignof(uint32_t)));
    }
    void keepSprites(size_t count) const { m_arena->keep(count * sizeof(uint32_t)); }

private:
    TypeArena* m_arena;
};
