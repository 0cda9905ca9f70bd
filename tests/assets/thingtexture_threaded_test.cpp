// Thing textures under ThreadSanitizer: two threads request builds (which run on the worker
// pool) and one releases them again while a third draws the types into a pool and the main
// thread draws that pool, uploading each texture the first time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "glsupport/gl_fixture.h"
#include "thingtexturetest.h"

namespace {

class ThingTextureThreadedTest : public ThingDrawRecordTest
{
protected:
    void SetUp() override
    {
        std::string reason;
        if (!ensureGraphics(&reason))
            GTEST_SKIP() << reason;
        resetGraphicsState();
        g_graphics.setViewportSize(Size(64, 64));
        g_drawPool.setAtlasSizes(-1, -1);
        ThingDrawRecordTest::SetUp();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        ThingDrawRecordTest::TearDown();
        checkGraphicsState();
    }
};

TEST_F(ThingTextureThreadedTest, BuildsFromTwoThreadsWhileOneDrawsAndTheMainThreadUploads)
{
    useAsyncTextures(true);
    constexpr int TYPES = 6, PHASES = 3;
    DatFile file;
    file.records[ThingCategoryEffect] = std::vector<DatRecord>(TYPES, withGroups({group(1, 1, 1, 2, 1, 1, PHASES)}));
    ASSERT_TRUE(loadDat(file));
    writeFile("things.spr", sprOfImages(std::vector<Pixels>(2 * PHASES, maskStripes(32)), 32));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    std::vector<ThingTypePtr> types;
    for (int id = 1; id <= TYPES; ++id)
        types.push_back(g_things.getThingType(uint16_t(id), ThingCategoryEffect));

    std::atomic<bool> stop{false};
    std::atomic<int> requesters{2};
    const auto request = [&](int first) {
        for (int round = 0; round < 400; ++round) {
            for (int i = 0; i < TYPES; ++i)
                types[size_t((i + first) % TYPES)]->getTexture((round + i) % PHASES);
            // Now and then one thread releases what was built, so builds start again.
            if (first == 0 && round % 100 == 99)
                for (const ThingTypePtr& type : types)
                    type->purgeTextures(g_clock.millis() + 1'000'000, 60'000);
        }
        --requesters;
    };
    std::thread a(request, 0), b(request, 3);
    std::thread drawer([&] {
        while (!stop.load()) {
            g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
                for (int i = 0; i < TYPES; ++i)
                    types[size_t(i)]->draw(Point(32 * (i % 2), 32 * (i / 2 % 2)), 0, i % 2, 0, 0, i, Color::white);
            });
        }
    });

    int frames = 0;
    while (requesters.load() > 0 || frames < 20) {
        g_drawPool.draw();
        ++frames;
    }
    stop = true;
    a.join();
    b.join();
    drawer.join();
    g_workerPool.wait();
    for (const ThingTypePtr& type : types) {
        EXPECT_FALSE(type->isTextureBuildRunning());
        EXPECT_EQ(type->getTextureCells(0).size(), 2u);
    }
}

} // namespace
