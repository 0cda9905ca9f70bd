#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "net/bytecopy.h"
#include "script/luaobject.h"

// A received message: a fixed 64 KiB buffer read little-endian, with room in front for the
// frame header so framing never moves the body. The message occupies
// [headerPos, headerPos + messageSize); every read checks that it stays inside the message and
// the buffer, whatever a script did to the read position, and throws "InputMessage eof reached"
// otherwise, leaving the position as it was.
class InputMessage : public LuaObject
{
public:
    static constexpr uint32_t BUFFER_MAXSIZE = 65536;

    // Header room by the current client version; the buffer starts zeroed.
    InputMessage();

    // Back to an empty message; the header room is taken again from the client version.
    void reset();
    // Replaces the contents with the bytes; the read position is left after them. Throws
    // "InputMessage max buffer size reached" (after the reset) when they do not fit.
    void setBuffer(const std::string& bytes);
    // The message's bytes, cut at the end of the buffer.
    std::string_view getBuffer() const;
    // Appends bytes at the read position (framing); the read position stays.
    void fillBuffer(const uint8_t* bytes, uint16_t size);

    uint8_t getU8() { return read<uint8_t>(); }
    uint16_t getU16() { return read<uint16_t>(); }
    uint32_t getU32() { return read<uint32_t>(); }
    uint64_t getU64() { return read<uint64_t>(); }
    int64_t getI64() { return static_cast<int64_t>(read<uint64_t>()); }
    // A uint16 length, then that many bytes. The length stays consumed when the bytes are missing.
    std::string getString() { return std::string(getStringView()); }
    // The same into a string the caller keeps: a reader of many strings then reuses its storage
    // instead of allocating one for each.
    void getStringInto(std::string& into)
    {
        const std::string_view text = getStringView();
        // Overwritten in place up to the string's length and cut or extended after that, without
        // the general replace: an extension within the capacity allocates nothing.
        const size_t kept = std::min(into.size(), text.size());
        net::copyBytes(reinterpret_cast<uint8_t*>(into.data()), reinterpret_cast<const uint8_t*>(text.data()), kept);
        if (text.size() <= into.size())
            into.erase(text.size());
        else
            into.append(text.data() + kept, text.size() - kept);
    }
    // The same without a copy, for text that is handed on at once (to a script, a comparison):
    // the view lives in the buffer until it is reset or refilled.
    std::string_view getStringView()
    {
        const uint16_t length = getU16();
        checkRead(length);
        const char* begin = reinterpret_cast<const char*>(m_buffer.data()) + m_readPos;
        m_readPos = static_cast<uint16_t>(m_readPos + length);
        return {begin, length};
    }
    // A uint8 precision p and a uint32 v: (v - 2147483647 as a signed 32-bit value) / 10^p.
    double getDouble();

    uint8_t peekU8() const { return peek<uint8_t>(); }
    uint16_t peekU16() const { return peek<uint16_t>(); }
    uint32_t peekU32() const { return peek<uint32_t>(); }
    uint64_t peekU64() const { return peek<uint64_t>(); }

    // Moves the read position without a check, modulo 65536; the next read checks it.
    void skipBytes(uint16_t count) { m_readPos = static_cast<uint16_t>(m_readPos + count); }
    int getReadSize() const { return int(m_readPos) - int(m_headerPos); }
    int getUnreadSize() const { return int(m_messageSize) - getReadSize(); }
    uint16_t getMessageSize() const { return m_messageSize; }
    bool eof() const { return getReadSize() >= int(m_messageSize); }

    // When size is the RSA key's size, decrypts the next size bytes in place with the private
    // key; then reads one byte and answers whether it is 0.
    bool decryptRsa(int size);

    // Positions as framing sets them.
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint16_t getHeaderPos() const { return m_headerPos; }
    uint16_t getReadPos() const { return m_readPos; }
    void setHeaderPos(uint16_t pos)
    {
        m_headerPos = pos;
        updateReadLimit();
    }
    void setReadPos(uint16_t pos) { m_readPos = pos; }
    void setMessageSize(uint16_t size)
    {
        m_messageSize = size;
        updateReadLimit();
    }
    // Raw access for framing; index must be below BUFFER_MAXSIZE.
    uint8_t* data(uint16_t index = 0) { return m_buffer.data() + index; }

    // Throws "InputMessage eof reached" unless count bytes lie between the read position and
    // both the message's end and the buffer's end. A read position moved before the message's
    // start (a skip that wrapped around) fails the same way.
    void checkRead(int64_t count) const
    {
        // One compare: a read position before the header position gives an offset of about 2^32,
        // beyond any limit, and the sum cannot wrap in 64 bits.
        const uint64_t offset = uint32_t(int32_t(m_readPos) - int32_t(m_headerPos));
        if (offset + uint64_t(std::max<int64_t>(count, 0)) > m_readLimit)
            throwEof();
    }

private:
    [[noreturn]] static void throwEof();
    // Bytes readable from the header position: the message, cut at the end of the buffer.
    void updateReadLimit()
    {
        m_readLimit = std::min<uint32_t>(uint32_t(m_headerPos) + m_messageSize, BUFFER_MAXSIZE) - m_headerPos;
    }

    template<typename T> T peek() const;
    template<typename T> T read()
    {
        const T value = peek<T>();
        m_readPos = static_cast<uint16_t>(m_readPos + sizeof(T));
        return value;
    }

    uint8_t m_maxHeaderSize;
    uint16_t m_headerPos;
    uint16_t m_readPos;
    uint16_t m_messageSize = 0;
    uint32_t m_readLimit = 0;
    std::array<uint8_t, BUFFER_MAXSIZE> m_buffer{};
};

using InputMessagePtr = std::shared_ptr<InputMessage>;

static_assert(std::endian::native == std::endian::little, "messages are read by copying little-endian bytes");

template<typename T> T InputMessage::peek() const
{
    checkRead(sizeof(T));
    T value;
    std::memcpy(&value, m_buffer.data() + m_readPos, sizeof(T));
    return value;
}
