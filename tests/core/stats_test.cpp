/*
 * Tests the timing statistics: per-kind sums of named samples, reported as pipe-separated or
 * column-aligned text, a list of slow samples over 1 ms, counters of created and destroyed
 * objects, and a widget summary built through an inspector of callbacks. The fixture freezes the
 * shared clock, so every report header and window length in the expected strings is fixed. Samples
 * go in through addTiming, addTimings or a ScopedTimer, some from several threads whose buffers
 * each report merges. clear, clearSlow and clearAll then empty the window, the slow list or both.
 * Memory held by slow samples is checked by reading the allocator's bytes in use.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/stats.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

class StatsTest : public testing::Test
{
protected:
    // Freezing the clock at 1,000,000 µs fixes the "now" that every report header prints; with the
    // window starting at zero, it also gives the 1000000 window lengths in the expected text.
    void SetUp() override
    {
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000);
    }
    // Unfreezing returns the shared clock to running time for the tests that follow.
    void TearDown() override { g_clock.freeze(false); }

    // Wraps one finished sample (elapsed microseconds, name, extra text) in a record whose
    // ownership passes to the statistics.
    void add(int kind, const std::string& name, int64_t elapsed, const std::string& extra = {})
    {
        stats.addTiming(kind, std::make_unique<StatRecord>(StatRecord{elapsed, name, extra}));
    }

    Stats stats;
};

std::string spaces(size_t n) { return std::string(n, ' '); }

// Bytes the allocator has handed out and not taken back.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the count comes from the sanitizer's own allocator.
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks is the total size of the blocks malloc currently has allocated.
    return mallinfo2().uordblks;
#endif
}

// walk sums 1500 + 1000 = 2500 over 2 calls, and rows run from the largest total down. The header
// carries kind, limit, now, the sum of all samples (6515) and the window length. With a limit of
// 1, two rows still appear: talk and walk.
TEST_F(StatsTest, PlainReportSortsByTotalTimeAndStopsAfterLimitPlusOneRows)
{
    add(1, "walk", 1500);
    add(1, "walk", 1000);
    add(1, "talk", 4000);
    add(1, "look", 10);
    add(1, "idle", 5);
    EXPECT_EQ(stats.get(1, 10, false), "Stats|1|10|1000000|6515|1000000\n"
                                       "talk|1|4000\n"
                                       "walk|2|2500\n"
                                       "look|1|10\n"
                                       "idle|1|5\n");
    EXPECT_EQ(stats.get(1, 1, false), "Stats|1|1|1000000|6515|1000000\n"
                                      "talk|1|4000\n"
                                      "walk|2|2500\n");
}

// Names are cut to the 45-character Function column, and the other columns are right-aligned in
// widths of 5, 10, 10 and 10. The long name's 5000 µs show as 5 ms and 50% of the 10000 µs total.
// Cpu (%) sets the total against the 2,000,000 µs window, 0.5%, shown as 0.
TEST_F(StatsTest, PrettyReportColumns)
{
    add(3, "walk", 2500);
    add(3, "walk", 2500);
    add(3, std::string(50, 'n'), 5000);
    g_clock.setMicros(2'000'000);
    const std::string expected = "Function" + spaces(37) + "Calls" + " Time (ms)" + "  Time (%)" + "   Cpu (%)\n" +
                                 std::string(45, 'n') + spaces(4) + "1" + spaces(9) + "5" + spaces(8) + "50" +
                                 spaces(9) + "0\n" + "walk" + spaces(45) + "2" + spaces(9) + "5" + spaces(8) + "50" +
                                 spaces(9) + "0\n";
    EXPECT_EQ(stats.get(3, 10, true), expected);
}

// A sample counts as slow only above 1000 µs: exact appears in the timing report but not in the
// slow list. The slow header carries kind, limit, minimum and now. Each row gives the name, the
// microseconds and the extra text, and the pretty form prints 1001 µs as 1 ms.
TEST_F(StatsTest, SlowSamplesAreThoseOverOneMillisecond)
{
    add(4, "exact", 1000);
    add(4, "over", 1001, "why");
    EXPECT_EQ(stats.getSlow(4, 100, 0, false), "Slow|4|100|0|1000000\nover|1001|why\n");
    EXPECT_NE(stats.get(4, 100, false).find("exact|1|1000\n"), std::string::npos);

    const std::string pretty = "Function" + spaces(33) + "Time (ms)" + spaces(3) + "Extra description\n" + "over" +
                               spaces(45) + "1" + spaces(17) + "why\n";
    EXPECT_EQ(stats.getSlow(4, 100, 0, true), pretty);
}

// m3 at 3001 µs is not kept with a minimum of 3, while m5 and m7 are. The limit of 1 still lets
// two rows through, in the order they were added, so m9 is cut. With a minimum of 8, only m9
// remains.
TEST_F(StatsTest, SlowReportFiltersByMinimumAndLimit)
{
    for (int ms : {2, 5, 1, 7, 9, 3})
        add(6, "m" + std::to_string(ms), ms * 1000 + 1);
    EXPECT_EQ(stats.getSlow(6, 1, 3, false), "Slow|6|1|3|1000000\nm5|5001|\nm7|7001|\n");
    EXPECT_EQ(stats.getSlow(6, 10, 8, false), "Slow|6|10|8|1000000\nm9|9001|\n");
}

// 10002 samples go in and 10001 rows come out, so the oldest one, s0, is the one dropped.
TEST_F(StatsTest, SlowListKeepsTheLatestSamples)
{
    for (int i = 0; i < 10002; ++i)
        add(2, "s" + std::to_string(i), 2000);
    const std::string report = stats.getSlow(2, 100000, 0, false);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 10001);
    EXPECT_EQ(report.find("\ns0|"), std::string::npos);
    EXPECT_NE(report.find("\ns1|2000|\n"), std::string::npos);
    EXPECT_NE(report.find("\ns10001|2000|\n"), std::string::npos);
}

// Slow samples that no report ever asks for (the usual case in a long session) hold no more
// than a report could show: each slow frame must not grow the heap for ever.
TEST_F(StatsTest, SlowSamplesNobodyAsksForHoldBoundedMemory)
{
    // Each sample carries 1000 bytes of extra text. Keeping the 20002 later samples on top of the
    // first ones would add about 20 MB, far over the 1,000,000 bytes of slack the check allows.
    const std::string extra(1000, 'x');
    const auto addSlow = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            add(2, "frame", 2000 + i, extra);
    };
    // Filling the list once first means that any later growth is measured against a list already
    // at its cap.
    addSlow(0, static_cast<int>(Stats::MAX_SLOW));
    const size_t full = heapInUse();
    addSlow(static_cast<int>(Stats::MAX_SLOW), 2 * static_cast<int>(Stats::MAX_SLOW));
    const size_t later = heapInUse();
    EXPECT_LT(later, full + 1'000'000) << "twice the samples again grew the heap by " << later - full << " bytes";
    const std::string report = stats.getSlow(2, 100000, 0, false);
    // Values run 2000 + i, and the last i is 3 × MAX_SLOW − 1. The checks at 32002 and 22002 hold
    // when MAX_SLOW is 10001, the same count the previous test keeps.
    EXPECT_NE(report.find("\nframe|22002|"), std::string::npos) << "the newest samples are kept";
    EXPECT_NE(report.find("\nframe|32002|"), std::string::npos);
    EXPECT_EQ(report.find("\nframe|22001|"), std::string::npos);
}

// clear at 1.5 s empties the timing window and restarts it, but the slow sample a stays. At 2.0 s
// the new window is 2,000,000 − 1,500,000 = 500,000 µs. clearSlow then empties only the slow list,
// and clearAll removes both, including c.
TEST_F(StatsTest, ClearResetsTheWindowButKeepsSlowSamples)
{
    add(5, "a", 3000);
    g_clock.setMicros(1'500'000);
    stats.clear(5);
    EXPECT_EQ(stats.get(5, 10, false), "");
    EXPECT_EQ(stats.getSlow(5, 10, 0, false), "Slow|5|10|0|1500000\na|3000|\n");
    g_clock.setMicros(2'000'000);
    add(5, "b", 100);
    EXPECT_EQ(stats.get(5, 10, false), "Stats|5|10|2000000|100|500000\nb|1|100\n");

    stats.clearSlow(5);
    EXPECT_EQ(stats.getSlow(5, 10, 0, false), "Slow|5|10|0|2000000\n");
    add(5, "c", 3000);
    stats.clearAll();
    EXPECT_EQ(stats.get(5, 10, false), "");
    EXPECT_EQ(stats.getSlow(5, 10, 0, false), "Slow|5|10|0|2000000\n");
}

// There are seven kinds, 0 to 6. Adding to, clearing or reading any other kind does nothing and
// does not leak into a valid kind.
TEST_F(StatsTest, KindsOutsideTheRangeDoNothing)
{
    EXPECT_EQ(stats.types(), 7);
    for (int kind : {-1, 7, 100}) {
        add(kind, "x", 5000);
        stats.clear(kind);
        stats.clearSlow(kind);
        EXPECT_EQ(stats.get(kind, 10, false), "");
        EXPECT_EQ(stats.getSlow(kind, 10, 0, true), "");
    }
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_EQ(stats.get(kind, 10, false), "") << kind;
    EXPECT_EQ(stats.getSleepTime(), 0);
    stats.resetSleepTime();
    EXPECT_EQ(stats.getSleepTime(), 0);
}

// A sum of zero gives no report. With the clock set back to 0, the window has no length either, so
// even a nonzero sum gives no report.
TEST_F(StatsTest, EmptyWhenTheWindowOrTheSumIsZero)
{
    add(0, "zero", 0);
    EXPECT_EQ(stats.get(0, 10, false), "");
    g_clock.setMicros(0);
    add(0, "some", 10);
    EXPECT_EQ(stats.get(0, 10, false), "");
}

// addTimings empties the batch, so passing it a second time adds nothing. a totals 10 + 5000 + 1 =
// 5011 over 3 calls, and only its 5000 µs sample is slow.
TEST_F(StatsTest, BatchesSumLikeSingleSamples)
{
    Stats::Batch batch;
    batch.add("a", 10);
    batch.add("b", 20);
    batch.add("a", 5000);
    stats.addTimings(3, batch);
    EXPECT_TRUE(batch.empty());
    stats.addTimings(3, batch);
    add(3, "a", 1);
    EXPECT_EQ(stats.get(3, 10, false), "Stats|3|10|1000000|5031|1000000\na|3|5011\nb|1|20\n");
    EXPECT_EQ(stats.getSlow(3, 10, 0, false), "Slow|3|10|0|1000000\na|5000|\n");
}

// Samples land in per-thread buffers; every report and clear merges them first.
TEST_F(StatsTest, SamplesOfEveryThreadAreMergedAtTheReport)
{
    // A site for a valid kind and name is returned as the same pointer each time; an out-of-range
    // kind gives null.
    const Stats::Site* site = stats.site(4, "g_game:onEvent");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site, stats.site(4, "g_game:onEvent"));
    EXPECT_EQ(stats.site(7, "x"), nullptr);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, site] {
            for (int i = 0; i < 1000; ++i) {
                stats.addTiming(1, "work", 2);
                stats.addTiming(*site, 3);
            }
        });
    }
    // Reports while the threads add: what a merge takes is not taken again.
    for (int i = 0; i < 20; ++i)
        (void)stats.get(4, 10, false);
    for (auto& thread : threads)
        thread.join();
    // The threads have ended: their samples are still there, once.
    add(1, "work", 2);
    // 4 threads × 1000 samples of 2 µs, plus the one from this thread, give 4001 calls and 8002
    // µs. The site samples come to 4000 × 3 = 12000 µs.
    EXPECT_EQ(stats.get(1, 10, false), "Stats|1|10|1000000|8002|1000000\nwork|4001|8002\n");
    EXPECT_EQ(stats.get(4, 10, false), "Stats|4|10|1000000|12000|1000000\ng_game:onEvent|4000|12000\n");
    // Asking again gives the same text, so a report does not count already merged samples a second
    // time.
    EXPECT_EQ(stats.get(1, 10, false), "Stats|1|10|1000000|8002|1000000\nwork|4001|8002\n");
}

// Each thread counts its own things: the sums take every thread's counts, read while the
// threads count, after they ended, and after a report dropped their buffers.
TEST_F(StatsTest, ThingsCountedOnEveryThreadAddUp)
{
    // This thread creates 1 thing and each of the 4 threads creates 1000, giving 4001. Destroying
    // on every even i gives 500 per thread, 2000 in all.
    stats.thingCreated();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i) {
                stats.thingCreated();
                if (i % 2 == 0)
                    stats.thingDestroyed();
            }
        });
    }
    // While the threads still count, the sums may lag behind but never exceed the final totals.
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(stats.getThingsCreated(), 4001);
        EXPECT_LE(stats.getThingsDestroyed(), 2000);
        (void)stats.get(1, 10, false);
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(stats.getThingsCreated(), 4001);
    EXPECT_EQ(stats.getThingsDestroyed(), 2000);
    (void)stats.get(1, 10, false);
    EXPECT_EQ(stats.getThingsCreated(), 4001) << "after the ended threads' buffers are dropped";
    EXPECT_EQ(stats.getThingsDestroyed(), 2000);
    // A count made after the buffers were dropped still adds to the kept total.
    stats.thingDestroyed();
    EXPECT_EQ(stats.getThingsDestroyed(), 2001);
}

TEST_F(StatsTest, SlowSamplesOfSeveralThreadsKeepTheirOrder)
{
    std::mutex mutex;
    std::condition_variable wake;
    int step = 0;
    // A live thread whose samples wait in its buffer between the steps of this one.
    std::thread other([&] {
        // The other thread holds the lock while it adds; each wait releases it, so the two threads
        // take strict turns through step.
        std::unique_lock lock(mutex);
        stats.addTiming(2, "first", 2001);
        step = 1;
        wake.notify_all();
        wake.wait(lock, [&] { return step == 2; });
        stats.addTiming(2, "third", 2003);
        stats.addTiming(2, "pending", 5);
        step = 3;
        wake.notify_all();
        wake.wait(lock, [&] { return step == 4; });
    });
    {
        std::unique_lock lock(mutex);
        // The main thread adds second only after first is in the other thread's buffer, and waits
        // for third before reading.
        wake.wait(lock, [&] { return step == 1; });
        add(2, "second", 2002);
        step = 2;
        wake.notify_all();
        wake.wait(lock, [&] { return step == 3; });
    }
    // The slow rows follow the order in which the samples were added across both threads. pending,
    // at 5 µs, is not slow, so it stays out of this list.
    EXPECT_EQ(stats.getSlow(2, 10, 0, false), "Slow|2|10|0|1000000\nfirst|2001|\nsecond|2002|\nthird|2003|\n");
    // A clear drops what the live thread's buffer still held.
    stats.clear(2);
    // Moving the clock on after the clear gives the window a nonzero length. The empty report
    // below therefore means no samples, not a zero window.
    g_clock.setMicros(2'000'000);
    EXPECT_EQ(stats.get(2, 10, false), "");
    {
        std::lock_guard lock(mutex);
        step = 4;
    }
    wake.notify_all();
    other.join();
    // Even after the thread ends and its buffer is merged, the pending sample dropped by the clear
    // does not come back.
    EXPECT_EQ(stats.get(2, 10, false), "");
}

TEST(StatsScopedTimer, HandsOneSampleToTheStatisticsAlsoOnException)
{
    // This test has no fixture and uses the global statistics, so it clears them and freezes the
    // clock itself.
    g_stats.clearAll();
    g_clock.freeze(true);
    g_clock.setMicros(1'000'000);
    {
        Stats::ScopedTimer timer(6, "parse", "opcode 0x0A");
    }
    try {
        // The timer's destructor records its sample while the exception unwinds, so parse ends
        // with 2 calls.
        Stats::ScopedTimer timer(6, "parse");
        throw std::runtime_error("bad message");
    } catch (const std::runtime_error&) { }
    {
        Stats::ScopedTimer timer(6, "waited", "io");
        // Excluding a billion microseconds takes the total below zero, which the check for a minus
        // sign after the call count detects.
        timer.setExcluded(1'000'000'000);
    }
    // The report is read before the clock is unfrozen.
    const std::string report = g_stats.get(6, 10, false);
    g_clock.freeze(false);
    EXPECT_NE(report.find("\nparse|2|"), std::string::npos) << report;
    EXPECT_NE(report.find("\nwaited|1|-"), std::string::npos) << "the excluded time is taken off: " << report;
}

// Stand-ins for widgets: the statistics only hand the pointers back to the inspector.
struct FakeWidget
{
    std::string id;
    std::string source;
    int useCount = 1;
    std::vector<FakeWidget*> children;
};

// The statistics only store and return these pointers; only the inspector callbacks below cast
// them back and read the fake fields.
UIWidget* asWidget(FakeWidget* widget) { return reinterpret_cast<UIWidget*>(widget); }
FakeWidget* fake(UIWidget* widget) { return reinterpret_cast<FakeWidget*>(widget); }

TEST_F(StatsTest, WidgetsInfoCountsTreesSourcesAndDetachedWidgets)
{
    std::vector<std::unique_ptr<FakeWidget>> widgets;
    // Each widget made here is registered with the statistics as created.
    auto make = [&](std::string id, std::string source, int useCount) {
        widgets.push_back(std::make_unique<FakeWidget>(FakeWidget{std::move(id), std::move(source), useCount, {}}));
        stats.addWidget(asWidget(widgets.back().get()));
        return widgets.back().get();
    };
    FakeWidget* root = make("root", "ui.lua:1", 3);
    FakeWidget* panel = make("panel", "ui.lua:2", 1);
    root->children.push_back(panel);
    for (int i = 0; i < 55; ++i)
        panel->children.push_back(make("item" + std::to_string(i), "list.lua:9", 2));
    for (int i = 0; i < 4; ++i)
        make("lost" + std::to_string(i), "popup.lua:5", 1);
    // gone shares the popup source, but it is removed, so the unused row below counts 4 popup
    // widgets, not 5.
    FakeWidget* destroyed = make("gone", "popup.lua:5", 1);
    stats.removeWidget(asWidget(destroyed));
    stats.textureCreated();
    stats.textureCreated();
    stats.textureDestroyed();
    stats.creatureCreated();
    stats.thingCreated();
    stats.thingDestroyed();

    // The inspector gives the statistics the tree's root and, for any widget, its children, id,
    // source and use count.
    stats.setWidgetInspector({
        .root = [&] { return asWidget(root); },
        .children =
            [](UIWidget* w) {
                std::vector<UIWidget*> out;
                for (FakeWidget* child : fake(w)->children)
                    out.push_back(asWidget(child));
                return out;
            },
        .id = [](UIWidget* w) { return fake(w)->id; },
        .source = [](UIWidget* w) { return fake(w)->source; },
        .useCount = [](UIWidget* w) { return fake(w)->useCount; },
    });

    // 62 widgets were created: root, panel, 55 items, 4 lost and gone. One was removed, leaving
    // 61, and the 4 lost ones cannot be reached from root. Each counter line shows alive,
    // destroyed and created, for textures 2 − 1 = 1. root lists 56 descendants, and a dash marks
    // panel one level down. list.lua:9 has 55 widgets with a use count of 2 each, 110 in all.
    EXPECT_EQ(stats.getWidgetsInfo(10, false), "61|1|62|4\n"
                                               "1|1|2\n"
                                               "1|0|1\n"
                                               "0|1|1\n"
                                               "Active widgets (Widget|Childerns)\n"
                                               "root|56\n"
                                               "-panel|55\n"
                                               "AllWidgets|Source|Widgets|UseCount\n"
                                               "list.lua:9|55|110\n"
                                               "UnusedWidgets|Source|Widgets|UseCount\n"
                                               "popup.lua:5|4|4\n");
    // The pretty form shows the same counts as alive (destroyed/created/detached), and with a
    // limit of 1 only root is listed under active widgets.
    EXPECT_EQ(stats.getWidgetsInfo(1, true), "Widgets: 61 (1/62/4)\n"
                                             "Textures: 1 (1/2)\n"
                                             "Creatures: 1 (0/1)\n"
                                             "Things: 0 (1/1)\n"
                                             "Active widgets (Widget|Childerns)\n"
                                             "root|56\n"
                                             "\n\nAll Widgets (Source|Widgets|UseCount)\n\n"
                                             "list.lua:9|55|110\n"
                                             "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n"
                                             "popup.lua:5|4|4\n");
}

} // namespace
