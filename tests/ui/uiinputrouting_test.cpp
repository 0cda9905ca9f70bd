/*
 * Checks how g_ui routes input to widgets: keys along the focus chain, mouse presses, releases and
 * clicks, drag start and drops, phantom and clipped widgets, the wheel under a mouse grab, and
 * hover changes. Each test places widgets through the fixture, feeds events through
 * g_ui.inputEvent or the press, release and moveTo helpers, then compares the handler calls noted
 * since the last takeEvents. The notes read "id.handler arguments" joined by "; " in call order.
 * Calling takeEvents empties them, so a bare call throws away what earlier setup raised.
 */
#include <functional>

#include "support/printers.h"
#include "uimanagertest.h"

class InputRouting : public UIManagerTest
{ };

TEST_F(InputRouting, KeysGoDownTheFocusChainAndRepeatsWaitForTheAutoRepeatDelay)
{
    const UIWidgetPtr window = place("window", Rect(0, 0, 100, 100));
    const UIWidgetPtr edit = place("edit", Rect(0, 0, 10, 10), window);
    place("other", Rect(20, 0, 10, 10), window);
    edit->focus();
    // Edit is focused first, so it is the window's focused child when the window takes focus; that
    // chain sends each key to edit before the window.
    window->focus();

    struct Case
    {
        // 0 is the first press; larger values are repeats held that long, and the table shows the
        // cut is inclusive: 499 is dropped and 500 delivered.
        int32_t heldMillis;
        const char* events;
    };
    // The focused child refuses, so the window's own handler decides after it; repeats reach
    // neither before 500 ms.
    const Case cases[] = {
        {0, "edit.onKeyPress 65; window.onKeyPress 65"},
        {30, ""},
        {499, ""},
        {500, "edit.onKeyPress 65; window.onKeyPress 65"},
    };
    for (const Case& c : cases) {
        InputEvent event;
        event.type = Fw::KeyPressInputEvent;
        event.keyCode = Fw::KeyA;
        event.heldMillis = c.heldMillis;
        g_ui.inputEvent(event);
        // The held time goes into the failure message so the failing row can be told apart.
        EXPECT_EQ(takeEvents(), c.events) << "held " << c.heldMillis;
    }

    // A handled key stops at the focused child; other key events take the same road.
    answer("edit.onKeyDown", true);
    InputEvent down;
    down.type = Fw::KeyDownInputEvent;
    down.keyCode = Fw::KeyB;
    g_ui.inputEvent(down);
    // Edit answered true, so the window never sees the key.
    EXPECT_EQ(takeEvents(), "edit.onKeyDown 66");
    InputEvent text;
    text.type = Fw::KeyTextInputEvent;
    text.keyText = "x";
    g_ui.inputEvent(text);
    // Edit.onKeyText was not answered true, so the text goes on to the window as the key press
    // did.
    EXPECT_EQ(takeEvents(), "edit.onKeyText x; window.onKeyText x");

    // Unknown event types reach nobody.
    for (const auto type : {Fw::NoInputEvent, static_cast<Fw::InputEventType>(42)}) {
        // Neither NoInputEvent nor a value outside the named types has a handler; both are sent
        // before one check.
        InputEvent odd;
        odd.type = type;
        g_ui.inputEvent(odd);
    }
    EXPECT_EQ(takeEvents(), "");
}

TEST_F(InputRouting, ARightPressFocusesButDoesNotPress)
{
    const UIWidgetPtr first = place("first", Rect(0, 0, 50, 50));
    const UIWidgetPtr button = place("button", Rect(100, 0, 50, 50));
    first->focus();

    // The second argument picks the right button; the helper's default is the left one.
    press({110, 10}, Fw::MouseRightButton);
    EXPECT_EQ(takeEvents(), "button.onMousePress (110,10)");
    EXPECT_TRUE(button->isFocused());
    // A right press moves focus but never makes the widget the pressed widget.
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    release({110, 10}, Fw::MouseRightButton);
    EXPECT_EQ(takeEvents(), "button.onMouseRelease (110,10)") << "no click follows";

    // The left button presses and clicks.
    press({110, 10});
    EXPECT_EQ(g_ui.getPressedWidget(), button);
    EXPECT_TRUE(button->isPressed());
    // (112,12) still lies inside the button (x 100 to 149), so the click follows and carries the
    // release position.
    release({112, 12});
    EXPECT_EQ(takeEvents(), "button.onMousePress (110,10); button.onMouseRelease (112,12); button.onClick (112,12)");
    EXPECT_FALSE(button->isPressed());

    // Released outside: no click.
    press({110, 10});
    // The release lands outside every placed widget, so only the pressed button hears it and no
    // click follows.
    release({300, 300});
    EXPECT_EQ(takeEvents(), "button.onMousePress (110,10); button.onMouseRelease (300,300)");
}

