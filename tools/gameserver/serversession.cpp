/*
 * Keeps the framing state of one session in both directions, with no socket. The constructor picks
 * the layout by client version and turns the checksum on by feature; challenge builds the first
 * body the server sends, and acceptLogin, once the login has passed its check, turns on XTEA and
 * sequence numbers. frame must then be called once per outgoing body, in order, because it handles
 * the session's first body differently and counts the sequence numbers. deflateRaw does the
 * compression that frame applies when asked.
 */
#include "gameserver/serversession.h"

#include <stdexcept>

#include <zlib.h>

namespace gameserver {

namespace {

constexpr uint8_t CHALLENGE = 0x1F;
constexpr uint16_t BLOCK_VERSION = 1405;
constexpr uint32_t COMPRESSED = 0x80000000u;

std::string u16Bytes(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }

std::string u32Bytes(uint32_t value) { return u16Bytes(uint16_t(value & 0xFFFF)) + u16Bytes(uint16_t(value >> 16)); }

} // namespace

SessionFrames::SessionFrames(const LoginSetup& setup)
    : m_features(setup.features), m_challengeTimestamp(setup.challengeTimestamp),
      m_challengeRandom(setup.challengeRandom)
{
    // Incoming and outgoing share the layout and the checksum from the start; XTEA and sequence
    // numbers wait until acceptLogin.
    m_in.blocks = m_out.blocks = setup.clientVersion >= BLOCK_VERSION;
    m_in.checksum = m_out.checksum = has(Qln::FeatureProtocolChecksum);
}

std::string SessionFrames::challenge() const
{
    std::string body(1, char(CHALLENGE));
    body += u32Bytes(m_challengeTimestamp);
    body += char(m_challengeRandom);
    // The block layout gets one more zero byte at the end of the challenge body.
    if (m_out.blocks)
        body += '\0';
    return body;
}

void SessionFrames::acceptLogin(const XteaKey& key)
{
    // Each direction takes the client's key, so replies and incoming frames both use it.
    if (has(Qln::FeatureLoginEncryption)) {
        m_in.xtea = m_out.xtea = true;
        m_in.key = m_out.key = key;
    }
    if (has(Qln::FeatureSequencedPackets))
        m_in.sequenced = m_out.sequenced = true;
}

std::string SessionFrames::frame(std::string body, bool compress)
{
    if (!m_firstSent) {
        m_firstSent = true;
        // The client skips a byte in front of the first message of a session from 1405
        // (without XTEA that byte is the frame's padding count), and below 1405 reads the
        // body's size there with FeatureMessageSizeCheck.
        if (m_out.blocks) {
            if (m_out.xtea)
                body.insert(body.begin(), '\0');
        } else if (has(Qln::FeatureMessageSizeCheck))
            body = u16Bytes(uint16_t(body.size())) + body;
    }
    uint32_t number = m_outSequence;
    // Compression is applied only when sequenced: the number's top bit is what marks a deflated
    // body.
    if (compress && m_out.sequenced) {
        body = deflateRaw(body);
        number |= COMPRESSED;
    }
    std::string wire = encodeFrame(body, m_out, number);
    // The counter advances only with sequence numbers, and the mask keeps its top bit clear, so
    // 0x7FFFFFFF wraps to 0 instead of looking compressed.
    if (m_out.sequenced)
        m_outSequence = (m_outSequence + 1) & ~COMPRESSED;
    return wire;
}

std::string deflateRaw(const std::string& bytes)
{
    z_stream stream{};
    // Window bits of -15 make zlib write raw deflate with no header or trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate cannot start");
    // deflateBound sizes the buffer so that one Z_FINISH call can finish the stream; the unused
    // space is cut off afterwards.
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

} // namespace gameserver
