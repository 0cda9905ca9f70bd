// The base style keys: geometry, colours, borders, margins, paddings, layouts, anchors, text
// events and the "@" and "&" script keys, with the edge cases of their value forms.
#include "core/wyml/wymldocument.h"
#include "html/htmlnode.h"
#include "ui/uiboxlayout.h"
#include "ui/uigridlayout.h"
#include "uitest.h"

namespace {

// Each test creates widgets through the UITest helpers, applies style text to them with apply, and
// reads the result back through the widget getters.
class BaseStyle : public UITest
{
protected:
    // A style node from wyui text (its first declaration).
    static WYMLNodePtr style(std::string_view text)
    {
        // The source path is the name WYML error messages give for the document. childAt(0) is the
        // first top-level node, so text with several declarations yields only the first.
        const WYMLDocumentPtr document = WYMLDocument::parse(text, "/styles/test.wyui");
        return document->childAt(0);
    }

    // "failed to apply style to widget 'w': WYML error in '<source>': <message>".
    void expectStyleError(const std::string& message)
    {
        // An empty message stands for the common prefix alone, for a script error whose text the
        // test does not pin down. Other callers pass only part of the message, such as "failed to
        // cast value of type".
        log.expect(Fw::LogError, message.empty() ? "failed to apply style to widget 'w': " : message);
    }
};

TEST_F(BaseStyle, DrawOrdersWrapAtAByteAndStopAtTheLastOrder)
{
    // Values above 255 wrap at a byte, so 260 gives 4 and 258 gives 2. -1 wraps to 255, and any
    // order past 4 stops at 4, as 7 does.
    const struct
    {
        const char* value;
        uint8_t order;
    } cases[] = {{"0", 0}, {"2", 2}, {"4", 4}, {"7", 4}, {"260", 4}, {"258", 2}, {"-1", 4}};
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        const std::string v = c.value;
        // All five keys get the same value, so one case checks every draw-order key.
        apply(w, "background-draw-order: " + v + "\nborder-draw-order: " + v + "\nicon-draw-order: " + v +
                     "\nimage-draw-order: " + v + "\ntext-draw-order: " + v);
        EXPECT_EQ(w->getBackgroundDrawOrder(), c.order) << c.value;
        EXPECT_EQ(w->getBorderDrawOrder(), c.order) << c.value;
        EXPECT_EQ(w->getIconDrawOrder(), c.order) << c.value;
        EXPECT_EQ(w->getImageDrawOrder(), c.order) << c.value;
        EXPECT_EQ(w->getTextDrawOrder(), c.order) << c.value;
    }
}

TEST_F(BaseStyle, OpacityIsClampedAndRotationKept)
{
    // 1.5 and -2 lie outside 0..1 and are clamped to its ends, while rotation 90 is stored as
    // given in every case.
    const std::pair<const char*, float> cases[] = {{"1.5", 1.f}, {"-2", 0.f}, {"0.25", 0.25f}};
    for (const auto& [value, opacity] : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, std::string("opacity: ") + value + "\nrotation: 90");
        EXPECT_FLOAT_EQ(w->getOpacity(), opacity) << value;
        EXPECT_FLOAT_EQ(w->getRotation(), 90.f);
    }
}

