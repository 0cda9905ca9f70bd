/*
 * Encrypts or decrypts a buffer in place with XTEA, a chunk of up to 64 blocks at a time. byChunks
 * drives each chunk: Chunk::load spreads its blocks over vector lanes, a round lambda updates
 * every lane, and Chunk::store writes the lanes back. encrypt and decrypt differ only in the
 * lambda they pass.
 */
#include "net/xtea.h"

#include <algorithm>
#include <cstring>

// Each round runs over every block before the next round starts. The blocks are taken in
// chunks whose words are split into a y and a z array of vectors, so each step of a round
// works on several blocks at once; blocks never mix, so the result equals block-by-block XTEA.

namespace {

using Lanes = uint32_t __attribute__((vector_size(16)));
// 16-byte vectors of 32-bit words give 4 lanes.
constexpr size_t LANES = sizeof(Lanes) / sizeof(uint32_t);
constexpr size_t CHUNK_VECTORS = 16;
// 16 vectors of 4 lanes make 64 blocks, or 512 bytes, per chunk.
constexpr size_t CHUNK_BLOCKS = CHUNK_VECTORS * LANES;

struct Chunk
{
    Lanes y[CHUNK_VECTORS];
    Lanes z[CHUNK_VECTORS];
    size_t vectors;

    void load(const uint8_t* data, size_t blocks)
    {
        // Rounds up: 5 blocks give (5 + 3) / 4 = 2 vectors, the second with 3 lanes in use.
        vectors = (blocks + LANES - 1) / LANES;
        for (size_t v = 0; v < vectors; ++v)
            y[v] = z[v] = Lanes{};
        for (size_t b = 0; b < blocks; ++b) {
            uint32_t words[2];
            std::memcpy(words, data + 8 * b, 8);
            // Block b goes to vector b / 4, lane b % 4; block 6 lands in vector 1, lane 2.
            y[b / LANES][b % LANES] = words[0];
            z[b / LANES][b % LANES] = words[1];
        }
    }

    // Writes only the first blocks lanes, so the zeroed padding lanes never reach data.
    void store(uint8_t* data, size_t blocks) const
    {
        for (size_t b = 0; b < blocks; ++b) {
            const uint32_t words[2] = {y[b / LANES][b % LANES], z[b / LANES][b % LANES]};
            std::memcpy(data + 8 * b, words, 8);
        }
    }
};

template<typename Rounds> void byChunks(uint8_t* data, size_t size, Rounds rounds)
{
    // Integer division drops a trailing partial block.
    const size_t blocks = size / 8;
    Chunk chunk;
    for (size_t first = 0; first < blocks; first += CHUNK_BLOCKS) {
        // The last chunk may be short: 100 blocks run as 64, then 36.
        const size_t count = std::min(CHUNK_BLOCKS, blocks - first);
        chunk.load(data + 8 * first, count);
        rounds(chunk);
        chunk.store(data + 8 * first, count);
    }
}

} // namespace

void xtea::encrypt(uint8_t* data, size_t size, const Key& key)
{
    byChunks(data, size, [&key](Chunk& c) {
        uint32_t sum = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            const uint32_t next = sum + DELTA;
            // ky uses the sum before this round's DELTA and key bits 0-1; kz uses the sum after it
            // and bits 11-12.
            const uint32_t ky = sum + key[sum & 3];
            const uint32_t kz = next + key[(next >> 11) & 3];
            for (size_t v = 0; v < c.vectors; ++v) {
                c.y[v] += (((c.z[v] << 4) ^ (c.z[v] >> 5)) + c.z[v]) ^ ky;
                // z is mixed from the y just updated, so y must come first.
                c.z[v] += (((c.y[v] << 4) ^ (c.y[v] >> 5)) + c.y[v]) ^ kz;
            }
            sum = next;
        }
    });
}

void xtea::decrypt(uint8_t* data, size_t size, const Key& key)
{
    byChunks(data, size, [&key](Chunk& c) {
        // Unsigned multiplication wraps modulo 2^32, giving the sum that encrypt ends with.
        uint32_t sum = DELTA * uint32_t(ROUNDS);
        for (int round = 0; round < ROUNDS; ++round) {
            const uint32_t previous = sum - DELTA;
            const uint32_t kz = sum + key[(sum >> 11) & 3];
            const uint32_t ky = previous + key[previous & 3];
            for (size_t v = 0; v < c.vectors; ++v) {
                // Reverses the encryption round: z is undone first, from the y it was mixed with.
                c.z[v] -= (((c.y[v] << 4) ^ (c.y[v] >> 5)) + c.y[v]) ^ kz;
                c.y[v] -= (((c.z[v] << 4) ^ (c.z[v] >> 5)) + c.z[v]) ^ ky;
            }
            sum = previous;
        }
    });
}
