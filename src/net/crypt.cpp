/*
 * Holds the program's cryptographic helpers on the one Crypt object: random and name-based UUIDs,
 * a machine UUID kept as masked text, SHA-256 and CRC-32 digests (in one call or fed piece by
 * piece through Digest), and raw RSA over an OpenSSL key. A per-machine mask key comes from a
 * name-based UUID over the application's compact name, the processor and system names and the user
 * directory, hashed under either the configured namespace or the machine UUID. Masked text is
 * base64 of a 4-byte adler32 checksum (lowest byte first) followed by the text, all XORed with
 * that key. The RSA numbers are kept beside the built key, so a new public key with the same
 * modulus keeps the private half.
 */
#include "net/crypt.h"

#include <cstring>
#include <random>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include "core/application.h"
#include "core/configmanager.h"
#include "core/logger.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"
#include "core/updater.h"

Crypt g_crypt;

// Any fixed value works, as long as it never changes: it binds the stored machine-UUID texts.
const Crypt::Uuid Crypt::DEFAULT_NAMESPACE = {0x5a, 0x1e, 0x9c, 0x37, 0x0b, 0xd4, 0x4f, 0x62,
                                              0x8e, 0x21, 0xc7, 0x93, 0x46, 0xf0, 0x1b, 0xa8};

namespace {

// Frees an OpenSSL object with its own function.
template<auto Free> struct Freer
{
    // unique_ptr never calls its deleter with null, and a stateless deleter keeps each holder the
    // size of a pointer.
    template<typename T> void operator()(T* object) const { Free(object); }
};

using Bignum = std::unique_ptr<BIGNUM, Freer<BN_clear_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;

// A decimal number, or null when the whole text is not one.
Bignum decimal(const std::string& text)
{
    BIGNUM* n = nullptr;
    // BN_dec2bn returns how many characters it parsed, so a text with anything after the digits is
    // refused: "65537x" parses 5 of its 6 characters and gives null.
    if (text.empty() || BN_dec2bn(&n, text.c_str()) != int(text.size())) {
        // BN_dec2bn may already have allocated n when it stopped early, so it is freed here.
        BN_clear_free(n);
        return nullptr;
    }
    return Bignum(n);
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";

std::string hexText(const uint8_t* bytes, size_t size)
{
    // Each byte becomes two lowercase digits, high nibble first: 0x3f gives "3f".
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = HEX_DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = HEX_DIGITS[bytes[i] & 15];
    }
    return out;
}

// Random bytes from OpenSSL's generator; the system's random device if that ever fails.
void randomBytes(uint8_t* out, size_t size)
{
    if (RAND_bytes(out, int(size)) == 1)
        return;
    // Each call of the device yields one byte, keeping only the low 8 bits of its result.
    std::random_device device;
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(device());
}

// SHA-1 of the namespace and the name, cut to 16 bytes, with the version 5 and variant bits.
Crypt::Uuid nameBasedUuid(const Crypt::Uuid& ns, std::string_view name)
{
    std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Crypt::Uuid uuid{};
    // Any failure of the digest returns the zeroed UUID made just above.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), ns.data(), ns.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), name.data(), name.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length < uuid.size())
        return uuid;
    std::memcpy(uuid.data(), digest, uuid.size());
    // The high nibble of byte 6 becomes the version 5, and the top two bits of byte 8 become 10:
    // 0xa3 turns into 0x53, and 0xff into 0xbf.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x50);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
    return uuid;
}

// The processor and system names cannot change while the program runs.
const std::string& machineName()
{
    // A function-local static, so the names are fetched on the first call only.
    static const std::string name = g_platform.getCPUName() + g_platform.getOSName();
    return name;
}

} // namespace

// n and e are set together, and d, p and q are set together; key is the OpenSSL key built from
// whichever of these are held.
struct Crypt::Rsa
{
    Bignum n, e, d, p, q;
    Pkey key;

