#include "platform/sdl/videostart.h"

#include <cstdlib>
#include <sys/stat.h>

#include <SDL2/SDL.h>

#include "core/logger.h"

namespace {

bool isSocket(const std::string& path)
{
    struct stat info = {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

std::string videostart::localSocket(std::string_view display)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return {};
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    return "/tmp/.X11-unix/X" + std::string(number);
}

bool videostart::start()
{
    // Unless told otherwise, only the drivers that show a window on a desktop: when the display
    // cannot be reached SDL would go on to one that draws nowhere, and the program would run
    // unseen.
    if (!SDL_GetHint(SDL_HINT_VIDEODRIVER))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        return true;
    const char* display = std::getenv("DISPLAY");
    const std::string socket = localSocket(display ? display : "");
    if (!isSocket(socket))
        return false;
    g_logger.info("The display {} did not take the connection ({}): trying again for up to {} ms", display,
                  SDL_GetError(), WAIT_MILLIS);
    const uint64_t deadline = SDL_GetTicks64() + WAIT_MILLIS;
    while (SDL_GetTicks64() < deadline && isSocket(socket)) {
        SDL_Delay(RETRY_MILLIS);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            g_logger.info("The display {} took the connection", display);
            return true;
        }
    }
    return false;
}
