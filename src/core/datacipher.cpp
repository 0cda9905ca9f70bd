/*
 * Provides the cipher of the data files: one process-wide key and mask held in a lazily filled
 * KeyState, and a per-thread OpenSSL AES-256-CTR context that keeps its expanded key until the key
 * changes. The key starts from the two tables and is then overridden by the environment when
 * valid; setKey and setKeyFromHex replace it later and bump a generation number that each thread
 * compares with its own. applyKeyStream turns a byte offset into the body into a counter block
 * plus a skip inside that block, so any slice of a body can be processed on its own. Key copies
 * held on the stack are wiped with OPENSSL_cleanse.
 */
#include "core/datacipher.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/stdext/string.h"

namespace datacipher {
namespace {

// The default key is kept as two tables whose XOR is the key, so the key bytes never appear
// as one run in the binary.
constexpr Key s_keyTableA = {0x3c, 0x91, 0x5e, 0x07, 0xd2, 0x48, 0xaf, 0x63, 0x1b, 0xe9, 0x74,
                             0xc0, 0x25, 0x8d, 0xf6, 0x3a, 0x59, 0x02, 0xbe, 0x17, 0x6c, 0xa3,
                             0x4f, 0xd8, 0x80, 0x35, 0xea, 0x1d, 0x97, 0x62, 0xcb, 0x0e};
constexpr Key s_keyTableB = {0xa7, 0x14, 0xc3, 0x78, 0x2e, 0xf1, 0x56, 0x9b, 0xd4, 0x0a, 0x63,
                             0xbf, 0x41, 0xe8, 0x1c, 0x75, 0xce, 0x39, 0x92, 0x6d, 0x05, 0xfa,
                             0x28, 0xb3, 0x4e, 0xd7, 0x19, 0x84, 0x7a, 0x2f, 0xe0, 0x53};
constexpr uint8_t s_defaultMask = 0x5d;

// The mutex guards key; the mask and the generation are atomic so that applyMask and the fast path
// of ensureLoaded read them without locking.
struct KeyState
{
    std::mutex mutex;
    Key key{};
    std::atomic<uint8_t> mask{0};
    // 0 while nothing is loaded; bumped on every change so threads re-expand their schedules.
    std::atomic<uint64_t> generation{0};
};

KeyState& state()
{
    // A function-local static is initialised once, on first call, even with several threads.
    static KeyState s;
    return s;
}

// Exactly two digits per byte, with no prefix or separators: "3F" gives 0x3F (3 << 4 | 15 = 63).
// On failure out may be partly written, so callers parse into temporaries.
bool parseHex(std::string_view text, uint8_t* out, size_t size)
{
    if (text.size() != size * 2)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const int hi = stdext::hex_digit(text[2 * i]);
        const int lo = stdext::hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Overrides key and mask with the environment's values; false when the key is unset or a
// value is malformed (then nothing is changed).
bool readEnvironment(Key& key, uint8_t& mask)
{
    const char* keyText = std::getenv(KeyEnvironmentVariable);
    const char* maskText = std::getenv(MaskEnvironmentVariable);
    Key fromEnv;
    // The mask starts at its current value, so an unset mask variable keeps it; both values go
    // through temporaries, so a bad mask leaves the key untouched too.
    uint8_t maskFromEnv = mask;
    if (!keyText || !parseHex(keyText, fromEnv.data(), fromEnv.size()))
        return false;
    if (maskText && !parseHex(maskText, &maskFromEnv, 1))
        return false;
    key = fromEnv;
    mask = maskFromEnv;
    OPENSSL_cleanse(fromEnv.data(), fromEnv.size());
    return true;
}

// Loads the key on first use; later calls cost one atomic load.
void ensureLoaded()
{
    KeyState& s = state();
    // The acquire load pairs with the release store below, so a thread that sees a nonzero
    // generation also sees the key and mask; the second check under the lock covers a thread that
    // finished loading meanwhile.
    if (s.generation.load(std::memory_order_acquire) != 0)
        return;
    std::lock_guard lock(s.mutex);
    if (s.generation.load(std::memory_order_relaxed) != 0)
        return;
    Key key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = s_keyTableA[i] ^ s_keyTableB[i];
    uint8_t mask = s_defaultMask;
    // The result is ignored: an unset or malformed environment leaves the table key and the
    // default mask.
    readEnvironment(key, mask);
    s.key = key;
    s.mask.store(mask, std::memory_order_relaxed);
    OPENSSL_cleanse(key.data(), key.size());
    // Stored last, so no thread takes the fast path before the key is in place.
    s.generation.store(1, std::memory_order_release);
}

// One cipher context per thread, holding the expanded key schedule of the current key.
class ThreadCipher
{
public:
    ThreadCipher() : m_ctx(EVP_CIPHER_CTX_new()) { }
    ~ThreadCipher() { EVP_CIPHER_CTX_free(m_ctx); }
    ThreadCipher(const ThreadCipher&) = delete;
    ThreadCipher& operator=(const ThreadCipher&) = delete;

    EVP_CIPHER_CTX* context(const uint8_t* iv)
    {
        if (!m_ctx)
            throw std::runtime_error("cannot allocate a cipher context");
        KeyState& s = state();
        const uint64_t generation = s.generation.load(std::memory_order_acquire);
        // m_generation starts at 0 and ensureLoaded always runs first, so a thread's first call
        // takes this branch; the generation is read under the same lock as the key, so it matches
        // the copy made.
        if (generation != m_generation) {
            Key key;
            {
                std::lock_guard lock(s.mutex);
                key = s.key;
                m_generation = s.generation.load(std::memory_order_relaxed);
            }
            const int ok = EVP_EncryptInit_ex(m_ctx, EVP_aes_256_ctr(), nullptr, key.data(), iv);
            OPENSSL_cleanse(key.data(), key.size());
            if (ok != 1)
                throw std::runtime_error("cannot set up the data cipher");
            return m_ctx;
        }
        // Same key: only the IV is reset, reusing the expanded key schedule.
        if (EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, nullptr, iv) != 1)
            throw std::runtime_error("cannot set up the data cipher");
        return m_ctx;
    }

private:
    EVP_CIPHER_CTX* m_ctx;
    uint64_t m_generation = 0;
};

// counter + blocks, modulo 2^128, big-endian.
Counter addBlocks(const Counter& counter, uint64_t blocks)
{
    Counter out = counter;
    unsigned carry = 0;
    // Only the low eight bytes receive bytes of blocks (i = 15 gets its lowest byte); the carry
    // ripples upward and a carry out of byte 0 is dropped. Example: a counter ending 00 FF FF plus
    // 1 ends 01 00 00.
    for (int i = 15; i >= 0; --i) {
        const unsigned add = i >= 8 ? static_cast<unsigned>((blocks >> (8 * (15 - i))) & 0xFF) : 0;
        const unsigned sum = out[i] + add + carry;
        out[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    return out;
}

void update(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint8_t* out, size_t size)
{
    // EVP takes int lengths.
    constexpr size_t chunk = size_t(1) << 30;
    // Counter mode writes as many bytes as it reads, so both pointers advance by n.
    while (size > 0) {
        const size_t n = size < chunk ? size : chunk;
        int outLen = 0;
        if (EVP_EncryptUpdate(ctx, out, &outLen, in, static_cast<int>(n)) != 1)
            throw std::runtime_error("data cipher failed");
        in += n;
        out += n;
        size -= n;
    }
}

} // namespace

bool hasHeader(const uint8_t* data, size_t size)
{
    // Only the magic, the version byte at offset 4 and the length are checked.
    return size >= HeaderSize && std::memcmp(data, "OSV2", 4) == 0 && data[4] == 1;
}

Counter counterOf(const uint8_t* header)
{
    Counter counter;
    std::memcpy(counter.data(), header + CounterOffset, counter.size());
    return counter;
}

void setKey(const Key& key, uint8_t mask)
{
    KeyState& s = state();
    std::lock_guard lock(s.mutex);
    s.key = key;
    s.mask.store(mask, std::memory_order_relaxed);
    // The bump under the lock makes every thread rebuild its context on its next call; called
    // before the first use it moves the generation from 0 to 1, so ensureLoaded never overrides
    // it.
    s.generation.store(s.generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool setKeyFromHex(std::string_view keyHex, std::string_view maskHex)
{
    Key key;
    uint8_t mask = 0;
    // Both texts are parsed before any state changes, so a false result leaves key and mask as
    // they were.
    if (!keyHex.empty() && !parseHex(keyHex, key.data(), key.size()))
        return false;
    if (!maskHex.empty() && !parseHex(maskHex, &mask, 1))
        return false;
    // Loading first makes an empty part keep the table or environment value instead of a zero one.
    ensureLoaded();
    KeyState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (keyHex.empty())
            key = s.key;
        if (maskHex.empty())
            mask = s.mask.load(std::memory_order_relaxed);
    }
    setKey(key, mask);
    OPENSSL_cleanse(key.data(), key.size());
    return true;
}

bool loadFromEnvironment()
{
    // Starts from the current key and mask, so an unset mask variable keeps the current mask.
    ensureLoaded();
    KeyState& s = state();
    Key key;
    uint8_t mask;
    {
        std::lock_guard lock(s.mutex);
        key = s.key;
        mask = s.mask.load(std::memory_order_relaxed);
    }
    const bool loaded = readEnvironment(key, mask);
    if (loaded)
        setKey(key, mask);
    OPENSSL_cleanse(key.data(), key.size());
    return loaded;
}

void applyKeyStream(const Counter& counter, uint64_t bodyOffset, uint8_t* data, size_t size)
{
    applyKeyStream(counter, bodyOffset, data, data, size);
}

void applyKeyStream(const Counter& counter, uint64_t bodyOffset, const uint8_t* in, uint8_t* out, size_t size)
{
    if (size == 0)
        return;
    ensureLoaded();
    thread_local ThreadCipher cipher;
    // Example: bodyOffset 40 starts two blocks past the initial counter and skips 8 bytes, since
    // 40 = 2 * 16 + 8.
    const Counter start = addBlocks(counter, bodyOffset / 16);
    EVP_CIPHER_CTX* ctx = cipher.context(start.data());
    const size_t skip = bodyOffset % 16;
    if (skip != 0) {
        // Consume the head of the first key-stream block so the data lines up with its offset.
        uint8_t scratch[16] = {};
        // The scratch bytes are discarded; the context keeps its place inside the block, so the
        // following update continues from byte skip.
        update(ctx, scratch, scratch, skip);
    }
    update(ctx, in, out, size);
}

void applyMask(uint8_t* data, size_t size)
{
    ensureLoaded();
    // Applying the mask twice restores the data.
    const uint8_t mask = state().mask.load(std::memory_order_relaxed);
    for (size_t i = 0; i < size; ++i)
        data[i] ^= mask;
}

} // namespace datacipher
