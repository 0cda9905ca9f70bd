#include <utility>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/wyml/wymldocument.h"
#include "support/printers.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "uimanagertest.h"

// Records its drag and click handlers on the native side, where they still run while the
// widget is being destroyed (its script fields are gone by then).
class Probe : public UIWidget
{
public:
    std::string seen;
    bool onDragEnter(const Point&) override { return true; }
    bool onDragLeave(const UIWidgetPtr& target, const Point& pos) override
    {
        seen += "leave " + (target ? target->getId() : std::string("none")) + " " + std::to_string(pos.x) + "," +
                std::to_string(pos.y) + ";";
        return false;
    }
    bool onClick(const Point&) override
    {
        seen += "click;";
        return true;
    }
};

class UIManagerLife : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        g_lua.registerClass<Probe, UIWidget>();
    }

    std::shared_ptr<Probe> probe(const std::string& id, const Rect& rect)
    {
        auto widget = std::make_shared<Probe>();
        widget->setId(id);
        root->addChild(widget);
        widget->setRect(rect);
        return widget;
    }
};

TEST_F(UIManagerLife, AGrabbingWidgetThatIsDestroyedGivesTheRoleBackToTheRoot)
{
    const UIWidgetPtr popup = place("popup", Rect(0, 0, 10, 10));
    const UIWidgetPtr other = place("other", Rect(20, 0, 10, 10));
    popup->grabMouse();
    popup->grabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), popup);
    EXPECT_TRUE(g_ui.isMouseGrabbed());
    EXPECT_TRUE(g_ui.isKeyboardGrabbed());

    other->ungrabMouse(); // not the receiver: nothing changes
    EXPECT_EQ(g_ui.getMouseReceiver(), popup);

    popup->destroy();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());

    popup->grabMouse(); // a destroyed widget cannot grab
    EXPECT_FALSE(g_ui.isMouseGrabbed());
}

TEST_F(UIManagerLife, DestroyingThePressedWidgetReleasesItWithoutAClick)
{
    // At the window's corner, where the release of a vanished press used to land.
    const auto button = probe("button", Rect(0, 0, 30, 30));
    press({10, 10});
    ASSERT_EQ(g_ui.getPressedWidget(), button);

    button->destroy();
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    release({10, 10});
    EXPECT_EQ(button->seen, "");
}

TEST_F(UIManagerLife, OneReferenceCheckNamesTheDestroyedWidgetsStillHeld)
{
    g_ui.setReferenceCheckQuery([] { return true; });
    // Widgets made here are held by nothing but the tree, and by scripts where a test says so.
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < 50; ++i) {
        widgets.push_back(std::make_shared<UIWidget>());
        widgets.back()->setId("w" + std::to_string(i));
        root->addChild(widgets.back());
    }
    // w3 and w40 stay in a script table; w7 only in a script local that is garbage by then.
    expose("__a", widgets[3]);
    expose("__b", widgets[40]);
    expose("__c", widgets[7]);
    run("held = { __a, __b } do local dropped = __c end __a, __b, __c = nil, nil, nil");

    setMillis(0);
    for (int i = 0; i < 25; ++i)
        widgets[static_cast<size_t>(i)]->destroy();
    setMillis(900);
    for (int i = 25; i < 50; ++i)
        widgets[static_cast<size_t>(i)]->destroy();
    widgets.clear();

    setMillis(999);
    poll();
    setMillis(1000);
    poll(); // the check collects the garbage and hands its list to a second event
    log.expect(Fw::LogWarning, "widget 'w3' destroyed but still have 1 reference(s) left");
    log.expect(Fw::LogWarning, "widget 'w40' destroyed but still have 1 reference(s) left");
    setMillis(1001);
    poll();
    log.check();

    // Nothing is left for a later check.
    setMillis(5000);
    poll();
    run("held = nil");
}

TEST_F(UIManagerLife, NoReferenceCheckWithoutAutoReloadNorForTheRoot)
{
    // The test holds both widgets: a check would report them.
    const UIWidgetPtr kept = place("kept", Rect(0, 0, 10, 10));
    kept->destroy();
    setMillis(5000);
    poll();

    g_ui.setReferenceCheckQuery([] { return true; });
    root->destroy();
    setMillis(10000);
    poll();
    log.check();
}

