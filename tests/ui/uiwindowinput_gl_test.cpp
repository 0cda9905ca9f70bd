// Input from a real window: SDL events injected into the system queue reach the widgets the way
// the application routes them, through the logic dispatcher.
#include "core/eventdispatcher.h"
#include "platform/window_fixture.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Records each click position it receives and claims the click by returning true.
class ClickCounter : public UIWidget
{
public:
    std::vector<Point> clicks;
    bool onClick(const Point& pos) override
    {
        clicks.push_back(pos);
        return true;
    }
};

} // namespace

class UIWindowInput : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        // Runs anything already queued before the UI is initialised.
        g_dispatcher.poll();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 400, 300));
        // Input only reaches g_ui through the dispatcher, so a test must poll it after pollAt; the
        // queued task keeps its own copy because it runs after the callback returns.
        window->setOnInputEvent(
            [](const InputEvent& event) { g_dispatcher.addEvent([copy = event] { g_ui.inputEvent(copy); }); });
    }

    void TearDown() override
    {
        g_ui.terminate();
        g_dispatcher.poll();
        WindowTest::TearDown();
    }
};

TEST_F(UIWindowInput, APressAndAReleaseOnAWidgetClickIt)
{
    const auto button = std::make_shared<ClickCounter>();
    g_ui.getRootWidget()->addChild(button);
    button->setRect(Rect(10, 10, 50, 30));

    // (20, 15) lies inside the button's rect, so the press lands on the button.
    pushMotion(20, 15);
    pushButton(true, SDL_BUTTON_LEFT);
    // The press alone only makes the button the pressed widget; no click yet.
    pollAt(1000);
    g_dispatcher.poll();
    EXPECT_EQ(g_ui.getPressedWidget(), button);
    EXPECT_TRUE(button->clicks.empty());

    // Releasing at the same spot completes the click, at the cursor position, and clears the
    // pressed widget.
    pushButton(false, SDL_BUTTON_LEFT);
    pollAt(1010);
    g_dispatcher.poll();
    EXPECT_EQ(button->clicks, std::vector<Point>{Point(20, 15)});
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
}
