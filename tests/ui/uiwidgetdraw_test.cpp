// The drawing pass down the tree (opacity, clipping, rotation, debug boxes) and the widget's
// background, border and icon, checked on the foreground pool's recorded quads.
#include "core/clock.h"
#include "graphics/drawpool.h"
#include "uidrawtest.h"

namespace {

// Fixture of the drawing tests: each test builds widgets under the fixture's root and reads back
// the quads that a draw leaves in the foreground pool.
class WidgetDraw : public UIDrawTest
{
protected:
    // A child of the root with a background, so that each drawn widget adds one quad.
    UIWidgetPtr filled(const std::string& id, const Rect& rect, const UIWidgetPtr& parent = nullptr,
                       const Color& color = Color::red)
    {
        // The widget is parented before its rectangle is set, and a null parent means the
        // fixture's root. The default is red, so a test tells its widgets apart by giving each one
        // its own colour.
        const UIWidgetPtr widget = create(id);
        (parent ? parent : root)->addChild(widget);
        widget->setRect(rect);
        widget->setBackgroundColor(color);
        return widget;
    }

    // The quads of one colour.
    static std::vector<DrawnQuad> ofColor(const std::vector<DrawnQuad>& quads, const Color& color)
    {
        // The recorded order is kept, so element 0 is the first quad drawn in that colour. The
        // match is on exact colour equality.
        std::vector<DrawnQuad> out;
        for (const DrawnQuad& q : quads)
            if (q.color == color)
                out.push_back(q);
        return out;
    }
};

// The cut-off lies between 0.002 and 0.004. Below it the widget adds no quad at all; above it the
// quad keeps the widget's own opacity.
TEST_F(WidgetDraw, NearlyTransparentChildrenAreSkipped)
{
    const UIWidgetPtr faint = filled("faint", Rect(0, 0, 10, 10));
    faint->setOpacity(0.002f);
    EXPECT_TRUE(recordTree().empty());

    faint->setOpacity(0.004f);
    const std::vector<DrawnQuad> quads = recordTree();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].opacity, 0.004f);
}

// Opacity is not multiplied down the tree. The child at 0.5 under a parent at 0.3 draws at 0.3,
// the smaller value, not 0.15. The later sibling at 0.8 shows that the value is put back once the
// parent's subtree is done.
TEST_F(WidgetDraw, PoolOpacityIsTheSmallestOnTheWay)
{
    const UIWidgetPtr parent = filled("parent", Rect(0, 0, 50, 50), nullptr, Color::blue);
    parent->setOpacity(0.3f);
    const UIWidgetPtr child = filled("child", Rect(5, 5, 10, 10), parent);
    child->setOpacity(0.5f);
    const UIWidgetPtr sibling = filled("sibling", Rect(60, 0, 10, 10), nullptr, Color::green);
    sibling->setOpacity(0.8f);

    const std::vector<DrawnQuad> quads = recordTree();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(ofColor(quads, Color::blue)[0].opacity, 0.3f);
    EXPECT_FLOAT_EQ(ofColor(quads, Color::red)[0].opacity, 0.3f) << "not 0.15";
    EXPECT_FLOAT_EQ(ofColor(quads, Color::green)[0].opacity, 0.8f) << "restored after the parent";
}

TEST_F(WidgetDraw, ChildrenOutsideTheParentFollowItsOverflow)
{
    const UIWidgetPtr parent = filled("parent", Rect(0, 0, 50, 50), nullptr, Color::blue);
    // Lies wholly outside its parent's 50 x 50 rectangle, though still inside the screen.
    const UIWidgetPtr outside = filled("outside", Rect(100, 100, 10, 10), parent);
    // Same colour as the other child, so the red count also checks that a hidden child is never
    // drawn.
    const UIWidgetPtr invisible = filled("invisible", Rect(0, 0, 10, 10), parent);
    invisible->setVisible(false);
    // The root's own rectangle is the screen: the child lies inside the screen.
    EXPECT_EQ(ofColor(recordTree(), Color::red).size(), 0u) << "overflow hidden";

    parent->setOverflow(css::Overflow::Visible);
    // Only the outside child shows here; the invisible one stays hidden whatever the overflow.
    const std::vector<DrawnQuad> shown = ofColor(recordTree(), Color::red);
    ASSERT_EQ(shown.size(), 1u) << "overflow visible";
    EXPECT_EQ(shown[0].rect, Rect(100, 100, 10, 10));

    // A negative width and, below, a zero-size rectangle are both invalid, so neither child is
    // drawn even with overflow visible.
    outside->setRect(Rect(5, 5, -1, -1));
    invisible->setVisible(true);
    invisible->setRect(Rect(0, 0, 0, 0));
    EXPECT_EQ(ofColor(recordTree(), Color::red).size(), 0u) << "children with invalid rectangles are skipped";
}

