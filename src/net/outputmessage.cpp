/*
 * Positions start at the end of the header room: the body grows upward from there and prepends
 * grow downward. Before bytes are exposed or the write position moves, define zeroes whatever the
 * defined range lacks.
 */
#include "net/outputmessage.h"

#include "core/stdext/exception.h"
#include "net/clientversion.h"
#include "net/crypt.h"

OutputMessage::OutputMessage() { reset(); }

void OutputMessage::reset()
{
    m_maxHeaderSize = net::messageHeaderRoom();
    m_headerPos = m_maxHeaderSize;
    m_writePos = m_maxHeaderSize;
    m_messageSize = 0;
    // What an earlier message left in the buffer is not this message's.
    m_definedBegin = m_maxHeaderSize;
    m_definedEnd = m_maxHeaderSize;
}

void OutputMessage::throwFull() { throw stdext::exception("OutputMessage max buffer size reached"); }

void OutputMessage::throwStringLength() { throw stdext::exception("string length > {}", MAX_STRING_LENGTH); }

void OutputMessage::define(uint32_t begin, uint32_t end)
{
    // Folding in the write position keeps the range joined to what plain writes defined: with
    // range [8,8), write position 30 and define(40,40), the end becomes 30 and only [30,40) is
    // zeroed.
    m_definedEnd = std::max(m_definedEnd, m_writePos);
    if (begin < m_definedBegin) {
        std::fill(m_buffer.begin() + begin, m_buffer.begin() + m_definedBegin, 0);
        m_definedBegin = begin;
    }
    if (end > m_definedEnd) {
        std::fill(m_buffer.begin() + m_definedEnd, m_buffer.begin() + end, 0);
        m_definedEnd = end;
    }
}

void OutputMessage::setWritePos(uint16_t pos)
{
    // Zeroes the gap to pos whether pos lies above the write position or below the defined start.
    define(pos, pos);
    m_writePos = pos;
}

void OutputMessage::setBuffer(const std::string& bytes)
{
    reset();
    addBytes(bytes);
}

std::span<uint8_t> OutputMessage::message()
{
    // A script may set the size past the buffer: header position 8 with size 65535 gives 65543,
    // which is cut to 65536.
    const uint32_t end = std::min<uint32_t>(uint32_t(m_headerPos) + m_messageSize, BUFFER_MAXSIZE);
    define(m_headerPos, end);
    return {m_buffer.data() + m_headerPos, end - m_headerPos};
}

std::string_view OutputMessage::getBuffer()
{
    const std::span<uint8_t> bytes = message();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void OutputMessage::addPaddingBytes(int count, uint8_t byte)
{
    if (count < 1)
        return;
    // memset has no bound of its own, so the whole run is checked first.
    checkWrite(size_t(count));
    std::memset(m_buffer.data() + m_writePos, byte, size_t(count));
    advance(m_writePos, m_messageSize, size_t(count));
}

void OutputMessage::addPosition(uint16_t x, uint16_t y, uint8_t z)
{
    // All five bytes are checked up front so a position is never half written.
    checkWrite(5);
    addU16(x);
    addU16(y);
    addU8(z);
}

template<typename T> void OutputMessage::prepend(T value)
{
    // With header position 1, a uint16 throws instead of wrapping below zero.
    if (m_headerPos < sizeof(T))
        throw stdext::exception("OutputMessage header room exhausted");
    m_headerPos = static_cast<uint16_t>(m_headerPos - sizeof(T));
    // Moves the defined start down to the new header position; the copy below overwrites the bytes
    // this zeroes.
    define(m_headerPos, m_headerPos);
    std::memcpy(m_buffer.data() + m_headerPos, &value, sizeof(T));
    m_messageSize = static_cast<uint16_t>(m_messageSize + sizeof(T));
}

void OutputMessage::prependU8(uint8_t value) { prepend(value); }
void OutputMessage::prependU16(uint16_t value) { prepend(value); }
void OutputMessage::prependU32(uint32_t value) { prepend(value); }

void OutputMessage::encryptRsa()
{
    const int size = g_crypt.rsaGetSize();
    // Both checks keep the block inside the message and inside the buffer, so begin cannot wrap.
    if (int(m_messageSize) < size || int(m_writePos) < size)
        throw stdext::exception("insufficient bytes in buffer to encrypt");
    const uint32_t begin = m_writePos - uint32_t(size);
    define(begin, m_writePos);
    if (!g_crypt.rsaEncrypt(m_buffer.data() + begin, size_t(size)))
        throw stdext::exception("rsa encryption failed");
}
