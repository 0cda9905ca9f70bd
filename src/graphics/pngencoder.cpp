#include "graphics/apngcodec.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include <zlib.h>

#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"

namespace {

constexpr size_t MAX_IDAT = 32768;

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    stdext::storeBE(b, v);
    out.insert(out.end(), b, b + 4);
}

void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length)
{
    put32(out, uint32_t(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length)
        out.insert(out.end(), data, data + length);
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(length + 4))));
}

// One deflate stream writing into a growing buffer.
class Deflater
{
public:
    Deflater(int strategy, int memoryLevel, size_t expected)
    {
        if (deflateInit2(&m_zs, 9, Z_DEFLATED, 15, memoryLevel, strategy) != Z_OK)
            throw stdext::exception("zlib initialisation failed");
        m_out.resize(deflateBound(&m_zs, uLong(expected)) + 64);
    }
    ~Deflater() { deflateEnd(&m_zs); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Takes data of any length: zlib counts its input in 32 bits, so it is fed in pieces.
    void write(const uint8_t* data, size_t length, int flush = Z_NO_FLUSH)
    {
        constexpr size_t PIECE = size_t(1) << 30;
        for (; length > PIECE; data += PIECE, length -= PIECE)
            writePiece(data, PIECE, Z_NO_FLUSH);
        writePiece(data, length, flush);
    }

    std::vector<uint8_t> finish()
    {
        write(nullptr, 0, Z_FINISH);
        m_out.resize(m_used);
        return std::move(m_out);
    }

private:
    void writePiece(const uint8_t* data, size_t length, int flush)
    {
        m_zs.next_in = const_cast<Bytef*>(data);
        m_zs.avail_in = uInt(length);
        for (;;) {
            if (m_used == m_out.size())
                m_out.resize(m_out.size() * 2);
            m_zs.next_out = m_out.data() + m_used;
            m_zs.avail_out = uInt(m_out.size() - m_used);
            const int r = deflate(&m_zs, flush);
            m_used = m_out.size() - m_zs.avail_out;
            if (r == Z_STREAM_END)
                return;
            if (r != Z_OK && r != Z_BUF_ERROR)
                throw stdext::exception("deflate failed");
            if (m_zs.avail_in == 0 && m_zs.avail_out != 0 && flush == Z_NO_FLUSH)
                return;
        }
    }

    z_stream m_zs{};
    std::vector<uint8_t> m_out;
    size_t m_used = 0;
};

// Sum of the bytes taken as signed distances from zero; stops once past limit.
uint64_t score(const uint8_t* row, size_t n, uint64_t limit)
{
    uint64_t s = 0;
    for (size_t i = 0; i < n; i += 256) {
        const size_t end = std::min(n, i + 256);
        for (size_t k = i; k < end; ++k)
            s += row[k] < 128 ? row[k] : 256 - row[k];
        if (s > limit)
            break;
    }
    return s;
}

uint8_t paeth(int a, int b, int c)
{
    const int p = b - c, q = a - c;
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    return uint8_t((pa <= pb && pa <= pc) ? a : pb <= pc ? b : c);
}

void filterRow(int type, const uint8_t* row, const uint8_t* prev, uint8_t* dst, size_t n)
{
    constexpr size_t U = 4;
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= U ? row[i - U] : 0;
        const int b = prev ? prev[i] : 0;
        const int c = (prev && i >= U) ? prev[i - U] : 0;
        int pred = 0;
        switch (type) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) >> 1; break;
        case 4: pred = paeth(a, b, c); break;
        default: break;
        }
        dst[i] = uint8_t(row[i] - pred);
    }
}

// A window no larger than the data keeps decoders from reserving more than they need.
void shrinkWindow(std::vector<uint8_t>& z, uint64_t rawSize)
{
    if (z.size() < 2 || (z[0] & 0x0F) != 8 || (z[0] >> 4) > 7)
        return;
    uint32_t cinfo = z[0] >> 4;
    while (cinfo > 0 && rawSize <= (uint64_t(1) << (cinfo + 7)))
        --cinfo;
    const uint8_t cmf = uint8_t(cinfo << 4 | 8);
    if (cmf == z[0])
        return;
    z[0] = cmf;
    uint32_t flg = z[1] & 0xE0u;
    flg += (31 - (uint32_t(cmf) << 8 | flg) % 31) % 31;
    z[1] = uint8_t(flg);
}

} // namespace

std::vector<uint8_t> savePng(int width, int height, const uint8_t* pixels)
{
    if (width <= 0 || height <= 0 || !pixels)
        throw stdext::exception("cannot encode an image of size {}x{}", width, height);
    const size_t rowLength = size_t(width) * 4;
    const uint64_t raw = uint64_t(height) * (rowLength + 1);

    // The rows filtered once, each by the filter whose output lies closest to zero (the sum of
    // the bytes as signed distances; ties keep the lower filter type).
    std::vector<uint8_t> filtered(raw);
    std::vector<uint8_t> candidate(rowLength);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * rowLength;
        const uint8_t* prev = y ? row - rowLength : nullptr;
        uint8_t* best = filtered.data() + size_t(y) * (rowLength + 1);
        best[0] = 0;
        std::memcpy(best + 1, row, rowLength);
        uint64_t bestScore = score(row, rowLength, UINT64_MAX);
        const int last = y ? 4 : 1;
        for (int type = 1; type <= last; ++type) {
            filterRow(type, row, prev, candidate.data(), rowLength);
            const uint64_t s = score(candidate.data(), rowLength, bestScore);
            if (s < bestScore) {
                bestScore = s;
                best[0] = uint8_t(type);
                std::memcpy(best + 1, candidate.data(), rowLength);
            }
        }
    }

    // Candidates, one at a time, the smallest kept: the unfiltered rows, and the filtered rows
    // under each strategy. Drawings favour plain matching, smooth pictures filtered matching;
    // the grain of photographs leaves few matches worth their codes, where Huffman coding
    // alone or run lengths win (and cost little time). The largest memory level (a larger hash
    // table, longer blocks) codes the filtered rows a little smaller in the same time; on the
    // unfiltered rows it costs a fifth more time for next to nothing.
    std::vector<uint8_t> z;
    {
        Deflater plain(Z_DEFAULT_STRATEGY, 8, raw);
        const uint8_t none = 0;
        for (int y = 0; y < height; ++y) {
            plain.write(&none, 1);
            plain.write(pixels + size_t(y) * rowLength, rowLength);
        }
        z = plain.finish();
    }
    for (const int strategy : {Z_FILTERED, Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_RLE}) {
        Deflater deflater(strategy, 9, raw);
        deflater.write(filtered.data(), filtered.size());
        std::vector<uint8_t> compressed = deflater.finish();
        if (compressed.size() < z.size())
            z = std::move(compressed);
    }
    shrinkWindow(z, raw);

    std::vector<uint8_t> out;
    out.reserve(z.size() + z.size() / MAX_IDAT * 12 + 64);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    uint8_t ihdr[13] = {};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = 6;
    putChunk(out, "IHDR", ihdr, sizeof ihdr);
    for (size_t off = 0; off < z.size(); off += MAX_IDAT)
        putChunk(out, "IDAT", z.data() + off, std::min(MAX_IDAT, z.size() - off));
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

void savePng(std::ostream& out, int width, int height, const uint8_t* pixels)
{
    const std::vector<uint8_t> bytes = savePng(width, height, pixels);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
