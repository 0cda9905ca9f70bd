/*
 * Tests how the UI manager registers styles from WYML text and files, looks them up and builds
 * widgets from layouts, then how state blocks such as "$hover" and "$pressed" are applied as a
 * widget's state changes. StyleFiles either parses text straight into styles or writes files with
 * writeUI and imports or loads them. StateStyles builds a widget under root, sizes it and polls,
 * so that moving the pointer to (10,10) enters it and to (100,100) leaves it. Each failing call
 * has its error declared on log just before and checked just after it, so every error has to
 * match.
 */
#include <functional>

#include "core/platform.h"
#include "core/stdext/string.h"
#include "core/wyml/wymldocument.h"
#include "uimanagertest.h"

class StyleFiles : public UIManagerTest
{
protected:
    // Imports every top-level node of the parsed text as a style, in document order, under the
    // file name "test.wyui".
    void declare(const std::string& text)
    {
        for (const WYMLNodePtr& node : WYMLDocument::parse(text, "test.wyui")->children())
            g_ui.importStyleFromWYML(node);
    }

    // Joins the children's ids with single spaces, e.g. children "a" and "b" give "a b"; no
    // children give an empty string.
    std::string childIds(const UIWidgetPtr& parent) const
    {
        std::string ids;
        for (const UIWidgetPtr& child : parent->getChildren())
            ids += (ids.empty() ? "" : " ") + child->getId();
        return ids;
    }
};

TEST_F(StyleFiles, AUniqueStyleIsReplacedOnlyByAnotherUniqueOne)
{
    // "#" begins a comment in files: unique declarations are built by the program.
    const auto unique = [](const std::string& tag) {
        const WYMLNodePtr node = WYMLNode::create(tag);
        node->storeChild("size", 10);
        return node;
    };
    // The unique "#Window" is registered first, so the file's plain "Window < UIRecorder" that
    // follows leaves its class and its size of 10 in place.
    g_ui.importStyleFromWYML(unique("#Window < UIButton"));
    writeUI("styles.wyui", "Window < UIRecorder\n");
    EXPECT_TRUE(g_ui.importStyle("/styles"));
    // The lower-case name finds the style that was declared as "Window".
    EXPECT_EQ(g_ui.getStyleClass("window"), "UIButton");
    EXPECT_EQ(g_ui.getStyle("Window")->childValue<int>("size"), 10);
    EXPECT_EQ(g_ui.getStyleName("window"), "Window");

    // Only a second unique declaration replaces the first one.
    g_ui.importStyleFromWYML(unique("#Window < UIRecorder"));
    EXPECT_EQ(g_ui.getStyleClass("Window"), "UIRecorder");
}

TEST_F(StyleFiles, NamesAreFoundAsDeclaredAndInLowerCase)
{
    // A style is found by its name as declared and by its all-lower-case form, but not by any
    // other casing; unknown names give an empty name and an empty class.
    declare("MyButton < UIButton\n");
    ASSERT_NE(g_ui.getStyle("MyButton"), nullptr);
    EXPECT_EQ(g_ui.getStyle("mybutton"), g_ui.getStyle("MyButton"));
    EXPECT_EQ(g_ui.getStyle("MYBUTTON"), nullptr);
    EXPECT_EQ(g_ui.getStyleName("mybutton"), "MyButton");
    EXPECT_EQ(g_ui.getStyleName("nothing"), "");
    EXPECT_EQ(g_ui.getStyleClass("nothing"), "");
}

TEST_F(StyleFiles, EveryNameBeginningWithUIIsAClassStyle)
{
    // Any name with the case-sensitive prefix "UI", even "UI" alone, resolves to a class style
    // whose class is itself; "U" and "Ui" do not.
    ASSERT_NE(g_ui.getStyle("UIFoo"), nullptr);
    EXPECT_EQ(g_ui.getStyleClass("UIFoo"), "UIFoo");
    EXPECT_EQ(g_ui.getStyleClass("uifoo"), "UIFoo");
    EXPECT_NE(g_ui.getStyle("UI"), nullptr);
    EXPECT_EQ(g_ui.getStyle("U"), nullptr);
    EXPECT_EQ(g_ui.getStyle("Ui"), nullptr);

    // No script class of that name makes the widget.
    log.expect(Fw::LogError,
               "failed to create widget from style 'UIFoo': WYML error: unable to create widget of type 'UIFoo'");
    // The style exists but building fails, because no script global "UIFoo" exists; nothing is
    // attached to root.
    EXPECT_EQ(g_ui.createWidget("UIFoo", root), nullptr);
    log.check();
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_NE(g_ui.createWidget("UIButton", root), nullptr);
    EXPECT_EQ(root->getChildCount(), 1);
}