TEST_F(BaseStyle, MarginShorthandAutoAndALaterSide)
{
    const UIWidgetPtr w = create("w");
    // Two tokens give top/bottom, then right/left. "auto" stores 0 and sets that side's auto flag.
    apply(w, "margin: 4 auto");
    EXPECT_EQ(w->getMarginTop(), 4);
    EXPECT_EQ(w->getMarginBottom(), 4);
    EXPECT_EQ(w->getMarginRight(), 0);
    EXPECT_EQ(w->getMarginLeft(), 0);
    EXPECT_TRUE(w->isMarginRightAuto());
    EXPECT_TRUE(w->isMarginLeftAuto());

    // A side key with a number clears the auto flag of that side alone.
    apply(w, "margin-left: 3");
    EXPECT_EQ(w->getMarginLeft(), 3);
    EXPECT_FALSE(w->isMarginLeftAuto());
    EXPECT_TRUE(w->isMarginRightAuto()) << "only the left flag is cleared";

    // Unlike padding, a five-token margin still sets the four sides from the first four tokens,
    // and it clears the right auto flag.
    apply(w, "margin: 1 2 3 4 5");
    EXPECT_EQ(w->getMarginTop(), 1);
    EXPECT_EQ(w->getMarginRight(), 2);
    EXPECT_EQ(w->getMarginBottom(), 3);
    EXPECT_EQ(w->getMarginLeft(), 4);
    EXPECT_FALSE(w->isMarginRightAuto());

    // The auto keyword is read in any letter case and resets the stored margin to 0.
    apply(w, "margin-right: AUTO");
    EXPECT_TRUE(w->isMarginRightAuto());
    EXPECT_EQ(w->getMarginRight(), 0);
}

TEST_F(BaseStyle, PaddingShorthandTakesOneToFourTokens)
{
    // One token sets every side, two set vertical then horizontal, and three set top, horizontal,
    // bottom. Each widget starts at 9, so a rejected five-token value shows as 9 everywhere. In
    // "2px 1.5" the px suffix is dropped and 1.5 is read as 2.
    const struct
    {
        const char* value;
        EdgeSizes padding; // top, right, bottom, left
    } cases[] = {
        {"5", {5, 5, 5, 5}},       {"1 2", {1, 2, 1, 2}},       {"1 2 3", {1, 2, 3, 2}},
        {"1 2 3 4", {1, 2, 3, 4}}, {"1 2 3 4 5", {9, 9, 9, 9}}, // five tokens change nothing
        {"2px 1.5", {2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        // A padding of 9 on every side makes an ignored value visible.
        w->setPadding(9);
        apply(w, std::string("padding: ") + c.value);
        EXPECT_EQ(w->getPaddingTop(), c.padding.top) << c.value;
        EXPECT_EQ(w->getPaddingRight(), c.padding.right) << c.value;
        EXPECT_EQ(w->getPaddingBottom(), c.padding.bottom) << c.value;
        EXPECT_EQ(w->getPaddingLeft(), c.padding.left) << c.value;
    }
}

TEST_F(BaseStyle, BorderShorthandAndItsError)
{
    const UIWidgetPtr w = create("w");
    // The width goes to all four sides and the colour to all four colours, which getBorderColor
    // indexes 0 to 3; index 2 is the bottom.
    apply(w, "border: 2 red");
    EXPECT_EQ(w->getBorderWidth().top, 2);
    EXPECT_EQ(w->getBorderWidth().left, 2);
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(w->getBorderColor(side), Color::red) << side;

    // Both word orders, border-width-left and border-top-width, name the same side.
    apply(w, "border-width-left: 5\nborder-top-width: 1\nborder-color-bottom: blue");
    EXPECT_EQ(w->getBorderWidth().left, 5);
    EXPECT_EQ(w->getBorderWidth().top, 1);
    EXPECT_EQ(w->getBorderColor(2), Color::blue);

    expectStyleError("border param must have its width followed by its color");
    // The error stops the rest of the style. border-width-top: 3 is applied and border-width-left:
    // 7 is not, so left keeps the 5 set earlier.
    apply(w, "border-width-top: 3\nborder: 2\nborder-width-left: 7");
    EXPECT_EQ(w->getBorderWidth().top, 3) << "the key before the error stays";
    EXPECT_EQ(w->getBorderWidth().left, 5) << "the key after it is not applied";
    log.check();

    expectStyleError("failed to cast value of type");
    // The shorthand sets the width before it casts the colour, so a bad colour leaves the new
    // width of 1.
    apply(w, "border: 1 notacolour");
    EXPECT_EQ(w->getBorderWidth().top, 1) << "the width is applied before the colour fails";
    log.check();
}

TEST_F(BaseStyle, LengthsAreReadLeniently)
{
    // Fractions become whole pixels: 10.5 and 10.05 give 11 while 10.04 gives 10. The px suffix is
    // dropped and none gives 0. A negative min-width is stored as -3, but the width stays 0.
    const struct
    {
        const char* value;
        int stored;
        int width;
    } cases[] = {{"10.5px", 11, 11}, {"10.05", 11, 11}, {"10.04", 10, 10},
                 {"none", 0, 0},     {"-3", -3, 0},     {"12px", 12, 12}};
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, std::string("min-width: ") + c.value);
        EXPECT_EQ(w->getMinSize().width(), c.stored) << c.value;
        // The width equals the stored minimum whenever that minimum is positive.
        EXPECT_EQ(w->getWidth(), c.width) << "the limit applies at once: " << c.value;
    }
}

