#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "gameserver/serverlogin.h"

namespace gameserver {

// The server's framing of one session, without a socket: before the login both directions
// use the client version's layout and the checksum (FeatureProtocolChecksum); an accepted login
// switches on XTEA with the client's key (FeatureLoginEncryption) and sequence numbers
// (FeatureSequencedPackets). The loopback
// server frames through it, and so does the hostile-server fuzz target.
class SessionFrames
{
public:
    explicit SessionFrames(const LoginSetup& setup);

    // The body the server sends first with FeatureChallenge: the login waits for it.
    std::string challenge() const;
    // The login was checked: from now on both directions use the session's full framing.
    void acceptLogin(const XteaKey& key);

    // The wire bytes of the next body, the sequence number counted. The session's first body
    // gets what the client reads in front of it. With `compress` and sequence numbers on, the
    // body goes deflated and the number's top bit says so; without sequence numbers there is
    // no way to say it and the body goes as it is.
    std::string frame(std::string body, bool compress = false);

    const FrameFlags& incoming() const { return m_in; }
    const FrameFlags& outgoing() const { return m_out; }

private:
    std::set<int> m_features;
    uint32_t m_challengeTimestamp = 0;
    uint8_t m_challengeRandom = 0;
    FrameFlags m_in;
    FrameFlags m_out;
    uint32_t m_outSequence = 0;
    bool m_firstSent = false;

    bool has(Qln::GameFeature feature) const { return m_features.count(int(feature)) != 0; }
};

// Raw deflate (no zlib header), as the client inflates compressed frames.
std::string deflateRaw(const std::string& bytes);

} // namespace gameserver
