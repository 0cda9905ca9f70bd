// The builder side of draw pools: merging, grouping, frame hashes and publishing, without
// OpenGL.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "core/clock.h"
#include "core/logger.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "support/logexpect.h"

namespace {

// Builds a draw method with only the destination and source set; the type keeps its default. An
// empty source is what the untextured draws pass.
DrawMethod rectMethod(const Rect& dest, const Rect& src = Rect())
{
    DrawMethod method;
    method.dest = dest;
    method.src = src;
    return method;
}

// Objects without coordinates, such as the actions a frame-buffer bind records, add nothing. A
// rectangle adds 6 vertices, so two merged rectangles count 12.
int vertexCount(const DrawPool::ObjectList& list)
{
    int count = 0;
    for (const auto& object : list)
        if (object.coords)
            count += object.coords->getVertexCount();
    return count;
}

// Counts only error entries in the logger history. SetUp clears the history, so the count covers
// the running test alone.
size_t errorCount()
{
    size_t count = 0;
    for (const auto& message : g_logger.history())
        if (message.level == Fw::LogError)
            ++count;
    return count;
}

class DrawPoolTest : public ::testing::Test
{
protected:
    // Freezing the clock means refresh delays pass only when a test calls advance(). Without it,
    // the delay cases would depend on how fast the test runs.
    void SetUp() override
    {
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000'000);
        g_logger.clearHistory();
    }
    // Unfreezes the clock so that later code sees it run again.
    void TearDown() override { g_clock.freeze(false); }

    // A pool of the type, ready for a frame.
    std::unique_ptr<DrawPool> pool(DrawPoolType type)
    {
        // beginFrame is called here so that the tests can add draws at once, without starting a
        // frame themselves.
        auto made = DrawPoolManager::createPool(type);
        made->beginFrame();
        return made;
    }

    void addRect(DrawPool& p, const Rect& dest, const TexturePtr& texture = nullptr, const Color& color = Color())
    {
        // A textured draw gets the source Rect(0, 0, 8, 8). An untextured one gets an empty
        // source, since a textured add with neither a source nor coordinates is dropped.
        p.add(color, texture, rectMethod(dest, texture ? Rect(0, 0, 8, 8) : Rect()));
    }

    // Converts milliseconds to the clock's microseconds: advance(100) adds 100000.
    void advance(int64_t ms) { g_clock.setMicros(g_clock.micros() + ms * 1000); }

    // A frame of two rectangles of the colour, one per texture, built and ended.
    void buildFrame(DrawPool& p, const Color& color)
    {
        // The two rectangles use different textures, so each frame holds two objects of 6 vertices
        // each. The spare-buffer counts below expect exactly these two.
        p.beginFrame();
        addRect(p, Rect(0, 0, 8, 8), texA, color);
        addRect(p, Rect(0, 20, 8, 8), texB, color);
        p.endFrame();
    }

    // Each test gets its own textures. Pool states compare textures as pointers, so texA and texB
    // are always different states.
    TexturePtr texA = std::make_shared<Texture>();
    TexturePtr texB = std::make_shared<Texture>();
};

TEST_F(DrawPoolTest, EqualStatesMergeIntoOneBatch)
{
    // LIGHT has no frame buffer, so a repeated or equal draw is never dropped here.
    auto p = pool(DrawPoolType::LIGHT);
    addRect(*p, Rect(0, 0, 8, 8), texA);
    addRect(*p, Rect(10, 0, 8, 8), texA);
    // Both rectangles share colour, texture and every other setting, so the second adds its 6
    // vertices to the first object: 12 in one batch.
    ASSERT_EQ(p->getObjects(0).size(), 1u);
    EXPECT_EQ(p->getObjects(0)[0].coords->getVertexCount(), 12);
    EXPECT_EQ(p->getObjects(0)[0].state.texture, texA);
}

TEST_F(DrawPoolTest, AnyStateDifferenceStartsANewBatch)
{
    // Each case changes exactly one part of the draw state between two otherwise equal rectangles.
    // It does this either through the callback, through the second texture or through the colour.
    struct Case
    {
        const char* what;
        std::function<void(DrawPool&)> change;
        bool otherTexture;
        Color color;
    };
    const Case cases[] = {
        {"colour", [](DrawPool&) {}, false, Color(255, 0, 0)},
        {"texture", [](DrawPool&) {}, true, Color()},
        {"opacity", [](DrawPool& p) { p.setOpacity(0.5f); }, false, Color()},
        {"composition", [](DrawPool& p) { p.setCompositionMode(CompositionMode::Multiply); }, false, Color()},
        {"blend equation", [](DrawPool& p) { p.setBlendEquation(0x800A); }, false, Color()},
        {"clip", [](DrawPool& p) { p.setClipRect(Rect(1, 2, 30, 30)); }, false, Color()},
        {"transform", [](DrawPool& p) { p.translate(4, 0); }, false, Color()},
    };
    // A fresh pool per case keeps one case's settings from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = pool(DrawPoolType::LIGHT);
        addRect(*p, Rect(0, 0, 8, 8), texA);
        // The change comes after the first add, so only the second draw sees it.
        c.change(*p);
        addRect(*p, Rect(10, 0, 8, 8), c.otherTexture ? texB : texA, c.color);
        ASSERT_EQ(p->getObjects(0).size(), 2u);
        // The two objects must differ in their state hash, not only in the field that changed.
        EXPECT_NE(p->getObjects(0)[0].state.hash, p->getObjects(0)[1].state.hash);
        // Only the colour case gives the second draw a non-default colour. The other cases check
        // that the colour stays the default.
        EXPECT_EQ(p->getObjects(0)[1].state.color.rgba(), c.color.rgba());
    }
}

