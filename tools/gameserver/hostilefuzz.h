#pragma once

// The hostile-server session of the protocol_hostile fuzz target, shared with the writer of its
// seeds and the test that plays them: the client logs in through its own login path (the
// challenge with FeatureChallenge, the login packet with its RSA block), the server's side
// checks the packet byte for byte and takes the XTEA key from it, and then every record of the
// input becomes a frame that the client's receive path reads (size, checksum or sequence
// number, XTEA, inflate) before its parser gets the body. Header-only, as the other fuzz worlds.
//
// Input: the preset (gameserver/fuzzworld.h); one byte of session features (bit i switches
// FEATURES[i]); then records, each a kind byte, a u16 length and that many bytes (a last record
// without its full length takes the rest).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "assets/thingtypemanager.h"
#include "game/game.h"
#include "gameserver/serverlogin.h"
#include "gameserver/serverrsa.h"
#include "gameserver/serversession.h"
#include "net/outputmessage.h"
#include "protocol/protocolgame.h"

namespace hostilefuzz {

// The features of the login and the framing that the preset's word leaves alone: login
// encryption and XTEA, sequence numbers and compression, the size in front of the first
// message, account names, the session key, the authenticator, the message marker and the
// client version field. Their order is the bits of the seeds' session byte.
constexpr std::array<Qln::GameFeature, 8> FEATURES = {
    Qln::FeatureLoginEncryption, Qln::FeatureSequencedPackets, Qln::FeatureMessageSizeCheck, Qln::FeatureAccountNames,
    Qln::FeatureSessionKey,      Qln::FeatureAuthenticator,    Qln::FeatureMessageMarker,    Qln::FeatureClientVersion};

// The session byte with these features on.
inline uint8_t featureByte(std::initializer_list<Qln::GameFeature> features)
{
    uint8_t byte = 0;
    for (const Qln::GameFeature feature : features)
        for (size_t bit = 0; bit < FEATURES.size(); ++bit)
            if (FEATURES[bit] == feature)
                byte = uint8_t(byte | 1u << bit);
    return byte;
}

inline void applyFeatureByte(uint8_t byte)
{
    for (size_t bit = 0; bit < FEATURES.size(); ++bit)
        g_game.setFeature(FEATURES[bit], (byte >> bit) & 1);
}

// What a record's kind byte (modulo KINDS) does with its bytes.
enum Kind : uint8_t
{
    BODY = 0,       // a message body, framed as the session frames
    COMPRESSED = 1, // the same, deflated when the session has sequence numbers
    RAW = 2,        // a whole frame as the client reads it once decrypted: only its part after
                    // the four-byte field (the size field without one) is encrypted with the
                    // session's key, whole blocks
    RAW_CHECKED = 3 // the same, with the right checksum put in when the session has one
};
constexpr uint8_t KINDS = 4;

inline std::string record(Kind kind, const std::string& bytes)
{
    std::string out(1, static_cast<char>(kind));
    out += static_cast<char>(bytes.size() & 0xFF);
    out += static_cast<char>((bytes.size() >> 8) & 0xFF);
    return out + bytes;
}

// The login fields the client is given and the server expects.
constexpr const char* ACCOUNT = "123456";
constexpr const char* PASSWORD = "secret";
constexpr const char* TOKEN = "token";
constexpr const char* SESSION_KEY = "session-key";
constexpr const char* CHARACTER = "Knight";

// The client's protocol with the bodies it sent kept: the server's side reads the login there.
class Client : public ProtocolGame
{
public:
    // What the connection's completion does.
    void open() { onConnect(); }
    void send(const OutputMessagePtr& message) override
    {
        if (message) {
            const std::span<uint8_t> body = message->message();
            sent.emplace_back(body.begin(), body.end());
        }
        ProtocolGame::send(message);
    }
    std::vector<std::string> sent;
};

// The setup the server expects: the client's versions and exactly its features.
inline gameserver::LoginSetup loginSetup()
{
    gameserver::LoginSetup setup;
    setup.clientVersion = g_game.getClientVersion();
    setup.protocolVersion = g_game.getProtocolVersion();
    setup.os = g_game.getOs();
    setup.contentRevision = g_things.getContentRevision();
    for (int f = 0; f < Qln::LastGameFeature; ++f)
        if (g_game.getFeature(static_cast<Qln::GameFeature>(f)))
            setup.features.insert(f);
    setup.account = ACCOUNT;
    setup.password = PASSWORD;
    setup.authenticatorToken = TOKEN;
    setup.sessionKey = SESSION_KEY;
    setup.characterName = CHARACTER;
    return setup;
}

// Hands the wire bytes to the client frame by frame, as its connection would; the frames it
// accepted.
inline int deliver(Client& client, const std::string& wire)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
    size_t at = 0;
    int frames = 0;
    while (at < wire.size()) {
        const size_t taken = client.receiveFrame({bytes + at, wire.size() - at});
        if (taken == 0)
            break;
        at += taken;
        ++frames;
    }
    return frames;
}

