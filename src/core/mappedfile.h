#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A file of the operating system mapped read-only into memory; reads are plain memory reads,
// without a system call each.
class MappedFile
{
public:
    // Null when the file cannot be opened or mapped (or is empty).
    static std::unique_ptr<MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    MappedFile(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }

    const uint8_t* m_data;
    size_t m_size;
};