TEST_F(InputRouting, ADragStartsFourPixelsFromThePressAtThePositionBeforeTheMove)
{
    struct Case
    {
        const char* what;
        std::vector<Point> moves;
        // A drag starts on the first move at least 4 px from (10,10); the enter reports the point
        // before that move. Row two: (10,12) is 2 px away, (10,14) is 4 px. Row three: (12,11) is
        // about 2.24 px, (13,13) is about 4.24 px.
        const char* dragEnter; // "" when no drag starts
    };
    const Case cases[] = {
        {"3 px: no drag", {{13, 10}, {10, 13}}, ""},
        {"(0, 4)", {{10, 12}, {10, 14}}, "box.onDragEnter (10,12)"},
        {"(3, 3), about 4.24 px", {{12, 11}, {13, 13}}, "box.onDragEnter (12,11)"},
    };
    const UIWidgetPtr box = place("box", Rect(0, 0, 100, 100));
    box->setDraggable(true);
    answer("box.onDragEnter", true);
    for (const Case& c : cases) {
        // Each case starts from the same press point so the distances above hold.
        moveTo({10, 10});
        press({10, 10});
        takeEvents();
        for (const Point& p : c.moves)
            moveTo(p);
        const std::string noted = takeEvents();
        const size_t at = noted.find("box.onDragEnter");
        // When the enter is the last note, find gives npos and substr keeps the rest of the
        // string.
        const std::string enter = at == std::string::npos ? "" : noted.substr(at, noted.find(';', at) - at);
        EXPECT_EQ(enter, c.dragEnter) << c.what;
        EXPECT_EQ(g_ui.getDraggingWidget(), *c.dragEnter ? box : nullptr) << c.what;
        EXPECT_EQ(box->isDragging(), *c.dragEnter != 0) << c.what;
        // The release ends any drag so the next case starts with nothing pressed or dragged.
        release(c.moves.back());
        takeEvents();
    }
}

TEST_F(InputRouting, AnAcceptedDropSkipsTheReleaseAndTheClick)
{
    const UIWidgetPtr item = place("item", Rect(0, 0, 20, 20));
    const UIWidgetPtr slot = place("slot", Rect(100, 0, 20, 20));
    item->setDraggable(true);
    answer("item.onDragEnter", true);
    answer("slot.onDrop", true);
    answer("item.onDragLeave", true);

    // The move to (10,5) is 5 px from the press, enough to start the drag; the next move carries
    // it over the slot.
    press({5, 5});
    moveTo({10, 5});
    moveTo({105, 5});
    takeEvents();
    release({105, 5});
    // With the drop and the leave both answered true, neither a release nor a click is sent.
    EXPECT_EQ(takeEvents(), "slot.onDrop item (105,5); item.onDragLeave slot (105,5)");
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_FALSE(item->isPressed());
    EXPECT_FALSE(item->isDragging());

    // Refused by the dragged widget, the release goes on: the pressed widget first, no click
    // since the pointer left it.
    answer("item.onDragLeave", false);
    // Same drag again; only the dragged widget's onDragLeave now returns false.
    press({5, 5});
    moveTo({10, 5});
    moveTo({105, 5});
    takeEvents();
    release({105, 5});
    EXPECT_EQ(takeEvents(), "slot.onDrop item (105,5); item.onDragLeave slot (105,5); item.onMouseRelease (105,5); "
                            "slot.onMouseRelease (105,5)");
}

