#include "platform/sdl/x11display.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "core/logger.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with ordinary names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

x11display::LostHandler s_onLost;
// The X window under the SDL window: errors that name it once it is gone end the program.
std::atomic<unsigned long> s_windowId{0};
XErrorHandler s_previousErrorHandler = nullptr;
XIOErrorHandler s_previousIOErrorHandler = nullptr;
bool s_installed = false;
// The loss was told; requests that still meet the gone window fail quietly while the program
// stops.
std::atomic<bool> s_lost{false};

// Told from inside Xlib's error handling, which holds the display for this thread while its
// handler runs; the telling never returns. Held on, the display would keep every other thread's
// next call on it waiting for ever, whatever that thread was to do about the loss. Handed back,
// their calls fail at once on a broken connection, and go on against a live one.
void tellLost(Display* display, std::string_view reason)
{
    s_lost = true;
    XUnlockDisplay(display);
    if (s_onLost)
        s_onLost(reason);
}

// Xlib exits when this returns, so the handler it calls never does.
int onIOError(Display* display)
{
    tellLost(display, "the connection to the display was closed");
    return 0;
}

// Called for a failed request; it may make no request of its own on the display.
int onError(Display* display, XErrorEvent* error)
{
    const bool windowGone =
        error->resourceid == s_windowId.load() && (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (windowGone) {
        if (!s_lost.load())
            tellLost(display, "the window was destroyed");
        return 0;
    }
    // Anything else fails one request; the program goes on.
    g_logger.error("X error {} on request {}.{} for resource 0x{:x}", int(error->error_code), int(error->request_code),
                   int(error->minor_code), error->resourceid);
    return 0;
}

} // namespace

void x11display::install(SDL_Window* window, LostHandler onLost)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || std::strcmp(driver, "x11") != 0)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    s_onLost = std::move(onLost);
    s_windowId = info.info.x11.window;
    s_lost = false;
    if (!s_installed) {
        s_previousErrorHandler = XSetErrorHandler(onError);
        s_previousIOErrorHandler = XSetIOErrorHandler(onIOError);
        s_installed = true;
    }
    // For the window's destruction notice.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void x11display::uninstall()
{
    if (!s_installed)
        return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    XSetErrorHandler(s_previousErrorHandler);
    XSetIOErrorHandler(s_previousIOErrorHandler);
    s_installed = false;
    s_windowId = 0;
    s_onLost = nullptr;
}

bool x11display::destroysWindow(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    const unsigned long window = s_windowId.load();
    const bool destroyed = x.type == DestroyNotify && window != 0 && x.xdestroywindow.window == window;
    if (destroyed)
        s_lost = true;
    return destroyed;
}
