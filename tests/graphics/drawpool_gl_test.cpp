// The main thread's side of the draw pools, read back from a target frame buffer.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "glsupport/gl_fixture.h"
#include "graphics/atlaslayout.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/shader/shadersources.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

namespace {

// Side of the square viewport and target in pixels; it is also passed to readPixel on every read.
constexpr int SIDE = 64;

// Builds an RGBA image of four bytes per pixel, all one colour, and wraps it in a texture; an 8x8
// texture takes 256 bytes.
TexturePtr solidTexture(const Size& size, const Color& color)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < size.width() * size.height(); ++i)
        bytes.insert(bytes.end(), {color.r(), color.g(), color.b(), color.a()});
    return std::make_shared<Texture>(std::make_shared<Image>(size, 4, bytes.data()));
}

// Overwrites the texture's pixels at its current size, so the same texture object shows another
// colour without any draw pool recording a change.
void recolor(Texture& texture, const Color& color)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < texture.getWidth() * texture.getHeight(); ++i)
        bytes.insert(bytes.end(), {color.r(), color.g(), color.b(), color.a()});
    texture.uploadPixels(std::make_shared<Image>(texture.getSize(), 4, bytes.data()));
}

::testing::AssertionResult rgbNear(const Color& actual, const Color& expected)
{
    // Compares colours ignoring alpha: the actual alpha is replaced by the expected one, so pixels
    // drawn or cleared with any alpha still match on RGB.
    Color opaque = actual;
    opaque.setAlpha(expected.a());
    return colorNear(opaque, expected);
}

// Fixture giving each test a fresh DrawPoolManager, a 64x64 viewport and a 64x64 target frame
// buffer, with the clock frozen so time only moves when a test calls setMicros.
class DrawPoolDrawTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // When the GL fixture skipped the test there is no context, so nothing below may run.
        if (IsSkipped())
            return;
        g_clock.freeze(true);
        // A fixed start time makes time-based refresh decisions repeat from run to run; the
        // animated-shader test advances it by hand.
        g_clock.setMicros(1'000'000'000);
        g_graphics.setViewportSize(Size(SIDE, SIDE));
        // Atlas sizes are set before init, which builds the atlases from them.
        manager.setAtlasSizes(256, 256);
        manager.init();
        target = makeTarget(Size(SIDE, SIDE));
    }
    void TearDown() override
    {
        // Undone only when SetUp got as far as the painter; the viewport is put back because a
        // test may have resized it.
        if (g_painter) {
            manager.terminate();
            target.reset();
            g_graphics.setViewportSize(Size(SIDE, SIDE));
        }
        g_clock.freeze(false);
        GLTest::TearDown();
    }

    // Binds the target so the clear lands on it.
    void clearTarget(const Color& color)
    {
        gl::bindFramebuffer(target->getFboId());
        glClearColor(color.rF(), color.gF(), color.bF(), color.aF());
        glClear(GL_COLOR_BUFFER_BIT);
    }
    Color pixel(int x, int y) { return readPixel(x, y, SIDE); }

    DrawPoolManager manager;
    std::shared_ptr<FrameBuffer> target;
};

TEST_F(DrawPoolDrawTest, EveryPoolDrawsWhatWasRecorded)
{
    // MAP and FOREGROUND_UI get frame buffers, so pools drawn through a buffer are checked beside
    // those without one.
    manager.get(DrawPoolType::MAP)->setFramebuffer(Size(SIDE, SIDE));
    manager.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(SIDE, SIDE));
    const Color colors[] = {Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255), Color(255, 255, 0),
                            Color(0, 255, 255)};
    const TexturePtr magenta = solidTexture(Size(8, 8), Color(255, 0, 255));
    for (int type = 0; type < DrawPoolManager::POOLS; ++type)
        manager.preDraw(static_cast<DrawPoolType>(type), [&, type] {
            manager.addFilledRect(Rect(type * 12, 0, 10, 10), colors[type]);
            manager.addTexturedRect(Rect(type * 12, 20, 10, 10), magenta, Rect(0, 0, 8, 8));
        });
    clearTarget(Color(0, 0, 0, 0));
    manager.draw();

    for (int type = 0; type < DrawPoolManager::POOLS; ++type) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(rgbNear(pixel(type * 12 + 5, 5), colors[type]));
        EXPECT_TRUE(rgbNear(pixel(type * 12 + 5, 25), Color(255, 0, 255)));
        // Row 40 lies below both rects, so it keeps the cleared black.
        EXPECT_TRUE(rgbNear(pixel(type * 12 + 5, 40), Color(0, 0, 0)));
        // After draw, no pool still holds a frame.
        EXPECT_FALSE(manager.get(static_cast<DrawPoolType>(type))->hasFrameToDraw());
    }
}

