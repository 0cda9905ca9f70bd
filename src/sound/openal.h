#pragma once

// OpenAL for the sound layer's own .cpp files; nothing outside src/sound/ includes this.
#include <AL/al.h>
#include <AL/alc.h>

namespace openal {

// alGetString of an error, never null.
inline const char* errorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? text : "unknown error";
}

// The device's pending ALC error as text, never null.
inline const char* deviceErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "unknown error";
}

} // namespace openal
