/*
 * Covers SDLWindow's window-level state on a real X display: its starting geometry, flags and GL
 * context, and how maximize, minimum size, size notifications and minimising interact with
 * visibility. Work from other threads, or through an installed main-thread poster, is deferred
 * until g_windowDispatcher or the poster runs it, while main-thread calls without a poster apply
 * at once. Further tests check Latin-1 conversion at the clipboard and title, icon and cursor
 * loading through an injected image loader, the static caption-colour packing, and polling from
 * another thread.
 */
#include "window_fixture.h"

#include <GL/glew.h>

#include <thread>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "support/logcheck.h"

using namespace Fw;

using WindowState = WindowTest;

namespace {

// Reads the size SDL holds for the window, which can differ from what SDLWindow reports through
// getSize and the resize callback.
Size sdlSize(SDL_Window* w)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    return {width, height};
}

} // namespace

TEST_F(WindowState, StartsHiddenCentredWithDefaultsAndAWorkingContext)
{
    EXPECT_EQ(window->getPlatformType(), "SDL2-GL");
    EXPECT_EQ(window->getSize(), Size(600, 480));
    EXPECT_EQ(window->getMinimumSize(), Size(600, 480));
    EXPECT_EQ(window->getUnmaximizedSize(), Size(600, 480));
    const Size display = window->getDisplaySize();
    ASSERT_GT(display.width(), 0);
    EXPECT_EQ(window->getDisplayWidth(), display.width());
    // The window is centred: on a 1920 x 1080 display the position is ((1920 - 600) / 2, (1080 -
    // 480) / 2) = (660, 300).
    EXPECT_EQ(window->getUnmaximizedPos(), Point((display.width() - 600) / 2, (display.height() - 480) / 2));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_HIDDEN);
    EXPECT_FALSE(window->isMaximized() || window->isFullscreen() || window->hasFocus() || window->isVerticalSync());
    EXPECT_EQ(window->getDisplayDensity(), 1.f);

    // The context has double buffering and neither a depth nor a stencil buffer.
    int value = -1;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &value);
    EXPECT_EQ(value, 1);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &value);
    EXPECT_EQ(value, 0);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &value);
    EXPECT_EQ(value, 0);

    // The context draws: clear to a colour and read it back.
    glClearColor(1.f, 0.5f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // Half of 255 is 127.5, so either 127 or 128 is accepted.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    // Fixed-function drawing works: the context is a compatibility one.
    glColor4f(0.f, 1.f, 0.f, 1.f);
    // The quad spans the whole of clip space, so with the default identity matrices every pixel
    // turns green, including the one read at (300, 240).
    glBegin(GL_QUADS);
    glVertex2f(-1.f, -1.f);
    glVertex2f(1.f, -1.f);
    glVertex2f(1.f, 1.f);
    glVertex2f(-1.f, 1.f);
    glEnd();
    glReadPixels(300, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The later entry points are the graphics layer's to load (GraphicsInit in the graphics tests).
}

TEST_F(WindowState, HiddenWindowRemembersMaximizeForTheNextShow)
{
    // On a hidden window maximize only records the state, and the poll must not show it.
    window->maximize();
    window->poll();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_TRUE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_HIDDEN) << "maximize must not show it";
    EXPECT_FALSE(window->isVisible());

    // Showing applies the recorded maximize, so SDL reports the window both shown and maximized.
    window->show();
    window->poll();
    const uint32_t flags = SDL_GetWindowFlags(window->sdlWindow());
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(flags & SDL_WINDOW_MAXIMIZED);
    EXPECT_TRUE(window->isVisible());

    window->hide();
    window->poll();
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowState, ResizeBelowTheMinimumIsRefused)
{
    // Each request is one pixel under the 600 x 480 minimum in one dimension, and neither one
    // reaches SDL.
    window->resize({599, 480});
    window->resize({600, 479});
    window->poll();
    EXPECT_EQ(sdlSize(window->sdlWindow()), Size(600, 480));

    // Lowering the minimum first lets the 300 x 100 request through to SDL.
    window->setMinimumSize({200, 100});
    window->resize({300, 100});
    window->poll();
    EXPECT_EQ(window->getMinimumSize(), Size(200, 100));
    EXPECT_EQ(sdlSize(window->sdlWindow()), Size(300, 100));
    EXPECT_TRUE(resizes.empty()) << "a hidden window reports no size";
    // getSize keeps the last reported size, which is still the starting 600 x 480.
    EXPECT_EQ(window->getSize(), Size(600, 480));
}

