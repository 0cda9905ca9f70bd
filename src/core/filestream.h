#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PHYSFS_File;
class MappedFile;

// A file of the virtual file system opened for typed little-endian access, either straight
// through the file handle or, after cache(), on an in-memory copy. Streams of the game data
// files ("corvale.dat", "corvale.spr") decrypt as they read, at any offset.
// Every failure throws stdext::exception "in file '<name>': <message>".
class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    // Strings longer than this are refused by getString.
    static constexpr uint16_t MaxStringLength = 8191;

    FileStream(std::string name, PHYSFS_File* handle, bool writeable);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    void flush();

    // Copies whole items; returns the number of items copied.
    uint32_t read(void* buffer, uint32_t size, uint32_t count = 1);
    void write(const void* buffer, uint32_t count);
    void seek(uint32_t pos);
    void skip(uint32_t count) { seek(tell() + count); }
    uint32_t tell();
    uint32_t size();
    bool eof() { return tell() >= size(); }

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    int16_t get16() { return static_cast<int16_t>(getU16()); }
    int32_t get32() { return static_cast<int32_t>(getU32()); }
    std::string getString();

    void addU8(uint8_t v) { write(&v, 1); }
    void addU16(uint16_t v);
    void addU32(uint32_t v);

    // The in-memory copy, for readers that decode straight from it at tell().
    const uint8_t* data() const { return m_data.data(); }
    const std::string& name() const { return m_name; }
    bool isCaching() const { return m_caching; }
    bool isWriteable() const { return m_writeable; }

    enum class Decryption : uint8_t
    {
        None = 0,
        Mask = 1,
        Counter = 2
    };
    Decryption decryption() const { return m_decryption; }

private:
    [[noreturn]] void throwError(const std::string& message, bool withPhysfsError = false) const;
    // Reads exactly count bytes from the file at its position and decrypts them.
    void readExact(uint8_t* out, uint32_t count);
    // Reads up to count bytes from the file; returns the count read. Decrypts them.
    uint32_t readSome(uint8_t* out, uint32_t count);
    void decrypt(uint8_t* data, size_t count, uint64_t bodyOffset) const;
    // Maps the encrypted file when it lies in a folder, so that reads at scattered offsets
    // cost no system calls; reads then go through the map and m_pos.
    void mapEncryptedFile();
    uint64_t mappedBodySize() const;
    template<typename T> T getLE();
    template<typename T> void addLE(T value);

    std::vector<uint8_t> m_data;
    std::string m_name;
    PHYSFS_File* m_handle;
    uint32_t m_pos = 0;
    bool m_writeable;
    bool m_caching = false;
    bool m_decrypting = false;
    Decryption m_decryption = Decryption::None;
    uint32_t m_headerSize = 0;
    std::array<uint8_t, 16> m_counter{};
    std::unique_ptr<MappedFile> m_map;
};

using FileStreamPtr = std::shared_ptr<FileStream>;
