/*
 * Tests ThingAnimator timing against a frozen clock. Most cases build an animator from a dat block
 * written by writeDatAnimation, then step the clock and check getPhase. A DatAnimation is given
 * here as the mode, loop count, start phase and per-phase (min, max) durations. SetUp freezes the
 * clock at 0 and seeds the random generator, so random starts and durations repeat between runs.
 * Further cases read a protobuf SpriteAnimation and check 16-bit duration cuts, loop-count
 * conversion and defaults.
 */
#include <gtest/gtest.h>

#include <set>

#include "assets/appearances.pb.h"
#include "assets/thinganimator.h"
#include "core/clock.h"
#include "core/stdext/exception.h"
#include "core/stdext/random.h"
#include "fixtures/assets/datwriter.h"

using namespace fixtures;

namespace {

// The clock is set in microseconds, while the tests think in milliseconds.
void setClock(int64_t millis) { g_clock.setMicros(millis * 1000); }

// Round-trips the animation through its dat encoding, so the parser is always exercised.
ThingAnimator fromDat(const DatAnimation& animation, uint8_t phases)
{
    ThingAnimator animator;
    animator.unserializeDat(phases, memoryStream(writeDatAnimation(animation, phases)));
    return animator;
}

class ThingAnimatorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Frozen, the clock moves only through setClock, so each getPhase sees exactly the time a
        // step names.
        g_clock.freeze(true);
        setClock(0);
        stdext::random_generator().seed(7);
    }
    void TearDown() override { g_clock.freeze(false); }
};

// The mode byte: 0 asynchronous, 1 synchronised (DatBlock checks that 1 gives isAsync false).
constexpr uint8_t Async = 0;
constexpr uint8_t Synchronised = 1;

} // namespace

