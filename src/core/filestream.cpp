/*
 * Reads and writes a virtual file system file with positions that start at the body, hiding any
 * encryption header. For the two data file names, the constructor picks a decryption mode. Counter
 * mode applies when the file starts with the cipher header: the header is skipped and, in a plain
 * folder, the file is memory-mapped. Otherwise mask mode applies, with no header. Reads then come
 * from one of three sources: the map with m_pos, the PhysFS handle at its own position, or, after
 * cache(), the decrypted copy in m_data with m_pos.
 */
#include "core/filestream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/datacipher.h"
#include "core/logger.h"
#include "core/mappedfile.h"
#include "core/physfsutil.h"
#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"

namespace {

// Lowercases ASCII letters only, by adding 32 to 'A'..'Z', and matches either name anywhere in the
// string, so a name in any letter case and with any folder prefix or trailing text still counts.
bool namesDataFile(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return name.find("corvale.dat") != std::string::npos || name.find("corvale.spr") != std::string::npos;
}

} // namespace

FileStream::FileStream(std::string name, PHYSFS_File* handle, bool writeable)
    : m_name(std::move(name)), m_handle(handle), m_writeable(writeable)
{
    m_decrypting = namesDataFile(m_name);
    // Written files are never encrypted.
    if (!m_decrypting || !m_handle || m_writeable)
        return;
    // Probes the start of the file. A full header that the cipher recognises gives counter mode,
    // seeded from the header's counter, with the body starting after the header. Anything else,
    // including a file shorter than the header, gives mask mode with m_headerSize left at 0.
    uint8_t header[datacipher::HeaderSize];
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, header, sizeof(header));
    if (got == static_cast<PHYSFS_sint64>(sizeof(header)) && datacipher::hasHeader(header, sizeof(header))) {
        m_counter = datacipher::counterOf(header);
        m_decryption = Decryption::Counter;
        m_headerSize = datacipher::HeaderSize;
    } else {
        m_decryption = Decryption::Mask;
    }
    // Moves to the body start: just after the header in counter mode, or back to 0 in mask mode,
    // which undoes the probe read.
    if (PHYSFS_seek(m_handle, m_headerSize) == 0)
        throwError("seek failed", true);
    // Mapping is tried only in counter mode, whose key stream can be applied at any body offset
    // taken from the map.
    if (m_decryption == Decryption::Counter)
        mapEncryptedFile();
}

void FileStream::mapEncryptedFile()
{
    // PhysFS reports the search-path entry that holds the file; only a real directory can be
    // joined with the name into an operating-system path.
    const char* dir = PHYSFS_getRealDir(m_name.c_str());
    std::error_code error;
    // Inside an archive the file is read through the file system as usual.
    if (!dir || !std::filesystem::is_directory(dir, error))
        return;
    const std::filesystem::path path = std::filesystem::path(dir) / std::filesystem::path(m_name).relative_path();
    // If the file cannot be mapped, m_map stays empty and reads keep going through the handle.
    std::unique_ptr<MappedFile> map = MappedFile::open(path.string());
    // Only the very file the file system opened: the same length and header.
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_handle);
    // The map is kept only when it matches the open handle in length, header and counter. The
    // handle stays open because seek, tell and size test m_handle before using the map.
    if (!map || length < 0 || map->size() != static_cast<uint64_t>(length) ||
        !datacipher::hasHeader(map->data(), map->size()) || datacipher::counterOf(map->data()) != m_counter)
        return;
    m_map = std::move(map);
    // m_pos counts from the body start, not the file start.
    m_pos = 0;
}

// The body length of the mapped file; valid only while m_map is set.
uint64_t FileStream::mappedBodySize() const { return m_map->size() - m_headerSize; }

FileStream::~FileStream()
{
    try {
        // A failing close is logged rather than let out of the destructor.
        close();
    } catch (const std::exception& e) {
        g_logger.error("{}", e.what());
    }
}

void FileStream::throwError(const std::string& message, bool withPhysfsError) const
{
    std::string text = message;
    if (withPhysfsError)
        text += ": " + physfsError();
    throw stdext::exception("in file '{}': {}", m_name, text);
}

void FileStream::decrypt(uint8_t* data, size_t count, uint64_t bodyOffset) const
{
    // A stream whose m_decryption is None, which includes every written file, is left as read.
    if (!m_decrypting || count == 0)
        return;
    if (m_decryption == Decryption::Counter)
        datacipher::applyKeyStream(m_counter, bodyOffset, data, count);
    else if (m_decryption == Decryption::Mask)
        datacipher::applyMask(data, count);
}

