/*
 * Turns SDL events for one SDLWindow into the framework's input and window notifications.
 * handleEvent drops input addressed to another window, then routes each event type to a handler.
 * Window events update visibility, maximize and focus state and feed processSizeChange. Keys go
 * through translateKey to processKeyDown or processKeyUp, text is split into single Latin-1
 * characters, and mouse events become move, press, release and wheel input events. After a handled
 * key event, or any handled event while a modifier is held, the key listeners run. The helpers in
 * the anonymous namespace are pure mappings from SDL values to framework values.
 */
#include <SDL2/SDL.h>

#include <algorithm>

#include <utf8.h>

#include "core/logger.h"
#include "platform/sdl/sdlwindow.h"
#include "platform/sdl/x11display.h"

namespace {

// Left and right keys count alike, since KMOD_CTRL, KMOD_ALT and KMOD_SHIFT each cover both sides.
// Other SDL modifier bits such as Num Lock and GUI are ignored, so with none of the three held the
// result is KeyboardNoModifier.
int modifiersOf(uint16_t mod)
{
    int modifiers = Fw::KeyboardNoModifier;
    if (mod & KMOD_CTRL)
        modifiers |= Fw::KeyboardCtrlModifier;
    if (mod & KMOD_ALT)
        modifiers |= Fw::KeyboardAltModifier;
    if (mod & KMOD_SHIFT)
        modifiers |= Fw::KeyboardShiftModifier;
    return modifiers;
}

// Letters, digits and function keys map by their offset from the first key of each range, so
// SDLK_c becomes KeyA plus 2 and SDLK_F7 becomes KeyF6 plus 1. Every other symbol is matched one
// by one in the switch.
Fw::Key keyOfSym(SDL_Keycode sym)
{
    if (sym >= SDLK_a && sym <= SDLK_z)
        return static_cast<Fw::Key>(Fw::KeyA + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return static_cast<Fw::Key>(Fw::Key0 + (sym - SDLK_0));
    if (sym >= SDLK_F1 && sym <= SDLK_F5)
        return static_cast<Fw::Key>(Fw::KeyF1 + (sym - SDLK_F1));
    if (sym >= SDLK_F6 && sym <= SDLK_F12)
        return static_cast<Fw::Key>(Fw::KeyF6 + (sym - SDLK_F6));
    switch (sym) {
    case SDLK_ESCAPE: return Fw::KeyEscape;
    case SDLK_TAB: return Fw::KeyTab;
    case SDLK_BACKSPACE: return Fw::KeyBackspace;
    case SDLK_RETURN: return Fw::KeyEnter;
    case SDLK_INSERT: return Fw::KeyInsert;
    case SDLK_DELETE: return Fw::KeyDelete;
    case SDLK_PAUSE: return Fw::KeyPause;
    case SDLK_PRINTSCREEN: return Fw::KeyPrintScreen;
    case SDLK_HOME: return Fw::KeyHome;
    case SDLK_END: return Fw::KeyEnd;
    case SDLK_PAGEUP: return Fw::KeyPageUp;
    case SDLK_PAGEDOWN: return Fw::KeyPageDown;
    case SDLK_UP: return Fw::KeyUp;
    case SDLK_DOWN: return Fw::KeyDown;
    case SDLK_LEFT: return Fw::KeyLeft;
    case SDLK_RIGHT: return Fw::KeyRight;
    case SDLK_NUMLOCKCLEAR: return Fw::KeyNumLock;
    case SDLK_SCROLLLOCK: return Fw::KeyScrollLock;
    case SDLK_CAPSLOCK: return Fw::KeyCapsLock;
    case SDLK_LGUI:
    case SDLK_RGUI: return Fw::KeyMeta;
    case SDLK_APPLICATION: return Fw::KeyMenu;
    case SDLK_SPACE: return Fw::KeySpace;
    case SDLK_QUOTE: return Fw::KeyApostrophe;
    case SDLK_COMMA: return Fw::KeyComma;
    case SDLK_MINUS: return Fw::KeyMinus;
    case SDLK_PERIOD: return Fw::KeyPeriod;
    case SDLK_SLASH: return Fw::KeySlash;
    case SDLK_SEMICOLON: return Fw::KeySemicolon;
    case SDLK_EQUALS: return Fw::KeyEqual;
    case SDLK_LEFTBRACKET: return Fw::KeyLeftBracket;
    case SDLK_BACKSLASH: return Fw::KeyBackslash;
    case SDLK_RIGHTBRACKET: return Fw::KeyRightBracket;
    case SDLK_BACKQUOTE: return Fw::KeyGrave;
    // Ctrl, Shift and Alt only show in the modifier bits.
    default: return Fw::KeyUnknown;
    }
}

// Covers every keypad scancode, Enter and the digits included, so translateKey must test its
// special keypad cases before calling this.
bool isKeypadScancode(SDL_Scancode sc)
{
    return (sc >= SDL_SCANCODE_KP_DIVIDE && sc <= SDL_SCANCODE_KP_PERIOD) || sc == SDL_SCANCODE_KP_EQUALS ||
           sc == SDL_SCANCODE_KP_COMMA || sc == SDL_SCANCODE_KP_EQUALSAS400 ||
           (sc >= SDL_SCANCODE_KP_00 && sc <= SDL_SCANCODE_KP_HEXADECIMAL);
}

// The keypad digits give their own codes only with Num Lock off; with it on they type
// digits, which arrive as text.
Fw::Key translateKey(const SDL_Keysym& keysym)
{
    const SDL_Scancode sc = keysym.scancode;
    const bool numLock = (keysym.mod & KMOD_NUM) != 0;
    // With Num Lock on, keypad 5 gives KeyUnknown; with it off it gives KeyNumpad1 plus 4.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return numLock ? Fw::KeyUnknown : static_cast<Fw::Key>(Fw::KeyNumpad1 + (sc - SDL_SCANCODE_KP_1));
    if (sc == SDL_SCANCODE_KP_0)
        return numLock ? Fw::KeyUnknown : Fw::KeyNumpad0;
    if (sc == SDL_SCANCODE_KP_PERIOD)
        return numLock ? Fw::KeyUnknown : Fw::KeyDelete;
    // Keypad Enter acts as Enter whatever the Num Lock state.
    if (sc == SDL_SCANCODE_KP_ENTER)
        return Fw::KeyEnter;
    // The remaining keypad keys, such as the operators, give no key code, so keyOfSym never sees
    // their symbols.
    if (isKeypadScancode(sc))
        return Fw::KeyUnknown;
    return keyOfSym(keysym.sym);
}

// Pointer coordinates outside the window come from a captured drag: clamp them to it.
int clampCoordinate(int value, int extent)
{
    // Negative values and values at or above 0x7FFF become 0. Any other value larger than the
    // extent becomes the extent, so 900 in an 800-wide window gives 800.
    if (value < 0 || value >= 0x7FFF)
        return 0;
    return std::min(value, extent);
}

// Returns 0 for event types that carry no window id here, window events included; handleEvent
// checks those against its own id separately.
uint32_t eventWindowId(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
    }
}

} // namespace