TEST_F(DrawPoolTest, DrawOrdersStayApartAndMergeOnlyWhenAdjacentAtPublish)
{
    auto p = pool(DrawPoolType::LIGHT);
    addRect(*p, Rect(0, 0, 8, 8), texA);
    // The second draw goes to order 1, so it cannot merge with the order 0 batch while the frame
    // is built.
    p->setDrawOrder(1);
    addRect(*p, Rect(10, 0, 8, 8), texA);
    EXPECT_EQ(p->getObjects(0).size(), 1u);
    EXPECT_EQ(p->getObjects(1).size(), 1u);
    // endFrame puts the orders in ascending order and joins neighbours with equal states. Orders 0
    // and 1 both hold texA, so they become one object of 12 vertices.
    p->endFrame();
    ASSERT_EQ(p->getPublishedList().size(), 1u) << "adjacent orders with one state join at publish";
    EXPECT_EQ(p->getPublishedList()[0].coords->getVertexCount(), 12);

    p->beginFrame();
    addRect(*p, Rect(0, 0, 8, 8), texA);
    // Orders are filled out of sequence: 0 with texA, 2 with texA, then 1 with texB. In ascending
    // order the published list is texA, texB, texA, and no neighbours are equal.
    p->setDrawOrder(2);
    addRect(*p, Rect(10, 0, 8, 8), texA);
    p->setDrawOrder(1);
    addRect(*p, Rect(20, 0, 8, 8), texB);
    p->endFrame();
    const auto& list = p->getPublishedList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].state.texture, texA);
    EXPECT_EQ(list[1].state.texture, texB) << "order 1 lies between the two";
    EXPECT_EQ(list[2].state.texture, texA);
    // Publishing empties every per-order list, ready for the next frame.
    EXPECT_TRUE(p->getObjects(0).empty() && p->getObjects(1).empty() && p->getObjects(2).empty());
}

TEST_F(DrawPoolTest, GroupingByStateHashJoinsEqualStatesAcrossTheFrame)
{
    // The same three draws (A, B, A) run with and without grouping.
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group ? "grouped" : "not grouped");
        auto p = pool(DrawPoolType::LIGHT);
        p->setGroupByStateHash(group);
        addRect(*p, Rect(0, 0, 8, 8), texA);
        addRect(*p, Rect(10, 0, 8, 8), texB);
        addRect(*p, Rect(20, 0, 8, 8), texA);
        const auto& objects = p->getObjects(0);
        // With grouping the third draw joins the first across the B batch: objects A (12 vertices)
        // and B (6). Without grouping each draw stays its own object of 6.
        ASSERT_EQ(objects.size(), group ? 2u : 3u);
        EXPECT_EQ(objects[0].coords->getVertexCount(), group ? 12 : 6);
        // Grouping changes only the batching: 18 vertices are built either way.
        EXPECT_EQ(vertexCount(objects), 18);
    }
    // These two pool types group by state hash as created.
    EXPECT_TRUE(DrawPoolManager::createPool(DrawPoolType::FOREGROUND_MAP)->isGroupByStateHash());
    EXPECT_TRUE(DrawPoolManager::createPool(DrawPoolType::CREATURE_INFORMATION)->isGroupByStateHash());
}

TEST_F(DrawPoolTest, FrameBufferedPoolDropsARepeatedDrawButConsumesItsOnceSettings)
{
    // FOREGROUND_UI has a frame buffer, so a draw that repeats the previous one whole is dropped.
    auto p = pool(DrawPoolType::FOREGROUND_UI);
    for (int i = 0; i < 2; ++i) {
        // The second argument makes the setting apply to the next add only.
        p->setOpacity(0.5f, true);
        p->setCompositionMode(CompositionMode::Addition, true);
        addRect(*p, Rect(0, 0, 8, 8), texA);
        // After every add the once settings are back to their defaults and their flags are
        // cleared. This holds even for the second pass, whose draw is dropped.
        EXPECT_EQ(p->getOpacity(), 1.f);
        EXPECT_EQ(p->getCompositionMode(), CompositionMode::Normal);
        EXPECT_EQ(p->getOnceFlags(), 0u);
    }
    // Only the first draw was kept, and it carries the 0.5 opacity that was current when it was
    // added.
    ASSERT_EQ(p->getObjects(0).size(), 1u);
    EXPECT_EQ(p->getObjects(0)[0].coords->getVertexCount(), 6);
    EXPECT_EQ(p->getObjects(0)[0].state.opacity, 0.5f);

    // Another place is another draw; a given coordinate buffer is never taken for a repeat.
    addRect(*p, Rect(10, 0, 8, 8), texA);
    // This draw repeats the one just added at (10, 0). Because it brings its own coordinate
    // buffer, it is kept: 6 + 6 + 6 = 18 vertices.
    CoordsBuffer coords;
    coords.addRect(Rect(10, 0, 8, 8), Rect(0, 0, 8, 8));
    p->add(Color(), texA, rectMethod(Rect(10, 0, 8, 8), Rect(0, 0, 8, 8)), &coords);
    EXPECT_EQ(vertexCount(p->getObjects(0)), 18);

    // Without a frame buffer nothing is dropped.
    auto plain = pool(DrawPoolType::LIGHT);
    addRect(*plain, Rect(0, 0, 8, 8), texA);
    addRect(*plain, Rect(0, 0, 8, 8), texA);
    EXPECT_EQ(vertexCount(plain->getObjects(0)), 12);
}

TEST_F(DrawPoolTest, TexturedAddWithoutSourceNeedsCoordinates)
{
    auto p = pool(DrawPoolType::LIGHT);
    // A once opacity is set first, to check that the rejected add below still clears it.
    p->setOpacity(0.25f, true);
    // A textured draw with no source rectangle and no coordinate buffer has nothing to draw from,
    // so no object is made.
    p->add(Color(), texA, rectMethod(Rect(0, 0, 8, 8)));
    EXPECT_TRUE(p->getObjects(0).empty());
    EXPECT_EQ(p->getOpacity(), 1.f) << "an early return still ends the once settings";

    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 8, 8), Rect(0, 0, 8, 8));
    // The same add with prepared coordinates is accepted and builds its 6 vertices.
    p->add(Color(), texA, rectMethod(Rect(0, 0, 8, 8)), &coords);
    EXPECT_EQ(vertexCount(p->getObjects(0)), 6);
}

