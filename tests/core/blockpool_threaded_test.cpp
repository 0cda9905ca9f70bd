/*
 * Tests a pool that hands out 64-byte blocks through static allocate and deallocate calls. The
 * first test keeps 3000 blocks live on one thread, checks that no two overlap, frees them all and
 * expects the next block to be one of those addresses. The second test has four threads pass
 * blocks through a mutex-guarded list, so a block is often freed by a thread other than the one
 * that filled it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/blockpool.h"

namespace {

using Pool = stdext::BlockPool<64>;

TEST(BlockPool, LiveBlocksNeverOverlapAndFreedOnesComeBack)
{
    std::vector<void*> blocks;
    std::set<char*> seen;
    for (int i = 0; i < 3000; ++i) {
        blocks.push_back(Pool::allocate());
        char* block = static_cast<char*>(blocks.back());
        // lower_bound finds the first live block at or after the new one. The new block must end
        // before that block and start after the end of the one before it. For example, a block at
        // 1000 passes next to a live block at 1064, but fails next to one at 1032.
        const auto next = seen.lower_bound(block);
        ASSERT_TRUE(next == seen.end() || *next >= block + 64) << "overlaps a live block";
        ASSERT_TRUE(next == seen.begin() || *std::prev(next) + 64 <= block) << "overlaps a live block";
        seen.insert(block);
    }
    for (void* block : blocks)
        Pool::deallocate(block);
    void* again = Pool::allocate();
    // All 3000 blocks were freed, so the next allocation should come back as one of the addresses
    // already seen.
    EXPECT_TRUE(seen.contains(static_cast<char*>(again))) << "a freed block is reused";
    Pool::deallocate(again);
}

// Blocks made on some threads and freed on others, as events are: each owner writes its
// mark over the whole block and checks it before freeing, so a block handed out twice
// while live shows up as a torn mark.
TEST(BlockPoolThreaded, BlocksTravellingBetweenThreadsAreNeverSharedWhileLive)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    std::mutex mutex;
    std::vector<void*> handedOver;
    std::atomic<int> torn{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            const char mark = static_cast<char>('a' + t);
            for (int i = 0; i < ROUNDS; ++i) {
                void* block = Pool::allocate();
                std::memset(block, mark, 64);
                std::vector<void*> toFree;
                {
                    std::lock_guard lock(mutex);
                    handedOver.push_back(block);
                    // Once more than 64 blocks have piled up, this thread takes the whole list and
                    // frees it outside the lock.
                    if (handedOver.size() > 64)
                        toFree.swap(handedOver);
                }
                for (void* other : toFree) {
                    // The maker of a block is unknown here, so every byte is compared with the
                    // block's first byte instead of with this thread's mark.
                    const char first = static_cast<char*>(other)[0];
                    for (int b = 1; b < 64; ++b)
                        torn += static_cast<char*>(other)[b] != first;
                    Pool::deallocate(other);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Up to 64 blocks can still be in the list after all threads join; they are freed here.
    for (void* block : handedOver)
        Pool::deallocate(block);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
