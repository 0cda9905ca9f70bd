#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/timer.h"
#include "platform/inputevent.h"

// Pixels handed to the window for icons and cursors, rows top to bottom.
struct WindowImage
{
    Size size{0, 0};
    int bytesPerPixel = 0;
    std::vector<uint8_t> pixels;
};

// The game window and its OpenGL context, independent of the windowing layer.
//
// Threads: init, terminate, poll, swapBuffers and every event callback run on the main
// thread, which owns the window and the context (a poll asked for elsewhere is posted there). Operations that change the window may be
// called from any thread; they are posted to the main thread and run there (at once when
// the caller is the main thread). Getters may be called from any thread and can lag one
// event behind.
class PlatformWindow
{
public:
    using Task = std::function<void()>;
    using TaskPoster = std::function<void(Task)>;
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;
    using ImageLoader = std::function<std::optional<WindowImage>(const std::string& file)>;
    using OnDisplayLostCallback = std::function<void(std::string_view reason)>;

    static constexpr int KEY_COUNT = Fw::KeyLast + 1;
    static constexpr uint8_t DEFAULT_KEY_DELAY = 30; // ms between repeated key presses
    static constexpr int64_t KEY_REPEAT_CHECK_MILLIS = 2;
    static constexpr Size MIN_CLIENT_SIZE{32, 32};
    static constexpr Size MAX_CLIENT_SIZE{7680, 4320};

    PlatformWindow() = default;
    virtual ~PlatformWindow() = default;
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& pos) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(std::string_view /*message*/) { }
    // Returns the new cursor id, or -1 when the image cannot be used.
    // Cursor images are CursorSide pixels square, the hot spot a pixel inside them.
    static constexpr int CursorSide = 32;
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setTitle(std::string_view title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& file) = 0;
    virtual void setClipboardText(std::string_view text) = 0;
    virtual void setTitleBarColor(const Color& /*color*/) { }
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    virtual int internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot) = 0;
    virtual void onDisplayDensityChange() { }
    // Main thread: returns once a window event is queued or wakeUp was called (true), or when
    // timeoutMicros have passed (false). This one waits for nothing.
    virtual bool waitForEvents(int64_t /*timeoutMicros*/) { return false; }
    // Any thread: makes a waitForEvents that runs or comes next return at once.
    virtual void wakeUp() { }

    // Asked for when the picture on screen may be stale (shown, exposed, resized) or must be
    // fresh (a screenshot); the frame loop takes the request before it decides to draw.
    void requestRedraw() { m_redrawRequested.store(true); }
    bool takeRedrawRequest() { return m_redrawRequested.exchange(false); }

    Size getSize() const
    {
        std::lock_guard l(m_stateMutex);
        return m_size;
    }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    Point getPosition() const
    {
        std::lock_guard l(m_stateMutex);
        return m_position;
    }
    int getX() const { return getPosition().x; }
    int getY() const { return getPosition().y; }
    Size getMinimumSize() const
    {
        std::lock_guard l(m_stateMutex);
        return m_minimumSize;
    }
    Size getUnmaximizedSize() const
    {
        std::lock_guard l(m_stateMutex);
        return m_unmaximizedSize;
    }
    Point getUnmaximizedPos() const
    {
        std::lock_guard l(m_stateMutex);
        return m_unmaximizedPos;
    }
    Point getMousePosition() const
    {
        std::lock_guard l(m_stateMutex);
        return m_mousePosition;
    }
    int getKeyboardModifiers() const { return m_keyboardModifiers.load(); }
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    float getDisplayDensity() const { return m_displayDensity.load(); }
    // The application's HUD scale; it calls onDisplayDensityChange afterwards.
    void setDisplayDensity(float density) { m_displayDensity.store(density); }

    bool isVisible() const { return m_visible.load(); }
    bool isFullscreen() const { return m_fullscreen.load(); }
    bool isMaximized() const { return m_maximized.load(); }
    bool hasFocus() const { return m_focused.load(); }
    bool isVerticalSync() const { return m_verticalSync.load(); }
    bool isKeyPressed(Fw::Key key) const;
    // Button 0 asks whether any button is down.
    bool isMouseButtonPressed(Fw::MouseButton button) const;
    void setKeyDelay(Fw::Key key, uint8_t delay);

    // Each replaces the previous callback; install them on the main thread.
    void setOnClose(OnCloseCallback onClose) { m_onClose = std::move(onClose); }
    void setOnResize(OnResizeCallback onResize) { m_onResize = std::move(onResize); }
    void setOnInputEvent(OnInputEventCallback onInputEvent) { m_onInputEvent = std::move(onInputEvent); }
    void addKeyListener(OnInputEventCallback listener) { m_keyListeners.push_back(std::move(listener)); }
    // Told when the window system is gone (its connection closed, the window destroyed from
    // outside), from inside the window system's error handling, on every thread that meets it:
    // several may, one after another or at once. It must not return: the process ends after
    // it, with a failure status, and from the first time on nothing touches the window (work
    // posted to it is dropped).
    void setOnDisplayLost(OnDisplayLostCallback onDisplayLost) { m_onDisplayLost = std::move(onDisplayLost); }
    bool isDisplayLost() const { return m_displayLost.load(); }

    // Where window work goes; g_windowDispatcher unless replaced (tests replace it).
    void setMainThreadPoster(TaskPoster poster) { m_mainThreadPoster = std::move(poster); }
    // Where the release of a mouse button is posted, so that input events already queued
    // for the logic thread still see the button down; g_dispatcher unless replaced.
    void setLogicThreadPoster(TaskPoster poster) { m_logicThreadPoster = std::move(poster); }
    // Reads image files for icons and cursors; installed by the graphics layer.
    void setImageLoader(ImageLoader loader) { m_imageLoader = std::move(loader); }