TEST_F(StyleFiles, ABrokenDeclarationEndsTheImportAndRegistersNothing)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* error;
        const char* registered;
        const char* missing;
    };
    const Case cases[] = {
        {"blanks around < are trimmed; two < fail", "A<UIButton\nB   <   A\nC < A < UIButton\nD < A\n",
         "/styles.wyui:3': not a valid style declaration", "A B", "C D"},
        {"an undefined base", "E < UIButton\nF < Nope\nG < E\n", "/styles.wyui:2': base style 'Nope', is not defined",
         "E", "F G"},
        {"a failing class name stays a class style", "UIThing < Nope\n",
         "/styles.wyui:1': base style 'Nope', is not defined", "", ""},
    };
    // All cases write the same file and share g_ui, so the styles from earlier cases are still
    // registered in later ones.
    for (const Case& c : cases) {
        writeUI("styles.wyui", c.text);
        log.expect(Fw::LogError,
                   std::string("Failed to import UI styles from '/styles.wyui': WYML error in '") + c.error);
        // The extension may be given; the true flag also reads the device and system variants.
        EXPECT_FALSE(g_ui.importStyle("/styles.wyui", true)) << c.what;
        log.check();
        for (const std::string& name : stdext::split(c.registered, " "))
            EXPECT_NE(g_ui.getStyle(name), nullptr) << c.what << ": " << name;
        for (const std::string& name : stdext::split(c.missing, " "))
            EXPECT_EQ(g_ui.getStyle(name), nullptr) << c.what << ": " << name;
    }
    // UIThing's declaration failed, but the name still resolves as a class style because of its
    // "UI" prefix.
    EXPECT_EQ(g_ui.getStyleClass("UIThing"), "UIThing");
    // B from the first case kept the class of its base A through the trimmed '<'.
    EXPECT_EQ(g_ui.getStyleClass("B"), "UIButton");
}

TEST_F(StyleFiles, ALayoutFileHoldsAtMostOneMainWidget)
{
    writeUI("two.wyui", "Panel < UIButton\nPanel\n  id: one\nPanel\n  id: two\n");
    log.expect(Fw::LogError, "failed to load UI from '/two.wyui': WYML error in '/two.wyui:4': cannot have multiple "
                             "main widgets in wyui files");
    EXPECT_EQ(g_ui.loadUI("/two", root), nullptr);
    log.check();
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_NE(g_ui.getStyle("Panel"), nullptr) << "the styles before the failure stay";

    // A file with only styles loads no widget, returns null and logs no error.
    writeUI("none.wyui", "Other < UIButton\n");
    EXPECT_EQ(g_ui.loadUI("/none", root), nullptr);
    EXPECT_NE(g_ui.getStyle("Other"), nullptr);
    EXPECT_EQ(root->getChildCount(), 0);

    writeUI("one.wyui", "Panel\n  id: one\n");
    // displayUI attaches the main widget to root.
    const UIWidgetPtr one = g_ui.displayUI("/one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getId(), "one");
    EXPECT_EQ(one->getParent(), root);
}

TEST_F(StyleFiles, TheDeviceAndSystemVariantsReplaceTheMainWidget)
{
    const std::string device = g_platform.getDeviceShortName();
    const std::string os = g_platform.getOsShortName();
    // The variant file names below depend on the host, so the test stops on any host other than a
    // Linux desktop.
    ASSERT_EQ(device, "desktop");
    ASSERT_EQ(os, "linux");

    // A layout of styles only, beside a system variant that holds a widget.
    writeUI("x.wyui", "XStyle < UIButton\n");
    writeUI("x.linux.wyui", "XStyle\n  id: fromLinux\n");
    // The base file holds only styles, and the system variant supplies the main widget.
    const UIWidgetPtr x = g_ui.loadUI("/x", root);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getId(), "fromLinux");

    // The system's variant wins over the device's, which wins over the file's own.
    writeUI("y.wyui", "UIButton\n  id: own\n");
    writeUI("y.desktop.wyui", "UIButton\n  id: desktop\n");
    EXPECT_EQ(g_ui.loadUI("/y", root)->getId(), "desktop");
    writeUI("y.linux.wyui", "UIButton\n  id: linux\n");
    EXPECT_EQ(g_ui.loadUI("/y.wyui", root)->getId(), "linux");

    // Style imports with variants read "desktop.menus" and "linux.menus" beside the file.
    writeUI("ui/menus.wyui", "Menu < UIButton\n");
    // Each variant file builds on the one before it (Menu, then DesktopMenu, then LinuxMenu), so
    // LinuxMenu resolves to UIButton only if the base, device and system files are read in that
    // order.
    writeUI("ui/desktop.menus.wyui", "DesktopMenu < Menu\n");
    writeUI("ui/linux.menus.wyui", "LinuxMenu < DesktopMenu\n");
    EXPECT_TRUE(g_ui.importStyle("/ui/menus", true));
    EXPECT_EQ(g_ui.getStyleClass("LinuxMenu"), "UIButton");
    g_ui.clearStyles();
    // Without the flag, only the base file is read.
    EXPECT_TRUE(g_ui.importStyle("/ui/menus"));
    EXPECT_EQ(g_ui.getStyle("DesktopMenu"), nullptr);
}