TEST_F(UIManagerLife, TerminateDestroysTheTreeBeforeForgettingTheWidgetsAndStyles)
{
    const auto item = probe("item", Rect(0, 0, 20, 20));
    const UIWidgetPtr button = place("button", Rect(0, 30, 20, 20));
    item->setDraggable(true);
    g_ui.importStyleFromWYML(WYMLDocument::parse("Styled < UIWidget\n", "t.wyui")->childAt(0));
    press({5, 5});
    moveTo({5, 15});
    moveTo({5, 35}); // hovering the button
    ASSERT_EQ(g_ui.getDraggingWidget(), item);
    ASSERT_EQ(g_ui.getHoveredWidget(), button);
    ASSERT_EQ(g_ui.getPressedWidget(), item);

    // The tree goes first, while the manager still knows the dragged widget: its drag ends
    // without a drop target, and the pressed widget is not clicked.
    g_ui.terminate();
    EXPECT_EQ(item->seen, "leave none 0,0;");
    EXPECT_EQ(g_ui.getRootWidget(), nullptr);
    EXPECT_EQ(g_ui.getMouseReceiver(), nullptr);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), nullptr);
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_EQ(g_ui.getStyle("Styled"), nullptr);
    EXPECT_TRUE(item->isDestroyed());
    EXPECT_TRUE(button->isDestroyed());
    poll(); // the hover refresh the destruction queued finds no tree
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
}

// --- handlers ----------------------------------------------------------------------------------

TEST_F(UIManagerLife, DoubleClicksFollowTheClock)
{
    struct Press
    {
        int64_t at;
        Fw::MouseButton button;
    };
    struct Case
    {
        const char* what;
        std::vector<Press> presses;
        bool doubleClickHandled;
        const char* events;
    };
    const Case cases[] = {
        {"150 ms apart, handled", {{0, Fw::MouseLeftButton}, {150, Fw::MouseLeftButton}}, true, "P; D"},
        {"250 ms apart", {{0, Fw::MouseLeftButton}, {250, Fw::MouseLeftButton}}, true, "P; P"},
        {"0, 100 and 150 ms, not handled",
         {{0, Fw::MouseLeftButton}, {100, Fw::MouseLeftButton}, {150, Fw::MouseLeftButton}},
         false,
         "P; D; P; P"},
        {"0, 100 and 150 ms, handled: the first press's time stays",
         {{0, Fw::MouseLeftButton}, {100, Fw::MouseLeftButton}, {150, Fw::MouseLeftButton}},
         true,
         "P; D; D"},
        {"right, then left", {{0, Fw::MouseRightButton}, {100, Fw::MouseLeftButton}}, true, "P; P"},
    };
    run("function note(letter) return function() table.insert(events, letter) return answers[letter] end end");
    for (const Case& c : cases) {
        const UIWidgetPtr widget = create("w");
        expose("__w", widget);
        run("__w.onMousePress = note('P') __w.onDoubleClick = note('D') __w = nil");
        answer("D", c.doubleClickHandled);
        for (const Press& p : c.presses) {
            setMillis(10000 + p.at);
            widget->onMousePress({1, 1}, p.button);
        }
        EXPECT_EQ(takeEvents(), c.events) << c.what;
        widget->destroy();
    }
}

TEST_F(UIManagerLife, AGeometryChangeBindsOnlyUnanchoredVisibleChildren)
{
    const UIWidgetPtr parent = place("parent", Rect(0, 0, 100, 100));
    const UIWidgetPtr loose = place("loose", Rect(80, 80, 10, 10), parent);
    const UIWidgetPtr hidden = place("hidden", Rect(80, 0, 10, 10), parent);
    const UIWidgetPtr anchored = place("anchored", Rect(0, 0, 10, 10), parent);
    hidden->hide();
    hidden->setRect(Rect(80, 0, 10, 10));
    anchored->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorRight); // just outside the parent
    anchored->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    poll();
    ASSERT_EQ(anchored->getRect(), Rect(99, 0, 10, 10));

    parent->resize(50, 50);
    poll();
    EXPECT_EQ(loose->getRect(), Rect(40, 40, 10, 10));
    EXPECT_EQ(hidden->getRect(), Rect(80, 0, 10, 10));
    EXPECT_EQ(anchored->getRect(), Rect(49, 0, 10, 10)) << "left to its anchors";
}

