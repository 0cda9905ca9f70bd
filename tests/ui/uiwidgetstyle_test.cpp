/*
 * Tests how styles are applied to widgets and kept on them. StyleRecordingWidget records what its
 * C++ onStyleApply sees, while each widget from styled() also carries a script onStyleApply that
 * appends the style name and sorted keys to the script global applied. Keys written with '!' are
 * evaluated as script expressions and rewritten in the node before either handler reads them. A
 * failing key ends the application with a logged error and no script event. The first complete
 * application takes focus by the parent's auto-focus policy, and setStyleFromNode, mergeStyle and
 * setStyle keep, merge or refuse styles.
 */
#include "core/wyml/wymldocument.h"
#include "script/wymlcasts.h"
#include "uitest.h"

// Records the keys its style application sees, as "name: tag=value ...". A key "number" is read
// as an integer, so a value that is none fails the application there.
class StyleRecordingWidget : public UIWidget
{
public:
    // Each child of the style node is appended as " tag=value". A "number" child is read as an int
    // first, so a value such as "abc" throws before its tag is recorded and before the closing ";
    // ", which is why the first failure case expects "Box: a=1".
    void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode) override
    {
        seen += std::string(styleName) + ":";
        for (const WYMLNodePtr& node : styleNode->children()) {
            if (node->tag() == "number")
                node->value<int>();
            seen += " " + node->tag() + "=" + node->value();
        }
        seen += "; ";
    }

    // Grows over every application to the same widget and is never reset, so expected strings list
    // all earlier applications.
    std::string seen;
};

class WidgetStyle : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.registerClass<StyleRecordingWidget, UIWidget>();
        // recordStyle sorts the key=value pairs so that the recorded text does not depend on the
        // order in which pairs() walks the table.
        run(R"(
            applied = ''
            function recordStyle(self, name, node)
              local keys = {}
              for k, v in pairs(node) do table.insert(keys, k .. '=' .. tostring(v)) end
              table.sort(keys)
              applied = applied .. self:getId() .. ' ' .. name .. ' {' .. table.concat(keys, ',') .. '} '
            end
        )");
    }

    // The widget is bound to the temporary script global __w only long enough to hook recordStyle
    // as its script onStyleApply; the global is then cleared.
    std::shared_ptr<StyleRecordingWidget> styled(const std::string& id)
    {
        auto widget = std::make_shared<StyleRecordingWidget>();
        made.push_back(widget);
        widget->setId(id);
        expose("__w", widget);
        run("__w.onStyleApply = recordStyle __w = nil");
        return widget;
    }

    // The document's first top-level node is returned; its tag, such as "Label", is the style name
    // the handlers receive.
    static WYMLNodePtr style(std::string_view text)
    {
        const WYMLDocumentPtr document = WYMLDocument::parse(text, "test.wyui");
        return document->childAt(0);
    }

    std::string applied() { return eval<std::string>("applied"); }
};

TEST_F(WidgetStyle, ExpressionKeysAreRewrittenInPlaceBeforeAnyKeyIsRead)
{
    const auto w = styled("w");
    // The expressions give 'red' the text red, nil the text "nil" and 1 + 2 the text 3. The keys
    // lose their '!' in the node itself, so "!text" is no longer found.
    const WYMLNodePtr node = style("Label\n  !color: 'red'\n  !width: nil\n  !text: 1 + 2\n  plain: x\n");
    w->applyStyle(node);

    EXPECT_EQ(w->seen, "Label: color=red width=nil text=3 plain=x; ");
    EXPECT_EQ(node->get("color")->value(), "red") << "the node itself holds the results";
    EXPECT_EQ(node->get("width")->value(), "nil");
    EXPECT_FALSE(node->get("!text"));
    // The script event follows the keys, with the style name and the node as a table.
    EXPECT_EQ(applied(), "w Label {color=red,plain=x,text=3,width=nil} ");
    // A complete application clears the first-on-style flag and the applying-style property.
    EXPECT_FALSE(w->isFirstOnStyle());
    EXPECT_FALSE(w->hasProp(PropApplyingStyle));
}

// In the first case the cast fails after a=1 is recorded. In the second and third, an expression
// fails before any key reaches the handler, so seen is empty. A syntax error names the chunk after
// the file, the line and the key; a runtime error carries its own message.
TEST_F(WidgetStyle, AFailingKeyEndsTheApplicationAndKeepsWhatCameBefore)
{
    struct Case
    {
        const char* style;
        const char* error;
        const char* seen;   // what the widget's own keys reader saw
        bool scriptFailure; // the script engine logs a failed call of its own
    };
    const std::vector<Case> cases{
        {"Box\n  a: 1\n  number: abc\n  b: 2\n", "failed to cast node value 'abc' to type", "Box: a=1", false},
        // The expression's chunk is named after the key and where it was written.
        {"Box\n  a: 1\n  !b: (\n", "test.wyui:3: [!b]", "", false},
        {"Box\n  a: 1\n  !b: error('boom')\n", "boom", "", true},
    };
    for (const Case& c : cases) {
        const auto w = styled("w");
        // The expected errors are registered first and checked by log.check(). The loop also finds
        // the "failed to apply" message in the history and requires it to contain the case's error
        // text.
        log.expect(Fw::LogError, "failed to apply style to widget 'w': ");
        if (c.scriptFailure)
            log.expect(Fw::LogError, "Lua exception");
        w->applyStyle(style(c.style));
        for (const LogMessage& m : g_logger.history()) {
            if (m.message.starts_with("failed to apply")) {
                EXPECT_NE(m.message.find(c.error), std::string::npos) << m.message;
            }
        }
        log.check();
        EXPECT_EQ(w->seen, c.seen) << c.style;
        EXPECT_EQ(applied(), "") << "no script event after a failure";
        // After a failure the widget still counts as never styled, so the next successful
        // application is its first, as the check after it shows.
        EXPECT_TRUE(w->isFirstOnStyle()) << "the first complete application is still to come";
        EXPECT_FALSE(w->hasProp(PropApplyingStyle));

        // The widget stays usable.
        w->applyStyle(style("Box\n  a: 1\n"));
        EXPECT_FALSE(w->isFirstOnStyle());
        // The successful application recorded a script event, so applied is emptied before the
        // next case expects "".
        run("applied = ''");
    }
}