TEST_F(DrawPoolDrawTest, UnchangedUiFrameIsTheOldPictureAndARepaintFromAnotherThreadRedrawsIt)
{
    DrawPool& ui = *manager.get(DrawPoolType::FOREGROUND_UI);
    ui.setFramebuffer(Size(SIDE, SIDE));
    const TexturePtr texture = solidTexture(Size(8, 8), Color(255, 0, 0));
    texture->create(); // its hash follows its OpenGL id, which must not change between frames
    const auto frame = [&] {
        manager.preDraw(DrawPoolType::FOREGROUND_UI,
                        [&] { manager.addTexturedRect(Rect(0, 0, 16, 16), texture, Rect(0, 0, 8, 8)); });
        clearTarget(Color(0, 0, 255));
        manager.draw();
    };

    frame();
    EXPECT_TRUE(rgbNear(pixel(8, 8), Color(255, 0, 0)));
    EXPECT_TRUE(rgbNear(pixel(40, 40), Color(0, 0, 255))) << "the frame buffer is transparent elsewhere";

    // The texture changes behind the pool's back: only a redraw of the objects would show it.
    recolor(*texture, Color(0, 255, 0));
    // The same objects are recorded again; the pool sees an unchanged frame and shows its frame
    // buffer, so the stale red remains.
    frame();
    EXPECT_FALSE(ui.hasFrameToDraw());
    EXPECT_TRUE(rgbNear(pixel(8, 8), Color(255, 0, 0))) << "drawn from the frame buffer, not from the objects";

    // repaint is called from another thread and joined, so the request is in place before the next
    // preDraw.
    std::thread([&] { manager.repaint(DrawPoolType::FOREGROUND_UI); }).join();
    // The repaint makes the objects draw again, now sampling the recoloured texture.
    frame();
    EXPECT_TRUE(rgbNear(pixel(8, 8), Color(0, 255, 0)));
}

TEST_F(DrawPoolDrawTest, ResizeChangesTheProjectionBeforeAnyPoolDraws)
{
    Size seenResolution;
    uint64_t seenProjection = 0;
    const auto frame = [&] {
        manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            // The action runs at draw time, so it records the resolution and projection the pool
            // actually draws with.
            manager.getCurrentPool()->addAction([&] {
                seenResolution = g_painter->getResolution();
                seenProjection = g_painter->getProjectionMatrix().hash;
            });
            manager.addFilledRect(Rect(0, 0, 32, 32), Color(0, 255, 0));
        });
        clearTarget(Color(0, 0, 0, 0));
        manager.draw();
    };
    frame();
    EXPECT_EQ(seenResolution, Size(SIDE, SIDE));
    EXPECT_TRUE(rgbNear(pixel(40, 40), Color(0, 0, 0)));

    // Only the viewport changes; the next draw must pick up the new size before the creature
    // information pool draws.
    g_graphics.setViewportSize(Size(32, 32));
    frame();
    EXPECT_EQ(manager.getSize(), Size(32, 32));
    EXPECT_EQ(seenResolution, Size(32, 32));
    // The projection must be the orthographic one for 32x32, compared by hash.
    EXPECT_EQ(seenProjection, Matrix3::orthographic(32, 32).hash);
    // The 32-pixel viewport sits in the bottom-left quarter and the rect fills it.
    EXPECT_TRUE(rgbNear(pixel(5, 40), Color(0, 255, 0)));
    // Top-right lies outside the 32-pixel viewport, so nothing covers it.
    EXPECT_TRUE(rgbNear(pixel(40, 5), Color(0, 0, 0)));
}

TEST_F(DrawPoolDrawTest, NestedFrameBufferIsDrawnAsOnePictureWithTheOuterState)
{
    manager.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(SIDE, SIDE));
    manager.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
        DrawPool& pool = *manager.getCurrentPool();
        // Opacity is set on the outer state; binding the nested frame buffer must start it at 1,
        // and the 0.5 applies when the buffer is released.
        pool.setOpacity(0.5f);
        pool.bindFrameBuffer(Size(16, 16));
        EXPECT_EQ(pool.getOpacity(), 1.f);
        manager.addFilledRect(Rect(0, 0, 16, 16), Color(255, 0, 0));
        manager.addFilledRect(Rect(0, 0, 8, 16), Color(0, 0, 255));
        // The 16x16 buffer is drawn into a 32x32 rect, scale 2: screen x 36 maps to buffer x 2
        // (blue half) and 58 to buffer x 13 (red).
        pool.releaseFrameBuffer(Rect(32, 32, 32, 32));
    });
    clearTarget(Color(0, 0, 0));
    manager.draw();
    EXPECT_TRUE(rgbNear(pixel(5, 5), Color(0, 0, 0)));
    // Half opacity into the UI frame buffer, whose half alpha then blends it once more.
    EXPECT_TRUE(rgbNear(pixel(36, 48), Color(0, 0, 64))) << "left half, scaled up";
    EXPECT_TRUE(rgbNear(pixel(58, 48), Color(64, 0, 0)));
}

