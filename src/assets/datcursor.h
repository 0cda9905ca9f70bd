#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/filestream.h"
#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"

// Little-endian reads straight from a cached stream's memory, from the stream's position on;
// the dat reader's hot path, one cursor for a whole load. Strings go through the stream's own
// getter, handing the position over and back.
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

    // Runs f(stream) with the stream at the cursor's position and continues where f left it.
    template<typename F> void viaStream(F&& f)
    {
        m_stream.seek(m_pos);
        f(m_stream);
        m_pos = m_stream.tell();
    }
    void sync() { m_stream.seek(m_pos); }

private:
    void need(uint32_t count) const
    {
        // The stream's own message for a read past the end.
        if (m_size - m_pos < count)
            throw stdext::exception("in file '{}': read failed", m_stream.name());
    }

    FileStream& m_stream;
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos;
};