void SDLWindow::handleEvent(const SDL_Event& event)
{
    // Input without a window (no focus yet) is taken as ours.
    const uint32_t windowId = eventWindowId(event);
    // Another window's input is dropped here, before any state such as the modifiers is touched.
    if (windowId != 0 && windowId != m_windowId)
        return;

    // Stays true unless a branch reports the event as unused; it gates the key listener call at
    // the end.
    bool handled = true;
    bool keyMessage = false;
    switch (event.type) {
    case SDL_WINDOWEVENT: handled = event.window.windowID == m_windowId && handleWindowEvent(event); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        setKeyboardModifiers(modifiersOf(event.key.keysym.mod));
        // Alt+F4 asks to close, as the system's own shortcut does.
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT)) {
            notifyClose();
            // Returning here means the F4 press is neither sent as input nor passed to the key
            // listeners.
            return;
        }
        handleKey(event);
        keyMessage = true;
        break;
    case SDL_TEXTINPUT: handleTextInput(event); break;
    case SDL_MOUSEMOTION:
        // Mouse motion synthesized from touch is ignored; touch is not mapped to pointer input
        // here.
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return;
        handleMouseMove(event);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: handled = handleMouseButton(event, event.type == SDL_MOUSEBUTTONDOWN); break;
    case SDL_MOUSEWHEEL: handled = handleMouseWheel(event); break;
    case SDL_QUIT: notifyClose(); break;
    case SDL_CLIPBOARDUPDATE: refreshClipboardCache(); break;
    case SDL_SYSWMEVENT:
        // Destroyed from outside, the window would otherwise only be missed at the next draw,
        // which an idle picture may never make.
        if (x11display::destroysWindow(event))
            notifyDisplayLost("the window was destroyed");
        handled = false;
        break;
    default:
        // The event pushed by wakeUp only clears the pending flag, which lets the next wakeUp push
        // another.
        if (event.type == m_wakeEventType.load())
            m_wakePending = false;
        handled = false;
        break;
    }
    // Mouse events with Ctrl, Alt or Shift held also reach the key listeners, for example a wheel
    // turn with Ctrl down.
    if (handled && (keyMessage || m_inputEvent.keyboardModifiers != 0))
        callKeyListeners();
}