TEST_F(DrawPoolDrawTest, AtlasTexturesAreCopiedAfterTheFirstDrawAndDrawnFromTheAtlasLater)
{
    DrawPool& ui = *manager.get(DrawPoolType::FOREGROUND_UI);
    ui.setFramebuffer(Size(SIDE, SIDE));
    const TexturePtr texture = solidTexture(Size(16, 16), Color(255, 128, 0));
    // Lets the texture be copied into an atlas; the first frame still draws it directly and the
    // copy follows.
    texture->allowAtlasCache();
    const auto frame = [&] {
        manager.preDraw(DrawPoolType::FOREGROUND_UI,
                        [&] { manager.addTexturedRect(Rect(4, 4, 16, 16), texture, Rect(0, 0, 16, 16)); });
        clearTarget(Color(0, 0, 0));
        manager.draw();
    };

    frame();
    EXPECT_TRUE(rgbNear(pixel(10, 10), Color(255, 128, 0)));
    const AtlasRegion* region = texture->getAtlasRegion(1);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->ready);

    // Without repaint the second frame would be the unchanged UI frame and the objects would not
    // be batched again.
    manager.repaint(DrawPoolType::FOREGROUND_UI);
    frame();
    ASSERT_EQ(ui.getDrawingList().size(), 2u);
    const auto& state = ui.getDrawingList()[0].state;
    // The first drawing entry samples the atlas layer by GL id and no longer holds the texture
    // itself.
    EXPECT_EQ(state.texture, nullptr);
    EXPECT_EQ(state.textureId, region->layerTexture->getGlId());
    EXPECT_TRUE(rgbNear(pixel(10, 10), Color(255, 128, 0)));
    // Pixels just outside Rect(4, 4, 16, 16) stay black, so the region is drawn no larger than the
    // texture.
    EXPECT_TRUE(rgbNear(pixel(2, 2), Color(0, 0, 0)));
    EXPECT_TRUE(rgbNear(pixel(21, 21), Color(0, 0, 0)));
}

TEST_F(DrawPoolDrawTest, AnimatedShaderRepublishesAnUnchangedFrameEvery50Ms)
{
    DrawPool& ui = *manager.get(DrawPoolType::FOREGROUND_UI);
    const PainterShaderProgramPtr& program = g_painter->getDrawSolidColorProgram();
    const auto frame = [&] {
        manager.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
            manager.getCurrentPool()->setShaderProgram(program);
            manager.addFilledRect(Rect(0, 0, 8, 8));
        });
        // What the shader draws into the frame buffer moves: the repeat is drawn again.
        EXPECT_FALSE(ui.takeUnchangedFrame());
        // takeFrame tells whether a frame is published; with the clock frozen, only setMicros
        // moves time.
        return ui.takeFrame();
    };
    ASSERT_TRUE(frame());
    // 49 ms after the first publish is too early, so no frame.
    g_clock.setMicros(g_clock.micros() + 49'000);
    EXPECT_FALSE(frame());
    g_clock.setMicros(g_clock.micros() + 1'000);
    EXPECT_TRUE(frame()) << "50 ms after the last publish, below the pool's own 100 ms";
}

TEST_F(DrawPoolDrawTest, ReplaceColorProgramStaysUntilTheStateIsReset)
{
    DrawPool& ui = *manager.get(DrawPoolType::FOREGROUND_UI);
    ui.beginFrame();
    // The replace-colour program sticks: later setShaderProgram calls, nullptr included, leave it
    // in place.
    ui.setShaderProgram(g_painter->getDrawReplaceColorProgram());
    EXPECT_EQ(ui.getRefreshDelayOnce(), 0) << "the one-colour program does not animate";
    ui.setShaderProgram(g_painter->getDrawSolidColorProgram());
    ui.setShaderProgram(nullptr);
    EXPECT_EQ(ui.getShaderProgram(), g_painter->getDrawReplaceColorProgram());
    ui.resetShaderProgram();
    EXPECT_EQ(ui.getShaderProgram(), nullptr) << "an explicit reset ends the one-colour shape";
    ui.setShaderProgram(g_painter->getDrawReplaceColorProgram());
    // beginFrame resets the state, so the program set just before it does not carry into the new
    // frame.
    ui.beginFrame();
    EXPECT_EQ(ui.getShaderProgram(), nullptr);
    ui.endFrame();
}

TEST_F(DrawPoolDrawTest, AtlasSidesFollowTheSettingsAndTheLimits)
{
    struct Case
    {
        int maxAtlas, maxTexture;
        int16_t map, foreground;
        int mapSide, foregroundSide; // 0: no atlas
    };
    // The driver limit and the atlas cap are global, so both are saved and put back.
    const int driverMax = g_graphics.getMaxTextureSize();
    const int savedMaxAtlas = TextureAtlas::getMaxAtlasSize();
    // 512 asked under a 256 cap gives 256; 0 takes the limit, which in the second case is the 128
    // texture maximum under a 512 cap; -1 gives no foreground atlas.
    const Case cases[] = {
        {256, driverMax, 512, 128, 256, 128},
        {512, 128, 0, 0, 128, 128},
        {256, driverMax, 0, -1, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.map << "/" << c.foreground);
        TextureAtlas::setMaxAtlasSize(c.maxAtlas);
        g_graphics.setMaxTextureSize(c.maxTexture);
        DrawPoolManager other;
        other.setAtlasSizes(c.map, c.foreground);
        other.init();
        EXPECT_EQ(other.getMapAtlas() ? other.getMapAtlas()->getWidth() : 0, c.mapSide);
        EXPECT_EQ(other.getForegroundAtlas() ? other.getForegroundAtlas()->getWidth() : 0, c.foregroundSide);
        // Each map-side pool uses its matching atlas, and the light pool never gets one.
        EXPECT_EQ(other.get(DrawPoolType::MAP)->getAtlas(), other.getMapAtlas());
        EXPECT_EQ(other.get(DrawPoolType::FOREGROUND_MAP)->getAtlas(), other.getForegroundAtlas());
        EXPECT_EQ(other.get(DrawPoolType::LIGHT)->getAtlas(), nullptr);
        if (c.foregroundSide == 0) {
            EXPECT_TRUE(other.getAtlasStats().ends_with(" | fg=disabled")) << other.getAtlasStats();
        }
        other.terminate();
        // Restored per case, so the next manager sees the driver's own limit unless a case sets
        // another.
        g_graphics.setMaxTextureSize(driverMax);
    }
    TextureAtlas::setMaxAtlasSize(savedMaxAtlas);
}

// Draws that repeat a state and a corner but not the whole geometry are real draws.
TEST_F(DrawPoolDrawTest, DrawsOfOneStateAtOtherPlacesOrSizesAllShow)
{
    struct Case
    {
        const char* what;
        std::function<void()> draw;
        Point second; // a pixel only the second draw covers
    };
    const Color red(255, 0, 0);
    const Case cases[] = {
        {"two borders of one colour",
         [&] {
             manager.addBoundingRect(Rect(2, 2, 20, 20), red, 2);
             manager.addBoundingRect(Rect(30, 30, 20, 20), red, 2);
         },
         Point(30, 40)},
        {"a filled rectangle grown from the same corner",
         [&] {
             manager.addFilledRect(Rect(2, 40, 8, 8), red);
             manager.addFilledRect(Rect(2, 40, 20, 20), red);
         },
         Point(15, 55)},
    };
    manager.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(SIDE, SIDE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Repaint before each case so the pool records the new draws instead of keeping the
        // previous case's frame.
        manager.repaint(DrawPoolType::FOREGROUND_UI);
        manager.preDraw(DrawPoolType::FOREGROUND_UI, c.draw);
        clearTarget(Color(0, 0, 0));
        manager.draw();
        // Point(30,40) lies in the second border's left bar (x 30..31); Point(15,55) lies only in
        // the grown 20x20 rect, past the 8x8 one.
        EXPECT_TRUE(rgbNear(pixel(c.second.x, c.second.y), red));
    }
}

// Small images share one atlas layer, so nested clipping widgets draw one texture under
// several clips in a row.
TEST_F(DrawPoolDrawTest, ADrawUnderASmallerClipAtTheSameCornerIsClippedByIt)
{
    manager.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(SIDE, SIDE));
    const TexturePtr texture = solidTexture(Size(8, 8), Color(0, 255, 0));
    manager.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
        DrawPool& pool = *manager.getCurrentPool();
        // Both clips start at corner (0,0) and both draws use the same texture, so only the clip
        // tells them apart.
        pool.setClipRect(Rect(0, 0, SIDE, SIDE));
        manager.addTexturedRect(Rect(0, 0, 16, 16), texture, Rect(0, 0, 8, 8));
        pool.setClipRect(Rect(0, 0, 10, 10));
        // This rect lies wholly outside the 10x10 clip.
        manager.addTexturedRect(Rect(40, 40, 16, 16), texture, Rect(0, 0, 8, 8));
    });
    clearTarget(Color(0, 0, 0));
    manager.draw();
    EXPECT_TRUE(rgbNear(pixel(8, 8), Color(0, 255, 0)));
    EXPECT_TRUE(rgbNear(pixel(48, 48), Color(0, 0, 0))) << "outside the inner clip";
}