// The box clips its children to its padding rectangle: 40 - 2 * 5 = 30 wide, starting at 10 + 5 =
// 15. Its own background and border keep the full rectangle as their clip.
TEST_F(WidgetDraw, PaddingClipsTheChildrenButNotTheWidget)
{
    const UIWidgetPtr box = filled("box", Rect(10, 10, 40, 40), nullptr, Color::blue);
    box->setClipping(true);
    box->setPadding(5);
    box->setBorderWidth(1);
    box->setBorderColor(Color::green);
    filled("child", Rect(0, 0, 100, 100), box);

    const std::vector<DrawnQuad> quads = recordTree();
    const std::vector<DrawnQuad> background = ofColor(quads, Color::blue);
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0].rect, Rect(10, 10, 40, 40));
    EXPECT_EQ(background[0].clip, Rect(10, 10, 40, 40)) << "its own visible rectangle";
    for (const DrawnQuad& border : ofColor(quads, Color::green))
        EXPECT_EQ(border.clip, Rect(10, 10, 40, 40)) << "the border is drawn before the clip narrows";
    const std::vector<DrawnQuad> child = ofColor(quads, Color::red);
    ASSERT_EQ(child.size(), 1u);
    EXPECT_EQ(child[0].clip, Rect(15, 15, 30, 30)) << "5 pixels inside";

    // An invalid pool clip after the pass shows that the narrowed clip did not outlive the box.
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND_UI);
    EXPECT_FALSE(pool->getClipRect().isValid()) << "the clip is restored";
}

TEST_F(WidgetDraw, RotationTurnsTheContentAndRestoresTheTransform)
{
    const UIWidgetPtr turned = filled("turned", Rect(0, 0, 20, 10));
    turned->rotate(90);
    filled("inner", Rect(2, 2, 4, 4), turned, Color::green);
    const UIWidgetPtr after = filled("after", Rect(30, 0, 5, 5), nullptr, Color::blue);

    bool restored = false;
    // The matrix is read from the pool that is current during the draw, before and after the whole
    // tree, so any transform left behind by the turned widget fails the comparison.
    const std::vector<DrawnQuad> quads = record([&] {
        DrawPool* pool = g_drawPool.getCurrentPool();
        const Matrix3 before = pool->getTransformMatrix();
        root->draw(root->getRect(), DrawPoolType::FOREGROUND_UI);
        restored = pool->getTransformMatrix() == before;
    });
    EXPECT_TRUE(restored);
    EXPECT_TRUE(ofColor(quads, Color::red)[0].transformed);
    EXPECT_TRUE(ofColor(quads, Color::green)[0].transformed) << "children turn with it";
    EXPECT_FALSE(ofColor(quads, Color::blue)[0].transformed);
}

TEST_F(WidgetDraw, DebugBoxesAreYellowForTheFocusedChild)
{
    // The children have Color::alpha backgrounds. The count check below needs every recorded quad
    // to be a debug box, so these backgrounds must add none.
    const UIWidgetPtr a = filled("a", Rect(0, 0, 10, 10), nullptr, Color::alpha);
    const UIWidgetPtr b = filled("b", Rect(20, 0, 10, 10), nullptr, Color::alpha);
    const UIWidgetPtr hidden = filled("hidden", Rect(40, 0, 10, 10), nullptr, Color::alpha);
    hidden->setVisible(false);
    a->focus();
    ASSERT_TRUE(a->isFocused());

    // The switch is global to g_ui, so it is turned off right after recording, for the tests that
    // follow.
    g_ui.setDebugBoxesDrawing(true);
    const std::vector<DrawnQuad> quads = recordTree();
    g_ui.setDebugBoxesDrawing(false);
    const std::vector<DrawnQuad> yellow = ofColor(quads, Color::yellow);
    const std::vector<DrawnQuad> green = ofColor(quads, Color::green);
    ASSERT_FALSE(yellow.empty());
    ASSERT_FALSE(green.empty());
    // Yellow boxes lie inside the focused child a and green ones inside b. With every quad
    // accounted for, the hidden child drew nothing.
    EXPECT_EQ(yellow.size() + green.size(), quads.size()) << "no box for the hidden child";
    for (const DrawnQuad& q : yellow)
        EXPECT_TRUE(Rect(0, 0, 10, 10).contains(q.rect));
    for (const DrawnQuad& q : green)
        EXPECT_TRUE(Rect(20, 0, 10, 10).contains(q.rect));
}

TEST_F(WidgetDraw, BackgroundRectangle)
{
    const UIWidgetPtr w = filled("w", Rect(100, 50, 40, 40));
    w->setBackgroundColor(Color(255, 0, 0, 0));
    EXPECT_TRUE(recordSelf(w).empty()) << "alpha 0";

    w->setBackgroundColor(Color::red);
    EXPECT_EQ(rects(recordSelf(w)), std::vector<Rect>{Rect(100, 50, 40, 40)});
    // Edges 2, 3 to 11, 12 give 11 - 2 + 1 = 10 by 10, placed at 100 + 2, 50 + 3.
    w->setBackgroundRect(Rect::fromEdges(2, 3, 11, 12));
    EXPECT_EQ(rects(recordSelf(w)), std::vector<Rect>{Rect(102, 53, 10, 10)}) << "whatever the widget size";
    // Right edge 1 lies left of left edge 2, so the rectangle is invalid. Its offset still moves
    // the background to 102, 53, but the size stays the widget's 40 x 40.
    w->setBackgroundRect(Rect::fromEdges(2, 3, 1, 1));
    EXPECT_EQ(rects(recordSelf(w)), std::vector<Rect>{Rect(102, 53, 40, 40)}) << "an invalid rectangle only offsets";
}

