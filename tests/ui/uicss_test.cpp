// The CSS keys of the base style and their value readers: display, offsets, overflow, position,
// float, justify-items, line-height and the flex properties.
#include <string>
#include <string_view>

#include "support/printers.h"
#include "ui/uicss.h"
#include "uitest.h"

namespace {

using CssKeys = UITest;

TEST_F(CssKeys, DisplayMapsItsWordsAndRefusesOthers)
{
    const struct
    {
        const char* word;
        DisplayType display;
    } cases[] = {{"FLEX", DisplayFlex},       {"none", DisplayNone},   {"inline-block", DisplayInlineBlock},
                 {"table-cell", DisplayTableCell}, {"inherit", DisplayInherit}, {"Block", DisplayBlock}};
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, std::string("display: ") + c.word);
        EXPECT_EQ(w->getDisplay(), c.display) << c.word;
        EXPECT_EQ(w->isExplicitlyVisible(), c.display != DisplayNone) << c.word;
    }
    const UIWidgetPtr w = create("w");
    log.expect(Fw::LogError, "Invalid display value 'bogus-box'");
    apply(w, "display: Bogus-Box\nopacity: 0.5");
    EXPECT_EQ(w->getDisplay(), DisplayInline);
    EXPECT_FLOAT_EQ(w->getOpacity(), 1.f) << "the keys after the failing one are not applied";
}

TEST_F(CssKeys, FlexShorthandAndLonghands)
{
    const struct
    {
        const char* keys;
        float grow, shrink;
        FlexBasis basis;
    } cases[] = {
        {"flex: auto", 1.f, 1.f, {}},
        {"flex: NONE", 0.f, 0.f, {}},
        {"flex: 2 3", 2.f, 3.f, {}},
        {"flex: 2 50%", 2.f, 1.f, {FlexBasis::Percent, 50.f}},
        {"flex: 30px", 0.f, 1.f, {FlexBasis::Pixels, 30.f}},
        {"flex: 1 0 10", 1.f, 0.f, {FlexBasis::Pixels, 10.f}},
        {"flex-basis: content", 0.f, 1.f, {FlexBasis::Content, 0.f}},
        {"flex-basis: 25%", 0.f, 1.f, {FlexBasis::Percent, 25.f}},
        {"flex-basis: abc", 0.f, 1.f, {}},
        {"flex-grow: 1.5", 1.5f, 1.f, {}},
        {"flex-grow: -1", 0.f, 1.f, {}},
        {"flex-shrink: 0", 0.f, 0.f, {}},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, c.keys);
        EXPECT_FLOAT_EQ(w->getFlex().grow, c.grow) << c.keys;
        EXPECT_FLOAT_EQ(w->getFlex().shrink, c.shrink) << c.keys;
        EXPECT_EQ(w->getFlex().basis.unit, c.basis.unit) << c.keys;
        EXPECT_FLOAT_EQ(w->getFlex().basis.value, c.basis.value) << c.keys;
    }
    const UIWidgetPtr w = create("w");
    log.expect(Fw::LogError, "failed to cast node value 'much' to type");
    apply(w, "flex-grow: much");
}

TEST_F(CssKeys, ContainerWordsGapsAndOrder)
{
    const struct
    {
        const char* keys;
        FlexProperties flex;
    } cases[] = {
        {"gap: 12px", {.rowGap = 12, .columnGap = 12}},
        {"gap: normal", {}},
        {"gap: -5", {}},
        {"row-gap: 4\ncolumn-gap: 7px", {.rowGap = 4, .columnGap = 7}},
        {"flex-flow: column wrap", {.direction = 2, .wrap = 1}},
        {"flex-flow: wrap column-reverse", {.direction = 3, .wrap = 1}},
        {"flex-flow: row wrap-reverse nowrap", {.direction = 0, .wrap = 0}},
        {"flex-direction: Row-Reverse\nflex-wrap: sideways", {.direction = 1, .wrap = 0}},
        {"justify-content: right", {.justifyContent = 1}},
        {"justify-content: space-evenly", {.justifyContent = 5}},
        {"align-items: bottom\nalign-content: space-between", {.alignItems = 2, .alignContent = 4}},
        {"align-self: middle", {.alignSelf = 1}},
        {"align-self: auto", {.alignSelf = 0}},
        {"align-self: baseline", {.alignSelf = 5}},
        {"order: -2", {.order = -2}},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, c.keys);
        const FlexProperties& f = w->getFlex();
        EXPECT_EQ(f.direction, c.flex.direction) << c.keys;
        EXPECT_EQ(f.wrap, c.flex.wrap) << c.keys;
        EXPECT_EQ(f.justifyContent, c.flex.justifyContent) << c.keys;
        EXPECT_EQ(f.alignItems, c.flex.alignItems) << c.keys;
        EXPECT_EQ(f.alignContent, c.flex.alignContent) << c.keys;
        EXPECT_EQ(f.alignSelf, c.flex.alignSelf) << c.keys;
        EXPECT_EQ(f.rowGap, c.flex.rowGap) << c.keys;
        EXPECT_EQ(f.columnGap, c.flex.columnGap) << c.keys;
        EXPECT_EQ(f.order, c.flex.order) << c.keys;
    }
}