// An unchanged frame of a frame-buffered pool: published or not by its delays.
TEST_F(DrawPoolTest, UnchangedFramesArePublishedOnlyWhenADelayHasPassed)
{
    // delay is the pool's refresh delay and delayOnce is the one-frame delay, both in
    // milliseconds. elapsed is the time since the published frame, and published is whether the
    // unchanged rebuild is published.
    struct Case
    {
        uint16_t delay, delayOnce;
        int64_t elapsed;
        bool published;
    };
    // The table expects the shorter of the two non-zero delays to apply, with zero meaning no
    // delay. 100/50 is due at 50 but not at 49. 100/150 is due at 100 but not at 99. 0/30 is due
    // at 30. 0/0 is never due, even after 5000.
    const Case cases[] = {
        {0, 0, 5000, false},  {100, 0, 99, false},   {100, 0, 100, true},   {100, 50, 50, true},
        {100, 50, 49, false}, {100, 150, 99, false}, {100, 150, 100, true}, {0, 30, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << "/" << c.delayOnce << " after " << c.elapsed);
        // This pool is created without beginFrame, since every frame() call starts its own frame.
        auto p = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_UI);
        p->setRefreshDelay(c.delay);
        const auto frame = [&](uint16_t once, const Color& color) {
            p->beginFrame();
            // The once delay is set after beginFrame so that the build sees it.
            p->setRefreshDelayOnce(once);
            addRect(*p, Rect(0, 0, 8, 8), texA, color);
            p->endFrame();
        };
        frame(0, Color());
        // The first frame is always published; takeFrame hands it to the drawing side, so the next
        // frame is compared against it.
        ASSERT_TRUE(p->takeFrame()) << "the first frame differs from nothing";
        advance(c.elapsed);
        // The once delay is set before the query, so isRefreshDue sees the same delays that the
        // build will see.
        p->setRefreshDelayOnce(c.delayOnce);
        EXPECT_EQ(p->isRefreshDue(), c.published) << "the builds are started by the same rule";
        frame(c.delayOnce, Color());
        EXPECT_EQ(p->hasFrameToDraw(), c.published);
        // The per-order lists are emptied whether or not the frame was published.
        EXPECT_TRUE(p->getObjects(0).empty());
        if (!c.published) {
            // An unpublished frame leaves the drawing list with the earlier frame's single object.
            ASSERT_EQ(p->getDrawingList().size(), 1u) << "the last frame stays where it was";
            // A change is published at once.
            frame(0, Color(0, 255, 0));
            EXPECT_TRUE(p->hasFrameToDraw());
        }
    }
}

// The buffers of a frame that was not published are kept for the next build; freeing them
// leaves the published frame whole, and the next build makes new ones.
TEST_F(DrawPoolTest, FreeingSpareCoordinateBuffersKeepsThePublishedFrame)
{
    auto p = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_UI);
    // With a zero delay, and the clock frozen, an unchanged frame is never published.
    p->setRefreshDelay(0);
    const auto frame = [&](const Color& color) { buildFrame(*p, color); };
    frame(Color());
    ASSERT_TRUE(p->takeFrame());
    frame(Color()); // unchanged: dropped, its buffers kept
    ASSERT_FALSE(p->hasFrameToDraw());
    // The dropped frame's two objects leave one spare coordinate buffer each.
    EXPECT_EQ(p->spareCoordsBuffers(), 2u);

    // Releasing the spares must not touch the drawing list, which still holds both objects and
    // their 12 vertices.
    p->releaseSpareCoordsBuffers();
    EXPECT_EQ(p->spareCoordsBuffers(), 0u);
    ASSERT_EQ(p->getDrawingList().size(), 2u);
    EXPECT_EQ(vertexCount(p->getDrawingList()), 12);

    // After the release, the changed frame builds new buffers and is drawn whole.
    frame(Color(0, 255, 0));
    ASSERT_TRUE(p->takeFrame());
    EXPECT_EQ(vertexCount(p->getDrawingList()), 12);
    EXPECT_EQ(p->getDrawingList()[0].state.color.rgba(), Color(0, 255, 0).rgba());
}

// The list the main thread hands back when it takes a frame was drawn already: the idle
// release drops it with its buffers, but never a published frame not yet taken, nor the one
// being drawn.
TEST_F(DrawPoolTest, FreeingSpareBuffersDropsTheDrawnFrameOnly)
{
    auto p = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_UI);
    p->setRefreshDelay(0);
    const auto frame = [&](const Color& color) { buildFrame(*p, color); };
    // Red, then green, each taken. Taking green hands the red list back to the pool as its
    // published list.
    frame(Color(255, 0, 0));
    ASSERT_TRUE(p->takeFrame());
    frame(Color(0, 255, 0));
    ASSERT_TRUE(p->takeFrame());
    ASSERT_EQ(p->getPublishedList().size(), 2u) << "the red frame, handed back";

    // The handed-back red list has been drawn already, so the release drops it together with its
    // buffers. The green drawing list stays.
    p->releaseSpareCoordsBuffers();
    EXPECT_TRUE(p->getPublishedList().empty());
    EXPECT_EQ(p->spareCoordsBuffers(), 0u) << "its buffers went with it";
    ASSERT_EQ(p->getDrawingList().size(), 2u);
    EXPECT_EQ(vertexCount(p->getDrawingList()), 12);
    EXPECT_EQ(p->getDrawingList()[0].state.color.rgba(), Color(0, 255, 0).rgba());

    // The blue frame is published but not yet taken. The release that follows must leave it for
    // takeFrame.
    frame(Color(0, 0, 255));
    ASSERT_TRUE(p->hasFrameToDraw());
    p->releaseSpareCoordsBuffers();
    ASSERT_TRUE(p->takeFrame());
    ASSERT_EQ(p->getDrawingList().size(), 2u) << "a frame waiting to be drawn stays";
    EXPECT_EQ(vertexCount(p->getDrawingList()), 12);
    EXPECT_EQ(p->getDrawingList()[0].state.color.rgba(), Color(0, 0, 255).rgba());
}

// A repaint (or a frame-buffer resize, which clears the picture) between two equal frames
// publishes the next one, also in the map pool, whose unchanged frames are never due.
TEST_F(DrawPoolTest, ARepaintPublishesTheNextUnchangedFrame)
{
    // MAP and FOREGROUND_UI both wait on an unchanged frame while the clock stands still.
    for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::FOREGROUND_UI}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto p = DrawPoolManager::createPool(type);
        const auto frame = [&] {
            p->beginFrame();
            addRect(*p, Rect(0, 0, 8, 8), texA);
            p->endFrame();
            return p->takeFrame();
        };
        ASSERT_TRUE(frame());
        ASSERT_FALSE(frame()) << "an unchanged frame waits";
        ASSERT_FALSE(frame());
        // The repaint makes the next frame publish even though its content equals the last one.
        // The frame after that waits again.
        p->repaint();
        EXPECT_TRUE(frame()) << "the frame after the repaint is shown again";
        EXPECT_FALSE(frame()) << "and only once";
    }
}

