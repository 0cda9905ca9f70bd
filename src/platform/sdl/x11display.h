#pragma once

#include <functional>
#include <string_view>

struct SDL_Window;
union SDL_Event;

// Xlib ends the process (exit(1)) when the display connection breaks or a request names a
// window that is gone, from inside whatever call met it, while other threads still run: the
// program could neither save nor stop. These handlers hand both to `onLost` instead. Only for
// SDL's X11 driver; main thread.
namespace x11display {

// `onLost` must not return (Xlib would exit after it).
using LostHandler = std::function<void(std::string_view reason)>;

// Installs the handlers for the SDL window; a no-op on other drivers.
void install(SDL_Window* window, LostHandler onLost);
// Restores the handlers there were before.
void uninstall();
// Whether a window-system event says that the installed window was destroyed.
bool destroysWindow(const SDL_Event& event);

} // namespace x11display
