// A builder thread hands frames to the main thread through a pool's spin-locked lists.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "graphics/drawpoolmanager.h"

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
            ADD_FAILURE() << "frame " << expected << " arrived as frame " << actionFrame.load() << " with "
                          << vertices << " vertices" << (whole ? "" : " from other frames");
            break;
        }
        ++expected;
    }
    builder.join();
    EXPECT_EQ(expected, FRAMES + 1);
    manager.terminate();
}

} // namespace
