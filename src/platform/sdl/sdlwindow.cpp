/*
 * Keeps the process's single SDL window and GL context, exposed as g_window, and carries out
 * window, cursor, clipboard and display requests on the main thread. init creates the window
 * hidden with its GL context and installs the fatal and display-loss handlers, and terminate
 * releases them in reverse order. Most setters only post a lambda through postToMainThread,
 * because SDL video calls belong to that thread. poll drains SDL's queue into handleEvent,
 * waitForEvents blocks for the next event, and wakeUp pushes a registered event to end that wait.
 * Cursor planes, clipboard text and display size are shared with other threads under their own
 * mutexes, with atomics for the wake flag, fullscreen state and cursor count.
 */
#include "platform/sdl/sdlwindow.h"

#include <algorithm>
#include <cstdlib>

#include <SDL2/SDL.h>

#include "core/logger.h"
#include "core/stats.h"
#include "core/stdext/string.h"
#include "platform/sdl/videostart.h"
#include "platform/sdl/x11display.h"

namespace {

SDLWindow s_window;

// Logs the message with SDL's last error text through g_logger.fatal; because it is declared
// noreturn, callers place no code after it.
[[noreturn]] void fatalWithSdlError(std::string_view message) { g_logger.fatal("{}: {}", message, SDL_GetError()); }

} // namespace

PlatformWindow& g_window = s_window;

void SDLWindow::init()
{
    // Keeps SDL from installing signal handlers of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The close request is handed to the application; SDL must not turn it into a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!videostart::start()) {
        // The DISPLAY environment variable is logged alongside the error, as an empty string when
        // it is unset.
        const char* display = std::getenv("DISPLAY");
        g_logger.fatal("Unable to initialize the video subsystem: {} (DISPLAY={})", SDL_GetError(),
                       display ? display : "");
    }

    // These attributes must be set before the window and context are created to take effect: a
    // compatibility profile with 8-bit RGBA, double buffering, and no depth or stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // Centred on the primary screen.
    const Size size = getSize();
    const Size display = getDisplaySize();
    // A 1920x1080 display and an 800x600 window give (560, 240); a window larger than the display
    // gets a negative position.
    const Point pos(static_cast<int>((display.width() - size.width()) * 0.5f),
                    static_cast<int>((display.height() - size.height()) * 0.5f));
    setPositionState(pos);
    updateUnmaximized();

    // The window is created hidden, so m_hidden starts true and a maximize request waits for the
    // first show.
    m_window = SDL_CreateWindow("", pos.x, pos.y, size.width(), size.height(),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!m_window)
        fatalWithSdlError("Unable to create window");
    m_windowId = SDL_GetWindowID(m_window);
    m_hidden = true;
    // SDL_RegisterEvents returns (uint32_t)-1 when no user event numbers are left, and
    // m_wakeEventType is then left unchanged.
    if (const uint32_t type = SDL_RegisterEvents(1); type != static_cast<uint32_t>(-1))
        m_wakeEventType = type;
    const Size minimum = getMinimumSize();
    SDL_SetWindowMinimumSize(m_window, minimum.width(), minimum.height());

    m_glContext = SDL_GL_CreateContext(m_window);
    if (!m_glContext)
        fatalWithSdlError("Unable to create GL context");
    if (SDL_GL_MakeCurrent(m_window, m_glContext) != 0)
        fatalWithSdlError("Unable to make current GL context");

    // The GL entry points are loaded by the graphics layer (Graphics::init).

    refreshClipboardCache();
    // The process window shows fatal errors before the process ends, and ends it in order when
    // the display goes away.
    if (this == &g_window) {
        // Only the object bound to g_window installs these handlers, and terminate removes them
        // under the same test before the window is destroyed.
        g_logger.setFatalHandler([this](std::string_view message) { displayFatalError(message); });
        x11display::install(m_window, [this](std::string_view reason) { notifyDisplayLost(reason); });
    }
}

