/*
 * Holds the windowing-independent half of PlatformWindow: key and mouse-button state, key repeat,
 * the single current input event and its delivery, task posting, cursor image checks and callback
 * dispatch. Platform subclasses feed events through processKeyDown, processKeyUp, setMouseButton
 * and setMousePosition, and call processKeyRepeat. Each event is built by beginEvent, which resets
 * m_inputEvent, and then delivered by sendInputEvent. Flags that other threads read are atomics;
 * geometry and the mouse position sit behind m_stateMutex.
 */
#include "platform/platformwindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/bytes.h"
#include "core/stdext/string.h"

// Codes at or beyond KEY_COUNT report not pressed.
bool PlatformWindow::isKeyPressed(Fw::Key key) const { return key < KEY_COUNT && m_keys[key].pressed.load(); }

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    // One load, so every bit test reads the same snapshot.
    const int32_t states = m_mouseButtonStates.load();
    if (button == Fw::MouseNoButton)
        return states != 0;
    // Scripts may pass any code; no button sits beyond the width of the bit set.
    if (button >= 32)
        return false;
    // Button n is bit n: with left (1) and right (2) down, states is 6.
    return (states & static_cast<int32_t>(1u << button)) != 0;
}

void PlatformWindow::setKeyDelay(Fw::Key key, uint8_t delay)
{
    if (key < KEY_COUNT)
        m_keys[key].delay.store(delay);
}