uint32_t FileStream::readSome(uint8_t* out, uint32_t count)
{
    if (m_map) {
        const uint64_t body = mappedBodySize();
        // Clamps to what remains of the body. With a 100-byte body, m_pos 90 and count 32, n is
        // 10; at or past the end n is 0.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, body > m_pos ? body - m_pos : 0));
        if (n != 0)
            datacipher::applyKeyStream(m_counter, m_pos, m_map->data() + m_headerSize + m_pos, out, n);
        m_pos += n;
        return n;
    }
    // The handle position before the read, less the header, is the body offset at which the key
    // stream must start.
    const PHYSFS_sint64 start = PHYSFS_tell(m_handle);
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, out, count);
    if (got < 0)
        throwError("read failed", true);
    // A start inside the header clamps to body offset 0.
    const uint64_t bodyOffset = start > m_headerSize ? static_cast<uint64_t>(start) - m_headerSize : 0;
    decrypt(out, static_cast<size_t>(got), bodyOffset);
    return static_cast<uint32_t>(got);
}

void FileStream::readExact(uint8_t* out, uint32_t count)
{
    // A short read, including one that hits the end of the file, throws.
    if (readSome(out, count) != count)
        throwError("read failed", true);
}

void FileStream::cache()
{
    // The flag is set even for writeable or closed streams, so later writes to a writeable stream
    // collect in m_data until flush.
    m_caching = true;
    if (m_writeable || !m_handle)
        return;

    // The mapped body is copied, decrypted from offset 0, and then the map and handle are
    // released, leaving the copy as the only source.
    if (m_map) {
        const uint8_t* body = m_map->data() + m_headerSize;
        m_data.assign(body, body + mappedBodySize());
        decrypt(m_data.data(), m_data.size(), 0);
        // A seek on the map may have put m_pos past the body, hence the clamp.
        m_pos = static_cast<uint32_t>(std::min<uint64_t>(m_pos, m_data.size()));
        m_map.reset();
        PHYSFS_close(m_handle);
        m_handle = nullptr;
        return;
    }

    // The handle position is kept so it can be carried over to the copy as a body offset.
    const PHYSFS_sint64 pos = PHYSFS_tell(m_handle);
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_handle);
    if (pos < 0 || PHYSFS_seek(m_handle, m_headerSize) == 0)
        throwError("unable to read file data", true);

    // The length is only a hint: keep exactly the bytes the file gives.
    const size_t expected =
        length > static_cast<PHYSFS_sint64>(m_headerSize) ? static_cast<size_t>(length - m_headerSize) : 0;
    m_data.resize(expected);
    size_t filled = 0;
    // Stops early when the file yields fewer bytes than its reported length.
    while (filled < expected) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, m_data.data() + filled, expected - filled);
        if (got < 0)
            throwError("unable to read file data", true);
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    m_data.resize(filled);
    // A file that grew past its reported length: take the rest too.
    uint8_t chunk[4096];
    for (;;) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, chunk, sizeof(chunk));
        if (got < 0)
            throwError("unable to read file data", true);
        if (got == 0)
            break;
        m_data.insert(m_data.end(), chunk, chunk + got);
    }
    // The whole body is decrypted in one pass from body offset 0.
    decrypt(m_data.data(), m_data.size(), 0);

    // With header size H, a handle at H + 20 becomes m_pos 20, clamped to the length of the copy.
    const uint64_t bodyPos = pos > m_headerSize ? static_cast<uint64_t>(pos) - m_headerSize : 0;
    m_pos = static_cast<uint32_t>(std::min<uint64_t>(bodyPos, m_data.size()));
    PHYSFS_close(m_handle);
    m_handle = nullptr;
}

void FileStream::close()
{
    // The handle is cleared before PHYSFS_close, so a throw here leaves nothing for the destructor
    // to close again. Once PhysFS is no longer initialised, the handle is only dropped.
    if (m_handle && PHYSFS_isInit()) {
        PHYSFS_File* handle = m_handle;
        m_handle = nullptr;
        if (PHYSFS_close(handle) == 0)
            throwError("close failed", true);
    }
    m_handle = nullptr;
    m_map.reset();
    m_data.clear();
    m_pos = 0;
}

void FileStream::flush()
{
    if (!m_writeable)
        throwError("filestream is not writeable");
    if (!m_handle)
        return;
    // A caching stream rewrites its whole buffer from offset 0 on every flush; an uncached one
    // only flushes what write already sent.
    if (m_caching) {
        if (PHYSFS_seek(m_handle, 0) == 0)
            throwError("flush seek failed", true);
        const PHYSFS_sint64 written = PHYSFS_writeBytes(m_handle, m_data.data(), m_data.size());
        if (written != static_cast<PHYSFS_sint64>(m_data.size()))
            throwError("flush write failed", true);
    }
    if (PHYSFS_flush(m_handle) == 0)
        throwError("flush failed", true);
}

