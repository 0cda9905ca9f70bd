/*
 * Implements the client side of the WebSocket opening handshake and the frame format. makeKey
 * makes a random base64 key, buildRequest the upgrade GET, and checkAnswer checks the server's
 * header block, including its accept field, which must equal acceptFor(key). Outgoing frames are
 * sized by frameSize and written with a mask by writeFrame, using keys that MaskSource cuts from
 * blocks of random bytes. For incoming bytes, FrameReader::needed says how many more bytes a frame
 * needs, or that it is too large. Once the frame is whole, frameLength, extract and view give its
 * payload and opcode, all through Shape's decoding of the header.
 */
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/stdext/string.h"
#include "net/websocketsession.h"

namespace {

// The expected accept value is the base64 SHA-1 digest of the key followed by this text.
constexpr std::string_view ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// An ASCII-only case fold, so field names and values compare the same whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Only spaces and tabs are stripped, the blanks allowed around a field's name and value.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Reads up to 8 bytes, most significant first: {0x01, 0x00} gives 256.
uint64_t bigEndian(const char* data, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | uint8_t(data[i]);
    return value;
}

// The layout of a frame's header, from its second byte.
struct Shape
{
    size_t lengthBytes; // 0, 2 or 8 bytes of extended length
    bool masked;
    size_t header; // the whole header, masking key included

    // The low 7 bits pick the extended length: 126 means 2 bytes, 127 means 8. For example, 0xFE
    // is masked with 2 length bytes, so its header is 2+2+4 = 8 bytes, while 0x05 is unmasked with
    // a header of 2 and a payload of 5.
    explicit Shape(uint8_t second)
        : lengthBytes((second & 0x7F) == 126   ? 2
                      : (second & 0x7F) == 127 ? 8
                                               : 0),
          masked((second & 0x80) != 0), header(2 + lengthBytes + (masked ? 4 : 0))
    { }

    // The payload length; the extended length bytes must be there.
    uint64_t length(const char* frame) const
    {
        return lengthBytes == 0 ? uint8_t(frame[1]) & 0x7F : bigEndian(frame + 2, lengthBytes);
    }
};

} // namespace

namespace websocket {

std::string makeKey()
{
    unsigned char nonce[16];
    // An empty string means no random bytes were available.
    if (RAND_bytes(nonce, int(sizeof(nonce))) != 1)
        return {};
    return stdext::base64_encode(std::string_view(reinterpret_cast<const char*>(nonce), sizeof(nonce)));
}

std::string acceptFor(std::string_view key)
{
    const std::string text = std::string(key) + std::string(ACCEPT_GUID);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return {};
    // A SHA-1 digest is 20 bytes, so the answer is 28 base64 characters.
    return stdext::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string buildRequest(const HttpUrl& url, std::string_view key)
{
    std::string request;
    request.reserve(160 + url.path.size() + url.host.size());
    request.append("GET ").append(url.path).append(" HTTP/1.1\r\n");
    // The Host field always carries the port, even the scheme's default.
    request.append("Host: ").append(url.host).append(":").append(url.port).append("\r\n");
    request.append("Upgrade: websocket\r\n");
    request.append("Connection: Upgrade\r\n");
    request.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
    request.append("Sec-WebSocket-Version: 13\r\n\r\n");
    return request;
}

std::string checkAnswer(std::string_view header, std::string_view key)
{
    // With no CRLF, the whole header is the status line and the field loop below never runs.
    size_t lineEnd = header.find("\r\n");
    const std::string_view statusLine = header.substr(0, lineEnd);
    // "HTTP/1.1 101 Switching Protocols": the version, one blank, three digits.
    const size_t blank = statusLine.find(' ');
    // "HTTP/1.1 101 Switching Protocols" has its blank at 8 and a blank again at 12, so it passes.
    // "HTTP/1.1 101" ends at 12 and also passes. "HTTP/1.1 1010" fails.
    if (!statusLine.starts_with("HTTP/") || blank == std::string_view::npos || statusLine.size() < blank + 4 ||
        (statusLine.size() > blank + 4 && statusLine[blank + 4] != ' '))
        return "malformed status line";
    const std::string_view status = statusLine.substr(blank + 1, 3);
    for (const char c : status)
        if (c < '0' || c > '9')
            return "malformed status line";
    if (status != "101")
        return "status " + std::string(status) + " instead of 101";

    bool upgrade = false;
    std::string_view accept;
    bool hasAccept = false;
    // Lines without a colon are skipped. Only the first accept field counts, and an Upgrade field
    // with another value is ignored.
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = header.find("\r\n", start);
        const std::string_view line =
            header.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Upgrade") && equalsIgnoringCase(value, "websocket"))
            upgrade = true;
        else if (!hasAccept && equalsIgnoringCase(name, "Sec-WebSocket-Accept")) {
            hasAccept = true;
            accept = value;
        }
    }
    if (!upgrade)
        return "no Upgrade: websocket field";
    if (!hasAccept)
        return "no Sec-WebSocket-Accept field";
    if (accept != acceptFor(key))
        return "Sec-WebSocket-Accept does not match the key";
    return {};
}

size_t frameSize(size_t payloadLength)
{
    // Client frames always carry a 4-byte mask. A 200-byte payload takes 2+2+4+200 = 208 bytes,
    // and 70000 bytes take 2+8+4+70000.
    return 2 + (payloadLength <= 125 ? 0 : payloadLength <= 65535 ? 2 : 8) + 4 + payloadLength;
}

void writeFrame(char* p, std::string_view payload, uint8_t firstByte, const uint8_t key[4])
{
    const size_t length = payload.size();
    const size_t lengthBytes = length <= 125 ? 0 : length <= 65535 ? 2 : 8;
    *p++ = char(firstByte == 0 ? TEXT : firstByte);
    if (lengthBytes == 0)
        *p++ = char(0x80 | length);
    else {
        *p++ = char(lengthBytes == 2 ? 0xFE : 0xFF);
        // The length is written most significant byte first, the order bigEndian reads.
        for (size_t i = lengthBytes; i-- > 0;)
            *p++ = char(uint64_t(length) >> (8 * i));
    }
    std::memcpy(p, key, 4);
    p += 4;
    // Eight bytes at a time, the key twice over, where the key lines up: payload[i] ^ key[i % 4].
    uint32_t word;
    // Copying the key's bytes into a word keeps their memory order, so XOR on a loaded chunk
    // equals the byte-wise XOR as long as i is a multiple of 4.
    std::memcpy(&word, key, 4);
    const uint64_t wide = uint64_t(word) | uint64_t(word) << 32;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, payload.data() + i, 8);
        chunk ^= wide;
        std::memcpy(p + i, &chunk, 8);
    }
    // At most one 4-byte step is left, then up to 3 single bytes; i % 4 keeps the key's phase.
    if (i + 4 <= length) {
        uint32_t chunk;
        std::memcpy(&chunk, payload.data() + i, 4);
        chunk ^= word;
        std::memcpy(p + i, &chunk, 4);
        i += 4;
    }
    for (; i < length; ++i)
        p[i] = char(payload[i] ^ key[i % 4]);
}