// A program's own uniforms are set by the action that comes with it: two draws with the same
// program and two actions are two batches, each drawn after its action.
TEST_F(DrawPoolDrawTest, OneProgramWithTwoUniformSetsDrawsBoth)
{
    auto program = std::make_shared<PainterShaderProgram>();
    // Built from the shared vertex sources; the fragment shader paints nothing but the u_Tint
    // uniform.
    program->addShaderFromSourceCode(ShaderType::Vertex,
                                     std::string(shaders::plainVertexMain).append(shaders::positionVertex));
    program->addShaderFromSourceCode(ShaderType::Fragment,
                                     "uniform vec4 u_Tint; void main() { gl_FragColor = u_Tint; }");
    ASSERT_TRUE(program->link());
    const GLint tint = glGetUniformLocation(program->getProgramId(), "u_Tint");
    // glGetUniformLocation returns -1 for a uniform it cannot find, and setting that location
    // would do nothing.
    ASSERT_GE(tint, 0);
    // Returns an action that binds the program and sets its tint; each action goes to the pool
    // with the program, so it runs before that batch.
    const auto tintWith = [program, tint](const Color& color) {
        return [program, tint, color] {
            program->bind();
            glUniform4f(tint, color.rF(), color.gF(), color.bF(), color.aF());
        };
    };

    manager.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(SIDE, SIDE));
    manager.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
        DrawPool& pool = *manager.getCurrentPool();
        pool.setShaderProgram(program, false, tintWith(Color(255, 0, 0)));
        manager.addFilledRect(Rect(0, 0, 16, 16));
        // Same program with another action must start a second batch; otherwise both rects would
        // come out red.
        pool.setShaderProgram(program, false, tintWith(Color(0, 0, 255)));
        manager.addFilledRect(Rect(32, 0, 16, 16));
    });
    clearTarget(Color(0, 0, 0));
    manager.draw();
    EXPECT_TRUE(rgbNear(pixel(8, 8), Color(255, 0, 0)));
    EXPECT_TRUE(rgbNear(pixel(40, 8), Color(0, 0, 255)));
}

