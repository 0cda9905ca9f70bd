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
    // Each case pairs a display word with the expected value. "FLEX" and "Block" show that the
    // words match regardless of case.
    const struct
    {
        const char* word;
        DisplayType display;
    } cases[] = {{"FLEX", DisplayFlex},
                 {"none", DisplayNone},
                 {"inline-block", DisplayInlineBlock},
                 {"table-cell", DisplayTableCell},
                 {"inherit", DisplayInherit},
                 {"Block", DisplayBlock}};
    for (const auto& c : cases) {
        // A fresh widget per case, so each case sees only the defaults plus its own key.
        const UIWidgetPtr w = create("w");
        apply(w, std::string("display: ") + c.word);
        EXPECT_EQ(w->getDisplay(), c.display) << c.word;
        // Only "none" makes the widget not explicitly visible; every other display word leaves it
        // visible.
        EXPECT_EQ(w->isExplicitlyVisible(), c.display != DisplayNone) << c.word;
    }
    const UIWidgetPtr w = create("w");
    // Registered before the apply so that the error logged during it is the one expected; the
    // message shows the word in lower case.
    log.expect(Fw::LogError, "Invalid display value 'bogus-box'");
    apply(w, "display: Bogus-Box\nopacity: 0.5");
    // The unknown word leaves display at its default, inline.
    EXPECT_EQ(w->getDisplay(), DisplayInline);
    EXPECT_FLOAT_EQ(w->getOpacity(), 1.f) << "the keys after the failing one are not applied";
}

