#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platformwindow.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

// The window on SDL2 with an OpenGL compatibility context (RGBA8, double buffered, no depth
// or stencil buffer); GL entry points come through GLEW.
class SDLWindow : public PlatformWindow
{
public:
    SDLWindow() = default;

    void init() override;
    void terminate() override;
    void move(const Point& pos) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(std::string_view message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setTitle(std::string_view title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& file) override;
    void setClipboardText(std::string_view text) override;
    void setTitleBarColor(const Color& color) override;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override { return "SDL2-GL"; }
    int internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot) override;
    bool waitForEvents(int64_t timeoutMicros) override;
    void wakeUp() override;

    // The caption colour as red | green << 8 | blue << 16 of 8-bit channels (truncated).
    // Window managers here pick their own caption colours, so the value is only computed.
    static uint32_t captionColorValue(const Color& color);

    SDL_Window* sdlWindow() const { return m_window; }
    bool isHidden() const { return m_hidden.load(); }
    // How many showMouse calls outweigh hideMouse calls; the pointer shows while >= 0.
    int cursorDisplayCount() const { return m_cursorDisplayCount.load(); }

private:
    // A cursor image turned into SDL's monochrome planes; the SDL cursor itself is made on
    // the main thread the first time it is set.
    struct CursorSlot
    {
        std::vector<uint8_t> data;
        std::vector<uint8_t> mask;
        Size size;
        Point hotSpot;
        SDL_Cursor* cursor = nullptr;
    };

    // The kinds of size notification, after the window messages they stand for.
    enum class SizeChange
    {
        Restored,
        Maximized,
        Other
    };

    void handleEvent(const SDL_Event& event);
    bool handleWindowEvent(const SDL_Event& event);
    void handleKey(const SDL_Event& event);
    void handleTextInput(const SDL_Event& event);
    void handleMouseMove(const SDL_Event& event);
    bool handleMouseButton(const SDL_Event& event, bool down);
    bool handleMouseWheel(const SDL_Event& event);
    void processSizeChange(SizeChange change, Size size);
    void refreshClipboardCache();
    Size refreshDisplaySize();
    void applyCursorDisplayCount();

    SDL_Window* m_window = nullptr;
    void* m_glContext = nullptr;
    uint32_t m_windowId = 0;
    std::atomic<bool> m_hidden{true};
    std::atomic<int> m_cursorDisplayCount{0};
    // The event type that wakeUp queues (0 until SDL hands one out), and whether one is queued
    // and not yet taken, so that many wake-ups queue one event.
    std::atomic<uint32_t> m_wakeEventType{0};
    std::atomic<bool> m_wakePending{false};

    std::mutex m_cursorMutex; // cursors are added from the logic thread
    std::vector<CursorSlot> m_cursors;
    SDL_Cursor* m_customCursor = nullptr;

    // The display size the main thread saw last, for the other threads.
    mutable std::mutex m_displayMutex;
    Size m_displaySize{0, 0};

    std::mutex m_clipboardMutex;
    std::string m_clipboardCache; // Latin-1
};
