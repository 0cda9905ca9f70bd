// The open list of findPath must pop entries of equal keys in the order the plain open list
// pops them, since that order picks between routes of equal cost.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "map/pathsearch.h"

namespace {

struct KeyedEntry
{
    uint32_t key;
    uint32_t value;
};
struct KeyedEntryLess
{
    bool operator()(const KeyedEntry& a, const KeyedEntry& b) const { return a.key < b.key; }
};

} // namespace

// Random runs of pushes and pops, with keys from a few values (mostly ties) to many, on heaps
// that grow to a few thousand entries and shrink again: both lists give the same values in
// the same order.
TEST(KeyedHeap, PopsEqualKeysInTheOrderOfTheOpenList)
{
    struct Case
    {
        const char* name;
        uint32_t keys;
        // Out of 100 steps, how many push while the list grows, and while it shrinks.
        int growingPushes;
        int shrinkingPushes;
    };
    const Case cases[] = {
        {"two keys", 2, 70, 30},
        {"sixteen keys", 16, 65, 35},
        {"many keys", 1u << 30, 60, 40},
        {"keys rising like an A* search's", 0, 66, 34},
    };
    for (const Case& c : cases) {
        std::mt19937 random(5);
        std::uniform_int_distribution<int> percent(0, 99);
        pathsearch::OpenList<KeyedEntry, KeyedEntryLess> plain;
        pathsearch::KeyedHeap keyed;
        size_t size = 0;
        uint32_t next = 0;
        uint32_t floor = 0;
        int pops = 0;
        for (int phase = 0; phase < 6; ++phase) {
            const int pushes = phase % 2 == 0 ? c.growingPushes : c.shrinkingPushes;
            for (int step = 0; step < 4000; ++step) {
                if (size == 0 || percent(random) < pushes) {
                    // Rising keys: each above the last popped, with ties among near neighbours.
                    const uint32_t key = c.keys != 0 ? static_cast<uint32_t>(random() % c.keys)
                                                     : floor + static_cast<uint32_t>(random() % 8);
                    plain.push({key, next});
                    keyed.push(key, next);
                    ++next;
                    ++size;
                } else {
                    const KeyedEntry expected = plain.pop();
                    const uint64_t entry = keyed.pop();
                    ASSERT_EQ(pathsearch::KeyedHeap::keyOf(entry), expected.key) << c.name << ", pop " << pops;
                    ASSERT_EQ(pathsearch::KeyedHeap::valueOf(entry), expected.value) << c.name << ", pop " << pops;
                    floor = expected.key;
                    ++pops;
                    --size;
                }
            }
        }
        while (size-- > 0)
            ASSERT_EQ(pathsearch::KeyedHeap::valueOf(keyed.pop()), plain.pop().value) << c.name;
        EXPECT_TRUE(keyed.empty()) << c.name;
        EXPECT_TRUE(plain.empty()) << c.name;
    }
}
