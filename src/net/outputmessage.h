#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "net/bytecopy.h"
#include "script/luaobject.h"

// A message to send: a fixed 64 KiB buffer written little-endian, with room in front for the
// frame header, which framing puts in front of the body instead of moving it.
//
// Scripts may move the write position and the message size anywhere; every write still checks
// that it ends inside the buffer. The buffer is not cleared when a message is made; instead the
// message keeps one range of bytes it has defined (written, or zeroed), which always reaches up
// to the write position, so plain writes need no bookkeeping. Moving the write position or
// reading the message out first zeroes what the range lacks, so no byte of an earlier message
// or of uninitialised memory can reach a script or the wire.
class OutputMessage : public LuaObject
{
public:
    static constexpr uint32_t BUFFER_MAXSIZE = 65536;

    // Header room by the current client version.
    OutputMessage();

    // Back to an empty message; the header room is taken again from the client version.
    void reset();
    // reset, then addBytes. Throws "OutputMessage max buffer size reached" (after the reset)
    // when the bytes do not fit.
    void setBuffer(const std::string& bytes);
    // The messageSize bytes from the header position, cut at the end of the buffer.
    std::string_view getBuffer();

    void addU8(uint8_t value) { write(value); }
    void addU16(uint16_t value) { write(value); }
    void addU32(uint32_t value) { write(value); }
    void addU64(uint64_t value) { write(value); }
    // A uint16 length, then the bytes. Throws "string length > 65536" for a longer text.
    void addString(std::string_view text)
    {
        if (text.size() > MAX_STRING_LENGTH)
            throwStringLength();
        const uint32_t pos = m_writePos;
        const uint16_t size = m_messageSize;
        if (text.size() + 2 > BUFFER_MAXSIZE - pos)
            throwFull();
        const auto length = static_cast<uint16_t>(text.size());
        std::memcpy(m_buffer.data() + pos, &length, 2);
        net::copyBytes(m_buffer.data() + pos + 2, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        advance(pos, size, text.size() + 2);
    }
    void addBytes(std::string_view bytes)
    {
        const uint32_t pos = m_writePos;
        const uint16_t size = m_messageSize;
        if (bytes.size() > BUFFER_MAXSIZE - pos)
            throwFull();
        net::copyBytes(m_buffer.data() + pos, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        advance(pos, size, bytes.size());
    }
    // count copies of the byte; nothing when count < 1.
    void addPaddingBytes(int count, uint8_t byte);
    // A map position: uint16 x, uint16 y, uint8 z.
    void addPosition(uint16_t x, uint16_t y, uint8_t z);

    uint16_t getMessageSize() const { return m_messageSize; }
    void setMessageSize(uint16_t size) { m_messageSize = size; }
    // The write position in 16 bits: after the buffer's last byte it reads 0, and the buffer
    // takes no further byte.
    uint16_t getWritePos() const { return static_cast<uint16_t>(m_writePos); }
    void setWritePos(uint16_t pos);

    // Encrypts the RSA key's size of bytes that end at the write position, in place with the
    // public key. Throws "insufficient bytes in buffer to encrypt" when the message or the
    // buffer before the write position is shorter than the key, and "rsa encryption failed"
    // when there is no key or the key refuses the block.
    void encryptRsa();

    // Framing: header fields put in front of the message (the header position moves down,
    // the write position stays), and the message's bytes for in-place encryption. They throw
    // "OutputMessage header room exhausted" rather than run off the buffer's start.
    void prependU8(uint8_t value);
    void prependU16(uint16_t value);
    void prependU32(uint32_t value);
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint16_t getHeaderPos() const { return m_headerPos; }
    std::span<uint8_t> message();

    // Throws "OutputMessage max buffer size reached" when count bytes from the write position
    // pass the end of the buffer.
    void checkWrite(size_t count) const
    {
        if (count > BUFFER_MAXSIZE - m_writePos)
            throwFull();
    }

private:
    static constexpr size_t MAX_STRING_LENGTH = 65536;

    [[noreturn]] static void throwFull();
    [[noreturn]] static void throwStringLength();

    // The write position and size are read into locals and stored after the bytes: the buffer is
    // a byte array, so a copy into it may alias the counters and would otherwise force them to
    // be reloaded from memory; this way a run of inlined adds keeps them in registers.
    template<typename T> void write(T value)
    {
        const uint32_t pos = m_writePos;
        const uint16_t size = m_messageSize;
        if (sizeof(T) > BUFFER_MAXSIZE - pos)
            throwFull();
        std::memcpy(m_buffer.data() + pos, &value, sizeof(T));
        advance(pos, size, sizeof(T));
    }
    template<typename T> void prepend(T value);
    // count bytes written at pos; pos and size were the write position and message size.
    void advance(uint32_t pos, uint16_t size, size_t count)
    {
        m_writePos = pos + static_cast<uint32_t>(count);
        m_messageSize = static_cast<uint16_t>(size + count);
    }

    // Makes the defined range cover [begin, end), zeroing what it adds.
    void define(uint32_t begin, uint32_t end);

    uint8_t m_maxHeaderSize;
    uint16_t m_headerPos;
    uint32_t m_writePos; // 0 to 65536
    uint16_t m_messageSize = 0;
    // Bytes in [m_definedBegin, max(m_definedEnd, m_writePos)) belong to this message;
    // m_definedBegin never lies above the write position.
    uint32_t m_definedBegin;
    uint32_t m_definedEnd;
    std::array<uint8_t, BUFFER_MAXSIZE> m_buffer; // left uninitialised: see define
};

using OutputMessagePtr = std::shared_ptr<OutputMessage>;

static_assert(std::endian::native == std::endian::little, "messages are written by copying little-endian bytes");