TEST_F(WindowState, SizeNotificationsAreClampedAndFiltered)
{
    showWindow();
    struct Case
    {
        Size requested;
        std::vector<Size> reported;
    };
    // Reported sizes are kept between 32 x 32 and 7680 x 4320, and a size equal to the last
    // reported one is not reported again; for the same reason the second 800 x 600 is silent.
    const Case cases[] = {
        {{10, 10}, {{32, 32}}},     {{9000, 5000}, {{7680, 4320}}},
        {{7681, 4321}, {}}, // clamps to the size it already has
        {{800, 600}, {{800, 600}}}, {{800, 600}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested.width() << "x" << c.requested.height());
        resizes.clear();
        pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, c.requested.width(), c.requested.height());
        window->poll();
        EXPECT_EQ(resizes, c.reported);
    }
    EXPECT_EQ(window->getSize(), Size(800, 600));
}

TEST_F(WindowState, MinimisingIsSilentAndRestoringAlwaysReports)
{
    showWindow();
    // While minimised the window counts as not visible, and the size change is not reported.
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 700, 500);
    window->poll();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(resizes.empty());

    // Restoring reports SDL's current size even without a new size event.
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    window->poll();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(resizes, std::vector<Size>{sdlSize(window->sdlWindow())});

    // Maximizing reports a size too, which becomes the second entry.
    pushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
    window->poll();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(resizes.size(), 2u);

    // While maximized the unmaximized geometry stays where it was.
    const Size before = window->getUnmaximizedSize();
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 700);
    pushWindowEvent(SDL_WINDOWEVENT_MOVED, 3, 4);
    window->poll();
    EXPECT_EQ(window->getSize(), Size(1000, 700));
    EXPECT_EQ(window->getPosition(), Point(3, 4));
    EXPECT_EQ(window->getUnmaximizedSize(), before);

    // Restoring from maximized takes the last position moved to, (3, 4), as the unmaximized
    // position.
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    window->poll();
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->getUnmaximizedPos(), Point(3, 4));
}

TEST_F(WindowState, WorkFromOtherThreadsWaitsForTheWindowDispatcher)
{
    // Both calls come from a thread other than the main one, so nothing reaches SDL until the
    // queued work runs.
    std::thread([&] {
        window->setTitle("caf\xE9");
        window->resize({640, 500});
    }).join();
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "");
    EXPECT_EQ(sdlSize(window->sdlWindow()), Size(600, 480));

    window->poll();
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "") << "the work waits for the window dispatcher";
    g_windowDispatcher.poll();
    // The title given in Latin-1 reaches SDL as UTF-8.
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "caf\xC3\xA9");
    EXPECT_EQ(sdlSize(window->sdlWindow()), Size(640, 500));

    // The main thread's own calls run at once.
    window->setTitle("now");
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "now");

    // Work that arrives after the window is gone does nothing.
    window->terminate();
    std::thread([&] { window->setTitle("late"); }).join();
    // The late task runs here, after terminate has ended the window.
    g_windowDispatcher.poll();
}

TEST_F(WindowState, InstalledPosterReceivesWindowWork)
{
    std::vector<PlatformWindow::Task> posted;
    // With a poster installed, even calls made on the main thread are handed to it instead of
    // running at once.
    window->setMainThreadPoster([&](PlatformWindow::Task task) { posted.push_back(std::move(task)); });
    window->setTitle("queued");
    window->setVerticalSync(true);
    EXPECT_TRUE(window->isVerticalSync()) << "the flag changes on the caller's thread";
    window->setFullscreen(false); // already off: nothing to post
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "");
    // Running the posted tasks is what applies the title.
    for (auto& task : posted)
        task();
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "queued");
}

