#include "sound/soundmanager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "core/logger.h"

SoundManager g_sounds;

namespace {

const char* errorText(ALCdevice* device)
{
    const char* text = alcGetString(device, alcGetError(device));
    return text ? text : "unknown error";
}

} // namespace

void SoundManager::openDevice()
{
    auto* device = alcOpenDevice(nullptr);
    if (!device) {
        g_logger.error("unable to open audio device");
        return;
    }
    auto* context = alcCreateContext(device, nullptr);
    if (!context) {
        g_logger.error("unable to create audio context: {}", errorText(device));
        alcCloseDevice(device);
        return;
    }
    if (!alcMakeContextCurrent(context)) {
        g_logger.error("unable to make context current: {}", errorText(device));
        alcDestroyContext(context);
        alcCloseDevice(device);
        return;
    }
    m_device = device;
    m_context = context;
}

void SoundManager::terminate()
{
    if (m_context) {
        alcMakeContextCurrent(static_cast<ALCcontext*>(m_context));
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(m_context));
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(static_cast<ALCdevice*>(m_device));
        m_device = nullptr;
    }
}