    // A key from the numbers held; null (logged) when OpenSSL refuses them.
    static Pkey build(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p, const BIGNUM* q)
    {
        std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD_free>> bld(OSSL_PARAM_BLD_new());
        if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e))
            return nullptr;
        Bignum dmp1, dmq1, iqmp;
        // A non-null d makes a key pair and needs p and q as well; the callers pass all three or
        // none of them.
        if (d) {
            if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d) ||
                !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) ||
                !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q))
                return nullptr;
            // The CRT values let decryption work on the two halves.
            std::unique_ptr<BN_CTX, Freer<BN_CTX_free>> ctx(BN_CTX_new());
            // Computes d mod (p-1), d mod (q-1) and q^-1 mod p. With p = 11, q = 3 and d = 7 these
            // are 7, 1 and 4 (since 3 * 4 = 12 is 1 mod 11).
            Bignum p1(BN_dup(p)), q1(BN_dup(q));
            dmp1.reset(BN_new());
            dmq1.reset(BN_new());
            if (ctx && p1 && q1 && dmp1 && dmq1 && BN_sub_word(p1.get(), 1) && BN_sub_word(q1.get(), 1) &&
                BN_mod(dmp1.get(), d, p1.get(), ctx.get()) && BN_mod(dmq1.get(), d, q1.get(), ctx.get()))
                iqmp.reset(BN_mod_inverse(nullptr, q, p, ctx.get()));
            // When a CRT value cannot be computed, iqmp stays null and the key is built without
            // the three values instead of failing.
            if (iqmp && (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()) ||
                         !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()) ||
                         !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get())))
                return nullptr;
        }
        std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(bld.get()));
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* key = nullptr;
        if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
            EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
            return nullptr;
        return Pkey(key);
    }

    // Raw RSA in place over the key's size; encrypt with the public half, else decrypt.
    bool apply(uint8_t* data, size_t size, bool encrypt)
    {
        // Without padding the input must be exactly the modulus size in bytes, for example 128
        // bytes for a 1024-bit key.
        if (!key || size == 0 || size != size_t(EVP_PKEY_get_size(key.get())))
            return false;
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
            return false;
        // The result goes to a separate buffer and is copied back only on full success, so data is
        // left unchanged when the operation fails.
        std::vector<uint8_t> out(size);
        size_t outSize = out.size();
        const int done = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &outSize, data, size)
                                 : EVP_PKEY_decrypt(ctx.get(), out.data(), &outSize, data, size);
        if (done != 1 || outSize != size)
            return false;
        std::memcpy(data, out.data(), size);
        return true;
    }
};

Crypt::Crypt() : m_rsa(std::make_unique<Rsa>()) { }

Crypt::~Crypt() = default;

// Writes 16 bytes as 8-4-4-4-12 lowercase hex digits, with a dash before bytes 4, 6, 8 and 10: 36
// characters in all.
std::string Crypt::uuidText(const Uuid& uuid)
{
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += HEX_DIGITS[uuid[i] >> 4];
        text += HEX_DIGITS[uuid[i] & 15];
    }
    return text;
}