protected:
    struct KeyState
    {
        int64_t downMillis = 0;
        int64_t lastPressMillis = -1; // -1 while no key press was sent
        std::atomic<bool> pressed{false};
        std::atomic<uint8_t> delay{DEFAULT_KEY_DELAY};
    };

    static bool isOnMainThread();
    // Runs the task at once on the main thread, else posts it there.
    void postToMainThread(Task task);
    void postToLogicThread(Task task);

    void processKeyDown(Fw::Key key);
    void processKeyUp(Fw::Key key);
    void releaseAllKeys();
    // Sends a key press for every held key whose repeat interval has passed.
    void processKeyRepeat();

    void setKeyboardModifiers(int modifiers);
    void setMousePosition(const Point& pos);
    void setMouseButton(Fw::MouseButton button, bool down);
    // Starts a new current event of the given type.
    InputEvent& beginEvent(Fw::InputEventType type);
    void sendInputEvent();
    void callKeyListeners();
    void notifyClose();
    [[noreturn]] void notifyDisplayLost(std::string_view reason);
    void notifyResize(const Size& size);
    std::optional<WindowImage> loadImage(const std::string& file) const;

    void setSizeState(const Size& size)
    {
        std::lock_guard l(m_stateMutex);
        m_size = size;
    }
    void setPositionState(const Point& pos)
    {
        std::lock_guard l(m_stateMutex);
        m_position = pos;
    }
    void setMinimumSizeState(const Size& size)
    {
        std::lock_guard l(m_stateMutex);
        m_minimumSize = size;
    }
    // The unmaximized geometry follows the window while it is neither maximized nor fullscreen.
    void updateUnmaximized();

    std::array<KeyState, KEY_COUNT> m_keys;
    Timer m_keyRepeatTimer;
    InputEvent m_inputEvent; // main thread only

    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_verticalSync{false};
    std::atomic<float> m_displayDensity{1.f};
    std::atomic<int32_t> m_mouseButtonStates{0};
    std::atomic<int32_t> m_keyboardModifiers{0};
    std::atomic<bool> m_redrawRequested{false};
    std::atomic<bool> m_displayLost{false};

    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    OnDisplayLostCallback m_onDisplayLost;
    std::vector<OnInputEventCallback> m_keyListeners;

private:
    mutable std::mutex m_stateMutex;
    Size m_size{600, 480};
    Size m_minimumSize{600, 480};
    Point m_position{0, 0};
    Size m_unmaximizedSize{-1, -1};
    Point m_unmaximizedPos{0, 0};
    Point m_mousePosition{0, 0};

    TaskPoster m_mainThreadPoster;
    TaskPoster m_logicThreadPoster;
    ImageLoader m_imageLoader;
};

extern PlatformWindow& g_window;
