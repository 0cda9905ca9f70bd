#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "game/const.h"
#include "gameserver/serverframing.h"

namespace gameserver {

class RsaKeyPair;

// What the server expects of a client: versions, the features it was set up with and the
// login fields. The login packet is rebuilt from it byte for byte, the XTEA key words apart.
struct LoginSetup
{
    uint16_t protocolVersion = 1098;
    uint16_t clientVersion = 1098;
    std::set<int> features;
    uint16_t os = 10;
    uint16_t contentRevision = 0;
    std::string account = "1";
    std::string password;
    std::string authenticatorToken;
    std::string sessionKey;
    std::string characterName;
    // The string the client script's getLoginExtendedData gives (not written when empty).
    std::string extendedData;
    // The challenge the server sends first with FeatureChallenge.
    uint32_t challengeTimestamp = 0x5EED1234;
    uint8_t challengeRandom = 0xA7;
    // The demo server's rule: any non-empty account with any character, password and token
    // is taken, the fields read from the packet; everything else is still checked byte for
    // byte. The fields above are then the ones of the last login checked.
    bool anyAccount = false;

    bool has(Qln::GameFeature feature) const { return features.count(int(feature)) != 0; }
};

struct LoginCheck
{
    bool ok = false;
    std::string error; // what did not hold, with the first differing offset
    XteaKey key{};     // the words the client drew (FeatureLoginEncryption)
    std::string plain; // the packet as the client built it, its RSA block opened
};

// The login packet the setup asks for, starting at its 0x0A, with the key words given.
std::string expectedLogin(const LoginSetup& setup, size_t rsaSize, const XteaKey& key);

// Checks a received login body. With FeatureLoginEncryption the last rsa->size() bytes are opened
// with the private key and the key words read from them; the block must be exactly that size. With
// anyAccount the account fields of `setup` are replaced by the packet's.
LoginCheck checkLogin(const std::string& body, LoginSetup& setup, const RsaKeyPair* rsa, size_t plainRsaSize);

} // namespace gameserver