std::optional<Crypt::Uuid> Crypt::parseUuid(std::string_view text)
{
    // Braces are optional but must come as a pair; dashes are skipped wherever they stand, so 32
    // bare digits parse as well.
    if (!text.empty() && text.front() == '{') {
        if (text.back() != '}')
            return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    Uuid uuid{};
    size_t digits = 0;
    for (const char c : text) {
        if (c == '-')
            continue;
        const int value = stdext::hex_digit(c);
        if (value < 0 || digits == 32)
            return std::nullopt;
        // Even digits fill the high nibble and odd digits the low one: "a5" gives 0xa0 and then
        // 0xa5.
        uuid[digits / 2] = static_cast<uint8_t>(uuid[digits / 2] | (digits % 2 ? value : value << 4));
        ++digits;
    }
    if (digits != 32)
        return std::nullopt;
    return uuid;
}

std::string Crypt::genUUID()
{
    Uuid uuid;
    randomBytes(uuid.data(), uuid.size());
    // Version 4 (random), with the same variant bits as the name-based form.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
    return uuidText(uuid);
}

std::string Crypt::getMachineUUID()
{
    // While the machine UUID is still zero, a random one is made and read back from its own text.
    // It is handed out masked with the namespace key, not with the machine key.
    if (m_machineUUID == Uuid{})
        m_machineUUID = *parseUuid(genUUID());
    return encryptWithKey(uuidText(m_machineUUID), false);
}

bool Crypt::setMachineUUID(std::string text)
{
    if (text.empty())
        return false;
    // A wrong key or a checksum mismatch gives an empty string, which fails the size test.
    const std::string plain = decryptWithKey(text, false);
    if (plain.size() != 36)
        return false;
    const std::optional<Uuid> uuid = parseUuid(plain);
    if (!uuid)
        return false;
    m_machineUUID = *uuid;
    return true;
}

const Crypt::Uuid& Crypt::getNamespace()
{
    // Read once and cached, so a later change to the config is not seen.
    if (!m_namespace) {
        m_namespace = DEFAULT_NAMESPACE;
        const std::string text = g_configs.getIniValue(NAMESPACE_SECTION, NAMESPACE_KEY);
        if (!text.empty()) {
            // Exactly 32 characters that all parse means bare hex digits only, with no dashes or
            // braces.
            const std::optional<Uuid> configured = text.size() == 32 ? parseUuid(text) : std::nullopt;
            if (configured)
                m_namespace = *configured;
            else
                g_logger.error("config.ini: [{}] {} must be 32 hexadecimal digits; the built-in value is used",
                               NAMESPACE_SECTION, NAMESPACE_KEY);
        }
    }
    return *m_namespace;
}

Crypt::Key Crypt::getCryptKey(bool useMachineUUID)
{
    // The machine UUID itself is masked under the namespace; passing true derives a key that also
    // depends on the machine UUID.
    const Uuid& ns = useMachineUUID ? m_machineUUID : getNamespace();
    // Without an application object the name starts out empty.
    std::string name = g_application ? g_application->getCompactName() : std::string();
    name += machineName();
    name += g_resources.getUserDir();
    const Uuid uuid = nameBasedUuid(ns, name);
    // The two halves read as big-endian numbers, XORed, stored least significant byte first.
    Key key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uuid[15 - i] ^ uuid[7 - i];
    return key;
}

std::string Crypt::encryptWithKey(std::string_view text, bool useMachineUUID)
{
    const Key key = getCryptKey(useMachineUUID);
    const uLong checksum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
    // The checksum goes first, lowest byte first.
    std::string bytes(4 + text.size(), '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    // The key repeats over the whole buffer, checksum included: byte i uses key[i % key.size()].
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    return stdext::base64_encode(bytes);
}

std::string Crypt::decryptWithKey(std::string_view text, bool useMachineUUID)
{
    std::string bytes = stdext::base64_decode(text);
    // Fewer than 4 bytes cannot hold the checksum. Exactly 4 decodes as empty text, whose adler32
    // is 1.
    if (bytes.size() <= 3)
        return {};
    const Key key = getCryptKey(useMachineUUID);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    uint32_t stored = 0;
    for (size_t i = 0; i < 4; ++i)
        stored |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    const std::string_view plain = std::string_view(bytes).substr(4);
    const uLong checksum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(plain.data()), uInt(plain.size()));
    // A mismatch returns the same empty string as a masked empty text.
    return checksum == stored ? std::string(plain) : std::string();
}

std::string Crypt::sha256Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return hexText(digest, length);
}

std::string Crypt::crc32(std::string_view text) { return updater::checksumOf(text); }

