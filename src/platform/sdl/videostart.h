#pragma once

#include <string>
#include <string_view>

// Starting SDL's video subsystem on a display that may be there but not take connections yet.
namespace videostart {

// How long a start is tried again while the X server's socket exists, and how often.
constexpr int WAIT_MILLIS = 10000;
constexpr int RETRY_MILLIS = 100;

// The socket of an X server on this machine named by a DISPLAY value (":1", ":1.0",
// "unix:1"), or empty for a display on another host or a name that is no display.
std::string localSocket(std::string_view display);

// Starts SDL's video subsystem (as SDL_InitSubSystem) with the X11 or Wayland driver, unless
// SDL_VIDEODRIVER names others. An X server whose socket exists may still refuse or drop a
// connection while it starts, or while it resets after its last client left: the start is then
// tried again every RETRY_MILLIS for up to WAIT_MILLIS. Without that socket (no server on that
// display) it fails at once. False with SDL's reason in SDL_GetError.
bool start();

} // namespace videostart
