#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Local encryption of values that scripts store, random and machine UUIDs, digests, base64,
// and the one RSA key of the game protocol's login block.
//
// The local encryption only hides stored values from a casual look: its key is derived from
// the machine UUID and properties of the computer and the user account, all of which can be
// read on that machine, so it protects nothing against someone who can run code there. Its
// format is kept as it is because stored settings depend on it.
class Crypt
{
public:
    using Uuid = std::array<uint8_t, 16>;

    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    // A random (version 4) UUID as lower-case text.
    std::string genUUID();
    // The machine UUID encrypted with the built-in namespace key; generated on first use.
    std::string getMachineUUID();
    // Takes a text made by getMachineUUID. False, with nothing changed, for a text that does not
    // decrypt to a UUID.
    bool setMachineUUID(std::string text);

    // The machine-bound encryption: base64 of (adler32 of the text, little-endian, then the
    // text) XOR an 8-byte key. decrypt answers "" for a text it cannot verify.
    std::string encrypt(const std::string& text) { return encryptWithKey(text, true); }
    std::string decrypt(const std::string& text) { return decryptWithKey(text, true); }
    // useMachineUUID selects the key derived from the machine UUID, else the one derived from
    // the namespace setting.
    std::string encryptWithKey(std::string_view text, bool useMachineUUID);
    std::string decryptWithKey(std::string_view text, bool useMachineUUID);

    // Lower-case hexadecimal; "" when the digest cannot be computed. Any thread.
    static std::string sha256Hex(std::string_view text);
    // CRC-32 as lower-case hexadecimal without leading zeros. Any thread.
    static std::string crc32(std::string_view text);
    // Standard base64 with padding; "" for text that is not valid base64.
    static std::string base64Decode(std::string_view text);

    // The digests of bytes that arrive in pieces, as sha256Hex and crc32 give them for the
    // whole, so that a download is digested while it arrives. One thread at a time.
    class Digest
    {
    public:
        Digest();
        ~Digest();
        Digest(const Digest&) = delete;
        Digest& operator=(const Digest&) = delete;

        void update(std::string_view bytes);
        // Each once, after the last update; sha256Hex is "" when the digest cannot be computed.
        std::string sha256Hex();
        std::string crc32() const;

    private:
        struct Sha;
        std::unique_ptr<Sha> m_sha;
        uint32_t m_crc;
    };

    // Decimal numbers. The public key replaces modulus and exponent (a new modulus drops the
    // private half); the private key needs them first and is refused (logged, nothing changed)
    // without them. A number that is not
    // decimal or a key that OpenSSL refuses is logged and changes nothing.
    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    // Forgets the key (tests).
    void rsaClearKey();
    // The modulus size in bytes; 0 without a key.
    int rsaGetSize() const;
    // Raw RSA without padding, in place, over exactly rsaGetSize() bytes. False without a key
    // (a private one to decrypt), for another size, or when the key refuses the block.
    bool rsaEncrypt(uint8_t* data, size_t size);
    bool rsaDecrypt(uint8_t* data, size_t size);

    static std::string uuidText(const Uuid& uuid);
    // 32 hexadecimal digits of either case; dashes may stand anywhere and the whole may be
    // wrapped in braces.
    static std::optional<Uuid> parseUuid(std::string_view text);

    // The namespace of the key that is not machine-bound, from config.ini (section "crypt", key
    // "namespace", 32 hexadecimal digits) the first time it is needed, else built in.
    static constexpr const char* NAMESPACE_SECTION = "crypt";
    static constexpr const char* NAMESPACE_KEY = "namespace";
    static const Uuid DEFAULT_NAMESPACE;

private:
    using Key = std::array<uint8_t, 8>;
    Key getCryptKey(bool useMachineUUID);
    const Uuid& getNamespace();

    struct Rsa;
    std::unique_ptr<Rsa> m_rsa;
    Uuid m_machineUUID{};
    std::optional<Uuid> m_namespace;
};

extern Crypt g_crypt;
