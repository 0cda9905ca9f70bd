#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/filestream.h"
#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"

// Little-endian reads straight from a cached stream's memory, from the stream's position on;
// the dat reader's hot path, one cursor for a whole load.
class DatCursor
{
public:
    explicit DatCursor(FileStream& stream)
        : m_stream(stream), m_data(stream.data()), m_size(stream.size()), m_pos(stream.tell())
    { }

    uint8_t u8()
    {
        need(1);
        return m_data[m_pos++];
    }
    uint16_t u16()
    {
        need(2);
        const auto v = stdext::loadLE<uint16_t>(m_data + m_pos);
        m_pos += 2;
        return v;
    }
    uint32_t u32()
    {
        need(4);
        const auto v = stdext::loadLE<uint32_t>(m_data + m_pos);
        m_pos += 4;
        return v;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }

    // Reads count sprite ids of 16 or 32 bits into out.
    void readIds(uint32_t* out, uint32_t count, bool wide)
    {
        const uint32_t width = wide ? 4 : 2;
        need(count * width);
        if (count == 0)
            return;
        const uint8_t* p = m_data + m_pos;
        if (wide && std::endian::native == std::endian::little) {
            // The file's order is the machine's: the ids are copied as they lie.
            std::memcpy(out, p, size_t{count} * 4);
        } else {
            for (uint32_t i = 0; i < count; ++i, p += width)
                out[i] = wide ? stdext::loadLE<uint32_t>(p) : stdext::loadLE<uint16_t>(p);
        }
        m_pos += count * width;
    }

    // A uint16 length, then that many bytes, with the checks and messages of the stream's
    // getString.
    std::string string()
    {
        const uint16_t length = u16();
        if (length == 0)
            return {};
        if (length > FileStream::MaxStringLength)
            fail("[FileStream::getString] - Read failed because string is too big");
        if (m_size - m_pos < length)
            fail("[FileStream::getString] - Read failed");
        std::string text(reinterpret_cast<const char*>(m_data + m_pos), length);
        m_pos += length;
        return text;
    }

    void sync() { m_stream.seek(m_pos); }

private:
    void need(uint32_t count) const
    {
        // The stream's own message for a read past the end.
        if (m_size - m_pos < count)
            fail("read failed");
    }
    [[noreturn]] void fail(const char* message) const
    {
        throw stdext::exception("in file '{}': {}", m_stream.name(), message);
    }

    FileStream& m_stream;
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos;
};