TEST_F(StyleFiles, AUniqueChildDeclarationStaysAKeyOfItsParent)
{
    const UIWidgetPtr main =
        g_ui.loadUIFromString("UIRecorder\n  id: main\n  UIWidget:\n    id: key\n  UIButton\n    id: child\n", root);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(childIds(main), "child");
    EXPECT_EQ(recorder(main)->current.count("UIWidget"), 1u);
    EXPECT_NE(main->getStyle()->get("UIWidget"), nullptr);
    EXPECT_EQ(main->getStyle()->get("UIButton"), nullptr) << "the built child left the node";
}

TEST_F(StyleFiles, StylesAfterTheMainWidgetOfAStringAreRegisteredAfterItIsBuilt)
{
    // The probe's create records whether 'Late' is known at the moment the main widget is built;
    // false shows that the styles after the main widget are registered only afterwards.
    g_lua.bindGlobalFn("styleKnown", [](const std::string& name) { return g_ui.getStyle(name) != nullptr; });
    run("UIProbe = { create = function() lateKnown = styleKnown('Late') return UIWidget.create() end }");
    const UIWidgetPtr main = g_ui.loadUIFromString("UIProbe\n  id: main\nLate < UIButton\n", root);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(eval<bool>("lateKnown"));
    EXPECT_NE(g_ui.getStyle("Late"), nullptr);
}

TEST_F(StyleFiles, AWidgetIsCreatedThenStyledThenGetsItsChildrenThenIsSetUp)
{
    run(R"(
        UILogged = { create = function()
          local w = UIWidget.create()
          w.onCreate = function(self) table.insert(events, 'create') end
          w.onStyleApply = function(self, name) table.insert(events, 'style ' .. self:getId() .. ' ' .. name) end
          w.onSetup = function(self) table.insert(events, 'setup ' .. self:getId()) end
          return w
        end }
    )");
    // Each widget is created, then styled with its style's name ("Logged" for p, the class name
    // for c), then built and set up its children, and only then set up itself.
    const UIWidgetPtr main = g_ui.loadUIFromString("Logged < UILogged\nLogged\n  id: p\n  UILogged\n    id: c\n", root);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(takeEvents(), "create; style p Logged; create; style c UILogged; setup c; setup p");
    EXPECT_EQ(main->getParent(), root);
    EXPECT_EQ(childIds(main), "c");
    EXPECT_FALSE(main->getStyle()->get("UILogged")) << "the node keeps only the widget's own keys";
}

TEST_F(StyleFiles, ALayoutThatFailsPartWayKeepsWhatItAttached)
{
    log.expect(Fw::LogError,
               "failed to load UI from string: WYML error in '(string):5': 'Nope' is not a defined style");
    const UIWidgetPtr main = g_ui.loadUIFromString(
        "UIButton\n  id: main\n  UIButton\n    id: first\n  Nope\n  UIButton\n    id: third\n", root);
    log.check();
    EXPECT_EQ(main, nullptr);
    ASSERT_EQ(root->getChildCount(), 1);
    EXPECT_EQ(root->getChildren()[0]->getId(), "main");
    EXPECT_EQ(childIds(root->getChildren()[0]), "first");
}