// An image or a cached text is drawn from coordinates it prepared: moving it or changing the
// text changes the frame, which is then published at once rather than at the next refresh.
TEST_F(DrawPoolTest, PreparedCoordinatesChangeTheFrameHash)
{
    struct Case
    {
        const char* what;
        Rect dest, src;
        bool published;
    };
    const Case cases[] = {
        {"unchanged", Rect(4, 4, 8, 8), Rect(0, 0, 8, 8), false},
        {"moved", Rect(5, 4, 8, 8), Rect(0, 0, 8, 8), true},
        {"other glyphs at the same place", Rect(4, 4, 8, 8), Rect(8, 0, 8, 8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is frozen, so the 100 ms delay never passes. Only a change of hash can publish
        // the second frame.
        auto p = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_UI); // delay 100 ms
        const auto frame = [&](const Rect& dest, const Rect& src) {
            // A new buffer per frame, as an image or a cached text would prepare it. The hash must
            // come from its contents, not from the buffer's identity.
            auto coords = std::make_shared<CoordsBuffer>();
            coords->addRect(dest, src);
            p->beginFrame();
            // An empty draw method with prepared coordinates: the destination and source live only
            // in the buffer.
            p->add(Color(), texA, DrawMethod{}, coords);
            p->endFrame();
            return p->takeFrame();
        };
        ASSERT_TRUE(frame(Rect(4, 4, 8, 8), Rect(0, 0, 8, 8)));
        // Equal coordinates give an equal hash, so the frame is not published. A moved destination
        // or another source gives a new hash and is published.
        EXPECT_EQ(frame(c.dest, c.src), c.published);
    }
}

// In a frame-buffered pool a draw is dropped only when it repeats the last one whole.
TEST_F(DrawPoolTest, OnlyAWholeRepeatIsDroppedFromAFrameBufferedPool)
{
    struct Case
    {
        const char* what;
        DrawMethod first, second;
        bool kept;
    };
    // Builds a border draw of the given line width, so that destination and width can be varied
    // apart.
    const auto bounding = [](const Rect& dest, uint16_t width) {
        DrawMethod method;
        method.type = DrawMethodType::BoundingRect;
        method.dest = dest;
        method.intValue = width;
        return method;
    };
    const Case cases[] = {
        {"the same rectangle", rectMethod(Rect(0, 0, 8, 8)), rectMethod(Rect(0, 0, 8, 8)), false},
        {"a rectangle of another size", rectMethod(Rect(0, 0, 8, 8)), rectMethod(Rect(0, 0, 16, 8)), true},
        {"a border elsewhere", bounding(Rect(0, 0, 20, 20), 1), bounding(Rect(30, 30, 20, 20), 1), true},
        {"a border of another size", bounding(Rect(0, 0, 20, 20), 1), bounding(Rect(0, 0, 30, 20), 1), true},
        {"the same border", bounding(Rect(0, 0, 20, 20), 1), bounding(Rect(0, 0, 20, 20), 1), false},
        {"another part of the texture", rectMethod(Rect(0, 0, 8, 8), Rect(0, 0, 8, 8)),
         rectMethod(Rect(0, 0, 8, 8), Rect(0, 0, 4, 4)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = pool(DrawPoolType::FOREGROUND_UI);
        // Only the last case has a valid source, so only it is textured. The others draw
        // untextured.
        const TexturePtr texture = c.first.src.isValid() ? texA : nullptr;
        p->add(Color(), texture, c.first);
        p->add(Color(), texture, c.second);
        // A rectangle builds 6 vertices and a border 24, so the total tells how many of the two
        // draws were kept.
        const int perDraw = c.first.type == DrawMethodType::BoundingRect ? 24 : 6;
        EXPECT_EQ(vertexCount(p->getObjects(0)), (c.kept ? 2 : 1) * perDraw);
    }
}

// A frame-buffered pool republishes an unchanged frame once its delay has passed; the main
// thread need not draw such a repeat (its frame buffer shows it already), unless a repaint asked
// for it or something drawn into it moves through an animated shader (see the GL tests). A once
// delay alone (a shader that moves the frame buffer's picture on the screen) needs no drawing.
// A change stays a change until it is drawn.
TEST_F(DrawPoolTest, OnlyARepeatThatNobodyAskedForNeedsNoDrawing)
{
    // before runs between the two frames, and delayOnce is the second frame's once delay.
    // unchanged is whether the main thread may take that frame without drawing it.
    struct Case
    {
        const char* what;
        std::function<void(DrawPool&)> before;
        Color color;
        uint16_t delayOnce;
        bool unchanged;
    };
    const Case cases[] = {
        {"a repeat after the delay", nullptr, Color(), 0, true},
        {"a repeat after a repaint", [](DrawPool& p) { p.repaint(); }, Color(), 0, false},
        {"a repeat the map shader moves on the screen", nullptr, Color(), 50, true},
        {"another colour", nullptr, Color(0, 255, 0), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new pool so that the repaint flag and the once delay of one case
        // cannot reach the next.
        auto p = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_UI); // delay 100 ms
        const auto frame = [&](const Color& color, uint16_t once) {
            p->beginFrame();
            p->setRefreshDelayOnce(once);
            addRect(*p, Rect(0, 0, 8, 8), texA, color);
            p->endFrame();
        };
        frame(Color(), 0);
        // With no earlier frame there is nothing to repeat, so this call takes nothing and the
        // frame stays for takeFrame.
        EXPECT_FALSE(p->takeUnchangedFrame()) << "the first frame";
        ASSERT_TRUE(p->takeFrame());
        // 100 ms is the refresh delay of FOREGROUND_UI, so the unchanged rebuild is published.
        advance(100);
        if (c.before)
            c.before(*p);
        frame(c.color, c.delayOnce);
        ASSERT_TRUE(p->hasFrameToDraw());
        EXPECT_EQ(p->takeUnchangedFrame(), c.unchanged);
        // takeUnchangedFrame takes the frame only when it returns true. Otherwise the frame waits
        // for takeFrame.
        EXPECT_EQ(p->hasFrameToDraw(), !c.unchanged) << "taken only when unchanged";
        if (!c.unchanged) {
            // Repeated before the main thread took it: the repeat still needs drawing.
            advance(100);
            // The rebuild keeps the case's colour, so it equals the frame before it. That frame
            // was never drawn, though, so the rebuild still counts as a change.
            frame(c.color, 0);
            EXPECT_FALSE(p->takeUnchangedFrame());
            EXPECT_TRUE(p->takeFrame());
        }
        // Every path ends with the single-object frame on the drawing side.
        EXPECT_EQ(p->getDrawingList().size(), 1u);
    }

    auto plain = DrawPoolManager::createPool(DrawPoolType::LIGHT);
    for (const Color& color : {Color(), Color(0, 255, 0)}) {
        plain->beginFrame();
        addRect(*plain, Rect(0, 0, 8, 8), texA, color);
        plain->endFrame();
        // LIGHT has no frame buffer, so every published frame is drawn from its list and none
        // counts as unchanged.
        EXPECT_FALSE(plain->takeUnchangedFrame()) << "a pool without a frame buffer is drawn from its list";
        EXPECT_TRUE(plain->takeFrame());
    }
}

// The map shader (the mist) moves the map frame buffer on the screen with time alone: its
// unchanged frames are published at the shader's interval and at once when it stops, each taken
// without drawing into the frame buffer, and the motion of the frame taken last tells the main
// thread how often to show it again.
TEST_F(DrawPoolTest, AFrameBufferMovedOnlyByItsShaderIsShownAgainWithoutRedrawing)
{
    // after is the number of milliseconds advanced before the build, and motion is the once delay
    // set in that build. published is whether the frame is published, and shown is the motion the
    // pool reports for the frame taken last.
    struct Step
    {
        const char* what;
        int64_t after;
        uint16_t motion;
        bool published;
        uint16_t shown;
    };
    // Time since the last publish: 10 ms is under the 33 ms interval. Another 33 (43 in all)
    // reaches it and publishes, so the shown motion becomes 33. Another 10 waits and keeps it. A
    // motion of 0 publishes at once and resets it, and after that the frames wait again.
    const Step steps[] = {
        {"the mist starts, before its interval", 10, 33, false, 0},
        {"the mist after its interval", 33, 33, true, 33},
        {"the same mist before its interval", 10, 33, false, 33},
        {"the mist ends, before any delay", 1, 0, true, 0},
        {"still without it", 1, 0, false, 0},
    };
    auto p = DrawPoolManager::createPool(DrawPoolType::MAP);
    p->markFrameBuffer();
    p->beginFrame();
    addRect(*p, Rect(0, 0, 8, 8), texA);
    p->endFrame();
    // The first frame is taken so that every step is compared with a frame already drawn.
    ASSERT_TRUE(p->takeFrame());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        advance(step.after);
        p->beginFrame();
        p->setRefreshDelayOnce(step.motion);
        addRect(*p, Rect(0, 0, 8, 8), texA);
        p->endFrame();
        EXPECT_EQ(p->hasFrameToDraw(), step.published);
        if (step.published) {
            // Each published step differs only in its once delay, so the frame can be taken
            // without drawing it again.
            EXPECT_TRUE(p->takeUnchangedFrame()) << "nothing in the frame buffer changed";
        }
        EXPECT_EQ(p->getShownMotion(), step.shown);
    }
}

TEST_F(DrawPoolTest, RepaintPublishesTheNextUnchangedFrameOfADelayedPool)
{
    // The clock is frozen, so this pool's 100 ms delay never passes during the test.
    auto p = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_UI); // delay 100 ms
    const auto frame = [&] {
        p->beginFrame();
        addRect(*p, Rect(0, 0, 8, 8), texA);
        p->endFrame();
        return p->takeFrame();
    };
    ASSERT_TRUE(frame());
    EXPECT_FALSE(frame());
    p->repaint();
    EXPECT_TRUE(frame());
    EXPECT_FALSE(frame()) << "a repaint counts once";

    // FOREGROUND_MAP has a 2 ms delay, but with the frozen clock it too publishes an unchanged
    // frame only after a repaint.
    auto plain = DrawPoolManager::createPool(DrawPoolType::FOREGROUND_MAP);
    const auto plainFrame = [&] {
        plain->beginFrame();
        addRect(*plain, Rect(0, 0, 8, 8), texA);
        plain->endFrame();
        return plain->takeFrame();
    };
    ASSERT_TRUE(plainFrame());
    EXPECT_FALSE(plainFrame());
    plain->repaint();
    EXPECT_TRUE(plainFrame()) << "also without a frame buffer";
    EXPECT_FALSE(plainFrame());
}

// A pool without a frame buffer draws its last published list again in every composed frame:
// it publishes only a frame that looks different, so that a still scene composes nothing.
// Its builds (every 2 ms) find the creatures' names and bars and the texts over the map.
TEST_F(DrawPoolTest, APoolWithoutFrameBufferPublishesOnlyAFrameThatLooksDifferent)
{
    struct Change
    {
        // Each field defaults to the first frame's value, so a row names only what it changes. The
        // second creature is left out when shown is false.
        const char* what;
        std::function<void(DrawPool&)> before; // between the frames
        std::function<void(DrawPool&)> during; // at the start of the second frame
        Rect bar = Rect(0, 0, 30, 4);
        Color barColor = Color(0, 192, 0);
        Rect name = Rect(0, 8, 8, 8);
        Rect glyph = Rect(0, 0, 8, 8);
        bool shown = true; // the second creature is still in view
        bool published = false;
    };
    // Makes a callback that advances the clock by the given milliseconds, to run between the two
    // frames.
    const auto advanceBy = [this](int64_t ms) { return [this, ms](DrawPool&) { advance(ms); }; };
    // Only the first two rows rebuild an equal frame. The second shows that even 1000 ms, past any
    // refresh delay, does not publish it. Every other row changes geometry, colour, glyph,
    // visibility, transform, opacity or once delay, or repaints, and is published.
    const Change changes[] = {
        {"rebuilt as it was", nullptr, nullptr},
        {"rebuilt after its refresh delay", advanceBy(1000), nullptr},
        {"a creature's step", nullptr, nullptr, Rect(1, 0, 30, 4), Color(0, 192, 0), Rect(1, 8, 8, 8), Rect(0, 0, 8, 8),
         true, true},
        {"a health bar's length", nullptr, nullptr, Rect(0, 0, 20, 4), Color(0, 192, 0), Rect(0, 8, 8, 8),
         Rect(0, 0, 8, 8), true, true},
        {"a health bar's colour", nullptr, nullptr, Rect(0, 0, 30, 4), Color(192, 192, 0), Rect(0, 8, 8, 8),
         Rect(0, 0, 8, 8), true, true},
        {"another text", nullptr, nullptr, Rect(0, 0, 30, 4), Color(0, 192, 0), Rect(0, 8, 8, 8), Rect(8, 0, 8, 8),
         true, true},
        {"a creature out of view", nullptr, nullptr, Rect(0, 0, 30, 4), Color(0, 192, 0), Rect(0, 8, 8, 8),
         Rect(0, 0, 8, 8), false, true},
        {"a scale of the texts", nullptr, [](DrawPool& p) { p.scale(2.f); }, Rect(0, 0, 30, 4), Color(0, 192, 0),
         Rect(0, 8, 8, 8), Rect(0, 0, 8, 8), true, true},
        {"an opacity", nullptr, [](DrawPool& p) { p.setOpacity(0.5f); }, Rect(0, 0, 30, 4), Color(0, 192, 0),
         Rect(0, 8, 8, 8), Rect(0, 0, 8, 8), true, true},
        {"a repaint", [](DrawPool& p) { p.repaint(); }, nullptr, Rect(0, 0, 30, 4), Color(0, 192, 0), Rect(0, 8, 8, 8),
         Rect(0, 0, 8, 8), true, true},
        {"an animated shader, its delay passed", advanceBy(50), [](DrawPool& p) { p.setRefreshDelayOnce(50); },
         Rect(0, 0, 30, 4), Color(0, 192, 0), Rect(0, 8, 8, 8), Rect(0, 0, 8, 8), true, true},
    };
    // Both types are pools without a frame buffer that draw the names and bars over the map.
    for (const DrawPoolType type : {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(testing::Message() << int(type) << ": " << c.what);
            auto p = DrawPoolManager::createPool(type);
            const auto frame = [&](const Rect& bar, const Color& barColor, const Rect& name, const Rect& glyph,
                                   bool shown, const std::function<void(DrawPool&)>& during) {
                p->beginFrame();
                if (during)
                    during(*p);
                // Each creature is a bar and a name 64 pixels to the right of the one before.
                // Dropping the second creature removes two draws.
                for (int creature = 0; creature < (shown ? 2 : 1); ++creature) {
                    const Point at(creature * 64, 0);
                    p->add(barColor, nullptr, rectMethod(bar.translated(at)));
                    // A name is drawn from the coordinates its cached text prepared.
                    auto coords = std::make_shared<CoordsBuffer>();
                    coords->addRect(name.translated(at), glyph);
                    // The name's geometry exists only in its coordinate buffer, so the hash has to
                    // read the buffer.
                    p->add(Color(), texA, DrawMethod{}, coords);
                }
                p->endFrame();
                return p->takeFrame();
            };
            // The first frame is always built from the first row's values, so the second frame's
            // differences alone decide the outcome.
            const Change& first = changes[0];
            ASSERT_TRUE(frame(first.bar, first.barColor, first.name, first.glyph, true, nullptr));
            // The size of the drawing list after the first frame, to check that an unpublished
            // rebuild leaves it as it was.
            const size_t drawn = p->getDrawingList().size();
            if (c.before)
                c.before(*p);
            EXPECT_EQ(frame(c.bar, c.barColor, c.name, c.glyph, c.shown, c.during), c.published);
            if (!c.published) {
                EXPECT_EQ(p->getDrawingList().size(), drawn) << "the last list is drawn again";
            }
        }
    }

    auto light = DrawPoolManager::createPool(DrawPoolType::LIGHT);
    for (int i = 0; i < 2; ++i) {
        light->beginFrame();
        light->endFrame();
        // An empty frame is never published, not even the first one.
        EXPECT_FALSE(light->takeFrame()) << "nothing over nothing is no frame";
    }
}

TEST_F(DrawPoolTest, FlushCommitsSoLaterLowerOrdersDrawOnTop)
{
    auto p = pool(DrawPoolType::LIGHT);
    // The draw goes to order 3 before the flush.
    p->setDrawOrder(3);
    addRect(*p, Rect(0, 0, 8, 8), texA);
    // The flush moves every order's objects into the flushed list, so order 3 is empty afterwards.
    p->flush();
    EXPECT_TRUE(p->getObjects(3).empty());
    p->setDrawOrder(0);
    addRect(*p, Rect(10, 0, 8, 8), texA);
    // The order 0 draw has the same state as the flushed order 3 draw that is last in the list, so
    // the second flush extends it to 12 vertices.
    p->flush();
    ASSERT_EQ(p->getFlushedObjects().size(), 1u) << "equal neighbours join across a flush";
    EXPECT_EQ(p->getFlushedObjects()[0].coords->getVertexCount(), 12);

    p->setDrawOrder(3);
    addRect(*p, Rect(20, 0, 8, 8), texA);
    p->setDrawOrder(0);
    addRect(*p, Rect(30, 0, 8, 8), texB);
    // Publishing puts the flushed list first, then the remaining orders in ascending order. Order
    // 0 (texB) therefore comes before order 3 (texA), and both come after the flushed texA.
    p->endFrame();
    const auto& list = p->getPublishedList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].state.texture, texA);
    EXPECT_EQ(list[1].state.texture, texB) << "order 0 after the flush covers the flushed order 3";
    EXPECT_EQ(list[2].state.texture, texA);
    EXPECT_TRUE(p->getFlushedObjects().empty());
}

