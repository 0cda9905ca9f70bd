#pragma once

// Sound output on the default OpenAL device. Without a device the program runs silent.
class SoundManager
{
public:
    // Opens the default device, creates a context on it and makes it current; failures are
    // logged and leave sound off.
    void openDevice();
    // Logic side: advances the playing sources.
    void poll() {}
    // Releases the context and closes the device.
    void terminate();

    bool isAudioEnabled() const { return m_context != nullptr; }

private:
    void* m_device = nullptr;  // ALCdevice
    void* m_context = nullptr; // ALCcontext
};

extern SoundManager g_sounds;
