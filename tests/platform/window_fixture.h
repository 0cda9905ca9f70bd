#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/sdl/sdlwindow.h"
#include "platform/sdl/videostart.h"
#include "support/printers.h"

// A real SDL window on the test display, with a frozen clock and every input event recorded.
// Events are injected into SDL's queue, so they travel the same path as the system's.
class WindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Video stays up for the whole run: bringing SDL's video drivers up and down again
        // and again is not something the program does, and it is not reliable.
        // Under a test display only X11 is wanted: falling through to other drivers when the
        // server is briefly busy would test something else, and some of them leak on unload.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
        static const bool videoUp = [] {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
            return videostart::start();
        }();
        if (!videoUp)
            GTEST_SKIP() << "SDL video is not available (no display?): " << SDL_GetError();
        g_clock.freeze(true);
        setMillis(1000);
        window = std::make_unique<SDLWindow>();
        window->init();
        window->setOnInputEvent([this](const InputEvent& e) { events.push_back(e); });
        window->setOnResize([this](const Size& s) { resizes.push_back(s); });
        window->setOnClose([this] { ++closes; });
        window->poll();
        clearRecords();
    }

    void TearDown() override
    {
        if (window)
            window->terminate();
        window.reset();
        g_clock.freeze(false);
    }

    void clearRecords()
    {
        events.clear();
        resizes.clear();
        closes = 0;
    }

    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    void pollAt(int64_t millis)
    {
        setMillis(millis);
        window->poll();
    }

    uint32_t windowId() const { return SDL_GetWindowID(window->sdlWindow()); }

    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    void pushKey(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        push(e);
    }

    void pushText(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId();
        std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        push(e);
    }

    void pushMotion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = windowId();
        e.motion.x = x;
        e.motion.y = y;
        push(e);
    }

    void pushButton(bool down, uint8_t button)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = windowId();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        push(e);
    }

    void pushWheel(int x, int y, uint32_t direction = SDL_MOUSEWHEEL_NORMAL)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = windowId();
        e.wheel.x = x;
        e.wheel.y = y;
        e.wheel.direction = direction;
        push(e);
    }

    void pushWindowEvent(SDL_WindowEventID id, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId();
        e.window.event = id;
        e.window.data1 = data1;
        e.window.data2 = data2;
        push(e);
    }

    // Shows the window and lets the show notification through.
    void showWindow()
    {
        window->show();
        window->poll();
        ASSERT_TRUE(window->isVisible());
        clearRecords();
    }

    std::unique_ptr<SDLWindow> window;
    std::vector<InputEvent> events;
    std::vector<Size> resizes;
    int closes = 0;
};

// A compact view of an event for comparisons: type, key or button, held time, text.
struct EventView
{
    int type;
    int code;
    int held = 0;
    std::string text;
    bool operator==(const EventView&) const = default;
};

inline void PrintTo(const EventView& v, std::ostream* os)
{
    *os << "{type " << v.type << ", code " << v.code << ", held " << v.held << ", text '" << v.text << "'}";
}

inline std::vector<EventView> viewsOf(const std::vector<InputEvent>& events)
{
    std::vector<EventView> views;
    for (const auto& e : events) {
        const int code = e.keyCode != 0       ? int(e.keyCode)
                         : e.mouseButton != 0 ? int(e.mouseButton)
                                              : int(e.wheelDirection);
        views.push_back({e.type, code, e.heldMillis, e.keyText});
    }
    return views;
}