TEST_F(ThingAnimatorTest, Timelines)
{
    // Three phases of exactly 100 ms each, so every phase boundary falls on a multiple of 100.
    const std::vector<std::pair<uint32_t, uint32_t>> tenths(3, {100, 100});
    const std::vector<std::pair<uint32_t, uint32_t>> zero(3, {0, 0});
    const struct
    {
        const char* name;
        DatAnimation animation;
        // (clock milliseconds, phase shown)
        std::vector<std::pair<int64_t, int>> steps;
        bool complete;
    } cases[] = {
        {"one round stays on the last phase",
         {Async, 1, 0, tenths},
         {{0, 0}, {100, 1}, {200, 2}, {300, 2}, {5000, 2}},
         true},
        {"two rounds",
         {Async, 2, 0, tenths},
         {{0, 0}, {100, 1}, {200, 2}, {300, 0}, {400, 1}, {500, 2}, {600, 2}},
         true},
        {"forever", {Async, 0, 0, tenths}, {{0, 0}, {100, 1}, {200, 2}, {300, 0}, {400, 1}}, false},
        {"back and forth",
         {Async, -1, 0, tenths},
         {{0, 0}, {100, 1}, {200, 2}, {300, 1}, {400, 0}, {500, 1}, {600, 2}, {700, 1}},
         false},
        // A second call in the same millisecond changes nothing: the phase still ends at 100.
        {"same millisecond twice",
         {Async, 0, 0, tenths},
         {{0, 0}, {50, 1}, {50, 1}, {99, 1}, {100, 2}, {199, 2}, {200, 0}},
         false},
        {"start phase", {Async, 0, 2, tenths}, {{0, 2}, {100, 0}}, false},
        // A start phase past the last phase starts at 0.
        {"start phase out of range", {Async, 0, 7, tenths}, {{0, 0}, {100, 1}}, false},
        {"asynchronous after a pause of ten phases moves one phase",
         {Async, 0, 0, tenths},
         {{0, 0}, {100, 1}, {1350, 2}, {1351, 0}},
         false},
        {"synchronised after a pause takes the clock's phase",
         {Synchronised, 0, 0, tenths},
         {{0, 0}, {100, 1}, {1350, 1}, {1400, 2}, {1500, 0}},
         false},
        {"synchronised without durations keeps its phase",
         {Synchronised, 0, 1, zero},
         {{0, 1}, {10, 1}, {20, 1}},
         false},
        {"asynchronous without durations moves each call",
         {Async, 0, 1, zero},
         {{0, 1}, {10, 2}, {20, 0}, {30, 1}},
         false},
        // The first call finds phase 0 already over; later ones carry the overshoot over.
        {"the overshoot is taken from the next phase",
         {Async, 0, 0, {{100, 100}, {100, 100}, {50, 50}}},
         {{0, 0}, {100, 1}, {130, 2}, {149, 2}, {150, 0}, {249, 0}, {250, 1}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the clock before building makes each animator's timing start at 0.
        setClock(0);
        ThingAnimator animator = fromDat(c.animation, 3);
        for (const auto& [now, phase] : c.steps) {
            setClock(now);
            EXPECT_EQ(animator.getPhase(), phase) << "at " << now;
        }
        // Only the cases with a finite loop count (1 or 2 rounds) end complete.
        EXPECT_EQ(animator.isComplete(), c.complete);
    }
}

TEST_F(ThingAnimatorTest, RandomStartAndDurations)
{
    std::set<int> starts;
    for (unsigned seed = 0; seed < 40; ++seed) {
        stdext::random_generator().seed(seed);
        // A start phase of -1 asks for a random start; over 40 seeds every one of the 3 phases
        // must turn up.
        const int phase = fromDat({Async, 0, -1, {}}, 3).getPhase();
        EXPECT_GE(phase, 0);
        EXPECT_LE(phase, 2);
        starts.insert(phase);
    }
    EXPECT_EQ(starts.size(), 3u);

    // Phase 0 ranges from 100 to 300 ms, while phase 1 has equal bounds and so always gives 40.
    const ThingAnimator animator = fromDat({Async, 0, 0, {{100, 300}, {40, 40}}}, 2);
    std::set<int> durations;
    for (int i = 0; i < 50; ++i) {
        const int d = animator.getPhaseDuration(0);
        EXPECT_GE(d, 100);
        EXPECT_LE(d, 300);
        durations.insert(d);
        EXPECT_EQ(animator.getPhaseDuration(1), 40);
    }
    // More than 10 distinct values in 50 calls shows a new duration is drawn on each call.
    EXPECT_GT(durations.size(), 10u);
    // An index past the last phase gives 0.
    EXPECT_EQ(animator.getPhaseDuration(2), 0);
}

TEST_F(ThingAnimatorTest, DatBlock)
{
    const struct
    {
        std::vector<std::pair<uint32_t, uint32_t>> durations;
        uint16_t minDuration;
    } cases[] = {
        {{{150, 200}, {250, 250}}, 150},
        // A phase minimum of 0 restarts the running minimum with the next phase.
        {{{300, 300}, {0, 10}, {200, 200}, {100, 400}}, 100},
        {{{0, 0}, {50, 50}, {0, 0}}, 0},
    };
    for (const auto& c : cases) {
        const auto phases = static_cast<uint8_t>(c.durations.size());
        // 0x1FF is written as the loop count; it reads back as -1 (see below).
        const ThingAnimator animator = fromDat({Synchronised, 0x1FF, 3, c.durations}, phases);
        EXPECT_EQ(animator.getMinDuration(), c.minDuration);
        EXPECT_EQ(animator.getAnimationPhases(), phases);
        EXPECT_EQ(animator.getLoopCount(), -1); // the low 8 bits of 0x1FF
        EXPECT_EQ(animator.getStartPhase(), 3);
        EXPECT_FALSE(animator.isAsync());
        ASSERT_EQ(animator.getPhaseDurations().size(), c.durations.size());
    }

    // Durations are cut to 16 bits; a cut block fails as the stream does.
    const ThingAnimator cut = fromDat({Async, 0, 0, {{0x10064, 0x200C8}, {1, 1}}}, 2);
    EXPECT_EQ(cut.getPhaseDurations()[0], ThingAnimator::PhaseDuration(100, 200));
    const std::string block = writeDatAnimation({Async, 0, 0, {}}, 2);
    ThingAnimator truncated;
    // Dropping the block's last byte makes unserializeDat throw, as reading past the stream's end
    // does.
    EXPECT_THROW(truncated.unserializeDat(2, memoryStream(block.substr(0, block.size() - 1))), stdext::exception);
}

TEST_F(ThingAnimatorTest, FromAppearance)
{
    quillon::protobuf::appearances::SpriteAnimation animation;
    // 255 reads back as -1, like the dat block's low byte 0xFF.
    animation.set_loop_count(255);
    animation.set_default_start_phase(1);
    animation.set_synchronized(true);
    const std::vector<std::pair<uint32_t, uint32_t>> durations = {{100, 100}, {70000, 70100}, {5, 9}};
    for (const auto& [low, high] : durations) {
        auto* phase = animation.add_sprite_phase();
        phase->set_duration_min(low);
        phase->set_duration_max(high);
    }
    ThingAnimator animator;
    animator.unserializeAppearance(animation);
    EXPECT_EQ(animator.getLoopCount(), -1);
    EXPECT_EQ(animator.getStartPhase(), 1);
    // At clock 0 the shown phase is the default start phase.
    EXPECT_EQ(animator.getPhase(), 1);
    EXPECT_FALSE(animator.isAsync());
    EXPECT_EQ(animator.getAnimationPhases(), 3);
    // 70000 & 0xFFFF = 4464 and 70100 & 0xFFFF = 4564.
    EXPECT_EQ(animator.getPhaseDurations()[1], ThingAnimator::PhaseDuration(70000 & 0xFFFF, 70100 & 0xFFFF));
    // This path leaves the minimum duration at 0 even though every phase has nonzero durations.
    EXPECT_EQ(animator.getMinDuration(), 0);

    // Absent fields: a start phase of 0, an asynchronous animation repeating forever.
    quillon::protobuf::appearances::SpriteAnimation bare;
    // Two phases with no other field set.
    bare.add_sprite_phase();
    bare.add_sprite_phase();
    ThingAnimator plain;
    plain.unserializeAppearance(bare);
    EXPECT_EQ(plain.getLoopCount(), 0);
    EXPECT_EQ(plain.getPhase(), 0);
    EXPECT_TRUE(plain.isAsync());
}