// A widget whose next layout update destroys the given widgets, as a script of the update may.
class Destroyer : public UIWidget
{
public:
    std::vector<UIWidgetPtr> victims;

    void onLayoutUpdate() override
    {
        for (const UIWidgetPtr& victim : std::exchange(victims, {}))
            victim->destroy();
        UIWidget::onLayoutUpdate();
    }
};

// Binding a child runs its layout and the scripts of that layout's update, which may destroy
// the siblings still to be bound: they stay alive until the event is done with them.
TEST_F(UIManagerLife, SiblingsDestroyedWhileAGeometryChangeBindsAChildAreLeftAlone)
{
    g_lua.registerClass<Destroyer, UIWidget>();
    const UIWidgetPtr parent = place("parent", Rect(0, 0, 100, 100));
    const auto first = std::make_shared<Destroyer>();
    parent->addChild(first);
    first->setRect(Rect(80, 80, 10, 10));
    first->setLayout(std::make_shared<UIVerticalLayout>(first));
    const UIWidgetPtr second = place("second", Rect(80, 0, 10, 10), parent);
    const UIWidgetPtr third = place("third", Rect(0, 80, 10, 10), parent);
    poll();
    first->victims = {second, third};

    parent->resize(50, 50);
    poll();
    EXPECT_EQ(first->getRect(), Rect(40, 40, 10, 10));
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_TRUE(third->isDestroyed());
    EXPECT_EQ(second->getRect(), Rect(80, 0, 10, 10)) << "a destroyed widget is not bound";
    EXPECT_EQ(parent->getChildCount(), 1);
}

TEST_F(UIManagerLife, TheHoverFollowsARelayoutOnceAfterItsLastDeferredRound)
{
    const UIWidgetPtr button = place("button", Rect(0, 0, 20, 20));
    moveTo({50, 50});
    poll();
    takeEvents();
    ASSERT_FALSE(g_ui.getHoveredWidget());

    // A relayout of several rounds: the button passes under the still pointer in the first
    // and leaves it in the third. The hover is asked once, where the button ends.
    const auto relayout = [&](const Rect& first, const Rect& last) {
        button->setRect(first);
        g_dispatcher.deferEvent([&, last] { g_dispatcher.deferEvent([&, last] { button->setRect(last); }); });
        poll();
    };
    relayout(Rect(40, 40, 20, 20), Rect(100, 100, 20, 20));
    EXPECT_FALSE(g_ui.getHoveredWidget());
    EXPECT_EQ(takeEvents(), "") << "never hovered on its way";

    // Ending under the pointer: hovered after the relayout, with one hover event.
    relayout(Rect(0, 0, 20, 20), Rect(40, 40, 20, 20));
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
    EXPECT_EQ(takeEvents(), "button.onHoverChange true");
}

TEST_F(UIManagerLife, AVisibilityChangeBindsAnUnanchoredWidgetIntoItsParent)
{
    const UIWidgetPtr parent = place("parent", Rect(0, 0, 100, 100));
    const UIWidgetPtr loose = place("loose", Rect(150, 0, 10, 10), parent);
    const UIWidgetPtr anchored = place("anchored", Rect(0, 0, 10, 10), parent);
    anchored->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorRight);
    anchored->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    poll();
    loose->setRect(Rect(150, 0, 10, 10));

    loose->hide();
    EXPECT_EQ(loose->getRect(), Rect(90, 0, 10, 10));
    anchored->hide();
    EXPECT_EQ(anchored->getRect(), Rect(99, 0, 10, 10));
}

TEST_F(UIManagerLife, AWidgetThatMovesUnderTheStillPointerIsHoveredAfterItsGeometryEvent)
{
    const UIWidgetPtr button = place("button", Rect(0, 0, 20, 20));
    moveTo({50, 50});
    takeEvents();
    ASSERT_FALSE(g_ui.getHoveredWidget());

    // The pointer does not move: the geometry event asks for the hovered widget again.
    button->setRect(Rect(40, 40, 20, 20));
    EXPECT_FALSE(g_ui.getHoveredWidget()) << "nothing before the pass";
    poll();
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
    EXPECT_EQ(takeEvents(), "button.onHoverChange true");

    // A move there and back raises no geometry event, so nothing is asked.
    button->move(100, 100);
    button->move(40, 40);
    poll();
    poll();
    EXPECT_EQ(takeEvents(), "");
}
