#pragma once

// Helpers of the texture, animation, texture manager and cursor tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/logger.h"
#include "graphics/gl/gl.h"
#include "pngbuilder.h"

namespace texture_test {

// The RGBA bytes of level 0 of an OpenGL texture.
inline std::vector<uint8_t> readBack(uint32_t glId, const Size& size)
{
    std::vector<uint8_t> pixels(size_t(size.area()) * 4, 0xCD);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, glId);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return pixels;
}

inline GLint parameter(uint32_t glId, GLenum name)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, glId);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return value;
}

// 0xRRGGBBAA pixels as bytes.
inline std::vector<uint8_t> rgba(const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t p : pixels)
        bytes.insert(bytes.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return bytes;
}

inline std::string stillPng(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels)
{
    PngBuilder png;
    png.ihdr(w, h, 8, 6).idat(PngBuilder::rawRgba(w, h, pixels)).iend();
    return png.str();
}

// An animation of 1x1 frames of the given colours; each delay in milliseconds.
inline std::string animatedPng(const std::vector<uint32_t>& colours, const std::vector<uint16_t>& delays,
                               uint32_t plays)
{
    PngBuilder png;
    png.ihdr(1, 1, 8, 6).actl(uint32_t(colours.size()), plays);
    for (size_t i = 0; i < colours.size(); ++i) {
        png.fctl(1, 1, 0, 0, delays[i], 1000, 0, 0);
        const auto raw = PngBuilder::rawRgba(1, 1, {colours[i]});
        if (i == 0)
            png.idat(raw);
        else
            png.fdat(raw);
    }
    png.iend();
    return png.str();
}

inline bool logged(std::string_view text)
{
    for (const auto& message : g_logger.history())
        if (message.message.find(text) != std::string::npos)
            return true;
    return false;
}

inline void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

// Freezes the clock at 0 ms for the test's lifetime.
class FrozenClock
{
public:
    FrozenClock()
    {
        g_clock.freeze(true);
        setMillis(0);
    }
    ~FrozenClock() { g_clock.freeze(false); }
    FrozenClock(const FrozenClock&) = delete;
    FrozenClock& operator=(const FrozenClock&) = delete;
};

} // namespace texture_test
