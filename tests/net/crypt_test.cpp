/*
 * Tests Crypt: the base64-wrapped text cipher, the machine UUID and its stored form, the CRC-32
 * and SHA-256 helpers with the incremental Digest, and raw RSA, both called directly and through
 * OutputMessage and InputMessage. Most tests build their own Crypt, but the message tests go
 * through the global g_crypt, whose key TearDown clears. TestKey pulls a 1024-bit key out of
 * OpenSSL as decimal text, and testKey makes one per run and shares it. The namespace setting
 * lives in g_configs and is read by a Crypt once, so a test that changes it relies on TearDown to
 * put it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include "core/configmanager.h"
#include "core/logger.h"
#include "net/crypt.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "support/logcheck.h"
#include "support/logexpect.h"

namespace {

// Each test uses its own Crypt, so machine UUIDs and the namespace start fresh.
class CryptTest : public ::testing::Test
{
protected:
    void SetUp() override { g_logger.clearHistory(); }
    void TearDown() override
    {
        // g_configs and g_crypt outlive each test, so clearing the configuration and the RSA key
        // here stops a namespace or a key from one test leaking into the next.
        g_configs.readConfigIniText("", "config.ini");
        g_crypt.rsaClearKey();
    }
};

// Accepts only the canonical lowercase form: 36 characters, dashes at indexes 8, 13, 18 and 23,
// and lowercase hex digits everywhere else, so upper case or braces make it false.
bool isUuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

TEST_F(CryptTest, EncryptionRoundTripsAnyText)
{
    Crypt crypt;
    std::string everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += static_cast<char>(i);
    // Covers the empty text, embedded zero bytes, every byte value once and a long run of zeros;
    // the output must use only the base64 alphabet with padding, so its length is a multiple of 4.
    for (const std::string& text :
         {std::string(), std::string("a"), std::string("\0\0x\0", 4), everyByte, std::string(5000, '\0')}) {
        const std::string encrypted = crypt.encrypt(text);
        EXPECT_EQ(encrypted.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(encrypted.size() % 4, 0u);
        EXPECT_EQ(crypt.decrypt(encrypted), text) << text.size();
    }
}

TEST_F(CryptTest, TheFormatIsAdlerThenTextXoredWithTheKey)
{
    // Two texts of the same length share the key stream: the XOR of their encryptions equals
    // the XOR of (checksum, text) of each.
    Crypt crypt;
    // Builds what the cipher sees before the XOR: the adler32 of the text written low byte first,
    // then the text itself.
    auto plainBlock = [](const std::string& text) {
        const uLong c = adler32(1, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
        std::string p(4, '\0');
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<char>(c >> (8 * i));
        return p + text;
    };
    const std::string a = "first text!", b = "other text?";
    // Both texts are 11 bytes, so both cipher texts are 4 + 11 = 15 bytes and line up byte for
    // byte with the plain blocks.
    const std::string ea = Crypt::base64Decode(crypt.encrypt(a)), eb = Crypt::base64Decode(crypt.encrypt(b));
    const std::string pa = plainBlock(a), pb = plainBlock(b);
    ASSERT_EQ(ea.size(), pa.size());
    for (size_t i = 0; i < ea.size(); ++i)
        EXPECT_EQ(ea[i] ^ eb[i], pa[i] ^ pb[i]) << i;
    // The key repeats every 8 bytes.
    const std::string zeros = Crypt::base64Decode(crypt.encryptWithKey(std::string(20, '\0'), true));
    // The plain block of 20 zero bytes is its checksum and then zeros, so from index 4 on every
    // cipher byte is a bare key byte; adler32 of 20 zeros keeps its low sum at 1 while its high
    // sum grows to 20, giving 0x00140001, whose bytes 01 00 14 00 are removed from the first four.
    const uLong c = adler32(1, reinterpret_cast<const Bytef*>(std::string(20, '\0').data()), 20);
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<char>(zeros[i] ^ (i < 4 ? char(c >> (8 * i)) : 0));
    for (size_t i = 8; i < zeros.size(); ++i)
        EXPECT_EQ(zeros[i], key[i % 8]) << i;
}

TEST_F(CryptTest, DamagedOrForeignTextsDecryptToNothing)
{
    Crypt crypt;
    std::string good = crypt.encrypt("some stored value");
    std::string damaged = good;
    // Base64 character 2 feeds decoded bytes 1 and 2, which belong to the stored checksum, so the
    // check no longer matches.
    damaged[2] = damaged[2] == 'A' ? 'B' : 'A';
    // The cut text loses its last quad; "QUJD" decodes to 3 bytes, too few for the 4-byte
    // checksum; the rest are not strict base64 or are empty.
    for (const std::string& text : {damaged, good.substr(0, good.size() - 4), std::string("abc"), std::string("QUJD"),
                                    std::string("!!!!"), std::string("QUJD\n"), std::string("QU=D"), std::string()})
        EXPECT_EQ(crypt.decrypt(text), "") << text;
}

TEST_F(CryptTest, AnotherMachineUuidCannotDecrypt)
{
    Crypt first, second;
    // The first getMachineUUID call on an object makes a random UUID and binds the key to it, so
    // the two objects end up with different keys.
    first.getMachineUUID();
    second.getMachineUUID(); // a different random UUID
    const std::string encrypted = first.encrypt("secret");
    EXPECT_EQ(first.decrypt(encrypted), "secret");
    EXPECT_EQ(second.decrypt(encrypted), "");
}

TEST_F(CryptTest, TheMachineUuidTextMovesTheKey)
{
    Crypt first;
    const std::string text = first.getMachineUUID();
    EXPECT_EQ(first.getMachineUUID(), text) << "made once";
    // The returned text is the UUID encrypted under the key chosen by false, not under the
    // machine-bound one, so the same object reads it back as plain UUID text.
    EXPECT_TRUE(isUuidText(first.decryptWithKey(text, false)));
    const std::string encrypted = first.encrypt("stored");

    // The next run hands the stored text back and reads what the first one wrote.
    Crypt next;
    // setMachineUUID decrypts and checks the stored text, and only when it holds a UUID does it
    // rebind the key to it.
    EXPECT_TRUE(next.setMachineUUID(text));
    EXPECT_EQ(next.getMachineUUID(), text);
    EXPECT_EQ(next.decrypt(encrypted), "stored");
}

TEST_F(CryptTest, SetMachineUuidRefusesWhatIsNotAUuid)
{
    Crypt crypt;
    const std::string before = crypt.getMachineUUID();
    const std::string encrypted = crypt.encrypt("kept");
    struct Case
    {
        const char* name;
        std::string text;
    };
    // The refused texts cover 35 characters, characters that are not hex, 35 or 31 hex digits
    // instead of 32, and an unclosed brace; the last is encrypted under the machine-bound key, not
    // the one setMachineUUID decrypts with.
    const Case cases[] = {
        {"empty", ""},
        {"not base64", "abc"},
        {"35 characters", crypt.encryptWithKey(std::string(35, 'a'), false)},
        {"36 characters, not hexadecimal", crypt.encryptWithKey(std::string(36, 'x'), false)},
        {"36 characters, 35 digits", crypt.encryptWithKey("0123456789abcdef0123456789abcdef0-12", false)},
        {"36 characters, 31 digits", crypt.encryptWithKey("0123456789abcdef0123456789abcde-----", false)},
        {"unclosed brace", crypt.encryptWithKey("{0123456789abcdef0123456789abcdef---", false)},
        {"machine-bound text", crypt.encrypt("01234567-89ab-cdef-0123-456789abcdef")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(crypt.setMachineUUID(c.text)) << c.name;
        EXPECT_EQ(crypt.getMachineUUID(), before) << c.name;
    }
    // A refused text leaves the key as it was, so text encrypted before still decrypts.
    EXPECT_EQ(crypt.decrypt(encrypted), "kept");

    // Braces, upper case and dashes anywhere are a UUID.
    ASSERT_TRUE(crypt.setMachineUUID(crypt.encryptWithKey("{01234567-89AB-CDEF0123456789abcdef}", false)));
    // The accepted text is kept in canonical form: braces dropped, letters lowered, dashes put
    // back at indexes 8, 13, 18 and 23.
    EXPECT_EQ(crypt.decryptWithKey(crypt.getMachineUUID(), false), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST_F(CryptTest, RandomUuidsAreVersion4WithTheVariantBits)
{
    Crypt crypt;
    std::set<std::string> seen;
    std::set<char> variants;
    // Counts, per hex digit position with dashes skipped, how often each of the 16 values appears.
    int seenDigits[32][16] = {};
    for (int i = 0; i < 2000; ++i) {
        const std::string uuid = crypt.genUUID();
        ASSERT_TRUE(isUuidText(uuid)) << uuid;
        // Index 14 is the version digit and index 19 the variant digit; with the dashes before
        // them skipped they are digit positions 12 and 16, which the loop below exempts.
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        variants.insert(uuid[19]);
        seen.insert(uuid);
        int digit = 0;
        for (const char c : uuid)
            if (c != '-')
                ++seenDigits[digit++][c <= '9' ? c - '0' : c - 'a' + 10];
    }
    // 2000 texts without one duplicate, and all four variant values 8, 9, a and b seen.
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(variants.size(), 4u);
    // Every free digit takes every value now and then.
    for (int d = 0; d < 32; ++d) {
        if (d == 12 || d == 16)
            continue;
        for (int v = 0; v < 16; ++v)
            EXPECT_GT(seenDigits[d][v], 0) << "digit " << d << " value " << v;
    }
}

TEST_F(CryptTest, Crc32HasNoLeadingZeros)
{
    // The well-known check value for "123456789", in lowercase hex; the empty text gives "0"
    // rather than eight zeros.
    EXPECT_EQ(Crypt::crc32("123456789"), "cbf43926");
    EXPECT_EQ(Crypt::crc32(""), "0");
    // Find a text whose checksum is below 0x10000000.
    for (int i = 0;; ++i) {
        const std::string text = "text " + std::to_string(i);
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
        // The search ends at the first text whose zlib CRC-32 is below 0x10000000, whose hex needs
        // at most 7 digits, so the expected string is shorter than 8 characters.
        if (crc >= 0x10000000)
            continue;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%lx", crc);
        EXPECT_EQ(Crypt::crc32(text), expected);
        EXPECT_LT(Crypt::crc32(text).size(), 8u);
        break;
    }
}

TEST_F(CryptTest, Sha256KnownAnswers)
{
    EXPECT_EQ(Crypt::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypt::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypt::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A single zero byte shows the length comes from the string, not from a terminator.
    EXPECT_EQ(Crypt::sha256Hex(std::string("\0", 1)),
              "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST_F(CryptTest, DigestsInPiecesEqualTheWholeText)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += char(i * 7 + 3);
    // Splits inside and across SHA-256's 64-byte blocks, an empty piece and no piece at all.
    const std::vector<std::vector<size_t>> splits = {{}, {0}, {1}, {63, 64, 65}, {100, 100, 299}, {300}};
    for (const std::vector<size_t>& cuts : splits) {
        const std::string whole = cuts.empty() ? std::string() : text;
        Crypt::Digest digest;
        size_t from = 0;
        for (const size_t cut : cuts) {
            // Each piece runs from the previous cut to this one; the update after the loop adds
            // whatever is left.
            digest.update(std::string_view(whole).substr(from, cut - from));
            from = cut;
        }
        digest.update(std::string_view(whole).substr(from));
        EXPECT_EQ(digest.crc32(), Crypt::crc32(whole)) << cuts.size() << " cuts";
        EXPECT_EQ(digest.sha256Hex(), Crypt::sha256Hex(whole)) << cuts.size() << " cuts";
    }
}

TEST_F(CryptTest, Base64DecodesOnlyStrictText)
{
    struct Case
    {
        const char* text;
        std::string bytes;
    };
    // Only standard-alphabet text of whole quads with padding only at the end decodes; a newline,
    // missing or excess padding, padding inside, URL-safe characters or padding alone all give the
    // empty string.
    for (const Case& c :
         {Case{"", ""}, Case{"QQ==", "A"}, Case{"QUI=", "AB"}, Case{"QUJD", "ABC"}, Case{"AA==", std::string("\0", 1)},
          Case{"QUJD\n", ""}, Case{"QUI", ""}, Case{"Q===", ""}, Case{"QU=D", ""}, Case{"QU-_", ""}, Case{"====", ""}})
        EXPECT_EQ(Crypt::base64Decode(c.text), c.bytes) << c.text;
}

// A 1024-bit key made for the test, with its numbers in decimal.
struct TestKey
{
    std::string n, e, d, p, q;

    static TestKey generate()
    {
        // The unique_ptr frees the OpenSSL key when generate returns, after every parameter has
        // been copied out.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
        TestKey out;
        // Fetches one named parameter as a BIGNUM, turns it into decimal text and frees both the
        // BIGNUM and the text, so only the std::string survives.
        auto decimal = [&](const char* name) {
            BIGNUM* n = nullptr;
            EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), name, &n), 1) << name;
            char* text = BN_bn2dec(n);
            std::string result(text);
            OPENSSL_free(text);
            BN_free(n);
            return result;
        };
        out.n = decimal(OSSL_PKEY_PARAM_RSA_N);
        out.e = decimal(OSSL_PKEY_PARAM_RSA_E);
        out.d = decimal(OSSL_PKEY_PARAM_RSA_D);
        out.p = decimal(OSSL_PKEY_PARAM_RSA_FACTOR1);
        out.q = decimal(OSSL_PKEY_PARAM_RSA_FACTOR2);
        return out;
    }
};

const TestKey& testKey()
{
    // A function-local static is built once, on first use, so every test calling testKey shares
    // one key.
    static const TestKey key = TestKey::generate();
    return key;
}

TEST_F(CryptTest, RsaBlockThroughTheMessages)
{
    const TestKey& key = testKey();
    // The public half must come before the private one; RsaChecks shows the private half alone is
    // refused.
    g_crypt.rsaSetPublicKey(key.n, key.e);
    g_crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    // rsaGetSize counts bytes: a 1024-bit modulus gives 128.
    ASSERT_EQ(g_crypt.rsaGetSize(), 128);

    // The login block: a zero byte, the fields, zero padding, as the message's last 128 bytes.
    OutputMessage out;
    out.addU16(0x1234); // before the block, left alone
    // A 1024-bit modulus has its top bit set, so a block whose first byte is zero is below it and
    // encryption accepts it.
    out.addU8(0);
    out.addString("account");
    // addString writes 9 bytes for "account", so 1 + 9 + 118 fills exactly 128.
    out.addPaddingBytes(128 - 1 - 9, 0);
    const std::string plain(out.getBuffer());
    // encryptRsa replaces the 128 bytes before the write position with one RSA block; the 2 bytes
    // before them keep their value.
    out.encryptRsa();
    const std::string sent(out.getBuffer());
    EXPECT_EQ(sent.substr(0, 2), plain.substr(0, 2));
    EXPECT_NE(sent.substr(2), plain.substr(2));

    InputMessage in;
    in.fillBuffer(reinterpret_cast<const uint8_t*>(sent.data()), uint16_t(sent.size()));
    EXPECT_EQ(in.getU16(), 0x1234);
    // decryptRsa works on the 128 bytes from the read position; getString then reads the name at
    // once, so the leading zero byte has been passed.
    EXPECT_TRUE(in.decryptRsa(128));
    EXPECT_EQ(in.getString(), "account");
    EXPECT_EQ(in.getUnreadSize(), 128 - 1 - 9);

    // Another size decrypts nothing and answers for the byte at the read position.
    InputMessage other;
    // This message starts at the block itself, two bytes into what was sent.
    other.fillBuffer(reinterpret_cast<const uint8_t*>(sent.data()) + 2, 128);
    const uint8_t first = static_cast<uint8_t>(sent[2]);
    // With a size other than the key's, decryptRsa leaves the buffer as it was and only reports
    // whether the byte at the read position is zero.
    EXPECT_EQ(other.decryptRsa(127), first == 0);
    EXPECT_EQ(other.getBuffer(), sent.substr(2));
}

TEST_F(CryptTest, RsaChecks)
{
    // The two refused public keys below, "12ab" and an empty exponent, each log this error once.
    expectLog(Fw::LogError, "rsaSetPublicKey: the modulus and the exponent must be decimal numbers", 2);
    const TestKey& key = testKey();
    Crypt crypt;
    uint8_t block[128] = {};

    // The private key needs the public one first; bad numbers change nothing.
    crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    EXPECT_TRUE(logged(Fw::LogError, "rsaSetPrivateKey"));
    EXPECT_FALSE(crypt.rsaEncrypt(block, sizeof block));
    crypt.rsaSetPublicKey("12ab", key.e);
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    crypt.rsaSetPublicKey(key.n, key.e);
    // A refused pair keeps the key set just before, so the size stays 128.
    crypt.rsaSetPublicKey(key.n, "");
    EXPECT_EQ(crypt.rsaGetSize(), 128);

    // Only exactly the key's size, and only a block below the modulus.
    EXPECT_FALSE(crypt.rsaEncrypt(block, 127));
    // The all-zero block stays all zero, since zero raised to any exponent is zero modulo n, which
    // is also why decryption below gives back 128 zeros.
    EXPECT_TRUE(crypt.rsaEncrypt(block, 128));
    uint8_t tooLarge[128];
    std::memset(tooLarge, 0xFF, sizeof tooLarge);
    // 128 bytes of 0xFF are 2^1024 - 1, above any 1024-bit modulus, so the block is refused.
    EXPECT_FALSE(crypt.rsaEncrypt(tooLarge, sizeof tooLarge));

    EXPECT_FALSE(crypt.rsaDecrypt(block, sizeof block)) << "no private key yet";
    crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    EXPECT_TRUE(crypt.rsaDecrypt(block, sizeof block));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 128), std::string(128, '\0'));

    // A new modulus drops the private half that belonged to the old one.
    const TestKey other = TestKey::generate();
    crypt.rsaSetPublicKey(other.n, other.e);
    EXPECT_FALSE(crypt.rsaDecrypt(block, sizeof block));
    crypt.rsaSetPublicKey(other.n, other.e);
    crypt.rsaSetPrivateKey(other.p, other.q, other.d);
    EXPECT_TRUE(crypt.rsaDecrypt(block, sizeof block));
}

TEST_F(CryptTest, EncryptRsaNeedsTheKeySizeBeforeTheWritePosition)
{
    const TestKey& key = testKey();
    g_crypt.rsaSetPublicKey(key.n, key.e);
    OutputMessage out;
    // 127 bytes are one short of a key-sized block, so encryptRsa throws.
    out.addPaddingBytes(127, 0);
    EXPECT_THROW(out.encryptRsa(), stdext::exception);
    // A message long enough whose write position was moved near the buffer's start.
    out.addPaddingBytes(200, 0);
    // Growing the message and then moving the write position to 100 leaves fewer than 128 bytes
    // before it.
    out.setWritePos(100);
    try {
        out.encryptRsa();
        ADD_FAILURE() << "encrypted before the buffer's start";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "insufficient bytes in buffer to encrypt");
    }
    // A block ending where nothing was written is encrypted from zeros.
    out.setWritePos(1000);
    // The block is the 128 bytes ending at 1000; only the public key is set, which is all
    // encryption needs.
    out.encryptRsa();

    // A block the key refuses (not below the modulus) is left as it was.
    out.reset();
    out.addPaddingBytes(128, 0xFF);
    try {
        out.encryptRsa();
        ADD_FAILURE() << "encrypted a block above the modulus";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "rsa encryption failed");
    }
    // A refused block is not partly overwritten: all 128 bytes are still 0xFF.
    EXPECT_EQ(out.getBuffer(), std::string(128, '\xFF'));
}

TEST_F(CryptTest, TheNamespaceSettingChangesTheMachineUuidText)
{
    const std::string uuid = "01234567-89ab-cdef-0123-456789abcdef";
    Crypt builtIn;
    // With the built-in namespace, the plain UUID encrypted under the false key is handed in as
    // stored text.
    ASSERT_TRUE(builtIn.setMachineUUID(builtIn.encryptWithKey(uuid, false)));

    // A namespace of 32 hex digits in the crypt section; a Crypt built after this line takes it,
    // and TearDown removes it.
    g_configs.readConfigIniText("[crypt]\nnamespace = 00112233445566778899AABBCCDDEEFF\n", "config.ini");
    Crypt configured;
    ASSERT_TRUE(configured.setMachineUUID(configured.encryptWithKey(uuid, false)));
    // The same UUID gives another stored text under the configured namespace, and each object
    // refuses the other's text, so the false key depends on the namespace.
    EXPECT_NE(configured.getMachineUUID(), builtIn.getMachineUUID());
    EXPECT_FALSE(configured.setMachineUUID(builtIn.getMachineUUID()));
    // The machine-bound key depends on the UUID only.
    EXPECT_EQ(configured.decrypt(builtIn.encrypt("x")), "x");

    // The setting is read once: a later change does not move an object's key.
    g_configs.readConfigIniText("", "config.ini");
    // configured still accepts its own text after the setting is gone.
    EXPECT_TRUE(configured.setMachineUUID(configured.getMachineUUID()));

    // A malformed setting is reported and the built-in namespace used.
    g_configs.readConfigIniText("[crypt]\nnamespace = 0011\n", "config.ini");
    // "0011" holds only 4 hex digits; the error is logged and the built-in namespace used, so
    // builtIn's text is accepted.
    Crypt malformed;
    EXPECT_TRUE(malformed.setMachineUUID(builtIn.getMachineUUID()));
    EXPECT_TRUE(logged(Fw::LogError, "namespace"));
}

} // namespace