uint32_t FileStream::read(void* buffer, uint32_t size, uint32_t count)
{
    if (size == 0 || count == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (!m_caching) {
        if (!m_handle)
            throwError("read failed");
        // The byte total is computed in 64 bits so that the 32-bit limit check cannot itself wrap.
        const uint64_t total = static_cast<uint64_t>(size) * count;
        if (total > UINT32_MAX)
            throwError("read failed");
        // Counts whole items, yet bytes of a partial item are still consumed. With size 4, count 3
        // and 10 bytes available, 2 is returned and the position moves by 10.
        return readSome(out, static_cast<uint32_t>(total)) / size;
    }
    // Whole items only, copied in one go.
    const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(count, (m_data.size() - m_pos) / size));
    const size_t bytes = static_cast<size_t>(copied) * size;
    if (bytes > 0)
        std::memcpy(out, m_data.data() + m_pos, bytes);
    m_pos += static_cast<uint32_t>(bytes);
    return copied;
}

void FileStream::write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return;
    if (m_caching) {
        // Writes at m_pos, overwriting and growing the buffer as needed; the end must fit the
        // 32-bit position.
        const size_t end = static_cast<size_t>(m_pos) + count;
        if (end > UINT32_MAX)
            throwError("write failed");
        if (m_data.size() < end)
            m_data.resize(end);
        std::memcpy(m_data.data() + m_pos, buffer, count);
        m_pos = static_cast<uint32_t>(end);
        return;
    }
    if (!m_handle || PHYSFS_writeBytes(m_handle, buffer, count) != static_cast<PHYSFS_sint64>(count))
        throwError("write failed", true);
}

void FileStream::seek(uint32_t pos)
{
    if (m_caching) {
        // Seeking to exactly the end is allowed.
        if (pos > m_data.size())
            throwError("seek failed");
        m_pos = pos;
        return;
    }
    if (m_map && m_handle) {
        // Past the end is allowed, as for the file itself: reads there give nothing.
        m_pos = pos;
        return;
    }
    // Body positions become file positions by adding the header size.
    if (!m_handle || PHYSFS_seek(m_handle, static_cast<PHYSFS_uint64>(pos) + m_headerSize) == 0)
        throwError("seek failed", true);
}

uint32_t FileStream::tell()
{
    if (m_caching)
        return m_pos;
    if (!m_handle)
        return 0;
    if (m_map)
        return m_pos;
    const PHYSFS_sint64 pos = PHYSFS_tell(m_handle);
    return pos > m_headerSize ? static_cast<uint32_t>(pos - m_headerSize) : 0;
}

uint32_t FileStream::size()
{
    if (m_caching)
        return static_cast<uint32_t>(m_data.size());
    if (!m_handle)
        return 0;
    if (m_map)
        return static_cast<uint32_t>(mappedBodySize());
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_handle);
    // A file no longer than its header reports size 0.
    return length > m_headerSize ? static_cast<uint32_t>(length - m_headerSize) : 0;
}

template<typename T> T FileStream::getLE()
{
    uint8_t bytes[sizeof(T)];
    if (m_caching) {
        // All sizeof(T) bytes must be present; a short buffer throws instead of yielding partial
        // data.
        if (m_data.size() - m_pos < sizeof(T))
            throwError("read failed");
        std::memcpy(bytes, m_data.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
    } else {
        if (!m_handle)
            throwError("read failed");
        readExact(bytes, sizeof(T));
    }
    return stdext::loadLE<T>(bytes);
}

uint8_t FileStream::getU8() { return getLE<uint8_t>(); }
uint16_t FileStream::getU16() { return getLE<uint16_t>(); }
uint32_t FileStream::getU32() { return getLE<uint32_t>(); }

std::string FileStream::getString()
{
    // Strings are a 16-bit little-endian byte count followed by that many bytes with no
    // terminator; a count of 0 reads nothing more.
    const uint16_t length = getU16();
    if (length == 0)
        return {};
    if (length > MaxStringLength)
        throwError("[FileStream::getString] - Read failed because string is too big");
    std::string text(length, '\0');
    // An open uncached stream reads and decrypts through readExact; otherwise the bytes come from
    // the cached copy.
    if (m_handle && !m_caching) {
        readExact(reinterpret_cast<uint8_t*>(text.data()), length);
        return text;
    }
    if (m_data.size() - m_pos < length)
        throwError("[FileStream::getString] - Read failed");
    std::memcpy(text.data(), m_data.data() + m_pos, length);
    m_pos += length;
    return text;
}

template<typename T> void FileStream::addLE(T value)
{
    uint8_t bytes[sizeof(T)];
    // Bytes are laid out little-endian whatever the host order, and sent through write, so the
    // caching path applies.
    stdext::storeLE(bytes, value);
    write(bytes, sizeof(T));
}

void FileStream::addU16(uint16_t v) { addLE(v); }
void FileStream::addU32(uint32_t v) { addLE(v); }