TEST_F(DrawPoolTest, TransformsTranslateRotateAndScale)
{
    auto p = pool(DrawPoolType::LIGHT);
    // Applies the matrix to a point the way the assertions below read it: (x, y, 1) times the
    // matrix, whose third row holds the translation.
    const auto apply = [&](float x, float y) {
        const Matrix3& m = p->getTransformMatrix();
        return PointF(x * m(0, 0) + y * m(1, 0) + m(2, 0), x * m(0, 1) + y * m(1, 1) + m(2, 1));
    };

    // Translating by (3, 4) moves (1, 1) to (4, 5).
    p->translate(3, 4);
    EXPECT_EQ(apply(1, 1), PointF(4, 5));
    p->pushTransformMatrix();
    // A quarter turn about (10, 10) sends (20, 10), which is 10 to the right of the centre, to
    // (10, 20), 10 below it.
    p->rotate(10, 10, std::numbers::pi_v<float> / 2);
    const PointF turned = apply(17, 6); // (20, 10) after the translation
    EXPECT_NEAR(turned.x, 10, 1e-4);
    EXPECT_NEAR(turned.y, 20, 1e-4);
    // Popping restores the pushed matrix, which holds only the translation.
    p->popTransformMatrix();
    EXPECT_EQ(apply(1, 1), PointF(4, 5));

    // Scaling replaces the matrix: (3, 5) maps to (6, 10) with no offset.
    p->scale(2);
    const uint64_t scaled = p->getTransformMatrix().hash;
    EXPECT_EQ(apply(3, 5), PointF(6, 10)) << "scale drops the earlier translation";
    p->scale(2);
    // A second scale by the same factor leaves the matrix as it was, hash included; factors do not
    // multiply.
    EXPECT_EQ(p->getTransformMatrix().hash, scaled);
    p->translate(1, 0);
    // After the translation, a scale by the current factor changes nothing, so (0, 0) still maps
    // to (1, 0).
    p->scale(2);
    EXPECT_EQ(apply(0, 0), PointF(1, 0)) << "an equal factor keeps the transform";

    // beginFrame resets the transform to identity and the factor to 1, so scale(2) takes effect
    // again.
    p->beginFrame();
    EXPECT_EQ(p->getTransformMatrix().hash, Matrix3::identity().hash);
    EXPECT_EQ(p->getScale(), 1.f);
    p->scale(2);
    EXPECT_EQ(apply(1, 1), PointF(2, 2)) << "the factor starts again at every frame";
}

