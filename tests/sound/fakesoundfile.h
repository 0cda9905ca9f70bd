/*
 * Serves fixed PCM bytes through the SoundFile read and reset calls, with the channel count,
 * sample width and rate given to the constructor, so buffer code can be tested without a decoder;
 * each reset rewinds to the first byte and adds one to a counter the test can read.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sound/soundfile.h"

// A sound file of given PCM bytes and format, without decoding; counts its rewinds.
class FakeSoundFile : public SoundFile
{
public:
    FakeSoundFile(std::vector<char> pcm, int channels = 1, int bitsPerSample = 16, int rate = 22050)
        : SoundFile(nullptr), m_pcm(std::move(pcm))
    {
        m_channels = channels;
        m_bitsPerSample = bitsPerSample;
        m_rate = rate;
        // The size is the byte count of the PCM, so it always equals what a full series of reads
        // returns.
        m_size = static_cast<int64_t>(m_pcm.size());
    }

    int read(void* buffer, int count) override
    {
        // Clamps the count to the bytes left, so a zero or negative count gives 0, and so does any
        // read once the position reaches the end.
        const int n = std::max(0, std::min(count, static_cast<int>(m_pcm.size() - m_pos)));
        if (n > 0)
            std::memcpy(buffer, m_pcm.data() + m_pos, static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return n;
    }

    void reset() override
    {
        m_pos = 0;
        ++m_resets;
    }

    int resets() const { return m_resets; }

private:
    std::vector<char> m_pcm;
    size_t m_pos = 0;
    int m_resets = 0;
};