void SDLWindow::terminate()
{
    if (this == &g_window) {
        g_logger.setFatalHandler(nullptr);
        x11display::uninstall();
    }
    // The default cursor is set back before the custom cursors are freed, so SDL is not left using
    // a freed cursor.
    if (m_window)
        SDL_SetCursor(SDL_GetDefaultCursor());
    {
        std::lock_guard lock(m_cursorMutex);
        for (auto& slot : m_cursors) {
            if (slot.cursor)
                SDL_FreeCursor(slot.cursor);
        }
        m_cursors.clear();
        m_customCursor = nullptr;
    }
    if (m_glContext) {
        // The context is released before it is deleted; a failed release is only logged, and
        // deletion still proceeds.
        if (SDL_GL_MakeCurrent(m_window, nullptr) != 0)
            g_logger.error("Release of the GL context failed: {}", SDL_GetError());
        SDL_GL_DeleteContext(m_glContext);
        m_glContext = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        m_windowId = 0;
        // The video subsystem is shut down only when a window existed.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    m_visible = false;
    m_focused = false;
}

void SDLWindow::move(const Point& pos)
{
    // The position is applied later on the main thread; the window check covers a terminate that
    // ran in between.
    postToMainThread([this, pos] {
        if (m_window)
            SDL_SetWindowPosition(m_window, pos.x, pos.y);
    });
}

void SDLWindow::resize(const Size& size)
{
    postToMainThread([this, size] {
        const Size minimum = getMinimumSize();
        // A size below the minimum drops the whole request rather than being clamped.
        if (!m_window || size.width() < minimum.width() || size.height() < minimum.height())
            return;
        // The window's state follows through the size notification.
        SDL_SetWindowSize(m_window, size.width(), size.height());
    });
}

void SDLWindow::show()
{
    postToMainThread([this] {
        m_hidden = false;
        if (!m_window)
            return;
        // A maximize recorded while the window was hidden is applied before it appears.
        if (m_maximized)
            SDL_MaximizeWindow(m_window);
        SDL_ShowWindow(m_window);
    });
}

void SDLWindow::hide()
{
    postToMainThread([this] {
        m_hidden = true;
        if (m_window)
            SDL_HideWindow(m_window);
    });
}

void SDLWindow::maximize()
{
    postToMainThread([this] {
        // A hidden window only remembers it: the next show maximizes.
        if (m_hidden) {
            m_maximized = true;
            return;
        }
        if (m_window)
            SDL_MaximizeWindow(m_window);
    });
}

void SDLWindow::poll()
{
    // SDL's event queue belongs to the thread that made the window.
    if (!isOnMainThread()) {
        // Because the call is re-posted, a call from another thread returns before any event is
        // handled.
        postToMainThread([this] { poll(); });
        return;
    }
    // Polling a display that is gone would only meet the loss again.
    if (isDisplayLost())
        return;
    Stats::ScopedTimer timer(2, "PollWindow");
    // The display size is refreshed on every poll, so other threads calling getDisplaySize read a
    // value no older than the last poll.
    refreshDisplaySize();
    processKeyRepeat();
    SDL_Event event;
    // m_window is checked again before each event, so the drain stops if it becomes null.
    while (m_window && SDL_PollEvent(&event))
        handleEvent(event);
    updateUnmaximized();
}

bool SDLWindow::waitForEvents(int64_t timeoutMicros)
{
    // Whole milliseconds, rounded up: the frame limiter's spare millisecond absorbs the excess,
    // so an idle frame ends with this one wake-up rather than a wait and a short sleep.
    const int64_t millis = (timeoutMicros + 999) / 1000;
    if (!m_window || millis <= 0 || isDisplayLost())
        return false;
    // Passing nullptr leaves the event queued for poll. The wait is capped at 1000 ms, and the
    // result is true only when an event arrived.
    return SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(millis, 1000))) == 1;
}

