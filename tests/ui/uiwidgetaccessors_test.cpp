// The one-line accessors scripts reach: which ask for a repaint of the UI pool, which update a
// layout, and the values they store.
#include <functional>
#include <string>

#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "support/printers.h"
#include "uidrawtest.h"

namespace {

// marker is the foreground UI pool's frame hash; repaints zeroes it first so that an earlier
// REPAINT cannot count, then checks whether the call stored REPAINT.
class Accessors : public UIDrawTest
{
protected:
    std::atomic<uint64_t>& marker()
    {
        return g_drawPool.get(DrawPoolType::FOREGROUND_UI)->getHashController().currentFrameHash;
    }
    // Whether the call asked for a repaint of the UI pool.
    bool repaints(const std::function<void()>& call)
    {
        marker().store(0);
        call();
        return marker().load() == DrawHashController::REPAINT;
    }
};

TEST_F(Accessors, RepaintsAndLayoutUpdatesFollowTheSetters)
{
    // Polling after setLayout keeps any pending layout pass from being counted for the first case.
    const UIWidgetPtr w = create("w");
    const auto counter = std::make_shared<PassCounter>(nullptr);
    w->setLayout(counter);
    poll();
    const struct
    {
        const char* name;
        std::function<void()> call;
        bool repaint;
        bool layout;
    } cases[] = {
        {"setBorderWidth", [&] { w->setBorderWidth(2); }, false, true},
        {"setBorderWidthTop", [&] { w->setBorderWidthTop(2); }, true, false},
        {"setBorderWidthLeft", [&] { w->setBorderWidthLeft(1); }, true, false},
        {"setBorderColor", [&] { w->setBorderColor(Color::red); }, false, true},
        {"setBorderColorRight", [&] { w->setBorderColorRight(Color::red); }, true, false},
        {"setBackgroundOffsetY", [&] { w->setBackgroundOffsetY(3); }, true, false},
        {"setBackgroundSize",
         [&] {
             w->setBackgroundSize({4, 4});
         },
         true, false},
        {"setIconOffsetX", [&] { w->setIconOffsetX(3); }, true, false},
        {"setIconWidth", [&] { w->setIconWidth(3); }, true, false},
        {"setImageOffset",
         [&] {
             w->setImageOffset({1, 1});
         },
         false, false},
        {"setImageBorderTop", [&] { w->setImageBorderTop(1); }, false, false},
        {"setImageSmooth", [&] { w->setImageSmooth(true); }, false, false},
        {"setTextDrawOrder", [&] { w->setTextDrawOrder(2); }, false, false},
        {"setOpacity", [&] { w->setOpacity(0.5f); }, true, false},
        {"setRotation", [&] { w->setRotation(10); }, true, false},
        {"setClipping", [&] { w->setClipping(true); }, false, false},
        {"setPadding", [&] { w->setPadding(1); }, false, true},
        {"setFlexDirection", [&] { w->setFlexDirection(css::FlexDirection::Column); }, false, true},
        {"setFlexDirection again", [&] { w->setFlexDirection(css::FlexDirection::Column); }, false, false},
        {"setGap", [&] { w->setGap(3, 0); }, false, true},
        {"setGap with the stored gaps", [&] { w->setGap(3, -5); }, false, false},
    };
    // The cases share one widget and run in order, so the "again" and "stored gaps" cases rely on
    // the values the case before them set: repeating an unchanged value repaints nothing and
    // updates no layout.
    for (const auto& c : cases) {
        const int before = counter->passes;
        EXPECT_EQ(repaints(c.call), c.repaint) << c.name;
        EXPECT_EQ(counter->passes > before, c.layout) << c.name;
    }
}

TEST_F(Accessors, ImageBorderOfZeroStillBorders)
{
    const UIWidgetPtr w = create("w");
    // A border of 0 still marks the image as bordered, and a one-side setter changes only that
    // side.
    w->setImageBorder(0);
    EXPECT_TRUE(w->isImageBordered());
    w->setImageBorderRight(4);
    EXPECT_EQ(w->getImageBorder().right, 4);
    EXPECT_EQ(w->getImageBorder().top, 0);
}

TEST_F(Accessors, DrawOrdersStopAtTheLastOrder)
{
    const UIWidgetPtr w = create("w");
    // All three draw orders clamp at 4: 9 and 255 are stored as 4, while 3 and 4 are kept.
    for (const auto& [asked, stored] : {std::pair<uint8_t, uint8_t>{9, 4}, {3, 3}, {4, 4}, {255, 4}}) {
        w->setTextDrawOrder(asked);
        w->setBackgroundDrawOrder(asked);
        w->setBorderDrawOrder(asked);
        EXPECT_EQ(w->getTextDrawOrder(), stored) << int(asked);
        EXPECT_EQ(w->getBackgroundDrawOrder(), stored) << int(asked);
        EXPECT_EQ(w->getBorderDrawOrder(), stored) << int(asked);
    }
}

TEST_F(Accessors, ScriptOffsetsKeepSixteenBitsInPixels)
{
    const UIWidgetPtr w = create("w");
    const auto counter = std::make_shared<PassCounter>(nullptr);
    w->setLayout(counter);
    poll();
    const int before = counter->passes;
    w->setBottom(40000);
    w->setLeft(-3);
    EXPECT_GT(counter->passes, before) << "each offset updates the layout";
    // 40000 wraps to sixteen signed bits: 40000 - 65536 = -25536, stored in pixels and marked as
    // set.
    EXPECT_EQ(w->getHtmlOffset(HtmlSide::Bottom).value, -25536);
    EXPECT_EQ(w->getHtmlOffset(HtmlSide::Bottom).unit, HtmlSizeUnit::Px);
    EXPECT_TRUE(w->getHtmlOffset(HtmlSide::Bottom).isSet);
    EXPECT_EQ(w->getHtmlOffset(HtmlSide::Left).value, -3);
    EXPECT_FALSE(w->getHtmlOffset(HtmlSide::Top).isSet);
    EXPECT_FALSE(w->hasProp(PropHtmlLayoutTask)) << "only widgets on HTML queue the passes";
}

// A margin set in pixels is no longer automatic; the vertical margins leave the flags alone.
TEST_F(Accessors, MarginSettersClearTheAutoFlagsOfTheirSides)
{
    const struct
    {
        const char* name;
        std::function<void(UIWidget&)> call;
        bool leftAuto, rightAuto;
    } cases[] = {
        {"setMarginLeft", [](UIWidget& w) { w.setMarginLeft(2); }, false, true},
        {"setMarginRight", [](UIWidget& w) { w.setMarginRight(2); }, true, false},
        {"setMarginVertical", [](UIWidget& w) { w.setMarginVertical(2); }, true, true},
        {"setMarginTop", [](UIWidget& w) { w.setMarginTop(2); }, true, true},
        {"setMarginHorizontal", [](UIWidget& w) { w.setMarginHorizontal(2); }, false, false},
        {"setMargin", [](UIWidget& w) { w.setMargin(2); }, false, false},
    };
    // Each case uses a fresh widget with both auto flags set, so only that setter decides which
    // flags are cleared.
    for (const auto& c : cases) {
        const UIWidgetPtr w = create("w");
        w->setMarginLeftAuto(true);
        w->setMarginRightAuto(true);
        c.call(*w);
        EXPECT_EQ(w->isMarginLeftAuto(), c.leftAuto) << c.name;
        EXPECT_EQ(w->isMarginRightAuto(), c.rightAuto) << c.name;
    }
}

} // namespace