// Places two textures in the foreground atlas with one frame, so that the second does not sit
// at the layer's corner; returns once both are ready.
void placeInAtlas(DrawPoolManager& manager, const std::vector<TexturePtr>& textures)
{
    for (const TexturePtr& texture : textures)
        texture->allowAtlasCache();
    // Repaint first, so the pool draws these quads even if its frame looked unchanged.
    manager.repaint(DrawPoolType::FOREGROUND_UI);
    manager.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
        for (const TexturePtr& texture : textures)
            manager.addTexturedRect(Rect(0, 0, 4, 4), texture, Rect(0, 0, 4, 4));
    });
    manager.draw();
}

// Coordinates prepared against a texture draw that texture even once it has reached the atlas,
// and coordinates prepared against its atlas region draw it from the layer.
TEST_F(DrawPoolDrawTest, PreparedCoordinatesDrawTheTextureTheyWereBuiltFor)
{
    DrawPool& ui = *manager.get(DrawPoolType::FOREGROUND_UI);
    ui.setFramebuffer(Size(SIDE, SIDE));
    const TexturePtr neighbour = solidTexture(Size(16, 16), Color(0, 255, 0));
    const TexturePtr texture = solidTexture(Size(16, 16), Color(255, 0, 0));
    placeInAtlas(manager, {neighbour, texture});
    const AtlasRegion* region = texture->getAtlasRegion(1);
    ASSERT_TRUE(region && region->ready);
    // With the neighbour at (0,0), coordinates built for the region differ from those built for
    // the texture, so drawing with the wrong ones would show.
    ASSERT_TRUE(region->x != 0 || region->y != 0) << "the neighbour holds the corner";

    struct Case
    {
        const char* what;
        const AtlasRegion* builtFor;
    };
    for (const Case& c : {Case{"the texture itself", nullptr}, Case{"its atlas region", region}}) {
        SCOPED_TRACE(c.what);
        // Texture coordinates are offset by the region's place in the layer only when they are
        // built for the region.
        const Point offset = c.builtFor ? Point(c.builtFor->x, c.builtFor->y) : Point();
        auto coords = std::make_shared<CoordsBuffer>();
        coords->addRect(Rect(8, 8, 16, 16), Rect(offset.x, offset.y, 16, 16));
        manager.repaint(DrawPoolType::FOREGROUND_UI);
        // builtFor goes to the pool with the coordinates; nullptr is the case built against the
        // texture itself.
        manager.preDraw(DrawPoolType::FOREGROUND_UI,
                        [&] { manager.getCurrentPool()->add(Color(), texture, DrawMethod{}, coords, c.builtFor); });
        clearTarget(Color(0, 0, 0));
        manager.draw();
        EXPECT_TRUE(rgbNear(pixel(16, 16), Color(255, 0, 0)));
        ASSERT_EQ(ui.getDrawingList().size(), 2u);
        const auto& state = ui.getDrawingList()[0].state;
        // Region coordinates must draw from the layer texture, and texture coordinates from the
        // texture itself even though it sits in the atlas.
        if (c.builtFor) {
            EXPECT_EQ(state.textureId, region->layerTexture->getGlId());
        } else {
            EXPECT_EQ(state.texture, texture);
        }
    }
}

// New pixels of another size for a texture the atlas holds (a live reload): the atlas copy is
// given up and the texture placed again.
TEST_F(DrawPoolDrawTest, AtlasTextureGivenNewPixelsOfAnotherSizeShowsThem)
{
    manager.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(SIDE, SIDE));
    const TexturePtr neighbour = solidTexture(Size(16, 16), Color(0, 255, 0));
    const TexturePtr texture = solidTexture(Size(16, 16), Color(255, 128, 0));
    // The texture comes first, so it takes the layer's corner and the neighbour follows it.
    placeInAtlas(manager, {texture, neighbour});
    ASSERT_TRUE(texture->getAtlasRegion(1) && texture->getAtlasRegion(1)->ready);

    std::vector<uint8_t> blue;
    for (int i = 0; i < 24 * 24; ++i)
        blue.insert(blue.end(), {0, 0, 255, 255});
    texture->uploadPixels(std::make_shared<Image>(Size(24, 24), 4, blue.data()));
    // New pixels of another size drop the atlas region at once.
    EXPECT_EQ(texture->getAtlasRegion(1), nullptr);

    for (int frame = 0; frame < 2; ++frame) { // drawn directly, then from its new atlas place
        SCOPED_TRACE(frame);
        manager.repaint(DrawPoolType::FOREGROUND_UI);
        manager.preDraw(DrawPoolType::FOREGROUND_UI,
                        [&] { manager.addTexturedRect(Rect(0, 0, 24, 24), texture, Rect(0, 0, 24, 24)); });
        clearTarget(Color(0, 0, 0));
        manager.draw();
        EXPECT_TRUE(rgbNear(pixel(4, 4), Color(0, 0, 255)));
        EXPECT_TRUE(rgbNear(pixel(20, 20), Color(0, 0, 255))) << "the part the old size did not have";
    }
    const AtlasRegion* region = texture->getAtlasRegion(1);
    ASSERT_NE(region, nullptr);
    // The second frame placed it again at its new width of 24.
    EXPECT_EQ(region->width, 24);
}