TEST_F(DrawPoolTest, NestedFrameBuffersStopAtTheStateStackAndUnmatchedReleasesAreRefused)
{
    // Three errors are expected in all: two releases without a bind and one bind past the limit.
    expectLog(Fw::LogError, "DrawPool: frame buffer released without a bind", 2);
    expectLog(Fw::LogError, "DrawPool: frame buffers nested deeper than 9 levels");
    auto p = pool(DrawPoolType::FOREGROUND_UI);
    // A release with no bind is refused and logged, and the state index stays at 0.
    p->releaseFrameBuffer(Rect(0, 0, 4, 4));
    EXPECT_EQ(errorCount(), 1u);
    EXPECT_EQ(p->getStateIndex(), 0);

    // This opacity belongs to the outer state. It must come back once all the levels are released.
    p->setOpacity(0.5f);
    for (int i = 1; i <= 9; ++i)
        p->bindFrameBuffer(Size(8, 8));
    // Nine binds take the state index from 0 to 9. The frame-buffer level is one less than the
    // index, so it reads 8, and -1 means no frame buffer is bound.
    EXPECT_EQ(p->getStateIndex(), 9);
    EXPECT_EQ(p->getFrameBufferLevel(), 8);
    EXPECT_EQ(p->getOpacity(), 1.f) << "a nested level starts from defaults";
    EXPECT_EQ(p->getObjects(0).size(), 9u) << "one action per bind";
    // A tenth bind would pass the limit. It is logged and refused, and the index stays at 9.
    p->bindFrameBuffer(Size(8, 8));
    EXPECT_EQ(errorCount(), 2u);
    EXPECT_EQ(p->getStateIndex(), 9);

    // Ten releases: nine pop the nine levels, and one pairs with the refused bind. That one
    // records nothing and logs nothing, so the error count stays at 2.
    for (int i = 0; i < 10; ++i)
        p->releaseFrameBuffer(Rect(0, 0, 4, 4));
    EXPECT_EQ(p->getStateIndex(), 0);
    EXPECT_EQ(p->getFrameBufferLevel(), -1);
    EXPECT_EQ(p->getOpacity(), 0.5f) << "the outer state is current again";
    // Nine bind actions and nine release actions make 18 objects.
    EXPECT_EQ(p->getObjects(0).size(), 18u);
    EXPECT_EQ(errorCount(), 2u);
    // Once every level is released, one more release is again an unmatched release.
    p->releaseFrameBuffer(Rect(0, 0, 4, 4));
    EXPECT_EQ(errorCount(), 3u);

    auto map = pool(DrawPoolType::MAP);
    map->bindFrameBuffer(Size(8, 8));
    map->releaseFrameBuffer(Rect(0, 0, 4, 4));
    // The map pool records the bind and release actions in order 2, not order 0.
    EXPECT_EQ(map->getObjects(2).size(), 2u) << "the map pool records them in order 2";
}

