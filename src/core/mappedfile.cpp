/*
 * Maps a regular, non-empty file read-only and private, closing the descriptor at once because the
 * mapping outlives it; the destructor unmaps the same length.
 */
#include "core/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<MappedFile> MappedFile::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info
    { };
    void* map = MAP_FAILED;
    // Directories, devices and empty files leave map at MAP_FAILED, so open returns null for them.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<MappedFile>(
        new MappedFile(static_cast<const uint8_t*>(map), static_cast<size_t>(info.st_size)));
}

MappedFile::~MappedFile() { munmap(const_cast<uint8_t*>(m_data), m_size); }