TEST_F(WidgetDraw, BordersDrawOnlyTheirSides)
{
    const UIWidgetPtr w = filled("w", Rect(10, 10, 20, 20), nullptr, Color::alpha);
    w->setBorderWidthTop(1);
    w->setBorderWidthBottom(2);
    w->setBorderColorTop(Color::red);
    w->setBorderColorBottom(Color::blue);
    const std::vector<DrawnQuad> quads = recordSelf(w);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].rect, Rect(10, 10, 20, 1));
    EXPECT_EQ(quads[0].color, Color::red);
    // The 2-pixel bottom border starts at 10 + 20 - 2 = 28; the sides of width 0 add no quad.
    EXPECT_EQ(quads[1].rect, Rect(10, 28, 20, 2));
    EXPECT_EQ(quads[1].color, Color::blue);
}

TEST_F(WidgetDraw, LayerOrdersDecideWhatCovers)
{
    const UIWidgetPtr w = filled("w", Rect(0, 0, 10, 10));
    w->setBorderWidth(1);
    w->setBorderColor(Color::green);
    w->setBackgroundDrawOrder(3);
    const std::vector<DrawnQuad> quads = recordSelf(w);
    // Four border sides of width 1, plus the background.
    ASSERT_EQ(quads.size(), 5u);
    // The background raised to order 3 is recorded after the four border quads of order 0, so it
    // covers them.
    EXPECT_EQ(quads.back().color, Color::red) << "the background in order 3 after the border in 0";
    EXPECT_EQ(quads.back().order, 3);
    EXPECT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND_UI)->getDrawOrder(), 0) << "set back after each layer";
}

TEST_F(WidgetDraw, IconCentredAlignedAndOffset)
{
    // The widget is 40 x 30 at 100, 100 and the icon is 16 x 16, so centring gives 100 + (40 - 16)
    // / 2 = 112 and 100 + (30 - 16) / 2 = 107.
    const UIWidgetPtr w = filled("w", Rect(100, 100, 40, 30), nullptr, Color::alpha);
    writePng("/icon.png", Size(16, 16));
    w->setIcon("/icon.png");
    EXPECT_FALSE(w->getIconTexture()) << "loaded on the next pass";
    poll();
    ASSERT_TRUE(w->getIconTexture());
    EXPECT_EQ(w->getIconClip(), Rect(0, 0, 16, 16)) << "the clip takes the texture when unset";

    // The offset is added after alignment: (3, -2) moves the centred 112, 107 to 115, 105 and
    // top-left 100, 100 to 103, 98. Bottom-right gives 100 + 40 - 16 = 124 and 100 + 30 - 16 =
    // 114.
    const struct
    {
        Fw::AlignmentFlag align;
        Point offset;
        Rect expected;
    } cases[] = {
        {Fw::AlignNone, Point(), Rect(112, 107, 16, 16)},
        {Fw::AlignTopLeft, Point(), Rect(100, 100, 16, 16)},
        {Fw::AlignNone, Point(3, -2), Rect(115, 105, 16, 16)},
        {Fw::AlignTopLeft, Point(3, -2), Rect(103, 98, 16, 16)},
        {Fw::AlignBottomRight, Point(), Rect(124, 114, 16, 16)},
    };
    for (const auto& c : cases) {
        w->setIconAlign(c.align);
        w->setIconOffset(c.offset);
        const std::vector<DrawnQuad> quads = recordSelf(w);
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].rect, c.expected) << c.align << " " << c.offset.x;
        // In every case the source is the whole texture, since the clip took the texture's size.
        EXPECT_EQ(quads[0].src, Rect(0, 0, 16, 16));
    }

    // The icon rectangle is relative to the widget and the offset still applies: 100 + 2 + 1 = 103
    // on both axes, at the rectangle's own 8 x 8 size.
    w->setIconRect(Rect(2, 2, 8, 8));
    w->setIconOffset(Point(1, 1));
    EXPECT_EQ(rects(recordSelf(w)), std::vector<Rect>{Rect(103, 103, 8, 8)})
        << "an icon rectangle wins over the alignment";

    // A widget destroyed before the icon arrives never gets it.
    const UIWidgetPtr gone = filled("gone", Rect(0, 0, 10, 10));
    gone->setIcon("/icon.png");
    // Destroyed between the icon request and the pass that would load it.
    gone->destroy();
    poll();
    EXPECT_FALSE(gone->getIconTexture());
}

} // namespace