void SDLWindow::wakeUp()
{
    // After a loss there is no wait to cut short, and the push would only meet the loss again.
    const uint32_t type = m_wakeEventType.load();
    // exchange(true) lets only one wake event be queued at a time; handleEvent clears the flag
    // when it sees that event.
    if (type == 0 || isDisplayLost() || m_wakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = type;
    // A failed push clears the flag again, so a later wakeUp can try once more.
    if (SDL_PushEvent(&event) != 1)
        m_wakePending = false;
}

void SDLWindow::swapBuffers()
{
    if (m_window && !isDisplayLost())
        SDL_GL_SwapWindow(m_window);
}

void SDLWindow::applyCursorDisplayCount()
{
    // SDL_WasInit guards posts that run after terminate has shut down video. A count of 0 or more
    // shows the cursor and a negative count hides it: from 0, hideMouse gives -1 and hides, and a
    // following showMouse gives 0 and shows.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(m_cursorDisplayCount.load() >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

// A display count like the system's: every show must be matched by a hide.
void SDLWindow::showMouse()
{
    // The count changes at once on the caller's thread; only SDL's cursor visibility waits for the
    // main thread.
    ++m_cursorDisplayCount;
    postToMainThread([this] { applyCursorDisplayCount(); });
}

void SDLWindow::hideMouse()
{
    --m_cursorDisplayCount;
    postToMainThread([this] { applyCursorDisplayCount(); });
}

// A non-empty value in the variable skips the box, while an empty value still shows it. Messages
// are Latin-1 and converted to the UTF-8 that SDL expects.
void SDLWindow::displayFatalError(std::string_view message)
{
    // Unattended runs (tests, scripts) have nobody to close a modal box; the message has
    // already gone to standard error.
    if (const char* quiet = std::getenv("QUILLON_NO_MESSAGE_BOX"); quiet && *quiet)
        return;
    const std::string text = stdext::latin1_to_utf8(message);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "FATAL ERROR", text.c_str(), m_window);
}

void SDLWindow::setMouseCursor(int cursorId)
{
    postToMainThread([this, cursorId] {
        {
            std::lock_guard lock(m_cursorMutex);
            if (cursorId < 0 || cursorId >= static_cast<int>(m_cursors.size()))
                return;
            CursorSlot& slot = m_cursors[cursorId];
            // The SDL cursor is built from the stored planes on first use and kept in the slot for
            // reuse until terminate frees it.
            if (!slot.cursor)
                slot.cursor = SDL_CreateCursor(slot.data.data(), slot.mask.data(), slot.size.width(),
                                               slot.size.height(), slot.hotSpot.x, slot.hotSpot.y);
            // On failure neither the active cursor nor the display count changes.
            if (!slot.cursor) {
                g_logger.error("unable to create cursor {}: {}", cursorId, SDL_GetError());
                return;
            }
            m_customCursor = slot.cursor;
            SDL_SetCursor(m_customCursor);
        }
        showMouse();
    });
}

void SDLWindow::restoreMouseCursor()
{
    postToMainThread([this] {
        {
            std::lock_guard lock(m_cursorMutex);
            // Without a custom cursor nothing happens, and the display count is not raised.
            if (!m_customCursor)
                return;
            m_customCursor = nullptr;
            SDL_SetCursor(SDL_GetDefaultCursor());
        }
        showMouse();
    });
}

int SDLWindow::internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot)
{
    const int width = image.size.width();
    const int height = image.size.height();
    // The width must be a multiple of 8 because each plane row packs 8 pixels per byte; an image
    // failing any check returns -1.
    if (image.bytesPerPixel != 4 || width <= 0 || height <= 0 || width % 8 != 0 ||
        image.pixels.size() < static_cast<size_t>(width * height * 4))
        return -1;

    // SDL's planes: data and mask both set is black, mask alone white, neither transparent.
    CursorSlot slot;
    slot.data.assign(width * height / 8, 0);
    slot.mask.assign(width * height / 8, 0);
    slot.size = image.size;
    slot.hotSpot = hotSpot;
    // Pixel i goes to byte i / 8 at bit 7 - i % 8, most significant first, so pixel 10 sets bit
    // 0x20 of byte 1.
    for (int i = 0; i < width * height; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        // Only fully opaque pure white gives white and only an all-zero pixel gives transparent;
        // every other pixel, partly transparent ones included, becomes black.
        const bool white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
        const bool clear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
        const auto bit = static_cast<uint8_t>(1 << (7 - i % 8));
        if (clear)
            continue;
        slot.mask[i / 8] |= bit;
        if (!white)
            slot.data[i / 8] |= bit;
    }
    // Only the planes are stored here, on the caller's thread; the SDL cursor is made later in
    // setMouseCursor, which takes the returned index as its id.
    std::lock_guard lock(m_cursorMutex);
    m_cursors.push_back(std::move(slot));
    return static_cast<int>(m_cursors.size()) - 1;
}

void SDLWindow::setTitle(std::string_view title)
{
    // The title is converted on the caller's thread, and the lambda owns the converted copy.
    postToMainThread([this, text = stdext::latin1_to_utf8(title)] {
        if (m_window)
            SDL_SetWindowTitle(m_window, text.c_str());
    });
}

void SDLWindow::setMinimumSize(const Size& minimumSize)
{
    postToMainThread([this, minimumSize] {
        setMinimumSizeState(minimumSize);
        if (m_window)
            SDL_SetWindowMinimumSize(m_window, minimumSize.width(), minimumSize.height());
    });
}