struct Crypt::Digest::Sha
{
    // The context is made and started at construction, and ok stays false once any step has
    // failed.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ~Sha() { EVP_MD_CTX_free(context); }
};

// The CRC starts from the value for empty input, so bytes can be added later with crc32Continue.
Crypt::Digest::Digest() : m_sha(std::make_unique<Sha>()), m_crc(updater::crc32Of({})) { }

Crypt::Digest::~Digest() = default;

void Crypt::Digest::update(std::string_view bytes)
{
    // Empty input changes neither digest.
    if (bytes.empty())
        return;
    m_crc = updater::crc32Continue(m_crc, bytes);
    if (m_sha->ok)
        m_sha->ok = EVP_DigestUpdate(m_sha->context, bytes.data(), bytes.size()) == 1;
}

std::string Crypt::Digest::sha256Hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_sha->ok || EVP_DigestFinal_ex(m_sha->context, digest, &length) != 1)
        return {};
    // A finalized context cannot be finalized again, so a second call returns an empty string. The
    // CRC is unaffected and can still be read.
    m_sha->ok = false;
    return hexText(digest, length);
}

std::string Crypt::Digest::crc32() const { return updater::checksumText(m_crc); }

std::string Crypt::base64Decode(std::string_view text) { return stdext::base64_decode(text); }

void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    Bignum newN = decimal(n), newE = decimal(e);
    if (!newN || !newE) {
        g_logger.error("rsaSetPublicKey: the modulus and the exponent must be decimal numbers");
        return;
    }
    // The private half belongs to its modulus: a new modulus drops it.
    const bool keepPrivate = m_rsa->d && BN_cmp(newN.get(), m_rsa->n.get()) == 0;
    Pkey key = keepPrivate ? Rsa::build(newN.get(), newE.get(), m_rsa->d.get(), m_rsa->p.get(), m_rsa->q.get())
                           : Rsa::build(newN.get(), newE.get(), nullptr, nullptr, nullptr);
    if (!key) {
        g_logger.error("rsaSetPublicKey: the key was refused");
        return;
    }
    // The private numbers are dropped only after the new key has been built, so a refused key
    // leaves the old state as it was.
    if (!keepPrivate) {
        m_rsa->d.reset();
        m_rsa->p.reset();
        m_rsa->q.reset();
    }
    m_rsa->n = std::move(newN);
    m_rsa->e = std::move(newE);
    m_rsa->key = std::move(key);
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    // The private half is built on top of the held n and e.
    if (!m_rsa->n || !m_rsa->e) {
        g_logger.error("rsaSetPrivateKey: set the public key first");
        return;
    }
    Bignum newP = decimal(p), newQ = decimal(q), newD = decimal(d);
    if (!newP || !newQ || !newD) {
        g_logger.error("rsaSetPrivateKey: p, q and d must be decimal numbers");
        return;
    }
    Pkey key = Rsa::build(m_rsa->n.get(), m_rsa->e.get(), newD.get(), newP.get(), newQ.get());
    if (!key) {
        g_logger.error("rsaSetPrivateKey: the key was refused");
        return;
    }
    m_rsa->p = std::move(newP);
    m_rsa->q = std::move(newQ);
    m_rsa->d = std::move(newD);
    m_rsa->key = std::move(key);
}

// The old numbers are freed through BN_clear_free, which clears them before freeing.
void Crypt::rsaClearKey() { *m_rsa = Rsa(); }

// The modulus size in bytes, which is the size apply requires; 0 while no key is held.
int Crypt::rsaGetSize() const { return m_rsa->key ? EVP_PKEY_get_size(m_rsa->key.get()) : 0; }

bool Crypt::rsaEncrypt(uint8_t* data, size_t size) { return m_rsa->apply(data, size, true); }

bool Crypt::rsaDecrypt(uint8_t* data, size_t size) { return m_rsa->apply(data, size, false); }