TEST_F(InputRouting, APhantomLabelAndTheButtonBelowAreBothOfferedThePress)
{
    const UIWidgetPtr button = place("button", Rect(0, 0, 100, 30));
    // Placed after the button, the label lies above it and is offered presses first.
    const UIWidgetPtr label = place("label", Rect(10, 5, 50, 20));
    label->setPhantom(true);

    press({20, 10});
    EXPECT_EQ(takeEvents(), "label.onMousePress (20,10); button.onMousePress (20,10)");
    EXPECT_EQ(g_ui.getPressedWidget(), button) << "phantom widgets are never pressed";
    release({20, 10});
    // The pressed button hears the release before the label, and the click goes to the button
    // alone.
    EXPECT_EQ(takeEvents(), "button.onMouseRelease (20,10); label.onMouseRelease (20,10); button.onClick (20,10)");

    // A label that absorbs the pointer hides the button; a handled press stops the offer.
    label->setPhantom(false);
    press({20, 10});
    EXPECT_EQ(takeEvents(), "label.onMousePress (20,10)");
    release({20, 10});
    takeEvents();
    label->setPhantom(true);
    // Phantom again, but the handler answering true keeps the press from reaching the button.
    answer("label.onMousePress", true);
    press({20, 10});
    EXPECT_EQ(takeEvents(), "label.onMousePress (20,10)");
}

TEST_F(InputRouting, AClippingParentHidesItsChildrenOutsideItsPaddingRectangle)
{
    const UIWidgetPtr panel = place("panel", Rect(0, 0, 50, 50));
    // The child reaches x 79, past the panel's right edge at 49.
    const UIWidgetPtr child = place("child", Rect(40, 0, 40, 20), panel);
    panel->setPadding(2);

    struct Case
    {
        bool clipping;
        Point at;
        const char* events;
    };
    // With padding 2 the padding rectangle spans x 2 to 47 (50 - 2 - 1). At 60 only the child
    // contains the point, and clipping hides it. At 45 both take it, child first. At 49 the
    // panel's own hit test fails as well.
    const Case cases[] = {
        {false, {60, 10}, "child.onMousePress (60,10)"},
        {true, {60, 10}, ""},
        {true, {45, 10}, "child.onMousePress (45,10); panel.onMousePress (45,10)"},
        {true, {49, 10}, ""}, // inside the panel, outside its padding rectangle
    };
    for (const Case& c : cases) {
        panel->setClipping(c.clipping);
        press(c.at);
        EXPECT_EQ(takeEvents(), c.events) << "at " << c.at.x << "," << c.at.y << (c.clipping ? " clipping" : "");
        release(c.at);
        takeEvents();
    }
}

TEST_F(InputRouting, TheWheelIgnoresTheMouseGrab)
{
    const UIWidgetPtr list = place("list", Rect(0, 0, 100, 100));
    const UIWidgetPtr popup = place("popup", Rect(200, 0, 100, 100));
    // While the popup holds the grab, presses anywhere go to it.
    popup->grabMouse();
    ASSERT_TRUE(g_ui.isMouseGrabbed());

    press({10, 10});
    EXPECT_EQ(takeEvents(), "popup.onMousePress (10,10)") << "the receiver takes presses outside itself";
    release({10, 10});
    takeEvents();
    InputEvent wheel;
    wheel.type = Fw::MouseWheelInputEvent;
    wheel.wheelDirection = Fw::MouseWheelDown;
    wheel.mousePosition = {10, 10};
    g_ui.inputEvent(wheel);
    // The wheel goes to the widget under the pointer, not to the grab holder.
    EXPECT_EQ(takeEvents(), "list.onMouseWheel (10,10)");

    popup->ungrabMouse();
    EXPECT_FALSE(g_ui.isMouseGrabbed());
}

TEST_F(InputRouting, ADisabledHoveredWidgetStaysHoveredUntilTheNextRefresh)
{
    const UIWidgetPtr button = place("button", Rect(0, 0, 50, 50));
    poll();
    moveTo({10, 10});
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
    EXPECT_TRUE(button->isHovered());
    takeEvents();

    button->disable();
    // Disabling does not clear the hover, and neither does the refresh; only the next move does.
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
    moveTo({11, 10});
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_FALSE(button->isHovered());
    // A disabled button gets no onMouseMove for that move.
    EXPECT_EQ(takeEvents(), "button.onHoverChange false");

    // Enabled again, it is hovered from the next move on.
    button->enable();
    moveTo({12, 10});
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
    EXPECT_EQ(takeEvents(), "button.onHoverChange true; button.onMouseMove (12,10)");
}

