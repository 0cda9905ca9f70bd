// When the map side is next due: the changes that make a frame due at once, the times drawing
// notes, and the phases of animations that run with the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "core/clock.h"
#include "game/redraw.h"

namespace {

// What nextDue reports when nothing in the frame has noted a time.
constexpr int64_t NEVER_DUE = std::numeric_limits<int64_t>::max();
// In milliseconds; the clock is set in microseconds, hence the factor of 1000 wherever it is set.
constexpr int64_t BASE_MILLIS = 5'000'000;

class RedrawTest : public ::testing::Test
{
protected:
    // Freezing the clock makes time move only through setMicros, and beginFrame drops anything
    // noted before the test.
    void SetUp() override
    {
        g_clock.freeze(true);
        g_clock.setMicros(BASE_MILLIS * 1000);
        redraw::beginFrame();
    }
    void TearDown() override
    {
        // Leaves a change marked and the clock running on real time for whatever runs after the
        // test.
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
    // Each case runs `during` right after beginFrame, then checks nextDue and whether a frame is
    // due at the base time and 100 ms later. A marked change is due at any time without setting a
    // time.
    const Case cases[] = {
        {"nothing noted", [] {}, NEVER_DUE, false, false},
        {"a change", [] { redraw::markChanged(); }, NEVER_DUE, true, true},
        {"a phase ending later", [] { redraw::dueAt(BASE_MILLIS + 100); }, BASE_MILLIS + 100, false, true},
        {"the earliest of several times",
         [] {
             redraw::dueAt(BASE_MILLIS + 500);
             // Relative to the frozen clock, this gives BASE_MILLIS + 60, the earliest of the
             // three times.
             redraw::dueIn(60);
             redraw::dueAt(BASE_MILLIS + 800);
         },
         BASE_MILLIS + 60, false, true},
        {"the next frame", [] { redraw::dueIn(0); }, BASE_MILLIS, true, true},
        {"a time already past", [] { redraw::dueIn(-30); }, BASE_MILLIS, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        redraw::beginFrame();
        c.during();
        EXPECT_EQ(redraw::nextDue(), c.next);
        EXPECT_EQ(redraw::isDue(BASE_MILLIS), c.dueNow);
        EXPECT_EQ(redraw::isDue(BASE_MILLIS + 100), c.dueIn100);
        redraw::beginFrame();
        EXPECT_FALSE(redraw::isDue(BASE_MILLIS + 100000)) << "a new frame forgets what the last one noted";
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
    // At base+250 with 4 phases of 100 ms, phase 2 runs and the next begins at base+300; at
    // base+400 the count wraps to phase 0.
    const Case cases[] = {
        {BASE_MILLIS + 250, 100, 4, 2, BASE_MILLIS + 300},
        {BASE_MILLIS + 399, 100, 4, 3, BASE_MILLIS + 400},
        {BASE_MILLIS + 400, 100, 4, 0, BASE_MILLIS + 500},
        {BASE_MILLIS + 10, 0, 4, 0, NEVER_DUE},   // no duration: it stands still
        {BASE_MILLIS + 10, 100, 1, 0, NEVER_DUE}, // one phase: nothing to animate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now - BASE_MILLIS << " ms, " << c.phases << " phases of "
                                        << c.frameMillis);
        redraw::beginFrame();
        // The clock is set after beginFrame so that only this call to clockPhase notes a time.
        g_clock.setMicros(c.now * 1000);
        EXPECT_EQ(redraw::clockPhase(c.frameMillis, c.phases), c.phase);
        EXPECT_EQ(redraw::nextDue(), c.next);
    }
}