// After styling a, b, then a again: with AutoFocusLast, b's first style takes the focus from a and
// the second style of a is not first, so b keeps it ("abb"). With AutoFocusFirst, a keeps it
// ("aaa"). With AutoFocusNone, nothing is focused.
TEST_F(WidgetStyle, TheFirstStyleTakesTheFocusByTheParentsPolicy)
{
    struct Case
    {
        Fw::AutoFocusPolicy policy;
        const char* focusedAfterEach; // the parent's focused child after styling a, b, then a again
    };
    const std::vector<Case> cases{
        {Fw::AutoFocusLast, "abb"},
        {Fw::AutoFocusFirst, "aaa"},
        {Fw::AutoFocusNone, "---"},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr parent = create("parent");
        parent->setAutoFocusPolicy(c.policy);
        const auto a = styled("a");
        const auto b = styled("b");
        parent->addChild(a);
        parent->addChild(b);
        std::string focused;
        for (const UIWidgetPtr& w : {UIWidgetPtr(a), UIWidgetPtr(b), UIWidgetPtr(a)}) {
            w->applyStyle(style("Button\n  k: v\n"));
            focused += parent->getFocusedChild() ? parent->getFocusedChild()->getId() : "-";
        }
        EXPECT_EQ(focused, c.focusedAfterEach) << "policy " << int(c.policy);
    }

    // Only enabled, visible, focusable widgets with a parent take it.
    const UIWidgetPtr parent = create("parent");
    const auto hidden = styled("hidden");
    const auto unfocusable = styled("unfocusable");
    const auto disabled = styled("disabled");
    for (const UIWidgetPtr& w : {UIWidgetPtr(hidden), UIWidgetPtr(unfocusable), UIWidgetPtr(disabled)})
        parent->addChild(w);
    hidden->hide();
    unfocusable->setFocusable(false);
    disabled->disable();
    for (const UIWidgetPtr& w : {UIWidgetPtr(hidden), UIWidgetPtr(unfocusable), UIWidgetPtr(disabled)})
        w->applyStyle(style("Button\n  k: v\n"));
    EXPECT_FALSE(parent->getFocusedChild());
}

// Merging without a style creates one with an empty name. setStyleFromNode keeps the given node as
// the style. A later merge writes into that same node, since getStyle() still equals own
// afterwards, overwriting b, adding c and keeping name and source. Each application appears in
// seen.
TEST_F(WidgetStyle, KeptStyles)
{
    const auto w = styled("w");
    EXPECT_EQ(w->getStyleName(), "");

    // Merging without a style starts from an empty one.
    w->mergeStyle(style("Panel\n  a: 1\n"));
    ASSERT_TRUE(w->getStyle());
    EXPECT_EQ(w->getStyleName(), "");
    EXPECT_EQ(w->getStyle()->childValue<int>("a"), 1);

    const WYMLNodePtr own = style("Button\n  a: 2\n  b: 3\n");
    w->setStyleFromNode(own);
    EXPECT_EQ(w->getStyle(), own) << "the node itself is kept";
    EXPECT_EQ(w->getStyleName(), "Button");

    // Merging keeps the style's name and source.
    const std::string source = own->source();
    w->mergeStyle(style("Other\n  b: 4\n  c: 5\n"));
    EXPECT_EQ(w->getStyleName(), "Button");
    EXPECT_EQ(w->getStyle()->source(), source);
    EXPECT_EQ(w->getStyle()->childValue<int>("b"), 4);
    EXPECT_EQ(w->getStyle()->childValue<int>("c"), 5);
    EXPECT_EQ(w->seen, "Panel: a=1; Button: a=2 b=3; Other: b=4 c=5; ");

    log.expect(Fw::LogError, "unable to retrieve style 'NoSuchStyle': not a defined style");
    // An unknown style name logs an error and leaves the kept style unchanged.
    w->setStyle("NoSuchStyle");
    EXPECT_EQ(w->getStyle(), own);

    // Nothing is applied to a destroyed widget, nor from an empty node.
    w->applyStyle(WYMLNode::create("Empty"));
    w->destroy();
    w->applyStyle(style("Late\n  a: 9\n"));
    EXPECT_EQ(w->seen, "Panel: a=1; Button: a=2 b=3; Other: b=4 c=5; ");
}
