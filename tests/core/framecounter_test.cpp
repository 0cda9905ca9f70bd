/*
 * Tests FrameCounter's frame limiting and its rate report against a fake clock that moves only
 * when a test adds work or the counter sleeps. FakeTime hands the counter two callbacks. One reads
 * now; the other records each sleep and advances now by it plus lateness, so every sleep length
 * and frame end is exact. Both callbacks capture the FakeTime by pointer, so it must outlive the
 * counter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/framecounter.h"

namespace {

// A clock that only moves when a frame works or the counter sleeps.
struct FakeTime
{
    int64_t now = 5'000'000;
    int64_t lateness = 0; // how much longer than asked each sleep takes
    std::vector<int64_t> sleeps;

    FrameCounter counter()
    {
        return FrameCounter([this] { return now; },
                            [this](int64_t micros) {
                                sleeps.push_back(micros);
                                // The lateness moves the clock but is not recorded in sleeps.
                                now += micros + lateness;
                            });
    }
};

} // namespace

TEST(FrameCounter, TargetLimitsFramesLeavingOneMillisecondSpare)
{
    FakeTime time;
    time.lateness = 150;
    FrameCounter counter = time.counter();
    EXPECT_EQ(counter.getTargetFps(), 60);
    EXPECT_EQ(counter.getMaxFps(), 0);

    std::vector<int64_t> frameEnds;
    for (int i = 0; i < 5; ++i) {
        time.now += 2000; // the frame's work
        counter.update();
        frameEnds.push_back(time.now);
    }
    // 1000000 / 60 = 16666 per frame; after 2000 of work and 1000 spare, 13666 are slept.
    EXPECT_EQ(time.sleeps, std::vector<int64_t>(5, 13666));
    for (size_t i = 1; i < frameEnds.size(); ++i)
        EXPECT_EQ(frameEnds[i] - frameEnds[i - 1], 16666 - 1000 + 150) << "measured from the previous frame's end";
}

TEST(FrameCounter, LimitComesFromTargetThenMaximumThenNone)
{
    struct Case
    {
        uint16_t target;
        uint16_t max;
        std::vector<int64_t> sleeps;
    };
    // Sleep = period - 1000 spare - 500 work. Max 300 alone gives 1000000 / 300 = 3333, so 1833.
    // Target 100 takes precedence over the max, giving 10000, so 8500.
    const Case cases[] = {
        {0, 300, {3333 - 1000 - 500}},
        {100, 300, {10000 - 1000 - 500}},
        {0, 0, {}},    // no limit at all: never sleeps
        {0, 2000, {}}, // a period shorter than the spare
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << ", max " << c.max);
        FakeTime time;
        FrameCounter counter = time.counter();
        counter.setTargetFps(c.target);
        counter.setMaxFps(c.max);
        EXPECT_EQ(counter.getMaxFps(), c.max);
        time.now += 500;
        counter.update();
        EXPECT_EQ(time.sleeps, c.sleeps);
    }
}

TEST(FrameCounter, LongFrameDoesNotSleepAndTheNextIsTimedFromItsEnd)
{
    FakeTime time;
    FrameCounter counter = time.counter();
    // 40000 exceeds the 16666 period, so the frame runs over with no sleep.
    time.now += 40000;
    counter.update();
    EXPECT_TRUE(time.sleeps.empty());
    time.now += 3000;
    counter.update();
    // 16666 - 1000 - 3000 = 12666, counted from the end of the long frame, not from where its
    // period would have ended.
    EXPECT_EQ(time.sleeps, std::vector<int64_t>{16666 - 1000 - 3000});
}

TEST(FrameCounter, RateIsReportedOnTheFirstFrameMoreThanASecondOn)
{
    FakeTime time;
    FrameCounter counter = time.counter();
    // With target 0 and max 0 there are no sleeps, so the clock moves only by the frame times.
    counter.setTargetFps(0);
    int reports = 0;
    for (int i = 1; i <= 10; ++i) {
        time.now += 100000;
        reports += counter.update();
    }
    EXPECT_EQ(reports, 0) << "exactly 1000 ms is not more than a second";
    EXPECT_EQ(counter.getFps(), 0);
    time.now += 100000;
    EXPECT_TRUE(counter.update());
    // 11 frames by 1100 ms; after the report the frame count restarts at 0.
    EXPECT_EQ(counter.getFps(), 11);
    EXPECT_EQ(counter.getFrames(), 0);

    for (int i = 0; i < 4; ++i) {
        time.now += 300000;
        reports += counter.update();
    }
    // The next report comes at the fourth 300 ms frame, 1200 ms after the last one, with 4 frames.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(counter.getFps(), 4);
}

TEST(FrameCounter, TimesKeepWorkingAcrossThirtyTwoBitWraps)
{
    FakeTime time;
    // Just before the millisecond count wraps at 2^32, and the microsecond low bits too.
    time.now = (int64_t(1) << 32) * 1000 - 400'000 - 1000;
    FrameCounter counter = time.counter();
    time.now += 2000;
    counter.update();
    EXPECT_EQ(time.sleeps, std::vector<int64_t>{13666});

    counter.setTargetFps(0);
    bool reported = false;
    for (int i = 0; i < 10 && !reported; ++i) {
        time.now += 200000;
        reported = counter.update();
    }
    EXPECT_TRUE(reported) << "the second ends across the wrap";
    // Frames end at 15666 µs and every 200000 µs after that; the sixth, at 1015666, is the first
    // more than a second from the start.
    EXPECT_EQ(counter.getFps(), 6);
}

TEST(FrameCounter, DefaultCounterSleepsOnTheRealClock)
{
    FrameCounter counter;
    counter.setTargetFps(1000); // 1 ms period: the spare leaves nothing to sleep
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(counter.update());
    // Three quick updates on the real clock stay within a second, so none reports and all three
    // are counted.
    EXPECT_EQ(counter.getFrames(), 3);
}