TEST_F(CssKeys, FlexShorthandAndLonghands)
{
    // A case's expected flex after applying its keys to a fresh widget; the defaults are grow 0,
    // shrink 1 and a default-constructed basis.
    const struct
    {
        const char* keys;
        float grow, shrink;
        FlexBasis basis;
    } cases[] = {
        {"flex: auto", 1.f, 1.f, {}},
        {"flex: NONE", 0.f, 0.f, {}},
        {"flex: 2 3", 2.f, 3.f, {}},
        {"flex: 2 50%", 2.f, 1.f, {FlexBasis::Unit::Percent, 50.f}},
        {"flex: 30px", 0.f, 1.f, {FlexBasis::Unit::Pixels, 30.f}},
        {"flex: 1 0 10", 1.f, 0.f, {FlexBasis::Unit::Pixels, 10.f}},
        {"flex-basis: content", 0.f, 1.f, {FlexBasis::Unit::Content, 0.f}},
        {"flex-basis: 25%", 0.f, 1.f, {FlexBasis::Unit::Percent, 25.f}},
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
    // A word where a number is expected logs a cast failure instead of setting grow.
    apply(w, "flex-grow: much");
}

TEST_F(CssKeys, ContainerWordsGapsAndOrder)
{
    const struct
    {
        const char* keys;
        // Designated initializers: fields a case does not name keep the FlexProperties defaults,
        // so each case also asserts that its keys touch nothing else.
        FlexProperties flex;
    } cases[] = {
        {"gap: 12px", {.rowGap = 12, .columnGap = 12}},
        {"gap: normal", {}},
        {"gap: -5", {}},
        {"row-gap: 4\ncolumn-gap: 7px", {.rowGap = 4, .columnGap = 7}},
        {"flex-flow: column wrap", {.direction = css::FlexDirection::Column, .wrap = css::FlexWrap::Wrap}},
        {"flex-flow: wrap column-reverse",
         {.direction = css::FlexDirection::ColumnReverse, .wrap = css::FlexWrap::Wrap}},
        {"flex-flow: row wrap-reverse nowrap", {.direction = css::FlexDirection::Row, .wrap = css::FlexWrap::NoWrap}},
        {"flex-direction: Row-Reverse\nflex-wrap: sideways",
         {.direction = css::FlexDirection::RowReverse, .wrap = css::FlexWrap::NoWrap}},
        {"justify-content: right", {.justifyContent = css::JustifyContent::FlexEnd}},
        {"justify-content: space-evenly", {.justifyContent = css::JustifyContent::SpaceEvenly}},
        {"align-items: bottom\nalign-content: space-between",
         {.alignItems = css::AlignItems::FlexEnd, .alignContent = css::AlignContent::SpaceBetween}},
        {"align-self: middle", {.alignSelf = css::AlignSelf::Stretch}},
        {"align-self: auto", {.alignSelf = css::AlignSelf::Auto}},
        {"align-self: baseline", {.alignSelf = css::AlignSelf::Baseline}},
        {"order: -2", {.order = -2}},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        apply(w, c.keys);
        const FlexProperties& f = w->getFlex();
        // All nine fields are compared so that a key writing into the wrong field fails its case.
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
        // The defaults match an untouched widget, so a case names only what it changes, and
        // "clear: both" must change none of the five. The default overflow is Hidden with clipping
        // false, while an explicit "overflow: hidden" clips.
        css::Overflow overflow = css::Overflow::Hidden;
        bool clipping = false;
        css::Position position = css::Position::Static;
        css::Float floatType = css::Float::None;
        css::JustifyItems justifyItems = css::JustifyItems::Normal;
    } cases[] = {
        {.keys = "overflow: auto", .overflow = css::Overflow::Auto, .clipping = false},
        {.keys = "overflow: hidden", .overflow = css::Overflow::Hidden, .clipping = true},
        {.keys = "overflow: SCROLL", .overflow = css::Overflow::Scroll, .clipping = true},
        {.keys = "overflow: clip", .overflow = css::Overflow::Clip, .clipping = true},
        {.keys = "overflow: visible", .overflow = css::Overflow::Visible, .clipping = false},
        {.keys = "position: Absolute", .position = css::Position::Absolute},
        {.keys = "position: sticky", .position = css::Position::Static},
        {.keys = "position: relative", .position = css::Position::Relative},
        {.keys = "float: LEFT", .floatType = css::Float::Left},
        {.keys = "float: inline-end", .floatType = css::Float::InlineEnd},
        {.keys = "justify-items: Center", .justifyItems = css::JustifyItems::Normal},
        {.keys = "justify-items: center", .justifyItems = css::JustifyItems::Center},
        {.keys = "justify-items: inline-end", .justifyItems = css::JustifyItems::End},
        {.keys = "justify-items: flex-start", .justifyItems = css::JustifyItems::Start},
        {.keys = "clear: both"},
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
    // Each offset keeps its unit with the number; "Auto" stores unit Auto with value 0 and still
    // counts as set.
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
    // The stored value is an int, so 1.5em is kept as 2 with the unit em, and the line height is
    // marked dirty for a later recompute.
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
    // This poll drains the updates caused by adding the child and setting the layouts, so the
    // counts start from rest.
    poll();
    const auto passes = [&] { return std::pair(own->passes, parents->passes); };

    auto before = passes();
    // Differs from the default grow of 0 by 0.0000001, and is still expected to cause no update.
    w->setFlexGrow(0.0000001f);
    w->setFlexShrink(1.f);
    // The default basis, shrink 1, order 0 and FlexStart all equal the stored values, so none of
    // these setters should trigger a pass.
    w->setFlexBasis({});
    w->setOrder(0);
    w->setJustifyContent(css::JustifyContent::FlexStart);
    poll();
    EXPECT_EQ(passes(), before);

    w->setOrder(2);
    poll();
    EXPECT_GT(parents->passes, before.second) << "an item's order moves it among its siblings";
    before = passes();
    // Checked without a poll() in between.
    w->setAlignItems(css::AlignItems::Center);
    EXPECT_GT(own->passes, before.first) << "a container's alignment moves its children";
}

TEST_F(CssKeys, TakeFlexSnapshotCopiesTheProperties)
{
    const UIWidgetPtr w = create("w");
    apply(w, "display: flex\nflex: 2 0 40px\norder: 3\nmargin-left: auto\nmin-width: 10");
    // A reference to one record stored in the widget; each call refills it with the current
    // properties.
    const FlexSnapshot& snapshot = w->takeFlexSnapshot();
    apply(w, "flex: none");
    const FlexSnapshot& again = w->takeFlexSnapshot();
    EXPECT_EQ(&snapshot, &again) << "one record, kept by the widget";
    w->setFlexGrow(5);
    // The record still holds the "flex: none" values from the second take, and order 3 from the
    // first apply, which "flex: none" did not touch.
    EXPECT_FLOAT_EQ(again.flex.grow, 0.f) << "a copy, not a view";
    EXPECT_EQ(again.display, DisplayFlex);
    EXPECT_EQ(again.flex.order, 3);
    EXPECT_TRUE(again.marginLeftAuto);
    EXPECT_EQ(again.minSize.width(), 10);
}

TEST(CssReaders, WholeNumbersOnly)
{
    // readFloat accepts only a bare number: a unit suffix or an empty string gives nullopt.
    EXPECT_EQ(css::readFloat("1.5"), 1.5f);
    EXPECT_EQ(css::readFloat("2px"), std::nullopt);
    EXPECT_EQ(css::readFloat(""), std::nullopt);
    EXPECT_EQ(css::readInt("-7"), -7);
    EXPECT_EQ(css::readInt("7.5"), std::nullopt);
    // readInt rejects fractions and values beyond the int range: 99999999999 exceeds 2147483647.
    EXPECT_EQ(css::readInt("99999999999"), std::nullopt);
    EXPECT_EQ(css::readGap("  "), 0);
    // readGap treats a blank string and "normal" in any case as 0.
    EXPECT_EQ(css::readGap("NORMAL"), 0);
}

// The flex pass and the test for a stretched item's automatic size both go through this.
TEST(CssReaders, AlignSelfResolvesAgainstTheContainer)
{
    using css::AlignItems;
    using css::AlignSelf;
    // Auto takes the container's align-items; every other value resolves to the matching
    // align-items, whatever the container has.
    const struct
    {
        AlignSelf self;
        AlignItems container;
        AlignItems resolved;
    } cases[] = {
        {AlignSelf::Auto, AlignItems::Stretch, AlignItems::Stretch},
        {AlignSelf::Auto, AlignItems::Center, AlignItems::Center},
        {AlignSelf::Auto, AlignItems::Baseline, AlignItems::Baseline},
        {AlignSelf::Stretch, AlignItems::FlexEnd, AlignItems::Stretch},
        {AlignSelf::FlexStart, AlignItems::Stretch, AlignItems::FlexStart},
        {AlignSelf::FlexEnd, AlignItems::Center, AlignItems::FlexEnd},
        {AlignSelf::Center, AlignItems::FlexStart, AlignItems::Center},
        {AlignSelf::Baseline, AlignItems::Stretch, AlignItems::Baseline},
    };
    // The enums are printed as ints so that a failure names both inputs.
    for (const auto& c : cases)
        EXPECT_EQ(css::resolveAlignSelf(c.self, c.container), c.resolved) << int(c.self) << " in " << int(c.container);
}

} // namespace