TEST_F(BaseStyle, HandlerKeysBindOnceAndComputedKeysEveryTime)
{
    const UIWidgetPtr w = create("w");
    expose("w", w);
    run("counter = 0");
    // An "@" key installs a script handler on the widget, and an "&" key assigns the evaluated
    // expression to the field. counter is 0 here, so value becomes 1.
    apply(w, "@onClick: return 'first'\n&value: counter + 1");
    EXPECT_EQ(eval<std::string>("w:onClick()"), "first");
    EXPECT_EQ(eval<int>("w.value"), 1);

    run("counter = 10");
    apply(w, "@onClick: return 'second'\n&value: counter + 1");
    EXPECT_EQ(eval<std::string>("w:onClick()"), "first") << "a later style never replaces the handler";
    EXPECT_EQ(eval<int>("w.value"), 11) << "computed keys are evaluated at every application";

    const UIWidgetPtr other = create("w");
    expose("other", other);
    // A value that is a function expression becomes the handler itself, taking self and the text,
    // while a bare body such as return 'first' also works as a handler.
    apply(other, "@onText: function(self, t) return t .. '!' end");
    EXPECT_EQ(eval<std::string>("other:onText('hi')"), "hi!") << "a function expression is taken as is";

    expectStyleError("");
    // A body that does not compile makes the application log a style error.
    apply(create("w"), "@onClick: return (");
    // Clears the two globals that expose set.
    run("w = nil other = nil");
}

TEST_F(BaseStyle, AnchorKeysAndTheirErrors)
{
    const UIWidgetPtr lone = create("w");
    expectStyleError("cannot create anchor, there is no parent widget!");
    // A widget without a parent cannot anchor, so this application logs the error.
    apply(lone, "anchors.top: parent.top");
    log.check();
    apply(lone, "x: 1");
    // After an application that succeeds, the same anchor key on the parentless widget passes
    // without a log, as the following check shows.
    apply(lone, "anchors.top: parent.top");
    log.check(); // no parent after the first good application: ignored

    const UIWidgetPtr boxed = create("box");
    // A vertical box layout on the parent makes its children reject anchors.
    boxed->setLayout(std::make_shared<UIVerticalLayout>(boxed));
    const UIWidgetPtr w = create("w");
    boxed->addChild(w);
    expectStyleError("cannot create anchor, the parent widget doesn't use anchor layout!");
    apply(w, "anchors.top: parent.top");
    log.check();

    const UIWidgetPtr parent = create("parent");
    // Unlike box, parent gets no layout here, and anchors on its children are accepted.
    parent->setRect(Rect(0, 0, 100, 100));
    const UIWidgetPtr a = create("w");
    parent->addChild(a);
    apply(a, "anchors.top: parent.top\nanchors.left: parent.left");
    EXPECT_EQ(a->getAnchorType(Fw::AnchorTop), Fw::AnchorTop);
    // none removes only that one anchor; the left anchor set before stays.
    apply(a, "anchors.top: none");
    EXPECT_EQ(a->getAnchorType(Fw::AnchorTop), Fw::AnchorNone);
    EXPECT_EQ(a->getAnchorType(Fw::AnchorLeft), Fw::AnchorLeft);

    // The target must be exactly widget.edge, and middle is rejected as the key's edge and as a
    // top key's target edge. The key's edge is checked first, so middle to middle reports the key.
    const std::pair<const char*, const char*> errors[] = {
        {"anchors.top: parent", "invalid anchor description"},
        {"anchors.top: parent.top.x", "invalid anchor description"},
        {"anchors.middle: parent.top", "invalid anchor edge"},
        {"anchors.middle: parent.middle", "invalid anchor edge"},
        {"anchors.top: parent.middle", "invalid anchor target edge"},
    };
    for (const auto& [key, message] : errors) {
        expectStyleError(message);
        apply(a, key);
        log.check();
    }
    // fill anchors the bottom too, along with the other sides.
    apply(a, "anchors.fill: parent");
    EXPECT_EQ(a->getAnchorType(Fw::AnchorBottom), Fw::AnchorBottom);
}