TEST_F(StyleFiles, AStyleThatContainsItselfFailsAtTheNestingLimit)
{
    log.expect(
        Fw::LogError,
        fmt::format("failed to load UI from string: WYML error in '(string):2': widgets nested more than {} deep",
                    UIManager::MAX_WIDGET_NESTING));
    const UIWidgetPtr main = g_ui.loadUIFromString("Panel < UIButton\n  Panel\nPanel\n  id: main\n", root);
    log.check();
    EXPECT_EQ(main, nullptr);
    // The widgets built before the limit stay attached, one under the other.
    int depth = 0;
    // Walks down first children from root and counts each widget below it.
    for (UIWidgetPtr widget = root; widget->getChildCount() > 0; widget = widget->getChildren()[0])
        ++depth;
    EXPECT_EQ(depth, UIManager::MAX_WIDGET_NESTING);
}

// --- state styles ----------------------------------------------------------------------------------

class StateStyles : public UIManagerTest
{
protected:
    // Loads the layout under root and gives it a 50x50 rect at the origin, so (10,10) is inside
    // and (100,100) outside. The poll runs the deferred style updates. On failure it returns null
    // so that the caller's ASSERT stops.
    RecordingWidgetPtr build(const std::string& text)
    {
        const UIWidgetPtr widget = g_ui.loadUIFromString(text, root);
        EXPECT_NE(widget, nullptr) << text;
        if (!widget)
            return nullptr;
        widget->setRect(Rect(0, 0, 50, 50));
        poll();
        return recorder(widget);
    }
};

TEST_F(StateStyles, HoverThenPressedThenBack)
{
    struct Case
    {
        const char* ownKey;
        const char* afterLeaving;
    };
    // With its own color, leaving restores white; without one, leaving keeps the red the hover
    // block set.
    const Case cases[] = {{"  color: white\n", "white"}, {"", "red"}};
    for (const Case& c : cases) {
        const RecordingWidgetPtr button = build(std::string("UIRecorder\n  id: b\n") + c.ownKey +
                                                "  $hover:\n    color: red\n  $pressed:\n    color: blue\n");
        ASSERT_NE(button, nullptr);
        moveTo({10, 10});
        EXPECT_EQ(button->current["color"], "red");
        press({10, 10});
        // Hover and pressed both match while pressed, and the block written later wins.
        EXPECT_EQ(button->current["color"], "blue") << "the later block wins";
        release({10, 10});
        EXPECT_EQ(button->current["color"], "red");
        moveTo({100, 100});
        EXPECT_EQ(button->current["color"], c.afterLeaving);
        button->destroy();
    }
}

TEST_F(StateStyles, EveryRoundOfFlipsAppliesTheSameKeys)
{
    // The first round starts without a state style; from the second on, every round starts
    // from the same one, and the later rounds apply the nodes the second built: what each step
    // applies must not change from round to round.
    const RecordingWidgetPtr button =
        build("UIRecorder\n  id: b\n  color: white\n  shade: dark\n"
              "  $hover:\n    color: red\n  $pressed:\n    color: blue\n    shade: light\n"
              "  $hover !pressed:\n    mark: on\n");
    ASSERT_NE(button, nullptr);
    std::vector<std::string> firstRound;
    std::vector<std::string> secondRound;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> applied;
        // Runs the action, then records the widget's last application together with its current
        // color and shade.
        const auto step = [&](const std::function<void()>& action) {
            action();
            applied.push_back(button->applications.back() + " | color " + button->current["color"] + " shade " +
                              button->current["shade"]);
        };
        step([&] { moveTo({10, 10}); });
        step([&] { press({10, 10}); });
        step([&] { release({10, 10}); });
        step([&] { moveTo({100, 100}); });
        if (round == 0)
            firstRound = applied;
        else if (round == 1)
            secondRound = applied;
        else
            EXPECT_EQ(applied, secondRound) << "round " << round;
    }
    // In the first round no state block has set shade yet, so entering applies only color, plus
    // mark from "$hover !pressed".
    EXPECT_EQ(firstRound[0], "color=red mark=on | color red shade dark");
    EXPECT_EQ(secondRound[0], "color=red shade=dark mark=on | color red shade dark")
        << "the key the last leaving gave back comes again";
    EXPECT_EQ(secondRound[2], "color=red shade=dark mark=on | color red shade dark") << "released";
    // mark is absent because the widget's own style has no mark key, so it keeps the block's "on".
    EXPECT_EQ(secondRound[3], "color=white shade=dark | color white shade dark")
        << "leaving gives every key a block set its own value back; one the style lacks keeps the block's";
}

