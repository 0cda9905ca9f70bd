#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Recycles fixed-size blocks across threads. Events are made on the submitting threads
// and freed on the polling thread; the system allocator answers that pattern by growing
// fresh heaps for the submitters, page fault after page fault. Here each thread keeps a
// small cache and trades whole batches with a shared depot, so blocks flow back to the
// threads that make events. Blocks are never returned to the system: the pool stays at
// the peak number of live events.
namespace stdext {

template<size_t Size> class BlockPool
{
    static constexpr size_t BATCH = 256;
    static constexpr size_t SLAB_BATCHES = 8;
    static_assert(Size % alignof(std::max_align_t) == 0);

public:
    static void* allocate()
    {
        Cache* cache = localCache();
        if (!cache)
            return takeOne();
        if (cache->blocks.empty())
            refill(cache->blocks);
        void* block = cache->blocks.back();
        cache->blocks.pop_back();
        return block;
    }

    static void deallocate(void* block)
    {
        Cache* cache = localCache();
        if (!cache) {
            giveOne(block);
            return;
        }
        cache->blocks.push_back(block);
        if (cache->blocks.size() >= 2 * BATCH)
            flush(cache->blocks, BATCH);
    }

private:
    struct Depot
    {
        std::mutex mutex;
        std::vector<std::vector<void*>> full;
        std::vector<std::vector<void*>> empty;
    };
    struct Cache
    {
        std::vector<void*> blocks;
        ~Cache()
        {
            flush(blocks, blocks.size());
            gone() = true;
        }
    };

    // Never destroyed: blocks may come back during static destruction.
    static Depot& depot()
    {
        static Depot* depot = new Depot;
        return *depot;
    }
    static bool& gone()
    {
        thread_local bool gone = false;
        return gone;
    }
    // Null once the thread's cache has been destroyed at thread exit.
    static Cache* localCache()
    {
        if (gone())
            return nullptr;
        thread_local Cache cache;
        return &cache;
    }

    static void refill(std::vector<void*>& blocks)
    {
        Depot& shared = depot();
        {
            std::lock_guard lock(shared.mutex);
            if (!shared.full.empty()) {
                blocks.swap(shared.full.back());
                shared.empty.push_back(std::move(shared.full.back()));
                shared.full.pop_back();
                return;
            }
        }
        // Several batches per slab: fewer, larger requests to the system allocator. Aligned
        // to cache lines, so a 128-byte block spans two lines, not three.
        char* slab = static_cast<char*>(::operator new (Size* BATCH* SLAB_BATCHES, std::align_val_t{64}));
        blocks.reserve(2 * BATCH);
        for (size_t i = 0; i < BATCH; ++i)
            blocks.push_back(slab + i * Size);
        std::lock_guard lock(shared.mutex);
        for (size_t b = 1; b < SLAB_BATCHES; ++b) {
            std::vector<void*> batch;
            batch.reserve(2 * BATCH);
            for (size_t i = 0; i < BATCH; ++i)
                batch.push_back(slab + (b * BATCH + i) * Size);
            shared.full.push_back(std::move(batch));
        }
    }

    static void flush(std::vector<void*>& blocks, size_t count)
    {
        if (count == 0)
            return;
        Depot& shared = depot();
        std::lock_guard lock(shared.mutex);
        std::vector<void*> batch;
        if (!shared.empty.empty()) {
            batch = std::move(shared.empty.back());
            shared.empty.pop_back();
        }
        batch.assign(blocks.end() - static_cast<std::ptrdiff_t>(count), blocks.end());
        blocks.resize(blocks.size() - count);
        shared.full.push_back(std::move(batch));
    }

    static void* takeOne()
    {
        std::vector<void*> one;
        refill(one);
        void* block = one.back();
        one.pop_back();
        if (!one.empty())
            flush(one, one.size());
        return block;
    }

    static void giveOne(void* block)
    {
        std::vector<void*> one{block};
        flush(one, 1);
    }
};

// An allocator for std::allocate_shared that draws single objects from a BlockPool.
// Under AddressSanitizer it forwards to the system allocator, which keeps use-after-free
// detection exact.
template<typename T> struct PoolAllocator
{
    using value_type = T;

    PoolAllocator() = default;
    template<typename U> PoolAllocator(const PoolAllocator<U>&) noexcept { }

    T* allocate(size_t n)
    {
#ifndef __SANITIZE_ADDRESS__
        if (n == 1 && alignof(T) <= alignof(std::max_align_t))
            return static_cast<T*>(BlockPool<blockSize()>::allocate());
#endif
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, size_t n)
    {
#ifndef __SANITIZE_ADDRESS__
        if (n == 1 && alignof(T) <= alignof(std::max_align_t)) {
            BlockPool<blockSize()>::deallocate(p);
            return;
        }
#endif
        std::allocator<T>().deallocate(p, n);
    }

    template<typename U> bool operator==(const PoolAllocator<U>&) const noexcept { return true; }

private:
    static constexpr size_t blockSize()
    {
        constexpr size_t align = alignof(std::max_align_t);
        return (sizeof(T) + align - 1) / align * align;
    }
};

template<typename T, typename... Args> std::shared_ptr<T> makePooledShared(Args&&... args)
{
    return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Args>(args)...);
}

} // namespace stdext
