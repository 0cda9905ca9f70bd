#include "sound/soundsource.h"

#include <algorithm>
#include <memory>

#include "core/logger.h"
#include "sound/openal.h"

namespace {

// One fill area for every stream, made on first use: fills run on the logic task only, one
// at a time (in play and update).
char* fillArea()
{
    static const std::unique_ptr<char[]> area(new char[StreamSoundSource::STREAM_FRAGMENT_SIZE]);
    return area.get();
}

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
}

StreamSoundSource::~StreamSoundSource()
{
    m_playing = false;
    if (!m_waitingFile) {
        SoundSource::stop();
        unqueueAll();
    }
}

void StreamSoundSource::play()
{
    m_playing = true;
    if (!m_soundFile) {
        m_waitingFile = true;
        return;
    }
    if (m_eof) {
        m_soundFile->reset();
        m_eof = false;
        m_dry = false;
    }
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (int i = 0; i < STREAM_BUFFERS - queued; ++i) {
        if (!goesOn(fillBufferAndQueue(m_buffers[i]->getBufferId())))
            break;
    }
    startPlaying();
}

void StreamSoundSource::stop()
{
    m_playing = false;
    if (m_waitingFile)
        return;
    SoundSource::stop();
    unqueueAll();
}

void StreamSoundSource::unqueueAll()
{
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    }
}

void StreamSoundSource::setSoundFile(const SoundFilePtr& file)
{
    m_soundFile = file;
    if (m_waitingFile) {
        m_waitingFile = false;
        if (m_playing)
            play();
    }
}

int StreamSoundSource::fillBufferAndQueue(uint32_t buffer)
{
    if (m_waitingFile || !m_soundFile)
        return 0;

    ALenum format = SoundBuffer::formatFor(m_soundFile->getChannels(), m_soundFile->getBitsPerSample());
    if (format == 0)
        format = AL_UNDETERMINED; // OpenAL refuses it, and says so below

    char* area = fillArea();
    int bytesRead = 0;
    bool rewound = false;
    while (bytesRead < STREAM_FRAGMENT_SIZE) {
        const int got = std::max(0, m_soundFile->read(area + bytesRead, STREAM_FRAGMENT_SIZE - bytesRead));
        bytesRead += got;
        if (bytesRead >= STREAM_FRAGMENT_SIZE)
            break;
        // Short of a fragment: the file has ended.
        if (!m_looping || (rewound && got == 0)) {
            // A looping file that gives nothing right after its rewind ends too.
            m_dry = m_looping;
            m_eof = true;
            break;
        }
        m_soundFile->reset();
        rewound = true;
    }

    if (bytesRead > 0) {
        alGetError();
        alBufferData(buffer, format, area, bytesRead, m_soundFile->getRate());
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("unable to refill audio buffer for '{}': {}", m_soundFile->getName(),
                           openal::errorText(error));
        const ALuint id = buffer;
        alSourceQueueBuffers(m_sourceId, 1, &id);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("unable to queue audio buffer for '{}': {}", m_soundFile->getName(),
                           openal::errorText(error));
    }
    return bytesRead;
}

void StreamSoundSource::update()
{
    if (m_waitingFile)
        return;
    updateFade();

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    bool refilled = false;
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        const int bytes = fillBufferAndQueue(buffer);
        refilled = refilled || bytes > 0;
        if (!goesOn(bytes))
            break;
    }

    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED || !m_playing)
        return;

    // OpenAL has stopped while the sound should play. Buffers queued on a stopped source may
    // count as processed again on the next pass, so sound just refilled plays now.
    if (refilled) {
        g_logger.traceError("audio buffer underrun");
        play();
    } else if (m_eof && (!m_looping || m_dry)) {
        stop();
    } else if (processed == 0) {
        g_logger.traceError("audio buffer underrun");
        play();
    } else if (m_looping) {
        play();
    }
}
