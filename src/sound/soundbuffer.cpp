/*
 * Owns one OpenAL buffer name for its lifetime and fills it from a decoded SoundFile by picking
 * the sample format, reading the whole file into memory and handing that to alBufferData.
 */
#include "sound/soundbuffer.h"

#include <vector>

#include "sound/openal.h"

#include "core/logger.h"

SoundBuffer::SoundBuffer()
{
    // Stays 0 when alGenBuffers fails, and the destructor then deletes nothing.
    ALuint id = 0;
    alGenBuffers(1, &id);
    m_bufferId = id;
}

SoundBuffer::~SoundBuffer()
{
    if (m_bufferId != 0) {
        const ALuint id = m_bufferId;
        alDeleteBuffers(1, &id);
    }
}

// Only mono and stereo at 8 or 16 bits map to a format, so a 6-channel file gives 0.
int SoundBuffer::formatFor(int channels, int bitsPerSample)
{
    if (channels == 1 && bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (channels == 1 && bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (channels == 2 && bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if (channels == 2 && bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    return 0;
}

bool SoundBuffer::fillBuffer(const SoundFilePtr& file)
{
    const int format = formatFor(file->getChannels(), file->getBitsPerSample());
    if (format == 0) {
        g_logger.error("unable to determine sample format for '{}'", file->getName());
        return false;
    }

    // Bytes the file does not deliver stay silent.
    std::vector<char> samples(static_cast<size_t>(file->getSize()), 0);
    // A size of 0 fails before any read, and only a read that returns 0 bytes counts as a failure.
    if (samples.empty() || file->read(samples.data(), static_cast<int>(samples.size())) == 0) {
        g_logger.error("unable to fill audio buffer data for '{}'", file->getName());
        return false;
    }

    // Clears any earlier error so the check below reads only alBufferData's own.
    alGetError();
    alBufferData(m_bufferId, format, samples.data(), static_cast<ALsizei>(samples.size()), file->getRate());
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        g_logger.error("unable to fill audio buffer data: {}", openal::errorText(error));
        return false;
    }
    return true;
}