TEST_F(DrawPoolTest, DrawsInsideANestedFrameBufferHaveTheirOwnState)
{
    auto p = pool(DrawPoolType::FOREGROUND_UI);
    addRect(*p, Rect(0, 0, 8, 8), texA);
    // The hash of the draw made outside any frame buffer, to compare with the same draw made
    // inside.
    const uint64_t outside = p->getObjects(0).back().state.hash;
    p->bindFrameBuffer(Size(8, 8));
    addRect(*p, Rect(0, 0, 8, 8), texA);
    // The same texture and colour inside a nested frame buffer give another state hash, so the two
    // draws never merge.
    EXPECT_NE(p->getObjects(0).back().state.hash, outside);
    p->releaseFrameBuffer(Rect(0, 0, 8, 8));
    // Four objects: the outer rectangle, the bind action, the inner rectangle and the release
    // action.
    EXPECT_EQ(p->getObjects(0).size(), 4u);
}

class DrawPoolManagerTest : public DrawPoolTest
{
protected:
    void SetUp() override
    {
        DrawPoolTest::SetUp();
        // The -1 sizes leave both atlases disabled, as the stats string in the settings test
        // shows.
        manager.setAtlasSizes(-1, -1);
        // init and terminate are paired around each test, so every test gets freshly made pools.
        manager.init();
    }
    void TearDown() override
    {
        manager.terminate();
        DrawPoolTest::TearDown();
    }

    DrawPoolManager manager;
};

