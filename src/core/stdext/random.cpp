/*
 * Random integers from a per-thread Mersenne Twister. random_generator seeds each thread's engine
 * once, on first use, from eight random-device words. random_in_range draws an unbiased value in a
 * closed range by multiply-and-shift and redraws the few draws that would skew it.
 */
#include "core/stdext/random.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace stdext {

std::mt19937& random_generator()
{
    thread_local std::mt19937 generator = [] {
        std::random_device device;
        std::array<std::random_device::result_type, 8> seeds;
        std::generate(seeds.begin(), seeds.end(), std::ref(device));
        std::seed_seq sequence(seeds.begin(), seeds.end());
        return std::mt19937(sequence);
    }();
    return generator;
}

int random_in_range(int a, int b)
{
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    // The difference is taken in 64 bits, so -2147483648 to 2147483647 gives 4294967295 without
    // overflow.
    const uint32_t range = static_cast<uint32_t>(static_cast<int64_t>(high) - low);
    std::mt19937& generator = random_generator();

    // The full 32-bit range needs no scaling: the draw is added to low modulo 2^32.
    if (range == UINT32_MAX)
        return static_cast<int>(static_cast<uint32_t>(low) + static_cast<uint32_t>(generator()));

    // Multiply-and-shift maps a 32-bit draw onto [0, size); draws whose low half falls in the
    // first (2^32 mod size) values would favour some results and are redrawn.
    const uint64_t size = uint64_t(range) + 1;
    uint64_t product = uint64_t(static_cast<uint32_t>(generator())) * size;
    if (static_cast<uint32_t>(product) < size) {
        // Example: for size 3, 2^32 mod 3 is 1, so only a low half of 0 is redrawn.
        const uint32_t threshold = static_cast<uint32_t>((uint64_t(1) << 32) % size);
        while (static_cast<uint32_t>(product) < threshold)
            product = uint64_t(static_cast<uint32_t>(generator())) * size;
    }
    return static_cast<int>(static_cast<int64_t>(low) + static_cast<int64_t>(product >> 32));
}

} // namespace stdext