void appendFrame(std::string& out, std::string_view payload, uint8_t firstByte, const uint8_t key[4])
{
    const size_t start = out.size();
    // frameSize and writeFrame pick the same length form, so the resized space is filled exactly.
    out.resize(start + frameSize(payload.size()));
    writeFrame(out.data() + start, payload, firstByte, key);
}

bool MaskSource::next(uint8_t key[4])
{
    // When the next 4 bytes would run past the block, the whole block is refilled.
    if (m_used + 4 > sizeof(m_block)) {
        if (RAND_bytes(m_block, int(sizeof(m_block))) != 1)
            return false;
        m_used = 0;
    }
    std::memcpy(key, m_block + m_used, 4);
    m_used += 4;
    return true;
}

FrameReader::Need FrameReader::needed(const char* data, size_t size) const
{
    // The first answer asks for the rest of the whole header, masking key included. For example, 3
    // bytes with second byte 0x7E, unmasked, need 1 more.
    if (size < 2)
        return {2 - size, false};
    const Shape shape{uint8_t(data[1])};
    if (size < 2 + shape.lengthBytes)
        return {shape.header - size, false};
    const uint64_t length = shape.length(data);
    // A length with its top bit set is refused along with any over m_maxFrame.
    if (length > m_maxFrame || (length >> 63) != 0)
        return {0, true};
    const uint64_t total = shape.header + length;
    return {total > size ? total - size : 0, false};
}

// The caller must hold the whole header, as it does once needed reports nothing missing.
size_t FrameReader::frameLength(const char* data)
{
    const Shape shape{uint8_t(data[1])};
    return size_t(shape.header + shape.length(data));
}

uint8_t FrameReader::extract(const char* data, size_t length, std::string& payload)
{
    const Shape shape{uint8_t(data[1])};
    // length is the whole frame, header included, as frameLength gives it.
    payload.assign(data + shape.header, length - shape.header);
    if (shape.masked) {
        const char* key = data + 2 + shape.lengthBytes;
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ key[i % 4]);
    }
    // The opcode is the low 4 bits of the first byte; the FIN and reserved bits are dropped.
    return uint8_t(data[0]) & 0x0F;
}

uint8_t FrameReader::view(const char* data, size_t length, std::string& scratch, std::string_view& payload)
{
    const Shape shape{uint8_t(data[1])};
    // A masked payload must be unmasked into scratch. An unmasked one is viewed in place, so it is
    // valid only while data is.
    if (shape.masked) {
        const uint8_t opcode = extract(data, length, scratch);
        payload = scratch;
        return opcode;
    }
    payload = std::string_view(data + shape.header, length - shape.header);
    return uint8_t(data[0]) & 0x0F;
}

} // namespace websocket