void SDLWindow::setFullscreen(bool fullscreen)
{
    // exchange returns the previous value, so a repeated request with the same value posts
    // nothing.
    if (m_fullscreen.exchange(fullscreen) == fullscreen)
        return;
    // SDL keeps the windowed placement and restores it when fullscreen ends.
    postToMainThread([this, fullscreen] {
        // Desktop fullscreen keeps the desktop's display mode instead of switching modes.
        if (m_window && SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            g_logger.warning("unable to change fullscreen mode: {}", SDL_GetError());
    });
}

void SDLWindow::setVerticalSync(bool enable)
{
    // The flag is stored at once; the swap interval applies to the context current on the main
    // thread.
    m_verticalSync = enable;
    // A driver without swap control simply keeps its interval.
    postToMainThread([this, enable] {
        if (m_glContext)
            SDL_GL_SetSwapInterval(enable ? 1 : 0);
    });
}

void SDLWindow::setIcon(const std::string& file)
{
    postToMainThread([this, file] {
        // The icon file is loaded on the main thread, inside the lambda.
        const auto image = loadImage(file);
        if (!image) {
            g_logger.traceError(fmt::format("unable to load icon file {}", file));
            return;
        }
        if (image->bytesPerPixel != 4) {
            g_logger.error("the app icon must have 4 channels");
            return;
        }
        const int width = image->size.width();
        const int height = image->size.height();
        if (!m_window || width <= 0 || height <= 0 || image->pixels.size() < static_cast<size_t>(width * height * 4))
            return;
        // The surface uses the image's pixels in place, with a row pitch of width * 4 bytes; the
        // image stays alive until the surface is freed below.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image->pixels.data()), width,
                                                                  height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!surface) {
            g_logger.error("unable to set icon {}: {}", file, SDL_GetError());
            return;
        }
        SDL_SetWindowIcon(m_window, surface);
        SDL_FreeSurface(surface);
    });
}

void SDLWindow::setClipboardText(std::string_view text)
{
    postToMainThread([this, utf8 = stdext::latin1_to_utf8(text)] {
        // The cache is updated only after SDL accepts the text, and it is stored back as Latin-1
        // to match what refreshClipboardCache reads.
        if (!m_window || SDL_SetClipboardText(utf8.c_str()) != 0)
            return;
        std::lock_guard lock(m_clipboardMutex);
        m_clipboardCache = stdext::utf8_to_latin1(utf8);
    });
}

// Only the main thread may talk to the clipboard owner; other threads read what it saw last.
std::string SDLWindow::getClipboardText()
{
    if (isOnMainThread())
        refreshClipboardCache();
    std::lock_guard lock(m_clipboardMutex);
    return m_clipboardCache;
}

void SDLWindow::refreshClipboardCache()
{
    if (!m_window)
        return;
    std::string text;
    // When there is no clipboard text or the read fails, the cache is left empty.
    if (SDL_HasClipboardText()) {
        char* utf8 = SDL_GetClipboardText();
        if (utf8) {
            text = stdext::utf8_to_latin1(utf8);
            // The string SDL returned is freed with SDL_free once it has been converted.
            SDL_free(utf8);
        }
    }
    std::lock_guard lock(m_clipboardMutex);
    m_clipboardCache = std::move(text);
}

uint32_t SDLWindow::captionColorValue(const Color& color)
{
    // Packs red into the low byte, green into the next and blue into the third, so (0x12, 0x34,
    // 0x56) gives 0x563412.
    return color.r() | (static_cast<uint32_t>(color.g()) << 8) | (static_cast<uint32_t>(color.b()) << 16);
}

void SDLWindow::setTitleBarColor(const Color& color)
{
    postToMainThread([this, color] {
        if (!m_window) {
            g_logger.warning("Window not created yet, cannot set title bar color");
            return;
        }
        // Nothing is applied to the window; the colour is only logged.
        g_logger.debug("title bar color RGB({}, {}, {}) is left to the window manager (0x{:06X})", color.r(), color.g(),
                       color.b(), captionColorValue(color));
    });
}

// SDL's video calls belong to the main thread; other threads read what it saw at its last
// poll or call.
Size SDLWindow::getDisplaySize()
{
    if (isOnMainThread())
        return refreshDisplaySize();
    std::lock_guard lock(m_displayMutex);
    return m_displaySize;
}

Size SDLWindow::refreshDisplaySize()
{
    Size size{0, 0};
    SDL_DisplayMode mode;
    // Reads display 0's desktop mode; if video is not started or the query fails, 0x0 is stored
    // and returned.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0)
        size = Size(mode.w, mode.h);
    std::lock_guard lock(m_displayMutex);
    m_displaySize = size;
    return size;
}