TEST_F(BaseStyle, LayoutKeyByValueAndByType)
{
    const UIWidgetPtr w = create("w");
    // A scalar value names the layout type.
    apply(w, "layout: verticalBox");
    ASSERT_TRUE(w->getLayout());
    EXPECT_TRUE(w->getLayout()->isUIVerticalLayout());

    // A mapping value takes its type from the type child. The other children, here spacing, go to
    // the new layout's own style.
    w->applyStyle(style("W < UIWidget\n  layout:\n    type: horizontalBox\n    spacing: 3\n"));
    const auto box = std::dynamic_pointer_cast<UIHorizontalLayout>(w->getLayout());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getSpacing(), 3) << "the layout gets the child keys";

    w->applyStyle(style("W < UIWidget\n  layout:\n    type: grid\n    cell-size: 20 10\n"));
    const auto grid = std::dynamic_pointer_cast<UIGridLayout>(w->getLayout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getCellSize(), Size(20, 10));

    // Without a type, the children restyle the layout already set instead of creating one.
    w->applyStyle(style("W < UIWidget\n  layout:\n    spacing: 1\n"));
    EXPECT_EQ(w->getLayout(), grid) << "keys without a type go to the current layout";

    expectStyleError("cannot determine layout type");
    // An unknown type logs the error and leaves the grid in place.
    apply(w, "layout: circle");
    EXPECT_EQ(w->getLayout(), grid);
}

TEST_F(BaseStyle, EventsAddKnownListenersOnly)
{
    const UIWidgetPtr w = create("w");
    // Each name that matches an event adds its listener, and a name that matches none, such as
    // bogus, is skipped.
    apply(w, "events: text-click bogus");
    EXPECT_TRUE(w->hasEventListener(Fw::TextClickEvent));
    EXPECT_FALSE(w->hasEventListener(Fw::TextHoverEvent));
    apply(w, "events: text-hover");
    EXPECT_TRUE(w->hasEventListener(Fw::TextClickEvent)) << "listeners are only added";
    EXPECT_TRUE(w->hasEventListener(Fw::TextHoverEvent));
}

TEST_F(BaseStyle, WidthAndHeightTexts)
{
    // Plain numbers and px give pixels, and " 3EM " is trimmed and read in any case as 3 em.
    // Fractions round, so 10.5 gives 11. Percent and fit-content, auto included, leave the width
    // at 10 and mark applied as -1.
    const struct
    {
        const char* value;
        HtmlSizeUnit unit;
        int width; // after the key, from 10
    } cases[] = {
        {"20", HtmlSizeUnit::Px, 20},
        {"20px", HtmlSizeUnit::Px, 20},
        {" 3EM ", HtmlSizeUnit::Em, 3},
        {"10.5px", HtmlSizeUnit::Px, 11},
        {"50%", HtmlSizeUnit::Percent, 10},
        {"auto", HtmlSizeUnit::FitContent, 10},
        {"fit-content", HtmlSizeUnit::FitContent, 10},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        // The widget starts 10 wide at (5, 5), so a key that does not set a pixel width leaves 10,
        // and the top-left must never move.
        w->setRect(Rect(5, 5, 10, 10));
        apply(w, std::string("width: ") + c.value + "\nheight: 7");
        EXPECT_EQ(w->getWidth(), c.width) << c.value;
        EXPECT_EQ(w->getHtmlWidth().unit, c.unit) << c.value;
        EXPECT_EQ(w->getHeight(), 7);
        EXPECT_EQ(w->getPosition(), Point(5, 5)) << "the top-left stays";
        EXPECT_EQ(w->getHtmlWidth().applied, c.unit == HtmlSizeUnit::Px || c.unit == HtmlSizeUnit::Em ? c.width : -1)
            << c.value;
    }
}

