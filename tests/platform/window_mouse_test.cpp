/*
 * Checks how SDLWindow turns injected mouse events into InputEvents: positions are scaled by
 * display density and clamped to the window, buttons and the wheel are mapped to the framework's
 * codes, and events for other window ids are dropped. A button release clears the held state only
 * when a task posted to the logic thread runs, either through an installed logic-thread poster or
 * by default through g_dispatcher, so the tests run that queue before checking the state again.
 */
#include "window_fixture.h"

#include <deque>

#include "core/eventdispatcher.h"

using namespace Fw;

using WindowMouse = WindowTest;

TEST_F(WindowMouse, MovesAreClampedToTheWindowAndScaledByDensity)
{
    struct Case
    {
        float density;
        Point client;
        Point reported;
    };
    // The window is 600 x 480.
    const Case cases[] = {
        {1.f, {301, 200}, {301, 200}},  {2.f, {301, 200}, {150, 100}},
        {1.5f, {599, 479}, {399, 319}}, {1.f, {-5, 20}, {0, 20}}, // dragged left of the window
        {1.f, {900, 20}, {600, 20}},                              // dragged right of it: the width itself
        {1.f, {10, 5000}, {10, 480}},   {1.f, {40000, -1}, {0, 0}},
    };
    // Each reported position is the client position divided by the density, truncated, then kept
    // within 0..600 and 0..480: 599 / 1.5 is 399.3, reported as 399; 301 / 2 is 150.5, reported as
    // 150.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "density " << c.density << " at " << c.client.x << "," << c.client.y);
        // The density is set per case, so each case starts from its own scale.
        window->setDisplayDensity(c.density);
        // A move to the origin first, its events discarded, makes the delta of the next move equal
        // to its reported position.
        pushMotion(0, 0);
        pollAt(1000);
        events.clear();
        pushMotion(c.client.x, c.client.y);
        pollAt(1000);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, MouseMoveInputEvent);
        EXPECT_EQ(events[0].mousePosition, c.reported);
        EXPECT_EQ(events[0].mouseDelta, c.reported);
        EXPECT_EQ(window->getMousePosition(), c.reported);
    }
}

TEST_F(WindowMouse, ButtonsWheelAndPositionOfTheLastMove)
{
    // Every event of this poll takes its position from this one move, and only the move carries a
    // delta.
    pushMotion(40, 50);
    pushButton(true, SDL_BUTTON_LEFT);
    pushButton(true, SDL_BUTTON_RIGHT);
    pushButton(true, SDL_BUTTON_MIDDLE);
    pushButton(true, SDL_BUTTON_X1);
    pushButton(true, SDL_BUTTON_X2);
    // A positive y is reported as up and a negative one as down, while the flipped direction turns
    // y = 1 into down.
    pushWheel(0, 2);
    pushWheel(0, -1);
    pushWheel(0, 1, SDL_MOUSEWHEEL_FLIPPED);
    pushWheel(3, 0); // horizontal only: not an event
    pollAt(1000);

    constexpr int P = MousePressInputEvent, W = MouseWheelInputEvent;
    // The two extra buttons appear as codes 4 and 5.
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{MouseMoveInputEvent, 0},
                                                       {P, MouseLeftButton},
                                                       {P, MouseRightButton},
                                                       {P, MouseMidButton},
                                                       {P, 4},
                                                       {P, 5},
                                                       {W, MouseWheelUp},
                                                       {W, MouseWheelDown},
                                                       {W, MouseWheelDown}}));
    for (const auto& e : events) {
        EXPECT_EQ(e.mousePosition, Point(40, 50));
        EXPECT_EQ(e.mouseDelta, e.type == MouseMoveInputEvent ? Point(40, 50) : Point(0, 0));
    }
    // Every button is still held since no release was pushed, and MouseNoButton also reads as
    // pressed while they are down.
    for (auto b : {MouseNoButton, MouseLeftButton, MouseRightButton, MouseMidButton, MouseXButton1, MouseXButton2})
        EXPECT_TRUE(window->isMouseButtonPressed(b)) << int(b);
}

TEST_F(WindowMouse, ReleaseClearsTheButtonInLogicThreadOrder)
{
    // The logic thread's queue: input events and button releases in posting order.
    std::deque<std::function<void()>> logicQueue;
    std::vector<std::pair<int, bool>> seenByLogic; // event type, left button down when handled
    // Release tasks and the input callback's tasks land in the same local queue, so their relative
    // order can be checked.
    window->setLogicThreadPoster([&](PlatformWindow::Task task) { logicQueue.push_back(std::move(task)); });
    window->setOnInputEvent([&](const InputEvent& e) {
        logicQueue.push_back(
            [&, copy = e] { seenByLogic.emplace_back(copy.type, window->isMouseButtonPressed(MouseLeftButton)); });
    });

    pushButton(true, SDL_BUTTON_LEFT);
    pushMotion(5, 5);
    pushButton(false, SDL_BUTTON_LEFT);
    pollAt(1000);
    // The release has already been delivered by the poll, yet the held state waits for the queued
    // task.
    EXPECT_TRUE(window->isMouseButtonPressed(MouseLeftButton)) << "cleared only when the logic thread gets there";

    while (!logicQueue.empty()) {
        auto task = std::move(logicQueue.front());
        logicQueue.pop_front();
        task();
    }
    // The release is handled with the button already up: its clearing task was queued ahead of the
    // release event's own task.
    EXPECT_EQ(seenByLogic,
              (std::vector<std::pair<int, bool>>{
                  {MousePressInputEvent, true}, {MouseMoveInputEvent, true}, {MouseReleaseInputEvent, false}}));
    EXPECT_FALSE(window->isMouseButtonPressed(MouseNoButton));
}

TEST_F(WindowMouse, ReleaseGoesThroughTheLogicDispatcherByDefault)
{
    g_dispatcher.poll(); // start from an empty queue
    pushButton(true, SDL_BUTTON_X2);
    pushButton(false, SDL_BUTTON_X2);
    pollAt(1000);
    EXPECT_TRUE(window->isMouseButtonPressed(MouseXButton2));
    // Running the default dispatcher's queue runs the clear that the release posted.
    g_dispatcher.poll();
    EXPECT_FALSE(window->isMouseButtonPressed(MouseXButton2));
}

TEST_F(WindowMouse, EventsOfOtherWindowsAreIgnored)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    // A window id other than this window's, so the event must be dropped before any state changes.
    e.button.windowID = windowId() + 1000;
    e.button.button = SDL_BUTTON_LEFT;
    push(e);
    pollAt(1000);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(window->isMouseButtonPressed(MouseNoButton));
}

// Button codes come from scripts unchecked: past the bit set no button is ever down.
TEST_F(WindowMouse, ButtonCodesBeyondTheBitSetAreNeverPressed)
{
    pushButton(true, SDL_BUTTON_LEFT);
    pollAt(1000);
    // With only the left button down, codes 0 and 1 read as pressed, and every other code listed,
    // up to 255, reads as not pressed.
    for (int code : {0, 1})
        EXPECT_TRUE(window->isMouseButtonPressed(static_cast<MouseButton>(code))) << code;
    for (int code : {2, 31, 32, 33, 64, 255})
        EXPECT_FALSE(window->isMouseButtonPressed(static_cast<MouseButton>(code))) << code;
}
