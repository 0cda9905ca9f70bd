#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/color.h"
#include "core/geometry.h"
#include "graphics/framebuffer.h"

// Brings up one hidden SDL2 window with an OpenGL 2.1 context and the graphics layer, once
// per test executable. Returns false with the reason when no display or GL is available.
bool ensureGraphics(std::string* reason);

// For fixtures that cannot derive from GLTest: the painter's default state with no frame buffer
// bound (after ensureGraphics), and the check at the end that OpenGL reported no error.
void resetGraphicsState();
void checkGraphicsState();

// Base of every test that draws: skips without a display, and starts each test from the
// painter's default state with no frame buffer bound.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A frame buffer of the size, bound with a transparent clear so drawing lands in it.
    std::shared_ptr<FrameBuffer> makeTarget(const Size& size);
};

// A GL test that draws through the draw pools (made without atlases) into one bound square
// target of `side` pixels, on a frozen clock.
class PoolDrawTest : public GLTest
{
protected:
    explicit PoolDrawTest(int side) : m_side(side) { }
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<FrameBuffer> target;

private:
    int m_side;
};

// The pixel at (x, y) of the bound frame buffer, y counted from the top of a target of `height`.
Color readPixel(int x, int y, int height);
// Channels within one step of rounding.
::testing::AssertionResult colorNear(const Color& actual, const Color& expected, int tolerance = 2);