TEST_F(StateStyles, NegatedWordsAndWordsThatNameNoState)
{
    // "$!disabled focus" needs both conditions. The negated unknown word always matches, the plain
    // unknown word never does, and "$ :" with no words always matches.
    const RecordingWidgetPtr w = build("UIRecorder\n  id: w\n  $!disabled focus:\n    a: 1\n  $!nosuch:\n    b: 1\n  "
                                       "$nosuch:\n    c: 1\n  $ :\n    d: 1\n");
    ASSERT_NE(w, nullptr);
    // A sibling gives focus somewhere to go, so that the focus state can change.
    const UIWidgetPtr sibling = create("sibling");
    root->addChild(sibling);
    ASSERT_TRUE(w->isFocused());
    EXPECT_EQ(w->applications.back(), "a=1 b=1 d=1");
    w->disable();
    EXPECT_EQ(w->applications.back(), "b=1 d=1");
    w->enable();
    EXPECT_EQ(w->applications.back(), "a=1 b=1 d=1");
    sibling->focus();
    EXPECT_EQ(w->applications.back(), "b=1 d=1");
}

TEST_F(StateStyles, AKeyThatDisablesTheWidgetWhileItsStyleIsAppliedQueuesOneUpdate)
{
    // Made with no parent and outside made, so the test destroys it itself.
    const RecordingWidgetPtr w = recorder(g_ui.createWidget("UIRecorder", nullptr));
    ASSERT_NE(w, nullptr);
    w->onKey = [](RecordingWidget& self, const std::string& tag, const std::string&) {
        if (tag == "disable-me")
            self.setEnabled(false);
    };
    w->setStyleFromNode(
        WYMLDocument::parse("S\n  disable-me: true\n  $disabled:\n    seen: yes\n", "t.wyui")->childAt(0));
    // Disabling during the application marks one more update as pending, while the $disabled block
    // already shows in that application.
    EXPECT_TRUE(w->hasProp(PropStyleUpdatePending));
    EXPECT_EQ(w->applications.back(), "seen=yes");
    const size_t applied = w->applications.size();
    // One poll runs exactly one more application and clears the mark; the next poll adds none.
    poll();
    EXPECT_FALSE(w->hasProp(PropStyleUpdatePending));
    EXPECT_EQ(w->applications.size(), applied + 1);
    poll();
    EXPECT_EQ(w->applications.size(), applied + 1);
    w->destroy();
}

TEST_F(StateStyles, ExpressionKeysOfABlockAreEvaluatedAtEveryUpdate)
{
    run("n = 0 function nextColor() n = n + 1 return 'c' .. n end");
    // "shade" is a key of the recorder's own, free to hold any text.
    const RecordingWidgetPtr w = build("UIRecorder\n  id: e\n  shade: white\n  $hover:\n    !shade: nextColor()\n");
    ASSERT_NE(w, nullptr);
    for (const char* expected : {"c1", "c2"}) {
        moveTo({10, 10});
        EXPECT_EQ(w->current["shade"], expected);
        moveTo({100, 100});
        EXPECT_EQ(w->current["shade"], "white");
    }
    EXPECT_EQ(w->getStyle()->get("$hover")->get("!shade")->value(), "nextColor()") << "the style keeps the expression";

    // A new style resets what the old one's blocks set, from its own keys.
    moveTo({10, 10});
    // The new style is set while hovered; leaving then resets shade from the new style's own key,
    // black, not from the old one's white.
    w->setStyleFromNode(WYMLDocument::parse("S\n  shade: black\n  $pressed:\n    shade: blue\n", "t.wyui")->childAt(0));
    moveTo({100, 100});
    EXPECT_EQ(w->current["shade"], "black");
}
