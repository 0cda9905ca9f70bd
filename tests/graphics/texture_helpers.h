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
#include "support/logcheck.h"

namespace texture_test {

// The PNG and log helpers of the shared headers, under this namespace too.
using ::animatedPng;
using ::logged;
using ::rgba;
using ::stillPng;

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