TEST_F(DrawPoolManagerTest, UnusableInputDrawsNothingButConsumesOnceSettings)
{
    // The texture is copied so that the case lambdas can capture it by value.
    const auto tex = texA;
    struct Case
    {
        const char* what;
        std::function<void(DrawPoolManager&)> add;
        bool draws;
    };
    // Each case pairs a valid input with unusable variants: an empty source or destination, a
    // rectangle whose right edge lies left of its left edge, a triangle with two equal corners,
    // and a border of width 0 or with an empty rectangle.
    const Case cases[] = {
        {"textured", [tex](DrawPoolManager& m) { m.addTexturedRect(Rect(0, 0, 8, 8), tex, Rect(0, 0, 8, 8)); }, true},
        {"textured, invalid source", [tex](DrawPoolManager& m) { m.addTexturedRect(Rect(0, 0, 8, 8), tex, Rect()); },
         false},
        {"textured, invalid dest", [tex](DrawPoolManager& m) { m.addTexturedRect(Rect(), tex, Rect(0, 0, 8, 8)); },
         false},
        {"filled", [](DrawPoolManager& m) { m.addFilledRect(Rect(0, 0, 8, 8)); }, true},
        {"filled, invalid", [](DrawPoolManager& m) { m.addFilledRect(Rect::fromEdges(5, 0, 4, 8)); }, false},
        {"triangle", [](DrawPoolManager& m) { m.addFilledTriangle(Point(0, 0), Point(8, 0), Point(0, 8)); }, true},
        {"triangle a=b", [](DrawPoolManager& m) { m.addFilledTriangle(Point(1, 1), Point(1, 1), Point(0, 8)); }, false},
        {"triangle b=c", [](DrawPoolManager& m) { m.addFilledTriangle(Point(0, 0), Point(1, 1), Point(1, 1)); }, false},
        {"triangle a=c", [](DrawPoolManager& m) { m.addFilledTriangle(Point(2, 2), Point(1, 1), Point(2, 2)); }, false},
        {"bounding", [](DrawPoolManager& m) { m.addBoundingRect(Rect(0, 0, 8, 8), Color(), 1); }, true},
        {"bounding, width 0", [](DrawPoolManager& m) { m.addBoundingRect(Rect(0, 0, 8, 8), Color(), 0); }, false},
        {"bounding, invalid", [](DrawPoolManager& m) { m.addBoundingRect(Rect(), Color(), 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawPool* seen = nullptr;
        // preDraw makes LIGHT the current pool while the callback runs. The callback sets a once
        // opacity and checks that the add clears it whether or not it draws.
        manager.preDraw(DrawPoolType::LIGHT, [&] {
            seen = manager.getCurrentPool();
            seen->setOpacity(0.5f, true);
            c.add(manager);
            EXPECT_EQ(seen->getOpacity(), 1.f);
            EXPECT_EQ(vertexCount(seen->getObjects(0)) > 0, c.draws);
        });
        // preDraw must have used the manager's own LIGHT pool.
        EXPECT_EQ(seen, manager.get(DrawPoolType::LIGHT));
        EXPECT_EQ(DrawPoolManager::getCurrentType(), DrawPoolType::NONE);
        // After preDraw returns, no pool is current.
        EXPECT_EQ(manager.getCurrentPool(), nullptr);
    }
}

TEST_F(DrawPoolManagerTest, PreDrawBuildsBothFunctionsAndRecordsTheFrameBufferQuad)
{
    std::string order;
    // The two rectangles are the quad's destination and source rectangles, and the colour is its
    // clear colour.
    manager.preDraw(
        DrawPoolType::FOREGROUND_UI,
        [&] {
            order += "1";
            manager.addFilledRect(Rect(0, 0, 4, 4));
        },
        [&] { order += "2"; }, Rect(0, 0, 10, 10), Rect(), Color(0, 0, 0, 0));
    // The first function runs before the second.
    EXPECT_EQ(order, "12");
    const auto& list = manager.get(DrawPoolType::FOREGROUND_UI)->getPublishedList();
    ASSERT_EQ(list.size(), 2u);
    // The frame-buffer quad is recorded as an action after the filled rectangle, so it is the
    // second of the two objects.
    EXPECT_TRUE(list[1].action) << "the quad preparation comes after the built objects";

    // CREATURE_INFORMATION has no frame buffer, so its frame holds only the rectangle.
    manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] { manager.addFilledRect(Rect(0, 0, 4, 4)); });
    EXPECT_EQ(manager.get(DrawPoolType::CREATURE_INFORMATION)->getPublishedList().size(), 1u)
        << "no quad for a pool without frame buffer";
}

// The map shows its frame buffer from a source rectangle that follows the walking player: the
// rectangles and the colour of that quad are part of the frame, the frame buffer's content alone
// is not all the picture.
TEST_F(DrawPoolManagerTest, TheFrameBufferQuadIsPartOfTheFrame)
{
    struct Case
    {
        const char* what;
        Rect dest, src;
        Color color;
        bool published;
    };
    // The quad's destination and source. The source is offset by 16 in both directions.
    const Rect dest(0, 0, 480, 352), src(16, 16, 480, 352);
    const Case cases[] = {
        {"the same quad", dest, src, Color::black, false},
        {"the view scrolled", dest, Rect(17, 16, 480, 352), Color::black, true},
        {"the widget moved", Rect(0, 10, 480, 352), src, Color::black, true},
        {"the widget resized", Rect(0, 0, 500, 352), src, Color::black, true},
        {"another clear colour", dest, src, Color(0, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawPool* map = manager.get(DrawPoolType::MAP);
        // Each frame draws the same green rectangle into the map, so only the quad's rectangles
        // and colour differ between frames.
        const auto frame = [&](const Rect& d, const Rect& s, const Color& color) {
            manager.preDraw(
                DrawPoolType::MAP, [&] { manager.addFilledRect(Rect(0, 0, 32, 32), Color(0, 128, 0)); }, nullptr, d, s,
                color);
            return map->takeFrame();
        };
        // This frame's empty source makes the next one, with the real source, a change that must
        // be published.
        frame(dest, Rect(), Color::black);
        ASSERT_TRUE(frame(dest, src, Color::black));
        // The same quad repeats an unchanged frame and waits. Any change of the destination, the
        // source or the clear colour is published.
        EXPECT_EQ(frame(c.dest, c.src, c.color), c.published);
    }
}

TEST_F(DrawPoolManagerTest, PoolsHaveTheSettingsOfTheirType)
{
    EXPECT_TRUE(manager.get(DrawPoolType::MAP)->hasFrameBuffer());
    EXPECT_TRUE(manager.get(DrawPoolType::FOREGROUND_UI)->hasFrameBuffer());
    EXPECT_FALSE(manager.get(DrawPoolType::LIGHT)->hasFrameBuffer());
    EXPECT_TRUE(manager.get(DrawPoolType::LIGHT)->getHashController().useObjectSet);
    // FOREGROUND_UI refreshes after 100 ms and FOREGROUND_MAP after 2 ms.
    EXPECT_EQ(manager.get(DrawPoolType::FOREGROUND_UI)->getRefreshDelay(), 100);
    EXPECT_EQ(manager.get(DrawPoolType::FOREGROUND_MAP)->getRefreshDelay(), 2);
    // NONE has no pool.
    EXPECT_EQ(manager.get(DrawPoolType::NONE), nullptr);
    EXPECT_EQ(manager.getAtlasStats(), "map=disabled | fg=disabled");
}

} // namespace
