/*
 * Tests datacipher's AES-256 counter-mode key stream and its mask, and FileStream's reading,
 * caching and writing through g_resources. The cipher tests check applyKeyStream against a
 * known-answer vector and against a key stream computed here with OpenSSL, at random offsets and
 * across counter carries. The fixture installs testKey and TestMask before it initializes
 * g_resources on a temporary directory. Its helper writes each file with a 32-byte header ahead of
 * the encrypted body: "OSV2", version byte 1, 11 filler bytes and the 16-byte counter. The
 * FileStream tests compare decrypted, masked and raw reads, typed little-endian reads, bounds
 * errors and writes, mostly both uncached and after cache().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include <openssl/evp.h>

#include "core/datacipher.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "support/tempdir.h"

namespace {

// Reads each pair of hex digits as one byte; a trailing odd digit is dropped, so "abc" gives one
// byte.
std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

datacipher::Key testKey()
{
    datacipher::Key key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 3);
    return key;
}
constexpr uint8_t TestMask = 0xA5;

// The key stream computed independently: AES-256 of each counter block, the counter added to
// as a 128-bit big-endian number.
std::vector<uint8_t> referenceKeyStream(const datacipher::Key& key, datacipher::Counter counter, size_t blocks)
{
    std::vector<uint8_t> out(blocks * 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // ECB with no IV and padding off, so encrypting one 16-byte counter block at a time gives the
    // raw AES output of each block.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (size_t b = 0; b < blocks; ++b) {
        int len = 0;
        EVP_EncryptUpdate(ctx, out.data() + b * 16, &len, counter.data(), 16);
        // Adds one to the last byte and carries leftward while a byte wraps to 0. An all-0xFF
        // counter wraps to zero as the loop runs past byte 0. counter is a by-value parameter, so
        // the caller's counter is unchanged.
        for (int i = 15; i >= 0 && ++counter[i] == 0; --i) { }
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Returns the message of a stdext::exception thrown by f, or "no error"; exceptions of other types
// pass through.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(DataCipher, Aes256CounterKnownAnswer)
{
    const auto key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    datacipher::Key k;
    std::copy(key.begin(), key.end(), k.begin());
    // Only the key affects applyKeyStream, as the hex-key test below also shows with a different
    // mask.
    datacipher::setKey(k, TestMask);
    datacipher::Counter counter;
    const auto iv = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    std::copy(iv.begin(), iv.end(), counter.begin());

    auto data = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // Offset 0 starts the stream at the counter block itself; the 64 bytes span four blocks.
    datacipher::applyKeyStream(counter, 0, data.data(), data.size());
    EXPECT_EQ(data, fromHex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                            "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"));
}

TEST(DataCipher, AnyOffsetMatchesTheWholeKeyStream)
{
    const auto key = testKey();
    datacipher::setKey(key, TestMask);
    std::mt19937 rng(1234);
    // Each counter sits a few blocks below a carry boundary, so the 64 blocks cross it: ...f0
    // carries past 2^64 after 16 blocks, ...fffffffa past 2^32 after 6, and ...f8 wraps to zero
    // after 8.
    const struct
    {
        const char* name;
        std::string counterHex;
    } counters[] = {
        {"plain", "000102030405060708090a0b0c0d0e0f"},
        {"carry across 2^64", "0000000000000000fffffffffffffff0"},
        {"carry across 2^32", "00000000000000000000000ffffffffa"},
        {"wrap at 2^128", "fffffffffffffffffffffffffffffff8"},
    };
    constexpr size_t blocks = 64;
    for (const auto& c : counters) {
        datacipher::Counter counter;
        const auto bytes = fromHex(c.counterHex);
        std::copy(bytes.begin(), bytes.end(), counter.begin());
        const auto stream = referenceKeyStream(key, counter, blocks);
        for (int i = 0; i < 300; ++i) {
            // offset falls in 0..1022 of the 1024-byte stream and length in 1..1024 - offset, so
            // every slice ends inside the stream.
            const size_t offset = rng() % (stream.size() - 1);
            const size_t length = 1 + rng() % (stream.size() - offset);
            // Zero input makes the output the key stream itself, so it compares directly with the
            // reference slice.
            std::vector<uint8_t> data(length, 0);
            datacipher::applyKeyStream(counter, offset, data.data(), data.size());
            ASSERT_TRUE(std::equal(data.begin(), data.end(), stream.begin() + static_cast<long>(offset)))
                << c.name << " offset " << offset << " length " << length;
        }
    }
}

TEST(DataCipher, KeyFromHex)
{
    // Rejected: an odd-length key, 64 non-hex characters, and an empty key.
    EXPECT_FALSE(datacipher::setKeyFromHex("abc", ""));
    EXPECT_FALSE(datacipher::setKeyFromHex(std::string(64, 'g'), ""));
    EXPECT_FALSE(datacipher::setKeyFromHex("", "1"));
    std::string hex;
    for (const uint8_t b : testKey())
        hex += fmt::format("{:02x}", b);
    ASSERT_TRUE(datacipher::setKeyFromHex(hex, "0f"));
    uint8_t byte = 0xF0;
    // The mask is XORed in: 0xF0 ^ 0x0F = 0xFF.
    datacipher::applyMask(&byte, 1);
    EXPECT_EQ(byte, 0xFF);
    datacipher::Counter counter{};
    std::vector<uint8_t> viaHex(32, 0);
    // Two blocks from a zero counter confirm that the key parsed from hex is testKey.
    datacipher::applyKeyStream(counter, 0, viaHex.data(), viaHex.size());
    EXPECT_EQ(viaHex, referenceKeyStream(testKey(), counter, 2));
}

TEST(DataCipher, KeyFromEnvironment)
{
    std::string hex;
    for (const uint8_t b : testKey())
        hex += fmt::format("{:02x}", b);
    // Clears key and mask first, so the checks at the end pass only if the environment's values
    // were loaded.
    datacipher::setKey(datacipher::Key{}, 0);
    unsetenv(datacipher::KeyEnvironmentVariable);
    EXPECT_FALSE(datacipher::loadFromEnvironment());
    setenv(datacipher::KeyEnvironmentVariable, hex.c_str(), 1);
    setenv(datacipher::MaskEnvironmentVariable, "zz", 1);
    // A bad mask fails the load even though the key is valid.
    EXPECT_FALSE(datacipher::loadFromEnvironment());
    setenv(datacipher::MaskEnvironmentVariable, "a5", 1);
    EXPECT_TRUE(datacipher::loadFromEnvironment());
    // Unsets both variables so no later test picks them up.
    unsetenv(datacipher::KeyEnvironmentVariable);
    unsetenv(datacipher::MaskEnvironmentVariable);

    uint8_t byte = 0;
    datacipher::applyMask(&byte, 1);
    // 0 ^ 0xA5: the mask from the environment is in effect.
    EXPECT_EQ(byte, 0xA5);
    datacipher::Counter counter{};
    std::vector<uint8_t> stream(16, 0);
    datacipher::applyKeyStream(counter, 0, stream.data(), stream.size());
    EXPECT_EQ(stream, referenceKeyStream(testKey(), counter, 1));
}

class FileStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The key is set before g_resources starts, and the temporary directory becomes a search
        // path for every test here.
        datacipher::setKey(testKey(), TestMask);
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.str(), true));
    }
    void TearDown() override { g_resources.terminate(); }

    // Writes an encrypted data file of the plain bytes and returns them.
    std::vector<uint8_t> writeEncrypted(const std::string& name, size_t size)
    {
        std::vector<uint8_t> plain(size);
        // Seeding with the size makes the body the same for a given size on every run.
        std::mt19937 rng(static_cast<unsigned>(size));
        for (auto& b : plain)
            b = static_cast<uint8_t>(rng());
        std::string file = "OSV2";
        file += '\x01';
        // "OSV2", version byte 1 and 11 filler bytes make 16 bytes; the counter below brings the
        // header to 32.
        file += std::string(11, 'x');
        datacipher::Counter counter;
        for (size_t i = 0; i < counter.size(); ++i)
            counter[i] = static_cast<uint8_t>(0xF0 + i);
        // The loop leaves 0xFF in the last byte. Setting it to 0xF0 makes the counter carry into
        // byte 14 after 16 blocks, within the first 256 bytes of the body.
        counter[15] = 0xF0;
        file.append(reinterpret_cast<const char*>(counter.data()), counter.size());
        std::vector<uint8_t> body = plain;
        // The body is the plain bytes XORed with the key stream from offset 0, while the counter
        // is stored unencrypted in the header.
        datacipher::applyKeyStream(counter, 0, body.data(), body.size());
        file.append(reinterpret_cast<const char*>(body.data()), body.size());
        m_dir.write(name, file);
        return plain;
    }

    TempDir m_dir;
};

TEST_F(FileStreamTest, EncryptedDataFileReadsAtAnyOffset)
{
    const auto plain = writeEncrypted("things/Corvale.DAT", 5000);
    auto fs = g_resources.openFile("/things/Corvale.DAT");
    // size() and tell() count the decrypted body only, not the 32-byte header.
    EXPECT_EQ(fs->decryption(), FileStream::Decryption::Counter);
    EXPECT_EQ(fs->size(), 5000u);
    EXPECT_EQ(fs->tell(), 0u);

    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i) {
        const uint32_t offset = rng() % 5000;
        // offset falls in 0..4999 and length in 1..5000 - offset, so each read fits inside the
        // body.
        const uint32_t length = 1 + rng() % (5000 - offset);
        std::vector<uint8_t> got(length);
        fs->seek(offset);
        ASSERT_EQ(fs->read(got.data(), 1, length), length);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + offset)) << offset << "+" << length;
        EXPECT_EQ(fs->tell(), offset + length);
    }
    fs->seek(17);
    EXPECT_EQ(fs->getU8(), plain[17]);
    // getU16 is little-endian: byte 18 is the low byte and byte 19 the high one.
    EXPECT_EQ(fs->getU16(), plain[18] | plain[19] << 8);
    // A read over the end gives what there is; past the end, nothing.
    std::vector<uint8_t> tail(20);
    fs->seek(4990);
    ASSERT_EQ(fs->read(tail.data(), 1, 20), 10u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, plain.end() - 10));
    EXPECT_EQ(fs->tell(), 5000u);
    EXPECT_TRUE(fs->eof());
    // Seeking beyond the end of this uncached stream doesn't throw; the read after it returns 0
    // and a typed read throws.
    fs->seek(6000);
    EXPECT_EQ(fs->read(tail.data(), 1, 20), 0u);
    EXPECT_THROW(fs->getU8(), stdext::exception);

    // Caching after some reads keeps the position and holds the plain body.
    fs->seek(0);
    fs->getU8();
    fs->getU8();
    fs->getU8();
    fs->cache();
    EXPECT_EQ(fs->tell(), 3u);
    ASSERT_EQ(fs->size(), 5000u);
    EXPECT_EQ(std::memcmp(fs->data(), plain.data(), plain.size()), 0);
    EXPECT_EQ(fs->getU8(), plain[3]);

    // A whole-file read decrypts any file with the header, whatever its name.
    writeEncrypted("other.bin", 100);
    // 100, not 132: the 32-byte header is stripped and the body decrypted.
    const std::string whole = g_resources.readFileContents("/other.bin");
    EXPECT_EQ(whole.size(), 100u);
}

TEST_F(FileStreamTest, MaskModeAndRawFiles)
{
    // Without the header a data file is read through the mask, from offset 0.
    m_dir.write("corvale.spr", std::string("\x01\x02OSV2", 6));
    auto masked = g_resources.openFile("/corvale.spr");
    EXPECT_EQ(masked->decryption(), FileStream::Decryption::Mask);
    EXPECT_EQ(masked->size(), 6u);
    // The mask XORs each byte with TestMask from offset 0; the "OSV2" at byte 2 does not count as
    // a header.
    EXPECT_EQ(masked->getU8(), 0x01 ^ TestMask);
    masked->cache();
    EXPECT_EQ(masked->tell(), 1u);
    EXPECT_EQ(masked->getU8(), 0x02 ^ TestMask);

    // A header that is not version 1 is not a header.
    std::string v2 = "OSV2";
    v2 += '\x02';
    // Version 2 plus 27 bytes gives the same 32-byte length as a real header, so only the version
    // byte differs.
    v2 += std::string(27, 'z');
    m_dir.write("v2corvale.dat", v2);
    EXPECT_EQ(g_resources.openFile("/v2corvale.dat")->decryption(), FileStream::Decryption::Mask);

    // Other names are read raw, even with a header.
    writeEncrypted("plain.dat", 40);
    auto raw = g_resources.openFile("/plain.dat");
    EXPECT_EQ(raw->decryption(), FileStream::Decryption::None);
    // 72 = 32 header bytes + 40 body bytes, all returned as stored.
    EXPECT_EQ(raw->size(), 72u);
    // The first four bytes, "OSV2", read as a little-endian U32.
    EXPECT_EQ(raw->getU32(), 0x3256534fu);
}

TEST_F(FileStreamTest, TypedReadsAndBounds)
{
    const std::string bytes("\x01\x02\x03\x04\xfe\xff\xfc\xff\xff\xff\x09", 11);
    m_dir.write("t.bin", bytes);
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "direct");
        // Opened without the leading slash, yet the error text below still names '/t.bin'.
        auto fs = g_resources.openFile("t.bin");
        if (cached)
            fs->cache();
        EXPECT_EQ(fs->getU8(), 0x01);
        EXPECT_EQ(fs->getU16(), 0x0302);
        EXPECT_EQ(fs->getU8(), 0x04);
        // 0xfffe as a signed 16-bit value is -2, and 0xfffffffc as a signed 32-bit value is -4.
        EXPECT_EQ(fs->get16(), -2);
        EXPECT_EQ(fs->get32(), -4);
        EXPECT_EQ(fs->tell(), 10u);
        // At position 10 only one byte remains, too few for a U16.
        EXPECT_THAT(errorOf([&] { fs->getU16(); }), testing::StartsWith("in file '/t.bin': read failed"));
        fs->seek(0);
        EXPECT_EQ(fs->getU32(), 0x04030201u);
    }

    auto fs = g_resources.openFile("/t.bin");
    fs->cache();
    uint8_t items[15];
    // From 0, the 11 bytes hold 3 whole 3-byte items; the partial fourth is not read and the
    // position stops at 9.
    EXPECT_EQ(fs->read(items, 3, 5), 3u);
    EXPECT_EQ(fs->tell(), 9u);
    // Only two bytes are left, which is no whole item.
    EXPECT_EQ(fs->read(items, 3, 1), 0u);
    EXPECT_EQ(errorOf([&] { fs->getU32(); }), "in file '/t.bin': read failed");
    // On a cached stream, seeking past the end throws, while 11, the end itself, is accepted.
    EXPECT_EQ(errorOf([&] { fs->seek(12); }), "in file '/t.bin': seek failed");
    fs->seek(11);
    EXPECT_EQ(fs->read(items, 1, 15), 0u);

    auto direct = g_resources.openFile("/t.bin");
    // Uncached too, only whole items count: 11 bytes give 5 two-byte items.
    EXPECT_EQ(direct->read(items, 2, 7), 5u);
    // A stream opened for reading refuses flush.
    EXPECT_EQ(errorOf([&] { direct->flush(); }), "in file '/t.bin': filestream is not writeable");
}

TEST_F(FileStreamTest, StringLengths)
{
    // Builds a little-endian 16-bit length followed by actual characters, which may fall short of
    // the stated length.
    auto lengthPrefixed = [](uint16_t length, size_t actual) {
        std::string s;
        s += static_cast<char>(length & 0xFF);
        s += static_cast<char>(length >> 8);
        s += std::string(actual, 's');
        return s;
    };
    // 8191 is accepted and 8192 is refused as too big; a zero length gives an empty string.
    m_dir.write("ok.bin", lengthPrefixed(8191, 8191) + lengthPrefixed(0, 0));
    m_dir.write("big.bin", lengthPrefixed(8192, 8192));
    m_dir.write("short.bin", lengthPrefixed(100, 10));
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "direct");
        auto open = [&](const std::string& name) {
            auto fs = g_resources.openFile(name);
            if (cached)
                fs->cache();
            return fs;
        };
        auto ok = open("/ok.bin");
        EXPECT_EQ(ok->getString(), std::string(8191, 's'));
        EXPECT_EQ(ok->getString(), "");
        EXPECT_EQ(errorOf([&] { open("/big.bin")->getString(); }),
                  "in file '/big.bin': [FileStream::getString] - Read failed because string is too big");
        const std::string shortError = errorOf([&] { open("/short.bin")->getString(); });
        // A length longer than the data fails in both modes, with a different message cached than
        // uncached.
        if (cached)
            EXPECT_EQ(shortError, "in file '/short.bin': [FileStream::getString] - Read failed");
        else
            EXPECT_THAT(shortError, testing::StartsWith("in file '/short.bin': read failed: "));
    }
}

TEST_F(FileStreamTest, WritingDirectAndCached)
{
    // createFile writes into the write directory, here the same directory as the search path, so
    // readFileContents finds the files.
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.str()));
    {
        auto fs = g_resources.createFile("direct.bin");
        fs->addU8(0x11);
        fs->addU16(0x2233);
        fs->addU32(0x44556677);
        fs->flush();
    }
    // Little-endian: 0x2233 is stored as 33 22 and 0x44556677 as 77 66 55 44.
    EXPECT_EQ(g_resources.readFileContents("/direct.bin"), std::string("\x11\x33\x22\x77\x66\x55\x44", 7));
    {
        auto fs = g_resources.createFile("cached.bin");
        fs->cache();
        // Traced: addU32 gives 04 03 02 01; "AB" at 1 overwrites 03 02; addU16 at 4 appends 06 05,
        // growing the size from 4 to 6.
        fs->addU32(0x01020304);
        fs->seek(1);
        fs->write("AB", 2);
        fs->seek(4);
        fs->addU16(0x0506);
        EXPECT_EQ(fs->size(), 6u);
        fs->flush();
        fs->close();
    }
    EXPECT_EQ(g_resources.readFileContents("/cached.bin"), std::string("\x04"
                                                                       "AB\x01\x06\x05",
                                                                       6));
}
