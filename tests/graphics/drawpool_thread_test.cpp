// A builder thread hands frames to the main thread through a pool's spin-locked lists.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "core/eventdispatcher.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

constexpr int FRAMES = 10000;

// Frame f holds 1 + f % 5 rectangles at x = f, split over two colours, and one action
// naming the frame.
void buildFrame(DrawPoolManager& manager, int frame, std::atomic<int>& actionFrame)
{
    DrawPool& pool = *manager.getCurrentPool();
    for (int i = 0; i <= frame % 5; ++i)
        manager.addFilledRect(Rect(frame, i, 1, 1), i % 2 ? Color(255, 0, 0) : Color(0, 0, 255));
    pool.addAction([&actionFrame, frame] { actionFrame.store(frame, std::memory_order_relaxed); });
}

TEST(DrawPoolThreaded, BuilderAndMainThreadExchangeEveryFrameWhole)
{
    DrawPoolManager manager;
    manager.setAtlasSizes(-1, -1);
    manager.init();
    DrawPool& pool = *manager.get(DrawPoolType::LIGHT);
    std::atomic<int> actionFrame{0};
    std::atomic<bool> failed{false};

    std::thread builder([&] {
        for (int frame = 1; frame <= FRAMES && !failed; ++frame) {
            // Like the application's loop: no new frame while one waits to be drawn.
            while (pool.hasFrameToDraw() && !failed)
                std::this_thread::yield();
            manager.preDraw(DrawPoolType::LIGHT, [&] { buildFrame(manager, frame, actionFrame); });
        }
    });

    int expected = 1;
    while (expected <= FRAMES) {
        if (!pool.takeFrame()) {
            std::this_thread::yield();
            continue;
        }
        int vertices = 0;
        bool whole = true;
        for (const auto& object : pool.getDrawingList()) {
            if (object.action) {
                object.action();
                continue;
            }
            vertices += object.coords->getVertexCount();
            const auto& xy = object.coords->getVertices();
            for (size_t i = 0; i < xy.size(); i += 2)
                whole = whole && (xy[i] == float(expected) || xy[i] == float(expected + 1));
        }
        if (actionFrame.load() != expected || vertices != 6 * (1 + expected % 5) || !whole) {
            failed = true;
            ADD_FAILURE() << "frame " << expected << " arrived as frame " << actionFrame.load() << " with " << vertices
                          << " vertices" << (whole ? "" : " from other frames");
            break;
        }
        ++expected;
    }
    builder.join();
    EXPECT_EQ(expected, FRAMES + 1);
    manager.terminate();
}

// Builders read a texture's OpenGL id, hash, size and atlas place while the main thread makes
// its first upload and places it in the atlas: a pool of atlas quads is built from a thread of
// its own while the main thread draws, each frame bringing textures that were never uploaded.
class TextureHandOverThreaded : public GLTest
{ };

TEST_F(TextureHandOverThreaded, BuilderDrawsTexturesTheMainThreadIsUploading)
{
    constexpr int HANDOVER_FRAMES = 200, KEPT = 6, SIDE = 64;
    DrawPoolManager manager;
    manager.setAtlasSizes(-1, 256);
    manager.init();
    const auto target = makeTarget(Size(SIDE, SIDE));
    DrawPool& pool = *manager.get(DrawPoolType::FOREGROUND_MAP);

    const auto texture = [](int n) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 8 * 8; ++i)
            bytes.insert(bytes.end(), {uint8_t(n), 255, 0, 255});
        auto made = std::make_shared<Texture>(std::make_shared<Image>(Size(8, 8), 4, bytes.data()));
        made->allowAtlasCache();
        return made;
    };

    std::atomic<bool> built{false};
    std::thread builder([&] {
        std::deque<TexturePtr> textures;
        for (int frame = 0; frame < HANDOVER_FRAMES; ++frame) {
            while (pool.hasFrameToDraw())
                std::this_thread::yield();
            textures.push_back(texture(frame % 2 ? 255 : 0));
            if (textures.size() > KEPT)
                textures.pop_front();
            manager.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
                for (size_t i = 0; i < textures.size(); ++i)
                    manager.addTexturedRect(Rect(int(i) * 10, 0, 8, 8), textures[i], Rect(0, 0, 8, 8));
            });
        }
        built = true;
    });
    while (!built || pool.hasFrameToDraw()) {
        g_windowDispatcher.poll();
        target->bind();
        manager.draw();
    }
    builder.join();
    g_windowDispatcher.poll();

    // The last frame: KEPT quads, the newest (frame 199, odd) at the right.
    target->bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    manager.draw();
    const auto rgbAt = [&](int x) {
        Color color = readPixel(x, 4, SIDE);
        color.setAlpha(uint8_t(255)); // the painter leaves alpha unwritten
        return color;
    };
    EXPECT_TRUE(colorNear(rgbAt((KEPT - 1) * 10 + 4), Color(255, 255, 0)));
    EXPECT_TRUE(colorNear(rgbAt((KEPT - 2) * 10 + 4), Color(0, 255, 0)));
    manager.terminate();
    g_windowDispatcher.poll();
}

} // namespace