// A texture whose every texel differs, `alpha` at every other texel.
TexturePtr patternTexture(const Size& size, uint8_t alpha, bool smooth)
{
    std::vector<uint8_t> bytes;
    // Odd x+y texels get alpha and even ones 255, so alpha 254 gives a texture a texel short of
    // opaque.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(40 + x * 53 % 200), static_cast<uint8_t>(30 + y * 71 % 210),
                                       static_cast<uint8_t>((x * 31 + y * 17) % 256),
                                       (x + y) % 2 ? alpha : static_cast<uint8_t>(255)});
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(size, 4, bytes.data()));
    texture->setSmooth(smooth);
    texture->create();
    return texture;
}

// The light map multiplies the map's copy to the screen and the creature information drawn
// over it. Drawn by them in their own colours, the picture is the one the light's own pass
// over them gives, to rounding, inside and outside the light's rectangle; a creature
// information batch with another blend, or a map shader, keeps the own pass.
TEST_F(DrawPoolDrawTest, ALightLayerDrawnByTheMapAndItsInformationGivesThePictureOfItsOwnPass)
{
    struct Case
    {
        const char* what;
        bool multiplyBatch;
        bool mapShader;
        bool folded;
    };
    const Case cases[] = {
        {"bars, a tinted and a plain image, partly outside the light", false, false, true},
        {"and a multiplying batch", true, false, false},
        // The map is shown enlarged: its shader runs at the frame buffer's size and the copy of
        // that to the screen takes the light.
        {"under a map shader", false, true, true},
    };
    // The map's 32x32 frame buffer is shown at 48x40 on screen, so it is enlarged.
    const Rect mapDest(6, 8, 48, 40);
    DrawPool& map = *manager.get(DrawPoolType::MAP);
    map.setFramebuffer(Size(32, 32));
    const TexturePtr ground = patternTexture(Size(8, 8), 255, false);
    manager.preDraw(
        DrawPoolType::MAP,
        [&] {
            manager.addTexturedRect(Rect(0, 0, 32, 32), ground, Rect(0, 0, 8, 8));
            manager.addFilledRect(Rect(10, 12, 9, 7), Color(250, 250, 250));
        },
        {}, mapDest, Rect(0, 0, 32, 32), Color::black);
    manager.draw(); // the map frame buffer's picture, which later frames copy
    ASSERT_FALSE(map.hasFrameToDraw());

    const TexturePtr lightMap = patternTexture(Size(3, 3), 255, true);
    const TexturePtr image = patternTexture(Size(6, 4), 90, false);
    LightLayer layer;
    layer.texture = lightMap->getGlId();
    // The layer names its texture by GL id and matrix index, covers the map's screen rect, and
    // samples part of the 3x3 light map: x 0.25..2.75, y 0.5..2.5.
    layer.matrixIndex = lightMap->getMatrixIndex();
    layer.dest = RectF(static_cast<float>(mapDest.x()), static_cast<float>(mapDest.y()),
                       static_cast<float>(mapDest.width()), static_cast<float>(mapDest.height()));
    layer.src = RectF(0.25f, 0.5f, 2.5f, 2.f);
    // The light view's draw step. With an object beside it the light pool is drawn in its place,
    // the step then draws the light's own pass: the reference picture.
    const auto prepareLight = [&](bool withObject) {
        manager.repaint(DrawPoolType::LIGHT);
        manager.preDraw(DrawPoolType::LIGHT, [&] {
            manager.getCurrentPool()->addAction([&] {
                // offerLightLayer hands the layer to the pools; when the offer is refused, the
                // action draws the light's own pass.
                if (!manager.offerLightLayer(layer))
                    g_painter->drawLightLayer(layer);
            });
            // The 1x1 rect is transparent, so it changes no pixel but adds one sample.
            if (withObject)
                manager.addFilledRect(Rect(0, 0, 1, 1), Color(0, 0, 0, 0));
        });
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            DrawPool& pool = *manager.getCurrentPool();
            manager.addFilledRect(Rect(2, 4, 20, 6), Color(200, 40, 40));
            manager.addFilledRect(Rect(30, 20, 12, 30), Color(40, 220, 60, 140));
            manager.addTexturedRect(Rect(40, 30, 24, 16), image, Rect(0, 0, 6, 4), Color(255, 255, 128, 200));
            manager.addTexturedRect(Rect(10, 36, 18, 12), image, Rect(0, 0, 6, 4));
            if (c.multiplyBatch) {
                // A Multiply batch blends another way, so this case keeps the light's own pass
                // (folded is false).
                pool.setCompositionMode(CompositionMode::Multiply, true);
                manager.addFilledRect(Rect(20, 10, 8, 8), Color(128, 200, 255));
            }
        });
        // The hooks run around the map frame buffer's copy to the screen; the shader is set only
        // in the map-shader case and is always cleared after.
        map.setFrameBufferHooks(
            [&] {
                if (c.mapShader)
                    g_painter->setShaderProgram(g_painter->getDrawTextureCopyProgram());
            },
            [] { g_painter->setShaderProgram(nullptr); });

        // The light's own pass first (the reference), then the light handed over to the pools.
        std::vector<uint8_t> pictures[2];
        GLuint samples[2] = {};
        for (int run = 0; run < 2; ++run) {
            prepareLight(run == 0);
            clearTarget(Color(20, 30, 40));
            GLuint query = 0;
            // A samples-passed query counts the fragments each run draws.
            glGenQueries(1, &query);
            glBeginQuery(GL_SAMPLES_PASSED, query);
            manager.draw();
            glEndQuery(GL_SAMPLES_PASSED);
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples[run]);
            glDeleteQueries(1, &query);
            pictures[run].resize(SIDE * SIDE * 4);
            glReadPixels(0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, pictures[run].data());
            // The painter's light layer must be unset again after each draw.
            EXPECT_FALSE(g_painter->isLightLayerSet());
        }
        const GLuint lightPass = static_cast<GLuint>(mapDest.width() * mapDest.height());
        // The handed-over run lacks the 1x1 object's sample and, when folded, the light's own pass
        // over the 48x40 rect: 1 + 1920 fewer samples.
        EXPECT_EQ(samples[1], samples[0] - 1 - (c.folded ? lightPass : 0));
        int largest = 0;
        int differing = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) {
            if (i % 4 == 3)
                continue; // targets are drawn without alpha writes
            const int d = std::abs(pictures[0][i] - pictures[1][i]);
            largest = std::max(largest, d);
            differing += d != 0;
        }
        // Every colour channel must be within 1 of the reference.
        EXPECT_LE(largest, 1) << differing << " channels differ";
        // Without the light the picture is far from both: the light did darken it.
        DrawPool& light = *manager.get(DrawPoolType::LIGHT);
        // Disabling the light pool gives the unlit picture; it is enabled again straight after for
        // the next case.
        light.setEnable(false);
        clearTarget(Color(20, 30, 40));
        manager.draw();
        light.setEnable(true);
        std::vector<uint8_t> unlit(SIDE * SIDE * 4);
        glReadPixels(0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, unlit.data());
        int darkened = 0;
        for (size_t i = 0; i < unlit.size(); ++i)
            darkened += i % 4 != 3 && unlit[i] > pictures[1][i] + 8;
        // More channels than the light rect has pixels must be over 8 brighter when unlit.
        EXPECT_GT(darkened, mapDest.width() * mapDest.height());
    }
}