TEST_F(BaseStyle, GeometryStatesAndColours)
{
    const UIWidgetPtr w = create("w");
    // size with x and y builds the rect, and background-offset with background-size builds the
    // background rect. icon-offset-x alone leaves the icon's y offset at 0.
    apply(w, "size: 30 20\nx: 4\ny: 6\ncolor: #ff0000\nbackground-color: blue\nbackground-offset: 2 3\n"
             "background-size: 10 10\nicon-offset-x: 3\nicon-rect: 1 2 8 8\nicon-align: top left\n"
             "visible: false\nfocusable: false\nphantom: true\nclipping: true");
    // The rect and flags are read only after poll() has run.
    poll();
    EXPECT_EQ(w->getRect(), Rect(4, 6, 30, 20));
    EXPECT_EQ(w->getColor(), Color::red);
    EXPECT_EQ(w->getBackgroundColor(), Color::blue);
    EXPECT_EQ(w->getBackgroundRect(), Rect(2, 3, 10, 10));
    EXPECT_EQ(w->getIconOffsetPoint(), Point(3, 0));
    EXPECT_EQ(w->getIconRect(), Rect(1, 2, 8, 8));
    EXPECT_EQ(w->getIconAlign(), Fw::AlignTopLeft);
    EXPECT_FALSE(w->isExplicitlyVisible());
    EXPECT_FALSE(w->isFocusable());
    EXPECT_TRUE(w->isPhantom());
    EXPECT_TRUE(w->isClipping());

    // visibility: visible undoes visible: false, and with pointer-events: none the widget is still
    // phantom.
    apply(w, "visibility: visible\npointer-events: none");
    EXPECT_TRUE(w->isExplicitlyVisible());
    EXPECT_TRUE(w->isPhantom());
}

TEST_F(BaseStyle, AFailingValueKeepsTheKeysBeforeIt)
{
    const UIWidgetPtr w = create("w");
    expectStyleError("failed to cast node value 'abc' to type");
    // opacity: abc cannot be cast, so padding-top before it is applied and padding-left after it
    // is not.
    apply(w, "padding-top: 4\nopacity: abc\npadding-left: 6");
    EXPECT_EQ(w->getPaddingTop(), 4);
    EXPECT_EQ(w->getPaddingLeft(), 0);
}

// A widget of an HTML document is sized by the HTML layout: its "size" key is skipped, and the
// keys after it still apply.
TEST_F(BaseStyle, SizeKeyOfAnHtmlWidgetIsSkippedAlone)
{
    const UIWidgetPtr w = create("w");
    // A widget with an HTML node reports isOnHtml, which makes the style skip its size key.
    w->setHtmlNode(HtmlNode::create());
    EXPECT_TRUE(w->isOnHtml());
    w->setRect(Rect(0, 0, 10, 10));
    apply(w, "size: 50 50\npadding-top: 3");
    EXPECT_EQ(w->getRect(), Rect(0, 0, 10, 10));
    EXPECT_EQ(w->getPaddingTop(), 3);
    // Removing the node turns isOnHtml off again.
    w->setHtmlNode(nullptr);
    EXPECT_FALSE(w->isOnHtml());
}

} // namespace
