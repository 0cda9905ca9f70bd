#pragma once

#include <cstdint>
#include <memory>

#include "sound/soundfile.h"

class SoundBuffer;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;

// One OpenAL buffer: filled once with a whole short sound, or refilled again and again by a
// streaming source. Made and used on the logic task while a context is current.
class SoundBuffer : public std::enable_shared_from_this<SoundBuffer>
{
public:
    SoundBuffer();
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // The OpenAL sample format for a channel count and sample width, 0 when there is none.
    static int formatFor(int channels, int bitsPerSample);

    // Decodes the whole file into the buffer; logs and returns false on failure.
    bool fillBuffer(const SoundFilePtr& file);

    // 0 when no buffer could be generated (no context).
    uint32_t getBufferId() const { return m_bufferId; }

private:
    uint32_t m_bufferId = 0;
};
