#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/filestream.h"

class SoundFile;
using SoundFilePtr = std::shared_ptr<SoundFile>;

// An opened sound file that hands out decoded PCM on request. The compressed file is held in
// memory for the file's whole life, so decoding during playback never touches the disk.
class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    explicit SoundFile(FileStreamPtr file) : m_file(std::move(file)) { }
    virtual ~SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens an Ogg Vorbis file. Throws stdext::exception when the file cannot be read or is no
    // Ogg file; logs "ogg file not supported: <name>" and gives null when it holds no usable
    // Vorbis stream.
    static SoundFilePtr loadSoundFile(const std::string& name);

    // Decodes up to count bytes into buffer and returns how many it delivered: fewer than
    // asked only at the end of the stream (or after a decoding error, which is logged).
    virtual int read(void* buffer, int count) = 0;
    // Back to the first sample.
    virtual void reset() = 0;

    // The file stream's name, or "" without one.
    std::string getName() const;
    int getChannels() const { return m_channels; }
    int getRate() const { return m_rate; }
    int getBitsPerSample() const { return m_bitsPerSample; }
    // Decoded size of the whole stream in bytes; never above INT32_MAX.
    int64_t getSize() const { return m_size; }

protected:
    FileStreamPtr m_file;
    int m_channels = 0;
    int m_rate = 0;
    int m_bitsPerSample = 0;
    int64_t m_size = 0;
};
