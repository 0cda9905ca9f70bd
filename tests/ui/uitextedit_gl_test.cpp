// The text edit with the process window under Xvfb: the system clipboard and the window's
// keyboard modifiers.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "core/eventdispatcher.h"
#include "platform/sdl/sdlwindow.h"
#include "uitextedit_test.h"

namespace {

// The process window comes up once and stays up, as in the program.
bool windowUp(std::string* reason)
{
    // Initialised once per process and cached, so every later test reuses the same window or the
    // same failure. An empty reason means the window is up.
    static const std::string s_failure = []() -> std::string {
        if (!std::getenv("DISPLAY"))
            return "no X display: run under Xvfb (source scripts/xvfb.sh)";
        // The X11 driver is chosen before the video subsystem starts.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return std::string("SDL video is not available: ") + SDL_GetError();
        // A no-op input handler is installed before init so that window events have a receiver.
        g_window.setOnInputEvent([](const InputEvent&) {});
        g_window.init();
        return "";
    }();
    *reason = s_failure;
    return s_failure.empty();
}

class TextEditWindow : public TextEditTest
{
protected:
    void SetUp() override
    {
        TextEditTest::SetUp();
        std::string reason;
        // Skips, rather than fails, without a display; the base SetUp has already run, so TearDown
        // still pairs with it.
        if (!windowUp(&reason))
            GTEST_SKIP() << reason;
    }

    void TearDown() override
    {
        // The window outlives the test, so shift is released to keep it from reaching the next
        // test.
        setShift(false);
        TextEditTest::TearDown();
    }

    static void setClipboard(const std::string& text)
    {
        g_window.setClipboardText(text);
        // Polling the window dispatcher lets the clipboard change take effect before the caller
        // reads or pastes.
        g_windowDispatcher.poll();
    }

    // The window learns the modifiers from its key events.
    static void setShift(bool down)
    {
        // Builds a left-shift key event for the process window; pushing it and polling the window
        // updates its modifier state.
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(static_cast<SDLWindow&>(g_window).sdlWindow());
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
        e.key.keysym.sym = SDLK_LSHIFT;
        e.key.keysym.mod = down ? KMOD_LSHIFT : KMOD_NONE;
        SDL_PushEvent(&e);
        g_window.poll();
    }
};

TEST_F(TextEditWindow, CopyAndPasteRoundTripThroughTheSystemClipboard)
{
    const UITextEditPtr from = edit(Rect(0, 0, 200, 20), "hello world");
    from->setSelection(6, 11);
    // Ctrl+C copies the selection from 6 to 11, "world"; the dispatcher poll lets the clipboard
    // update before it is read.
    key(Fw::KeyC, Fw::KeyboardCtrlModifier);
    g_windowDispatcher.poll();
    EXPECT_EQ(g_window.getClipboardText(), "world");

    const UITextEditPtr to = edit(Rect(0, 30, 200, 20), "say ");
    // -1 puts the cursor at the end, so the paste gives "say world".
    to->setCursorPos(-1);
    key(Fw::KeyV, Fw::KeyboardCtrlModifier);
    EXPECT_EQ(to->getText(), "say world");

    // Cut takes the text away and leaves it on the clipboard.
    from->focus();
    from->setSelection(0, 6);
    key(Fw::KeyX, Fw::KeyboardCtrlModifier);
    g_windowDispatcher.poll();
    EXPECT_EQ(from->getText(), "world");
    EXPECT_EQ(g_window.getClipboardText(), "hello ");
}

TEST_F(TextEditWindow, AHiddenFieldLeavesTheClipboardAsItWas)
{
    setClipboard("kept");
    const UITextEditPtr password = edit(Rect(0, 0, 200, 20), "secret");
    password->setTextHidden(true);
    // Ctrl+A selects all of the hidden text, but copy and cut then leave both the clipboard and
    // the text unchanged.
    key(Fw::KeyA, Fw::KeyboardCtrlModifier);
    ASSERT_TRUE(password->hasSelection());
    key(Fw::KeyC, Fw::KeyboardCtrlModifier);
    key(Fw::KeyX, Fw::KeyboardCtrlModifier);
    g_windowDispatcher.poll();
    EXPECT_EQ(g_window.getClipboardText(), "kept");
    EXPECT_EQ(password->getText(), "secret");

    const UITextEditPtr account = edit(Rect(0, 30, 200, 20));
    key(Fw::KeyV, Fw::KeyboardCtrlModifier);
    EXPECT_EQ(account->getText(), "kept") << "nothing of the password arrives";
}

TEST_F(TextEditWindow, ShiftClickSelectsFromTheOldCursor)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20), "abcdefgh");
    e->setCursorPos(2);
    setShift(true);
    ASSERT_EQ(g_window.getKeyboardModifiers(), Fw::KeyboardShiftModifier);
    // With the cursor at 2, a Shift+click that lands at 5 selects "cde" and moves the cursor to 5.
    press(Point(55, 5));
    release(Point(55, 5));
    EXPECT_EQ(e->getSelection(), "cde");
    EXPECT_EQ(e->getCursorPos(), 5);
    // A second Shift+click moves the free end; the anchor stays.
    press(Point(5, 5));
    release(Point(5, 5));
    EXPECT_EQ(e->getSelection(), "ab");
    setShift(false);
    // A click without shift clears the selection and only moves the cursor.
    press(Point(35, 5));
    EXPECT_FALSE(e->hasSelection());
    EXPECT_EQ(e->getCursorPos(), 3);
}

} // namespace
