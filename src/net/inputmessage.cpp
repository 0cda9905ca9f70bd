/*
 * Fills and decodes the received-message buffer. reset puts the header and read positions after
 * the header room; setBuffer and fillBuffer copy bytes in and grow the message size. Each change
 * of header position or size recomputes the read limit that every read checks.
 */
#include "net/inputmessage.h"

#include <cmath>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "net/clientversion.h"
#include "net/crypt.h"

InputMessage::InputMessage() { reset(); }

void InputMessage::reset()
{
    m_maxHeaderSize = net::messageHeaderRoom();
    m_headerPos = m_maxHeaderSize;
    m_readPos = m_maxHeaderSize;
    m_messageSize = 0;
    // Reads check against this limit, so it must follow every change of header position or size.
    updateReadLimit();
}

void InputMessage::throwEof() { throw stdext::exception("InputMessage eof reached"); }

void InputMessage::setBuffer(const std::string& bytes)
{
    reset();
    if (bytes.size() > BUFFER_MAXSIZE - m_maxHeaderSize)
        throw stdext::exception("InputMessage max buffer size reached");
    std::memcpy(m_buffer.data() + m_maxHeaderSize, bytes.data(), bytes.size());
    // With header room h and 10 bytes, reading resumes at h + 10.
    m_readPos = static_cast<uint16_t>(m_readPos + bytes.size());
    m_messageSize = static_cast<uint16_t>(m_messageSize + bytes.size());
    updateReadLimit();
}

std::string_view InputMessage::getBuffer() const
{
    const size_t end = std::min<size_t>(size_t(m_headerPos) + m_messageSize, BUFFER_MAXSIZE);
    return {reinterpret_cast<const char*>(m_buffer.data()) + m_headerPos, end - m_headerPos};
}

void InputMessage::fillBuffer(const uint8_t* bytes, uint16_t size)
{
    if (size_t(m_readPos) + size > BUFFER_MAXSIZE)
        throw stdext::exception("InputMessage max buffer size reached");
    // An empty body (a played packet) may come without any storage behind it.
    if (size > 0)
        std::memcpy(m_buffer.data() + m_readPos, bytes, size);
    m_messageSize = static_cast<uint16_t>(m_messageSize + size);
    updateReadLimit();
}

double InputMessage::getDouble()
{
    checkRead(5); // both fields, so a short message consumes neither
    const uint8_t precision = getU8();
    const uint32_t value = getU32();
    // The value is stored biased by 2^31 - 1; the difference wraps as a 32-bit number.
    const auto signedValue = static_cast<int32_t>(value - uint32_t(2147483647));
    return signedValue / std::pow(10.0, precision);
}

bool InputMessage::decryptRsa(int size)
{
    checkRead(size);
    if (size > 0 && size == g_crypt.rsaGetSize() && !g_crypt.rsaDecrypt(m_buffer.data() + m_readPos, size_t(size)))
        g_logger.error("rsa decryption failed");
    // The first byte after decryption must be zero; it is consumed either way.
    return getU8() == 0;
}