// A map shader runs once per frame-buffer texel when the map is shown enlarged (its output
// scaled to the screen afterwards) and once per screen pixel otherwise; either way the picture
// keeps its orientation and the hook's opacity is applied once.
TEST_F(DrawPoolDrawTest, AMapShaderRunsAtTheFrameBuffersSizeOnlyWhenTheMapIsShownEnlarged)
{
    struct Case
    {
        const char* what;
        Rect dest;
        int resolution; // the width the shader sees
    };
    const Case cases[] = {
        {"enlarged", Rect(8, 8, 32, 32), 16},
        {"enlarged along one side", Rect(8, 8, 16, 32), 16},
        {"at its own size", Rect(8, 8, 16, 16), SIDE},
        {"reduced", Rect(8, 8, 12, 12), SIDE},
    };
    auto program = std::make_shared<PainterShaderProgram>();
    // The fragment shader writes u_Resolution.x / 255 into red, keeps the texture's green and
    // blue, and multiplies everything by u_Opacity.
    program->addShaderFromSourceCode(ShaderType::Vertex,
                                     std::string(shaders::texturedVertexMain).append(shaders::positionVertex));
    program->addShaderFromSourceCode(ShaderType::Fragment,
                                     "uniform sampler2D u_Tex0; uniform vec2 u_Resolution; uniform float u_Opacity;\n"
                                     "varying vec2 v_TexCoord;\n"
                                     "void main() { vec4 t = texture2D(u_Tex0, v_TexCoord);\n"
                                     "  gl_FragColor = vec4(u_Resolution.x / 255.0, t.g, t.b, 1.0) * u_Opacity; }");
    ASSERT_TRUE(program->link());

    DrawPool& map = *manager.get(DrawPoolType::MAP);
    map.setFramebuffer(Size(16, 16));
    // The hooks set the program and half opacity for the frame buffer's draw to the screen, and
    // reset both afterwards.
    map.setFrameBufferHooks(
        [&] {
            g_painter->setShaderProgram(program);
            g_painter->setOpacity(0.5f);
        },
        [] {
            g_painter->setShaderProgram(nullptr);
            g_painter->setOpacity(1.f);
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.repaint(DrawPoolType::MAP);
        // The map's 16x16 buffer is shown at each case's dest.
        manager.preDraw(
            DrawPoolType::MAP,
            [&] {
                manager.addFilledRect(Rect(0, 0, 16, 8), Color(0, 200, 0));
                manager.addFilledRect(Rect(0, 8, 16, 8), Color(0, 0, 200));
            },
            {}, c.dest, Rect(0, 0, 16, 16), Color::black);
        clearTarget(Color(0, 0, 0));
        manager.draw();
        // Red is resolution / 255 * 255 * 0.5, so 16 gives 8 and 64 gives 32; green is 200 * 0.5 =
        // 100.
        const int red = c.resolution / 2;
        const Rect& d = c.dest;
        EXPECT_TRUE(rgbNear(pixel(d.x() + 1, d.y() + 1), Color(red, 100, 0))) << "top";
        // Green at the top and blue at the bottom of the dest show the picture is not flipped.
        EXPECT_TRUE(rgbNear(pixel(d.right() - 1, d.bottom() - 1), Color(red, 0, 100))) << "bottom";
        EXPECT_TRUE(rgbNear(pixel(d.right() + 2, d.bottom() + 2), Color(0, 0, 0))) << "beside";
    }
}

// The map pool draws opaque textures without blending, in batches of their own: only where
// every texel drawn lands as it is, so the picture is the one blending gives.
TEST_F(DrawPoolDrawTest, OpaqueDrawsOfTheMapPoolAreUnblendedBatchesOfTheSamePicture)
{
    struct Case
    {
        const char* what;
        std::function<void(DrawPool&)> draw;
        bool opaque;
    };
    // holed has alpha 254 at every other texel; smooth is opaque but smoothly sampled.
    const TexturePtr opaque = patternTexture(Size(8, 8), 255, false);
    const TexturePtr holed = patternTexture(Size(8, 8), 254, false);
    const TexturePtr smooth = patternTexture(Size(8, 8), 255, true);
    const auto image = [&](const TexturePtr& texture, const Color& color = Color()) {
        manager.addTexturedRect(Rect(4, 4, 40, 24), texture, Rect(0, 0, 8, 8), color);
    };
    const Case cases[] = {
        {"an opaque texture", [&](DrawPool&) { image(opaque); }, true},
        {"tinted", [&](DrawPool&) { image(opaque, Color(255, 128, 0)); }, true},
        {"at a colour's partial alpha", [&](DrawPool&) { image(opaque, Color(255, 255, 255, 200)); }, false},
        {"at half opacity",
         [&](DrawPool& pool) {
             pool.setOpacity(0.5f, true);
             image(opaque);
         },
         false},
        {"multiplied",
         [&](DrawPool& pool) {
             pool.setCompositionMode(CompositionMode::Multiply, true);
             image(opaque);
         },
         false},
        {"a texel short of opaque", [&](DrawPool&) { image(holed); }, false},
        {"smoothly sampled", [&](DrawPool&) { image(smooth); }, false},
        {"a filled rectangle", [&](DrawPool&) { manager.addFilledRect(Rect(4, 4, 40, 24), Color(10, 20, 30)); }, false},
    };
    DrawPool& map = *manager.get(DrawPoolType::MAP);
    map.setFramebuffer(Size(48, 32));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pictures[2];
        for (int run = 0; run < 2; ++run) {
            // Run 0 has opaque batches off and gives the blended reference; run 1 turns them on.
            map.setOpaqueBatches(run == 1);
            manager.repaint(DrawPoolType::MAP);
            manager.preDraw(
                DrawPoolType::MAP,
                [&] {
                    // A partly transparent background under the case and a translucent bar over it
                    // mean that an unblended draw of a non-opaque case would change pixels.
                    manager.addTexturedRect(Rect(0, 0, 48, 32), holed, Rect(0, 0, 8, 8));
                    c.draw(*manager.getCurrentPool());
                    manager.addFilledRect(Rect(20, 10, 6, 30), Color(200, 0, 0, 120));
                },
                {}, Rect(0, 0, 48, 32), Rect(0, 0, 48, 32), Color::black);
            clearTarget(Color(0, 0, 0));
            manager.draw();
            const DrawPool::ObjectList& drawn = map.getDrawingList();
            const auto opaqueBatches =
                std::count_if(drawn.begin(), drawn.end(), [](const DrawPool::DrawObject& o) { return o.state.opaque; });
            // Only the case's own draw may become an opaque batch, and only when opaque batches
            // are on and the case is opaque.
            EXPECT_EQ(opaqueBatches, run == 1 && c.opaque ? 1 : 0);
            pictures[run].resize(48 * 32 * 4);
            // The map's 48x32 dest sits at the top of the target; GL rows count from the bottom,
            // so the read starts at row SIDE - 32.
            glReadPixels(0, SIDE - 32, 48, 32, GL_RGBA, GL_UNSIGNED_BYTE, pictures[run].data());
        }
        // Colour channels must match exactly, not just to within rounding.
        for (size_t i = 0; i < pictures[0].size(); ++i)
            if (i % 4 != 3 && pictures[0][i] != pictures[1][i]) {
                ADD_FAILURE() << "channel " << i % 4 << " of pixel " << i / 4 << ": " << int(pictures[0][i])
                              << " blended, " << int(pictures[1][i]) << " in an opaque batch";
                break;
            }
        // Blending must be back on after the opaque batches.
        EXPECT_TRUE(g_painter->getBlend());
    }
    map.setOpaqueBatches(true);
}

} // namespace
