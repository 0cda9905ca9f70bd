#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/videostart.h"

// Which DISPLAY values name an X server of this machine, whose socket then tells whether a
// server is there to wait for.
TEST(VideoStart, LocalDisplaysNameTheirSocket)
{
    struct Case
    {
        const char* display;
        const char* socket;
    };
    const Case cases[] = {
        {":0", "/tmp/.X11-unix/X0"},
        {":12", "/tmp/.X11-unix/X12"},
        {":12.1", "/tmp/.X11-unix/X12"},
        {"unix:3", "/tmp/.X11-unix/X3"},
        {"unix:3.0", "/tmp/.X11-unix/X3"},
        // Another host's display has no socket here; the rest are no display names.
        {"localhost:10.0", ""},
        {"example.org:0", ""},
        {"", ""},
        {":", ""},
        {":x", ""},
        {":1x", ""},
        {":/../../etc/passwd", ""},
        {":12345678901234567890", ""},
        {"0", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videostart::localSocket(c.display), c.socket) << '"' << c.display << '"';
}
