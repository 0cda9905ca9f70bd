#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Ogg Vorbis files made from synthesized PCM, for the sound tests and the benchmark.

// Interleaved 16-bit samples: a sine of the given frequency per channel (each channel a little
// higher than the one before), `frames` frames long.
std::vector<int16_t> sinePcm(int channels, int rate, int64_t frames, double frequency = 440.0);

// Encodes interleaved 16-bit PCM as one Ogg Vorbis stream; the decoder gives back exactly the
// same number of frames.
std::string encodeOgg(int channels, int rate, const std::vector<int16_t>& interleaved, float quality = 0.3f);

// A tone of `frames` frames.
inline std::string oggTone(int channels, int64_t frames, int rate = 22050)
{
    return encodeOgg(channels, rate, sinePcm(channels, rate, frames));
}
