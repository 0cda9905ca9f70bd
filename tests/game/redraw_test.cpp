// When the map side is next due: the changes that make a frame due at once, the times drawing
// notes, and the phases of animations that run with the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "core/clock.h"
#include "game/redraw.h"

namespace {

constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();
constexpr int64_t START = 5'000'000;

class RedrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_clock.freeze(true);
        g_clock.setMicros(START * 1000);
        redraw::beginFrame();
    }
    void TearDown() override
    {
        redraw::markChanged();
        g_clock.freeze(false);
    }
};

} // namespace

TEST_F(RedrawTest, AFrameIsDueAfterAChangeOrOnceTheEarliestNotedTimeComes)
{
    struct Case
    {
        const char* what;
        std::function<void()> during;
        int64_t next;
        bool dueNow;
        bool dueIn100;
    };
    const Case cases[] = {
        {"nothing noted", [] {}, NEVER, false, false},
        {"a change", [] { redraw::markChanged(); }, NEVER, true, true},
        {"a phase ending later", [] { redraw::dueAt(START + 100); }, START + 100, false, true},
        {"the earliest of several times",
         [] {
             redraw::dueAt(START + 500);
             redraw::dueIn(60);
             redraw::dueAt(START + 800);
         },
         START + 60, false, true},
        {"the next frame", [] { redraw::dueIn(0); }, START, true, true},
        {"a time already past", [] { redraw::dueIn(-30); }, START, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        redraw::beginFrame();
        c.during();
        EXPECT_EQ(redraw::nextDue(), c.next);
        EXPECT_EQ(redraw::isDue(START), c.dueNow);
        EXPECT_EQ(redraw::isDue(START + 100), c.dueIn100);
        redraw::beginFrame();
        EXPECT_FALSE(redraw::isDue(START + 100000)) << "a new frame forgets what the last one noted";
    }
}

TEST_F(RedrawTest, AClockPhaseNotesWhenTheNextPhaseBegins)
{
    struct Case
    {
        int64_t now;
        int64_t frameMillis;
        int phases;
        int phase;
        int64_t next;
    };
    const Case cases[] = {
        {START + 250, 100, 4, 2, START + 300},
        {START + 399, 100, 4, 3, START + 400},
        {START + 400, 100, 4, 0, START + 500},
        {START + 10, 0, 4, 0, NEVER},   // no duration: it stands still
        {START + 10, 100, 1, 0, NEVER}, // one phase: nothing to animate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now - START << " ms, " << c.phases << " phases of " << c.frameMillis);
        redraw::beginFrame();
        g_clock.setMicros(c.now * 1000);
        EXPECT_EQ(redraw::clockPhase(c.frameMillis, c.phases), c.phase);
        EXPECT_EQ(redraw::nextDue(), c.next);
    }
}