TEST_F(CssKeys, OverflowPositionFloatAndJustifyItems)
{
    const struct
    {
        const char* keys;
        uint8_t overflow;
        bool clipping;
        uint8_t position, floatType, justifyItems;
    } cases[] = {
        {"overflow: auto", 3, false, 0, 0, 0},
        {"overflow: hidden", 1, true, 0, 0, 0},
        {"overflow: SCROLL", 2, true, 0, 0, 0},
        {"overflow: clip", 4, true, 0, 0, 0},
        {"overflow: visible", 0, false, 0, 0, 0},
        {"position: Absolute", 1, false, 1, 0, 0},
        {"position: sticky", 1, false, 0, 0, 0},
        {"float: LEFT", 1, false, 0, 1, 0},
        {"float: inline-end", 1, false, 0, 4, 0},
        {"justify-items: Center", 1, false, 0, 0, 0},
        {"justify-items: center", 1, false, 0, 0, 1},
        {"justify-items: inline-end", 1, false, 0, 0, 3},
        {"clear: both", 1, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, c.keys);
        EXPECT_EQ(w->getOverflow(), c.overflow) << c.keys;
        EXPECT_EQ(w->isClipping(), c.clipping) << c.keys;
        EXPECT_EQ(w->getPositionType(), c.position) << c.keys;
        EXPECT_EQ(w->getFloatType(), c.floatType) << c.keys;
        EXPECT_EQ(w->getJustifyItems(), c.justifyItems) << c.keys;
    }
}

TEST_F(CssKeys, OffsetsAndLineHeightKeepUnitAndNumber)
{
    const UIWidgetPtr w = create("w");
    apply(w, "top: 12px\nright: 50%\nbottom: Auto\nleft: 3em\nline-height: 1.5em");
    const struct
    {
        HtmlSide side;
        HtmlSizeUnit unit;
        int value;
    } cases[] = {{HtmlSide::Top, HtmlSizeUnit::Px, 12},
                 {HtmlSide::Right, HtmlSizeUnit::Percent, 50},
                 {HtmlSide::Bottom, HtmlSizeUnit::Auto, 0},
                 {HtmlSide::Left, HtmlSizeUnit::Em, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(w->getHtmlOffset(c.side).unit, c.unit) << int(c.side);
        EXPECT_EQ(w->getHtmlOffset(c.side).value, c.value) << int(c.side);
        EXPECT_TRUE(w->getHtmlOffset(c.side).isSet) << int(c.side);
    }
    EXPECT_EQ(w->getHtmlLineHeight().unit, HtmlSizeUnit::Em);
    EXPECT_EQ(w->getHtmlLineHeight().value, 2) << "1.5 rounds up";
    EXPECT_TRUE(w->getHtmlLineHeight().dirty);
}

// Setters change nothing (and update nothing) for the stored value.
TEST_F(CssKeys, EqualValuesUpdateNoLayout)
{
    const UIWidgetPtr parent = create("p");
    const UIWidgetPtr w = create("w");
    parent->addChild(w);
    const auto own = std::make_shared<PassCounter>(nullptr);
    const auto parents = std::make_shared<PassCounter>(nullptr);
    w->setLayout(own);
    parent->setLayout(parents);
    poll();
    const auto passes = [&] { return std::pair(own->passes, parents->passes); };

    auto before = passes();
    w->setFlexGrow(0.0000001f);
    w->setFlexShrink(1.f);
    w->setFlexBasis({});
    w->setOrder(0);
    w->setJustifyContent(0);
    poll();
    EXPECT_EQ(passes(), before);

    w->setOrder(2);
    poll();
    EXPECT_GT(parents->passes, before.second) << "an item's order moves it among its siblings";
    before = passes();
    w->setAlignItems(3);
    EXPECT_GT(own->passes, before.first) << "a container's alignment moves its children";
}

TEST_F(CssKeys, TakeFlexSnapshotCopiesTheProperties)
{
    const UIWidgetPtr w = create("w");
    apply(w, "display: flex\nflex: 2 0 40px\norder: 3\nmargin-left: auto\nmin-width: 10");
    const FlexSnapshot& snapshot = w->takeFlexSnapshot();
    apply(w, "flex: none");
    const FlexSnapshot& again = w->takeFlexSnapshot();
    EXPECT_EQ(&snapshot, &again) << "one record, kept by the widget";
    w->setFlexGrow(5);
    EXPECT_FLOAT_EQ(again.flex.grow, 0.f) << "a copy, not a view";
    EXPECT_EQ(again.display, DisplayFlex);
    EXPECT_EQ(again.flex.order, 3);
    EXPECT_TRUE(again.marginLeftAuto);
    EXPECT_EQ(again.minSize.width(), 10);
}

TEST(CssReaders, WholeNumbersOnly)
{
    EXPECT_EQ(css::readFloat("1.5"), 1.5f);
    EXPECT_EQ(css::readFloat("2px"), std::nullopt);
    EXPECT_EQ(css::readFloat(""), std::nullopt);
    EXPECT_EQ(css::readInt("-7"), -7);
    EXPECT_EQ(css::readInt("7.5"), std::nullopt);
    EXPECT_EQ(css::readInt("99999999999"), std::nullopt);
    EXPECT_EQ(css::readGap("  "), 0);
    EXPECT_EQ(css::readGap("NORMAL"), 0);
}

} // namespace