namespace {

// The width and height a PNG file declares in its header, read without decoding the image;
// nothing when the file cannot be read or is no PNG (the image loader reports those).
std::optional<Size> declaredPngSize(const std::string& file)
{
    try {
        const FileStreamPtr stream = g_resources.openFile(ResourceManager::guessFilePath(file, "png"));
        uint8_t header[24];
        // 24 bytes cover the 8-byte signature, the 4-byte chunk length, "IHDR", then width and
        // height.
        if (stream->read(header, sizeof(header)) != 1)
            return std::nullopt;
        static constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        if (std::memcmp(header, Signature, sizeof(Signature)) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
            return std::nullopt;
        // PNG stores integers big-endian.
        const uint32_t width = stdext::loadBE<uint32_t>(header + 16), height = stdext::loadBE<uint32_t>(header + 20);
        // Clamping keeps a value above INT32_MAX from turning negative as an int.
        return Size(int(std::min<uint32_t>(width, INT32_MAX)), int(std::min<uint32_t>(height, INT32_MAX)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    // A cursor is 32x32: an image of another size is refused before it is decoded.
    if (const auto declared = declaredPngSize(file); declared && *declared != Size(CursorSide, CursorSide)) {
        g_logger.error("the cursor image must have 32x32 dimension");
        return -1;
    }
    if (hotSpot.x < 0 || hotSpot.y < 0 || hotSpot.x >= CursorSide || hotSpot.y >= CursorSide) {
        g_logger.error("the cursor hot spot {} {} lies outside the 32x32 image {}", hotSpot.x, hotSpot.y,
                       stdext::escape_control(file));
        return -1;
    }
    const auto image = loadImage(file);
    if (!image) {
        g_logger.traceError(fmt::format("unable to load cursor image file {}", file));
        return -1;
    }
    if (image->bytesPerPixel != 4) {
        g_logger.error("the cursor image must have 4 channels");
        return -1;
    }
    // Checked again after decoding, because the header check passes files it cannot read.
    if (image->size.width() != CursorSide || image->size.height() != CursorSide) {
        g_logger.error("the cursor image must have 32x32 dimension");
        return -1;
    }
    return internalLoadMouseCursor(*image, hotSpot);
}

bool PlatformWindow::isOnMainThread() { return stdext::currentThreadId() == g_mainThreadId; }

void PlatformWindow::postToMainThread(Task task)
{
    // Once the display is lost, posted work is dropped.
    if (m_displayLost.load())
        return;
    if (m_mainThreadPoster)
        m_mainThreadPoster(std::move(task));
    else
        g_windowDispatcher.addEvent(std::move(task)); // runs at once on the main thread
}

void PlatformWindow::postToLogicThread(Task task)
{
    if (m_logicThreadPoster)
        m_logicThreadPoster(std::move(task));
    else
        g_dispatcher.addEvent(std::move(task));
}

void PlatformWindow::processKeyDown(Fw::Key key)
{
    // Unknown keys and codes past the key table are ignored.
    if (key == Fw::KeyUnknown || key >= KEY_COUNT)
        return;
    KeyState& state = m_keys[key];
    // The system's own repeats of a held key add nothing: repeats come from poll.
    if (state.pressed.load())
        return;
    state.pressed.store(true);
    // -1 means no press has been sent; if no receiver exists, the next repeat check sends one at
    // once.
    state.lastPressMillis = -1;
    // Taken even without a receiver, so that later repeats report a true held time.
    state.downMillis = g_clock.millis();
    if (!m_onInputEvent)
        return;

    beginEvent(Fw::KeyDownInputEvent).keyCode = key;
    sendInputEvent();

    beginEvent(Fw::KeyPressInputEvent).keyCode = key;
    // The first repeat is due delay ms after the down: a down at 1000 with delay 30 repeats at the
    // first check at or after 1030.
    state.lastPressMillis = state.downMillis;
    sendInputEvent();
}

void PlatformWindow::processKeyUp(Fw::Key key)
{
    if (key == Fw::KeyUnknown || key >= KEY_COUNT)
        return;
    // Keypad keys lose their meaning with Num Lock: release them first.
    if (key == Fw::KeyNumLock) {
        // The keypad releases are sent before Num Lock's own key-up.
        for (int k = Fw::KeyNumpad0; k <= Fw::KeyNumpad9; ++k) {
            if (m_keys[k].pressed.load())
                processKeyUp(static_cast<Fw::Key>(k));
        }
    }
    KeyState& state = m_keys[key];
    // A second key-up for a released key sends nothing.
    if (!state.pressed.load())
        return;
    state.pressed.store(false);
    if (m_onInputEvent) {
        beginEvent(Fw::KeyUpInputEvent).keyCode = key;
        sendInputEvent();
    }
}

void PlatformWindow::releaseAllKeys()
{
    // Each held key gets a key-up event; modifiers and buttons are then cleared without events.
    for (int k = 0; k < KEY_COUNT; ++k) {
        if (m_keys[k].pressed.load())
            processKeyUp(static_cast<Fw::Key>(k));
    }
    setKeyboardModifiers(0);
    m_mouseButtonStates.store(0);
}

void PlatformWindow::processKeyRepeat()
{
    // The keys are scanned at most once per KEY_REPEAT_CHECK_MILLIS (2 ms).
    if (m_keyRepeatTimer.ticksElapsed() < KEY_REPEAT_CHECK_MILLIS)
        return;
    m_keyRepeatTimer.restart();

    const int64_t now = g_clock.millis();
    for (int k = 0; k < KEY_COUNT; ++k) {
        KeyState& state = m_keys[k];
        // Due when now - lastPressMillis >= delay: last 1000, delay 30, now 1031 sends one.
        if (!state.pressed.load() || now - state.lastPressMillis < state.delay.load())
            continue;
        if (m_onInputEvent) {
            InputEvent& event = beginEvent(Fw::KeyPressInputEvent);
            event.keyCode = static_cast<Fw::Key>(k);
            // Time since the key went down: down at 1000 and now 1031 give 31.
            event.heldMillis = static_cast<int32_t>(now - state.downMillis);
            sendInputEvent();
        }
        // Advanced even without a receiver, so skipped repeats do not pile up.
        state.lastPressMillis = now;
    }
}

void PlatformWindow::setKeyboardModifiers(int modifiers)
{
    // The current event keeps the modifiers, and reset carries them over; the atomic copy serves
    // other threads.
    m_inputEvent.keyboardModifiers = modifiers;
    m_keyboardModifiers.store(modifiers);
}

void PlatformWindow::setMousePosition(const Point& pos)
{
    m_inputEvent.mousePosition = pos;
    std::lock_guard lock(m_stateMutex);
    m_mousePosition = pos;
}

void PlatformWindow::setMouseButton(Fw::MouseButton button, bool down)
{
    // The same bit layout that isMouseButtonPressed reads.
    const int32_t bit = 1 << button;
    if (down)
        m_mouseButtonStates.fetch_or(bit);
    else
        m_mouseButtonStates.fetch_and(~bit);
}

InputEvent& PlatformWindow::beginEvent(Fw::InputEventType type)
{
    m_inputEvent.reset(type);
    return m_inputEvent;
}

void PlatformWindow::sendInputEvent()
{
    // The single input receiver gets the current event; key listeners are reached only through
    // callKeyListeners.
    if (m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

void PlatformWindow::callKeyListeners()
{
    for (const auto& listener : m_keyListeners)
        listener(m_inputEvent);
}

void PlatformWindow::notifyClose()
{
    if (m_onClose)
        m_onClose();
}

void PlatformWindow::notifyDisplayLost(std::string_view reason)
{
    // Every thread that meets the loss is told: the handler decides which one stops the program
    // and what the others do meanwhile.
    m_displayLost = true;
    if (m_onDisplayLost)
        m_onDisplayLost(reason);
    // write and _exit avoid the logger, atexit handlers and static destructors while the window
    // system is gone.
    static constexpr char message[] = "ERROR: the display was lost: stopping at once\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof(message) - 1);
    ::_exit(EXIT_FAILURE);
}

void PlatformWindow::notifyResize(const Size& size)
{
    if (m_onResize)
        m_onResize(size);
}

std::optional<WindowImage> PlatformWindow::loadImage(const std::string& file) const
{
    // Without an installed loader no image exists, so loadMouseCursor returns -1.
    if (!m_imageLoader)
        return std::nullopt;
    try {
        // A loader exception is logged and becomes no image.
        return m_imageLoader(file);
    } catch (const std::exception& e) {
        g_logger.error("unable to read image {}: {}", file, e.what());
        return std::nullopt;
    }
}

void PlatformWindow::updateUnmaximized()
{
    // While maximized or fullscreen, the saved geometry stays frozen at the last normal window.
    if (m_maximized.load() || m_fullscreen.load())
        return;
    std::lock_guard lock(m_stateMutex);
    // Both values are taken under the lock, so readers get a matching position and size.
    m_unmaximizedPos = m_position;
    m_unmaximizedSize = m_size;
}