TEST_F(WindowState, FullscreenTogglesOnlyOnChange)
{
    std::vector<PlatformWindow::Task> posted;
    window->setMainThreadPoster([&](PlatformWindow::Task task) { posted.push_back(std::move(task)); });
    // The flag changes at once, but only a change posts a task, so the repeated true posts
    // nothing.
    window->setFullscreen(true);
    window->setFullscreen(true);
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_EQ(posted.size(), 1u);
    window->setFullscreen(false);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(WindowState, ClipboardRoundTripsLatin1AndDropsWhatItCannotHold)
{
    // The Latin-1 text goes to SDL as UTF-8 and reads back unchanged.
    window->setClipboardText("caf\xE9 ol\xE1");
    EXPECT_EQ(window->getClipboardText(), "caf\xE9 ol\xE1");
    char* utf8 = SDL_GetClipboardText();
    EXPECT_STREQ(utf8, "caf\xC3\xA9 ol\xC3\xA1");
    SDL_free(utf8);

    // Text from elsewhere: the euro sign and a control character do not survive.
    ASSERT_EQ(SDL_SetClipboardText("a\xE2\x82\xAC"
                                   "b\x01\tc"),
              0);
    // Characters outside Latin-1 and control characters are dropped, while the tab survives.
    EXPECT_EQ(window->getClipboardText(), "ab\tc");

    // Other threads read what the main thread saw last.
    std::string fromOtherThread;
    // The read from another thread returns the text of the main thread's last read.
    std::thread([&] { fromOtherThread = window->getClipboardText(); }).join();
    EXPECT_EQ(fromOtherThread, "ab\tc");
}

TEST_F(WindowState, IconNeedsALoadableFourChannelImage)
{
    // The injected loader knows two names, giving 2 x 2 images of 3 and 4 channels, and returns
    // nothing for any other name.
    window->setImageLoader([](const std::string& file) -> std::optional<WindowImage> {
        if (file == "rgb.png")
            return WindowImage{{2, 2}, 3, std::vector<uint8_t>(12, 200)};
        if (file == "rgba.png")
            return WindowImage{{2, 2}, 4, std::vector<uint8_t>(16, 200)};
        return std::nullopt;
    });
    g_logger.clearHistory();
    window->setIcon("missing.png");
    EXPECT_TRUE(logged("unable to load icon file missing.png"));
    window->setIcon("rgb.png");
    // The history is not cleared between the first two calls, so this check finds its message
    // among both.
    EXPECT_TRUE(logged("the app icon must have 4 channels"));
    g_logger.clearHistory();
    // A four-channel image is accepted without any log line.
    window->setIcon("rgba.png");
    EXPECT_TRUE(g_logger.history().empty());
}

TEST_F(WindowState, CursorIdsIndexTheCursorList)
{
    window->setImageLoader([](const std::string& file) -> std::optional<WindowImage> {
        // Every image has 4 channels; small.png is 16 x 16 and any other name 32 x 32.
        const int side = file == "small.png" ? 16 : 32;
        return WindowImage{{side, side}, 4, std::vector<uint8_t>(side * side * 4, 0)};
    });
    g_logger.clearHistory();
    // A cursor that is not 32 x 32 is rejected with -1 and takes no index, so the next two loads
    // get 0 and 1.
    EXPECT_EQ(window->loadMouseCursor("small.png", {0, 0}), -1);
    EXPECT_TRUE(logged("the cursor image must have 32x32 dimension"));
    EXPECT_EQ(window->loadMouseCursor("a.png", {1, 1}), 0);
    EXPECT_EQ(window->loadMouseCursor("b.png", {0, 0}), 1);

    const int count = window->cursorDisplayCount();
    window->restoreMouseCursor(); // no custom cursor: nothing
    // -1 and 2 fall outside the two loaded cursors and change nothing, as the unchanged count
    // shows.
    window->setMouseCursor(-1);
    window->setMouseCursor(2);
    EXPECT_EQ(window->cursorDisplayCount(), count);
    window->setMouseCursor(1);
    EXPECT_EQ(window->cursorDisplayCount(), count + 1) << "setting a cursor shows the pointer";
    window->restoreMouseCursor();
    // Restoring after a custom cursor counts as another display and brings back SDL's default
    // cursor.
    EXPECT_EQ(window->cursorDisplayCount(), count + 2);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());

    // Hides do not stack: a single showMouse after three of them enables the pointer again.
    window->hideMouse();
    window->hideMouse();
    window->hideMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window->showMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST(WindowConversions, CaptionColourPacksTruncatedChannels)
{
    // Channels pack as 0xBBGGRR with alpha dropped; 0.5 gives 0x7F because 0.5 x 255 = 127.5 is
    // truncated rather than rounded.
    EXPECT_EQ(SDLWindow::captionColorValue(Color::fromFloats(1.f, 0.5f, 0.f)), 0x007FFFu);
    EXPECT_EQ(SDLWindow::captionColorValue(Color(0x12, 0x34, 0x56, 0x00)), 0x563412u);
}

TEST(WindowConversions, TitleBarColourWithoutAWindowWarns)
{
    // The window is constructed but never initialised, so it has no SDL window yet.
    SDLWindow window;
    g_logger.clearHistory();
    window.setTitleBarColor(Color(0, 0, 0));
    EXPECT_TRUE(logged("WARNING: Window not created yet, cannot set title bar color"));
}

// The logic task may ask for a poll and for the display size: SDL's queue and video state
// stay with the main thread, which polls for it and publishes the display size.
TEST_F(WindowState, PollAndDisplaySizeFromAnotherThreadStayOnTheMainThread)
{
    showWindow();
    const Size display = window->getDisplaySize();
    // The size event is pushed from the main thread, while the other thread's poll only queues the
    // work.
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 500);
    Size seenByLogic;
    std::thread([&] {
        window->poll();
        // The display size comes back at once and matches what the main thread read.
        seenByLogic = window->getDisplaySize();
    }).join();
    EXPECT_EQ(seenByLogic, display);
    EXPECT_TRUE(resizes.empty()) << "the poll waits for the window dispatcher";
    // Running the window dispatcher's queue on this thread performs the poll, which delivers the
    // resize.
    g_windowDispatcher.poll();
    EXPECT_EQ(resizes, std::vector<Size>{Size(640, 500)});
    EXPECT_EQ(window->getSize(), Size(640, 500));
}
