/*
 * Builds and checks the login packet that a client sends. writeHead and expectedLogin rebuild,
 * from a LoginSetup, the exact bytes the client ought to send, given the XTEA key words, and
 * checkLogin compares the body it received against them. When the login is encrypted, checkLogin
 * first opens the trailing RSA block with the key pair and reads the key words from it. With
 * anyAccount it first copies the packet's account fields into the setup through readAccountFields,
 * so that the rebuilt packet matches any account. rsaStart reuses writeHead, which keeps the RSA
 * offset equal to the head length in every case.
 */
#include "gameserver/serverlogin.h"

#include <fmt/format.h>

#include "gameserver/serverrsa.h"

namespace gameserver {

namespace {

// Appends little-endian integers and strings prefixed with a u16 length, the same encoding the
// login fields use on the wire.
struct Writer
{
    std::string bytes;
    void u8(uint8_t v) { bytes += char(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v & 0xFF));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v & 0xFFFF));
        u16(uint16_t(v >> 16));
    }
    void string(const std::string& text)
    {
        u16(uint16_t(text.size()));
        bytes += text;
    }
};

// The fields in front of the RSA block.
void writeHead(Writer& w, const LoginSetup& setup)
{
    // Each field below depends on the setup's version or features, so the head is only as long as
    // those features make it.
    w.u8(0x0A);
    w.u16(setup.os);
    w.u16(setup.protocolVersion);
    if (setup.has(Qln::FeatureClientVersion))
        w.u32(setup.clientVersion);
    if (setup.clientVersion >= 1281)
        w.string(std::to_string(setup.clientVersion));
    if (setup.clientVersion >= 1334)
        w.string("appearancesHash");
    else if (setup.has(Qln::FeatureContentRevision))
        w.u16(setup.contentRevision);
    if (setup.has(Qln::FeatureMessageMarker))
        w.u8(0x4D);
}

// Where the RSA block starts in the expected packet.
size_t rsaStart(const LoginSetup& setup)
{
    // The head is built and then thrown away; only its length counts, so this offset cannot differ
    // from what expectedLogin writes.
    Writer w;
    writeHead(w, setup);
    return w.bytes.size();
}

// Reads the account fields of an opened login into the setup, from the RSA block's start;
// false when the packet ends inside them or the account is empty.
bool readAccountFields(const std::string& plain, size_t at, LoginSetup& setup)
{
    // Reads one string with a u16 length and moves `at` past it; fails without changing `out` when
    // the length or the bytes run past the packet.
    const auto string = [&](std::string& out) {
        if (at + 2 > plain.size())
            return false;
        const size_t size = uint8_t(plain[at]) | size_t(uint8_t(plain[at + 1])) << 8;
        if (at + 2 + size > plain.size())
            return false;
        out = plain.substr(at + 2, size);
        at += 2 + size;
        return true;
    };
    // Skips the block's leading zero byte, the 16 key bytes and the zero byte after them; without
    // encryption only the single zero byte comes before the account.
    at += setup.has(Qln::FeatureLoginEncryption) ? 1 + 16 + 1 : 1;
    if (setup.has(Qln::FeatureSessionKey))
        return string(setup.sessionKey) && string(setup.characterName) && !setup.sessionKey.empty();
    if (setup.has(Qln::FeatureAccountNames)) {
        if (!string(setup.account))
            return false;
    } else {
        if (at + 4 > plain.size())
            return false;
        uint32_t number = 0;
        // The account number is little-endian, highest byte read first; bytes 2A 00 00 00 become
        // "42".
        for (int b = 3; b >= 0; --b)
            number = (number << 8) | uint8_t(plain[at + size_t(b)]);
        at += 4;
        setup.account = std::to_string(number);
    }
    if (!string(setup.characterName) || !string(setup.password))
        return false;
    if (setup.has(Qln::FeatureAuthenticator) && !string(setup.authenticatorToken))
        return false;
    // Account "0" is refused just like an empty one.
    return !setup.account.empty() && setup.account != "0";
}

} // namespace

std::string expectedLogin(const LoginSetup& setup, size_t rsaSize, const XteaKey& key)
{
    Writer w;
    writeHead(w, setup);
    const size_t start = w.bytes.size();
    // With encryption the block starts with a zero byte and then the four key words, which are
    // copied from the client and so match by construction.
    if (setup.has(Qln::FeatureLoginEncryption)) {
        w.u8(0);
        for (const uint32_t word : key)
            w.u32(word);
    }
    w.u8(0);
    if (setup.has(Qln::FeatureSessionKey)) {
        w.string(setup.sessionKey);
        w.string(setup.characterName);
    } else {
        if (setup.has(Qln::FeatureAccountNames))
            w.string(setup.account);
        else
            w.u32(uint32_t(std::stoul(setup.account)));
        w.string(setup.characterName);
        w.string(setup.password);
        if (setup.has(Qln::FeatureAuthenticator))
            w.string(setup.authenticatorToken);
    }
    if (setup.has(Qln::FeatureChallenge)) {
        w.u32(setup.challengeTimestamp);
        w.u8(setup.challengeRandom);
    }
    if (!setup.extendedData.empty())
        w.string(setup.extendedData);
    // The block is filled with zeros up to the RSA size; a block that is already longer is left as
    // it is, so the packet grows past rsaSize.
    const size_t block = w.bytes.size() - start;
    if (block < rsaSize)
        w.bytes.append(rsaSize - block, '\0');
    return w.bytes;
}

LoginCheck checkLogin(const std::string& body, LoginSetup& setup, const RsaKeyPair* rsa, size_t plainRsaSize)
{
    LoginCheck check;
    check.plain = body;
    const size_t start = rsaStart(setup);
    size_t rsaSize = plainRsaSize;
    if (setup.has(Qln::FeatureLoginEncryption)) {
        if (!rsa) {
            check.error = "FeatureLoginEncryption without a key pair";
            return check;
        }
        // With encryption the modulus size of the key pair replaces plainRsaSize.
        rsaSize = rsa->size();
        if (body.size() != start + rsaSize) {
            check.error =
                fmt::format("login of {} bytes, expected {} before an RSA block of {}", body.size(), start, rsaSize);
            return check;
        }
        // The opened block replaces the encrypted one, giving check.plain the same shape as
        // expectedLogin's output.
        const auto opened = rsa->decrypt(body.substr(start));
        if (!opened) {
            check.error = "the RSA block did not open";
            return check;
        }
        check.plain = body.substr(0, start) + *opened;
        // The four words lie after the block's first byte and are read little-endian, the same way
        // expectedLogin writes them.
        for (size_t i = 0; i < 4; ++i) {
            uint32_t word = 0;
            for (int b = 3; b >= 0; --b)
                word = (word << 8) | uint8_t(check.plain[start + 1 + i * 4 + size_t(b)]);
            check.key[i] = word;
        }
    }
    // Must run before expectedLogin, because the packet's account fields become the setup's and
    // the rebuilt packet then uses them.
    if (setup.anyAccount && !readAccountFields(check.plain, start, setup)) {
        check.error = "the login carries no account";
        return check;
    }
    const std::string expected = expectedLogin(setup, rsaSize, check.key);
    if (check.plain != expected) {
        // Finds the first differing offset; if one packet is a prefix of the other, the offset is
        // the shorter one's length.
        size_t at = 0;
        while (at < expected.size() && at < check.plain.size() && expected[at] == check.plain[at])
            ++at;
        check.error =
            fmt::format("login differs at byte {} ({} bytes, expected {})", at, check.plain.size(), expected.size());
        return check;
    }
    check.ok = true;
    return check;
}

} // namespace gameserver