// A record's frame of kind RAW or RAW_CHECKED as it goes on the wire.
inline std::string rawFrame(std::string frame, const gameserver::FrameFlags& flags, bool fixChecksum)
{
    const size_t partStart = flags.checksum || flags.sequenced ? 6 : 2;
    if (frame.size() <= partStart)
        return frame;
    std::string part = frame.substr(partStart);
    if (flags.xtea)
        gameserver::xteaEncrypt(part, flags.key);
    if (fixChecksum && flags.checksum && !flags.sequenced) {
        const uint32_t sum = gameserver::adler32(part);
        for (size_t i = 0; i < 4; ++i)
            frame[2 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    }
    return frame.replace(partStart, std::string::npos, part);
}

// One session from the server's side, over the client's current version and features.
class Session
{
public:
    explicit Session(const gameserver::RsaKeyPair& key) : m_key(key), m_setup(loginSetup()), m_frames(m_setup) { }

    // Logs the client in. An empty error with false: the client sent no login (its setup cannot
    // log in, which it says itself); an error: the server refused the login it sent.
    bool logIn(Client& client, std::string& error)
    {
        error.clear();
        client.setLoginData(ACCOUNT, PASSWORD, TOKEN, SESSION_KEY, CHARACTER);
        client.open();
        if (m_setup.has(Qln::FeatureChallenge))
            deliver(client, m_frames.frame(m_frames.challenge()));
        if (client.sent.empty())
            return false;
        const gameserver::LoginCheck check = gameserver::checkLogin(client.sent.front(), m_setup, &m_key, m_key.size());
        if (!check.ok) {
            error = check.error;
            return false;
        }
        m_frames.acceptLogin(check.key);
        return true;
    }

    // Reads the records and sends each to the client; `after` runs after each. The frames the
    // client accepted.
    template<typename After> int play(Client& client, const uint8_t* data, size_t size, After&& after)
    {
        int accepted = 0;
        while (size > 0) {
            const auto kind = static_cast<Kind>(data[0] % KINDS);
            const size_t head = std::min<size_t>(size, 3);
            const size_t length = size >= 3 ? std::min(size_t(data[1]) | size_t(data[2]) << 8, size - 3) : 0;
            std::string bytes(reinterpret_cast<const char*>(data + head), length);
            data += head + length;
            size -= head + length;
            if (kind == BODY || kind == COMPRESSED)
                accepted += deliver(client, m_frames.frame(std::move(bytes), kind == COMPRESSED));
            else
                accepted += deliver(client, rawFrame(std::move(bytes), m_frames.outgoing(), kind == RAW_CHECKED));
            after();
        }
        return accepted;
    }

private:
    const gameserver::RsaKeyPair& m_key;
    gameserver::LoginSetup m_setup;
    gameserver::SessionFrames m_frames;
};

} // namespace hostilefuzz
