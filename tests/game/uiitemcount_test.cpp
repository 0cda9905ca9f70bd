// The count an item widget writes over its item: which counts show, in what colour and where,
// read from the UI pool's recorded glyph quads (no OpenGL).
#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "gameui/uiitem.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "support/textfonts.h"
#include "thingfixture.h"

namespace {

using UIItemCountTest = ThingTest;

// The glyph quads an item widget draws in a colour, as (left, right) of their union.
std::pair<int, int> textSpan(const UIItemPtr& widget, const Color& color, int* quads)
{
    // The sentinels are replaced by the first vertex; with no matching quads they are returned
    // unchanged.
    int left = 1 << 30;
    int right = -(1 << 30);
    *quads = 0;
    // The widget draws into the UI pool, and every draw order's objects are then read directly,
    // without flushing.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
        widget->drawSelf(DrawPoolType::FOREGROUND_UI);
        const DrawPool* pool = g_drawPool.getCurrentPool();
        for (int order = 0; order < DRAW_ORDERS; ++order)
            for (const DrawPool::DrawObject& object : pool->getObjects(static_cast<uint8_t>(order))) {
                // Objects without coordinates are pool actions, and other colours belong to the
                // item sprite or other parts of the widget.
                if (!object.coords || object.state.color != color)
                    continue;
                const std::vector<float>& v = object.coords->getVertices();
                // Each quad is 12 floats, six (x, y) vertices of two triangles; only the x values
                // feed the span.
                for (size_t i = 0; i + 12 <= v.size(); i += 12) {
                    ++*quads;
                    for (size_t k = i; k < i + 12; k += 2) {
                        left = std::min(left, static_cast<int>(v[k]));
                        right = std::max(right, static_cast<int>(v[k]));
                    }
                }
            }
    });
    return {left, right};
}

// The count is drawn as glyph quads in the count colour, so the number of quads and their span
// show whether the count appears and where.
TEST_F(UIItemCountTest, CountTextSitsAtTheRightEdgeInItsColour)
{
    // The font files are written into the test's file system before the default widget font is
    // looked up.
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    g_fonts.setDefaultWidgetFont(g_fonts.getFont("verdana-11px-rounded"));
    // This fixture does not make the draw pools, so the test makes and ends them itself.
    g_drawPool.init();
    // Both item types need a texture, or the widget would have no item to draw the count over.
    for (const uint16_t id : {PLAIN, STACKABLE})
        ASSERT_TRUE(g_things.getThingType(id, ThingCategoryItem)->getTexture(0));
    const Color countColour(231, 231, 231, 255);
    // Each case is an item id, a count and the glyph quads expected: none for a count of 1, none
    // for a non-stackable item, and 3, 2 and 5 for 999, 1000 and 1250.
    for (const auto& [id, count, glyphs] :
         {std::tuple{int(STACKABLE), 1, 0}, std::tuple{int(STACKABLE), 999, 3}, std::tuple{int(STACKABLE), 1000, 2},
          std::tuple{int(STACKABLE), 1250, 5}, std::tuple{int(PLAIN), 50, 0}}) {
        const auto widget = std::make_shared<UIItem>();
        ASSERT_TRUE(widget->getFontPtr());
        // The widget's right edge is x = 49, so the bounds below allow the text to end between 44
        // and 47.
        widget->setRect(Rect(10, 10, 40, 40));
        widget->setItemId(id);
        widget->setItemCount(count);
        int quads = 0;
        const auto [left, right] = textSpan(widget, countColour, &quads);
        EXPECT_EQ(quads, glyphs) << count;
        if (glyphs > 0) {
            EXPECT_LE(right, 49 - 3 + 1) << "right-aligned 3 px in from the edge";
            EXPECT_GE(right, 49 - 3 - 2) << count;
            EXPECT_GT(left, 10);
        }
        // The same widget is drawn again with the count hidden, and no count glyphs may appear.
        widget->setShowCount(false);
        textSpan(widget, countColour, &quads);
        EXPECT_EQ(quads, 0) << "show count off";
    }
    g_drawPool.terminate();
    // The default font is cleared so that later tests do not reuse a font whose files belonged to
    // this test.
    g_fonts.setDefaultWidgetFont(nullptr);
}

} // namespace