// A widget that moves away from a pointer standing still loses the hover and takes it again
// only after the pointer moves or other input comes, so that a hover style that moves its own
// widget settles; one only covered and uncovered takes it back at once.
TEST_F(InputRouting, AWidgetThatMovesAwayFromAStillPointerIsHoveredAgainOnlyAfterInput)
{
    const UIWidgetPtr button = place("button", Rect(0, 0, 50, 50));
    const UIWidgetPtr other = place("other", Rect(200, 0, 50, 50));
    moveTo({10, 10});
    ASSERT_EQ(g_ui.getHoveredWidget(), button);

    // Set by the "covered" step and destroyed by "uncovered", so the steps must keep their order.
    UIWidgetPtr cover;
    // Trades the two widgets' places, so the pointer at (10,10) is over the one moved in.
    const auto swap = [&](const Rect& buttonRect, const Rect& otherRect) {
        button->setRect(buttonRect);
        other->setRect(otherRect);
    };
    struct Step
    {
        const char* name;
        std::function<void()> change;
        const char* hovered;
    };
    // After "back under the still pointer" the button stays unhovered through the key and is
    // hovered again only when the next step changes its rect.
    const Step steps[] = {
        {"moved away as another came", [&] { swap(Rect(100, 0, 50, 50), Rect(0, 0, 50, 50)); }, "other"},
        {"back under the still pointer", [&] { swap(Rect(0, 0, 50, 50), Rect(200, 0, 50, 50)); }, ""},
        {"a key",
         [&] {
             // A key event at the pointer's place counts as input; it does not move the pointer.
             send(Fw::KeyDownInputEvent, {10, 10}, Fw::MouseNoButton);
         },
         ""},
        {"resized after the key", [&] { button->setRect(Rect(0, 0, 40, 50)); }, "button"},
        {"covered", [&] { cover = place("cover", Rect(0, 0, 50, 50)); }, "cover"},
        {"uncovered", [&] { cover->destroy(); }, "button"},
        {"moved away again", [&] { swap(Rect(100, 0, 50, 50), Rect(0, 0, 50, 50)); }, "other"},
        {"back again", [&] { swap(Rect(0, 0, 50, 50), Rect(200, 0, 50, 50)); }, ""},
        {"the pointer moved",
         [&] {
             // One pixel is enough; after it the button takes the hover back at once.
             moveTo({11, 10});
         },
         "button"},
    };
    for (const Step& step : steps) {
        step.change();
        // The poll after each change lets the manager refresh the hover before the check.
        poll();
        const UIWidgetPtr hovered = g_ui.getHoveredWidget();
        EXPECT_EQ(hovered ? hovered->getId() : "", step.hovered) << step.name;
        // The widget's own flag must agree with the manager's choice in every step.
        EXPECT_EQ(button->isHovered(), std::string_view(step.hovered) == "button") << step.name;
    }
}

TEST_F(InputRouting, MovesReachEveryWidgetUnderThePointerLowerFirst)
{
    const UIWidgetPtr below = place("below", Rect(0, 0, 50, 50));
    const UIWidgetPtr above = place("above", Rect(20, 20, 50, 50));
    const UIWidgetPtr inner = place("inner", Rect(25, 25, 10, 10), above);
    moveTo({30, 30});
    // Only the deepest topmost widget is hovered. Moves go to below first, then to inner before
    // its parent above.
    EXPECT_EQ(takeEvents(), "inner.onHoverChange true; below.onMouseMove (30,30); inner.onMouseMove (30,30); "
                            "above.onMouseMove (30,30)");
    EXPECT_EQ(g_ui.getHoveredWidget(), inner);

    // The pressed widget sees moves first and may keep them.
    answer("below.onMouseMove", true);
    press({10, 10});
    takeEvents();
    moveTo({30, 31});
    EXPECT_EQ(takeEvents(), "below.onMouseMove (30,31)");
}
