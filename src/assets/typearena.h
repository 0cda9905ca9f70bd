#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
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
        ++m_allocations;
        std::byte* p = static_cast<std::byte*>(place(size, align));
        // The lines a few types ahead, asked for now: a load writes each type as it makes it,
        // and the atomic operation of the shared pointer's setup waits for those writes.
        for (size_t line = 0; line < size; line += 64)
            __builtin_prefetch(p + PrefetchAhead + line, 1, 3);
        return p;
    }

    // Memory for a part of a type (an animator, its durations, the details, the market data),
    // from the loading thread while the load runs. No allocation of its own: it lives as long as
    // the arena, which the allocation of the type that holds it keeps alive; the type destroys
    // the part and gives nothing back.
    void* place(size_t size, size_t align)
    {
        std::byte* p = bump(m_parts, size, align);
        m_parts.used += size;
        return p;
    }

    // Room for up to size bytes, for a reader that learns how much it needs while it writes;
    // keep() then takes the bytes used. The room is no allocation of its own, like a part's.
    // Allocations and parts may be placed between the two calls (they take other blocks), but
    // no second room.
    std::byte* room(size_t size, size_t align) { return bump(m_room, size, align); }
    void keep(size_t used) { m_room.used += used; }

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
    // Where the next bytes of one stream of the arena go.
    struct Cursor
    {
        std::byte* block = nullptr;
        size_t used = 0;
    };

    TypeArena() = default;

    // size bytes at the cursor, aligned, in a new block when its block has no room left.
    std::byte* bump(Cursor& cursor, size_t size, size_t align)
    {
        cursor.used = (cursor.used + align - 1) & ~(align - 1); // alignments are powers of two
        if (!cursor.block || cursor.used + size > BlockSize) [[unlikely]]
            newBlock(cursor, size);
        return cursor.block + cursor.used;
    }
    [[gnu::noinline]] void newBlock(Cursor& cursor, size_t size)
    {
        m_blocks.push_back(size <= BlockSize ? takeBlock() : std::make_unique_for_overwrite<std::byte[]>(size));
        cursor = {m_blocks.back().get(), 0};
    }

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
    static constexpr size_t PrefetchAhead = 640; // bytes: about four thing types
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
    Cursor m_room;             // sprite ids, written before their count is known
    Cursor m_parts;            // types and their parts
    int64_t m_allocations = 0; // the loading thread's count
    std::atomic<int64_t> m_holds{LoadBias};
};

template<typename T> template<typename... Args> T& TypePart<T>::make(TypeArena* arena, Args&&... args)
{
    drop();
    if (!arena) {
        m_bits = reinterpret_cast<uintptr_t>(new T(std::forward<Args>(args)...));
        return *get();
    }
    static_assert(alignof(T) > 1, "the low bit tells arena parts");
    T* part = std::construct_at(static_cast<T*>(arena->place(sizeof(T), alignof(T))), std::forward<Args>(args)...);
    m_bits = reinterpret_cast<uintptr_t>(part) | InArena;
    return *part;
}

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

// One load's thing types from one arena. Create and use it on the loading thread only.
class ThingTypeLoad
{
public:
    ThingTypeLoad() : m_arena(TypeArena::beginLoad()) { }
    ~ThingTypeLoad() { m_arena->endLoad(); }
    ThingTypeLoad(const ThingTypeLoad&) = delete;
    ThingTypeLoad& operator=(const ThingTypeLoad&) = delete;

    ThingTypePtr newType() const { return std::allocate_shared<ThingType>(ArenaAllocator<ThingType>(m_arena)); }

    // Room for the sprite ids of one type (at most ThingType::MaxSprites), valid until the next
    // newType(); keepSprites() takes the ids the type holds. The ids of a whole load share the
    // arena's blocks instead of one allocation per type.
    uint32_t* spriteRoom() const
    {
        return reinterpret_cast<uint32_t*>(m_arena->room(ThingType::MaxSprites * sizeof(uint32_t), alignof(uint32_t)));
    }
    void keepSprites(size_t count) const { m_arena->keep(count * sizeof(uint32_t)); }
    // Where the parts of the load's types go (their animators, details and market data).
    TypeArena* arena() const { return m_arena; }

private:
    TypeArena* m_arena;
};