// Returns whether the window event counts as handled. Exposed asks for a redraw yet returns false,
// as do the unlisted event kinds.
bool SDLWindow::handleWindowEvent(const SDL_Event& event)
{
    switch (event.window.event) {
    case SDL_WINDOWEVENT_MOVED: setPositionState({event.window.data1, event.window.data2}); return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        requestRedraw();
        processSizeChange(SizeChange::Other, {event.window.data1, event.window.data2});
        return true;
    case SDL_WINDOWEVENT_EXPOSED: requestRedraw(); return false;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED: {
        requestRedraw();
        if (event.window.event == SDL_WINDOWEVENT_RESTORED)
            m_maximized = false;
        m_visible = true;
        // Shown and Restored carry no size, so the current size is read back from SDL.
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        processSizeChange(SizeChange::Restored, {w, h});
        return true;
    }
    case SDL_WINDOWEVENT_MAXIMIZED: {
        requestRedraw();
        m_maximized = true;
        m_visible = true;
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        processSizeChange(SizeChange::Maximized, {w, h});
        return true;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
    // While m_visible is false, processSizeChange ignores sizes until Shown, Restored or Maximized
    // sets it again.
    case SDL_WINDOWEVENT_HIDDEN: m_visible = false; return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        m_focused = true;
        // Key changes made while another window had focus are never reported here, so all keys are
        // released on both focus changes.
        releaseAllKeys();
        // The clipboard may have changed while focus was elsewhere.
        refreshClipboardCache();
        return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        m_focused = false;
        releaseAllKeys();
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        // The application decides; the window stays.
        notifyClose();
        return true;
    default: return false;
    }
}

// Sizes arriving while the window is not visible are dropped. The GL context is made current
// before anything is notified, and failing to do so is fatal.
void SDLWindow::processSizeChange(SizeChange change, Size size)
{
    if (!m_visible)
        return;
    if (SDL_GL_MakeCurrent(m_window, m_glContext) != 0) {
        g_logger.error("SDL: {}", SDL_GetError());
        g_logger.fatal("Unable to make current GL context");
    }
    // Both dimensions are clamped to the MIN_CLIENT_SIZE to MAX_CLIENT_SIZE range, so a reported
    // width below the minimum is raised to it before being compared with the stored size.
    size.resize(std::clamp(size.width(), MIN_CLIENT_SIZE.width(), MAX_CLIENT_SIZE.width()),
                std::clamp(size.height(), MIN_CLIENT_SIZE.height(), MAX_CLIENT_SIZE.height()));
    // Restoring and maximizing always tell the application, so that it redraws at once.
    if (change != SizeChange::Other || size != getSize()) {
        setSizeState(size);
        notifyResize(size);
    }
}

void SDLWindow::handleKey(const SDL_Event& event)
{
    // A KeyUnknown result, such as a keypad digit with Num Lock on, is still passed on as a key
    // down or up.
    const Fw::Key key = translateKey(event.key.keysym);
    if (event.type == SDL_KEYDOWN)
        processKeyDown(key);
    else
        processKeyUp(key);
}

void SDLWindow::handleTextInput(const SDL_Event& event)
{
    // One event per character, one Latin-1 byte each; what Latin-1 cannot hold is dropped.
    const std::string_view text(event.text.text);
    // utf8::next moves it past one whole code point on each call and throws on malformed or
    // truncated input.
    auto it = text.begin();
    // Characters before a malformed sequence have already been sent by the time the exception ends
    // the loop.
    try {
        while (it != text.end()) {
            const uint32_t cp = utf8::next(it, text.end());
            // Control characters below 0x20 and code points above 0xFF are skipped, so "é"
            // (U+00E9) is sent as byte 0xE9 and "€" (U+20AC) is dropped.
            if (cp < 0x20 || cp > 0xFF)
                continue;
            beginEvent(Fw::KeyTextInputEvent).keyText.assign(1, static_cast<char>(cp));
            sendInputEvent();
        }
    } catch (const utf8::exception&) {
        // The rest of a malformed text is dropped.
    }
}

void SDLWindow::handleMouseMove(const SDL_Event& event)
{
    const Size size = getSize();
    const float density = getDisplayDensity();
    // Coordinates are clamped in window pixels and then divided by the display density, so x 300
    // at density 1.5 becomes 200.
    const int x = clampCoordinate(event.motion.x, size.width());
    const int y = clampCoordinate(event.motion.y, size.height());
    const Point pos(static_cast<int>(static_cast<float>(x) / density),
                    static_cast<int>(static_cast<float>(y) / density));

    // The previous position must be read before setMousePosition overwrites it, or the delta would
    // always be zero.
    const Point old = m_inputEvent.mousePosition;
    beginEvent(Fw::MouseMoveInputEvent);
    setMousePosition(pos);
    m_inputEvent.mouseDelta = pos - old;
    sendInputEvent();
}

bool SDLWindow::handleMouseButton(const SDL_Event& event, bool down)
{
    // Touch-synthesized clicks and unlisted buttons return false, so they also skip the key
    // listeners.
    if (event.button.which == SDL_TOUCH_MOUSEID)
        return false;
    Fw::MouseButton button;
    switch (event.button.button) {
    case SDL_BUTTON_LEFT: button = Fw::MouseLeftButton; break;
    case SDL_BUTTON_RIGHT: button = Fw::MouseRightButton; break;
    case SDL_BUTTON_MIDDLE: button = Fw::MouseMidButton; break;
    case SDL_BUTTON_X1: button = Fw::MouseXButton1; break;
    case SDL_BUTTON_X2: button = Fw::MouseXButton2; break;
    default: return false;
    }
    // SDL captures the pointer while a button is held, so drags report clamped positions.
    if (down) {
        // A press marks the button down at once, before the press event is sent.
        setMouseButton(button, true);
        beginEvent(Fw::MousePressInputEvent).mouseButton = button;
    } else {
        // Cleared on the logic thread in queue order: events queued before the release
        // still see the button down there.
        postToLogicThread([this, button] { setMouseButton(button, false); });
        beginEvent(Fw::MouseReleaseInputEvent).mouseButton = button;
    }
    sendInputEvent();
    return true;
}

bool SDLWindow::handleMouseWheel(const SDL_Event& event)
{
    // Flipped wheels report a reversed y, so negating it makes a positive value mean up for every
    // device.
    int y = event.wheel.y;
    if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
        y = -y;
    if (y == 0) // horizontal wheels are not part of the vocabulary
        return false;
    beginEvent(Fw::MouseWheelInputEvent).wheelDirection = y > 0 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
    sendInputEvent();
    return true;
}
