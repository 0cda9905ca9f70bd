// Speech bubbles and floating texts: joining, expiry on the dispatchers, merging of numbers and
// where the texts land in the foreground pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/animatedtext.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/statictext.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
#include "map/map.h"
#include "support/datadir.h"
#include "support/logexpect.h"
#include "support/printers.h"
#include "support/textfonts.h"

namespace {

// Every test starts its frozen clock here, so expiry times are checked as offsets from it, as in
// expiry − START_MS.
constexpr int64_t START_MS = 1'000'000;
// The tile position that the map-placed bubbles and floating texts of these tests use.
const Position POS(100, 200, 7);

// The draw pool, map, game and clock are globals, so SetUp and TearDown put them into a known
// state around each test. The frame-loop settings are a member that the tests change in place.
class TextTest : public ::testing::Test
{
protected:
    // The clock is frozen before at() runs, so every later read of the time comes from setMicros
    // alone.
    void SetUp() override
    {
        g_clock.freeze(true);
        at(START_MS);
        g_gameConfig.reset();
        settings.fps = 60; // no shortening unless a test asks for it
        // Installed before any text is made. Speech durations read fps, maxFps and optimized when
        // a message is added, and a floating text added at a low frame rate gets half its
        // duration.
        frameloop::install(&settings);
        fonts = std::make_unique<TextFonts>();
        g_drawPool.setAtlasSizes(-1, -1); // no atlases: nothing here draws from one
        g_drawPool.init();
        // The map is global, so texts left by an earlier test are cleared before any count of
        // getStaticTexts or getAnimatedTexts.
        g_map.cleanTexts();
    }
    void TearDown() override
    {
        // Let every pending expiry run, so no text outlives its test.
        at(START_MS + 10'000'000);
        // Polls one time more than a bubble can hold messages, since the expiry of one message is
        // followed by the scheduling of the next oldest one's.
        for (size_t i = 0; i <= StaticText::MAX_MESSAGES; ++i)
            g_dispatcher.poll();
        // Emptied bubbles and expired floating texts leave the map only on the map-draw
        // dispatcher.
        g_drawDispatcher.poll();
        g_map.cleanTexts();
        // g_game is global, and FloatingTextsRiseDriftAndFade turns this feature on.
        g_game.disableFeature(Qln::FeatureDriftingTexts);
        g_drawPool.terminate();
        fonts.reset();
        // settings is a member whose address was installed, so the loop is pointed away from it
        // before the fixture is destroyed.
        frameloop::install(nullptr);
        g_clock.freeze(false);
    }

    // Takes milliseconds and stores microseconds: at(START_MS) sets 1'000'000'000.
    static void at(int64_t millis) { g_clock.setMicros(millis * 1000); }

    // What one draw call adds to the foreground pool: the box of its vertices and its colour;
    // an empty box when nothing was added.
    struct Drawn
    {
        Rect box;
        Color color;
    };
    // Runs the draw on the FOREGROUND_MAP pool and spans every published object that carries
    // vertices, taking x from the even entries and y from the odd ones. The colour is that of the
    // last such object.
    template<typename Draw> Drawn drawn(Draw&& draw)
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, draw);
        Drawn result;
        // Starting inverted means that with no vertices, left stays above right and the box keeps
        // its default value, which the tests read as not valid.
        float left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::FOREGROUND_MAP)->getPublishedList()) {
            if (!object.coords)
                continue;
            result.color = object.state.color;
            const std::vector<float>& v = object.coords->getVertices();
            // The i + 1 < size test stops before a lone trailing coordinate.
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                left = std::min(left, v[i]);
                right = std::max(right, v[i]);
                top = std::min(top, v[i + 1]);
                bottom = std::max(bottom, v[i + 1]);
            }
        }
        if (left <= right)
            result.box = Rect::fromEdges(int(left), int(top), int(right) - 1, int(bottom) - 1);
        return result;
    }

    // Being installed, changes the tests make here take effect without another install call.
    StoredFrameLoopSettings settings;
    std::unique_ptr<TextFonts> fonts;
    // Collects the log lines a test declares with expect.
    LogExpectation log;
};

StaticTextPtr speech() { return std::make_shared<StaticText>(); }

// Joining needs the same name and the same mode: Ann in mode 3 and Bob in mode 1 are refused, and
// the header comes from the first message.
TEST_F(TextTest, OneSpeakerAndModeShareOneBubble)
{
    const StaticTextPtr text = speech();
    EXPECT_TRUE(text->addMessage("Ann", 1, "hello"));
    EXPECT_TRUE(text->addMessage("Ann", 1, "again"));
    EXPECT_FALSE(text->addMessage("Ann", 3, "loud"));
    EXPECT_FALSE(text->addMessage("Bob", 1, "me too"));
    EXPECT_EQ(text->getMessages().size(), 2u);
    EXPECT_EQ(text->getName(), "Ann");
    EXPECT_EQ(text->getMessageMode(), 1);
    EXPECT_EQ(text->getText(), "Ann says:\nhello\nagain");

    // Through the map: a bubble of the same speaker and mode at that position takes the text in.
    g_map.addStaticText(text, POS);
    const StaticTextPtr more = speech();
    more->addMessage("Ann", 1, "third");
    g_map.addStaticText(more, POS);
    const StaticTextPtr yell = speech();
    yell->addMessage("Ann", 3, "HEY");
    g_map.addStaticText(yell, POS);
    EXPECT_TRUE(g_map.getStaticTexts().empty()) << "placed on the map-draw thread";
    g_drawDispatcher.poll();
    // After the poll, more has been taken into text, and only yell, of another mode, stands as a
    // second bubble.
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    EXPECT_EQ(text->getMessages().back().text, "third");
    // The new bubble goes after the existing one and takes the position it was added at.
    EXPECT_EQ(g_map.getStaticTexts()[1], yell);
    EXPECT_EQ(yell->getPosition(), POS);
}

TEST_F(TextTest, SpeechLastsByLengthAndMode)
{
    struct Case
    {
        uint8_t mode;
        size_t length;
        uint16_t fps, maxFps;
        bool optimize;
        int64_t expected;
    };
    // A character counts 60 ms, so 100 characters give 6000 and 10 fall back to 3000; modes 3, 35
    // and 43 double the result. Halving needs optimized on, fps not above maxFps and fps slow: 57
    // with a maximum of 57 takes 12000 to 6000, 30 with a maximum of 20 is left alone, and 58 is
    // not slow.
    const Case cases[] = {
        {1, 10, 60, 0, true, 3000},                                 // 600 ms of characters, the 3000 ms minimum wins
        {1, 100, 60, 0, true, 6000},  {3, 100, 60, 0, true, 12000}, // yells last twice as long
        {35, 10, 60, 0, true, 6000},  {43, 100, 60, 0, true, 12000},
        {2, 100, 60, 0, true, 6000},  {1, 10, 30, 60, true, 1500}, // a slow frame rate under the maximum halves it
        {3, 100, 57, 57, true, 6000}, {1, 10, 30, 20, true, 3000}, // above the maximum: not halved
        {1, 10, 58, 60, true, 3000},                               // 58 is not slow
        {1, 10, 30, 60, false, 3000},                              // optimisation off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", " << c.length << " characters, fps " << c.fps);
        settings.fps = c.fps;
        settings.maxFps = c.maxFps;
        settings.optimized = c.optimize;
        const StaticTextPtr text = speech();
        text->addMessage("Ann", c.mode, std::string(c.length, 'a'));
        // The clock stays at START_MS for every case, so the offset is the duration alone.
        EXPECT_EQ(text->getMessages().back().expiry - START_MS, c.expected);
    }
}

TEST_F(TextTest, HeadersAndColoursFollowTheMode)
{
    struct Case
    {
        uint8_t mode;
        const char* header;
        Color color;
    };
    // Modes 1 to 3 are yellow with a say, whisper or yell header. Modes 9, 34, 35, 43 and 44 are
    // orange without a header, and modes 10 and 51 are cyan with the say header.
    const Color yellow(239, 239, 0), orange(254, 101, 0), cyan(95, 247, 247);
    for (const Case& c :
         {Case{1, "Ann says:\n", yellow}, Case{2, "Ann whispers:\n", yellow}, Case{3, "Ann yells:\n", yellow},
          Case{9, "", orange}, Case{34, "", orange}, Case{35, "", orange}, Case{43, "", orange}, Case{44, "", orange},
          Case{10, "Ann says:\n", cyan}, Case{51, "Ann says:\n", cyan}}) {
        SCOPED_TRACE(int(c.mode));
        const StaticTextPtr text = speech();
        text->addMessage("Ann", c.mode, "hi");
        EXPECT_EQ(text->getText(), std::string(c.header) + "hi");
        EXPECT_EQ(text->getColor(), c.color);
    }

    // An unknown mode logs a warning and adds no header, and the colour set before it stays.
    log.expect(Fw::LogWarning, "Unknown speak type: 7");
    const StaticTextPtr text = speech();
    text->setColor(Color(1, 2, 3));
    text->addMessage("Ann", 7, "hi");
    EXPECT_EQ(text->getText(), "hi");
    EXPECT_EQ(text->getColor(), Color(1, 2, 3));
}

TEST_F(TextTest, LongSpeechWrapsAt275Pixels)
{
    const StaticTextPtr text = speech();
    std::string words;
    // Thirty words, enough for the more than two line breaks checked below.
    for (int i = 0; i < 30; ++i)
        words += "word" + std::to_string(i) + " ";
    text->addMessage("Ann", 1, words);
    const std::string composed = "Ann says:\n" + words;
    // The header and the words are wrapped together by the static-text font at 275 pixels, so the
    // result equals wrapText on the composed string.
    EXPECT_EQ(text->getText(), g_gameConfig.getStaticTextFont()->wrapText(composed, 275, TextWrapOptions()));
    EXPECT_GT(std::count(text->getText().begin(), text->getText().end(), '\n'), 2);
    EXPECT_LE(text->getCachedText().getTextSize().width(), 275);
    EXPECT_GT(text->getCachedText().getTextSize().width(), 200);
}

TEST_F(TextTest, TheTwelfthMessageDropsTheOldest)
{
    const StaticTextPtr text = speech();
    for (int i = 1; i <= 12; ++i) {
        // Messages a millisecond apart expire a millisecond apart: each mi, two or three
        // characters long, gets the 3000 ms minimum and expires at START_MS + i + 3000.
        at(START_MS + i);
        EXPECT_TRUE(text->addMessage("Ann", 1, "m" + std::to_string(i)));
    }
    // The twelfth add pushed m1 out, leaving MAX_MESSAGES messages from m2 to m12, so MAX_MESSAGES
    // is 11.
    ASSERT_EQ(text->getMessages().size(), StaticText::MAX_MESSAGES);
    EXPECT_EQ(text->getMessages().front().text, "m2");
    // The expiry that follows is the new oldest message's.
    at(START_MS + 1 + 3000);
    // At m1's old expiry time nothing is removed, since m1 is gone and m2 is not due until a
    // millisecond later.
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessages().size(), 11u);
    at(START_MS + 2 + 3000);
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessages().front().text, "m3");
}

TEST_F(TextTest, SpeechExpiresOnTheLogicThreadAndLeavesTheMapOnTheDrawThread)
{
    const StaticTextPtr text = speech();
    text->addMessage("Ann", 1, "first");
    g_map.addStaticText(text, POS);
    g_drawDispatcher.poll();
    // second is added 1000 ms in, so it expires at 4000, while first expires at 3000.
    at(START_MS + 1000);
    text->addMessage("Ann", 1, "second");

    // One millisecond before first is due, both messages stay.
    at(START_MS + 2999);
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessages().size(), 2u);
    at(START_MS + 3000);
    g_dispatcher.poll();
    ASSERT_EQ(text->getMessages().size(), 1u);
    EXPECT_EQ(text->getText(), "Ann says:\nsecond");

    // With its last message gone the bubble is empty, but the map drops it only when the draw
    // dispatcher runs.
    at(START_MS + 4000);
    g_dispatcher.poll();
    EXPECT_TRUE(text->getMessages().empty());
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u) << "removed only between two map draws";
    g_drawDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

TEST_F(TextTest, SpeechIsDrawnAboveItsPointAndKeptInsideTheParent)
{
    const StaticTextPtr text = speech();
    // Mode 10 gives the cyan that the draws below check.
    text->addMessage("Ann", 10, "Hi");
    const Size size = text->getCachedText().getTextSize();
    ASSERT_GT(size.width(), 0);
    struct Case
    {
        Point point;
        Rect parent;
        float scale;
        Point topLeft;
    };
    // A 1000 by 1000 parent that the box is kept inside.
    const Rect wide(0, 0, 1000, 1000);
    const int w = size.width(), h = size.height();
    for (const Case& c : {
             // At scale 1 the box starts 20 right of being centred on the point and its bottom
             // lies 5 below it, so at (500, 500) the top left is (500 − w/2 + 20, 505 − h). At
             // scale 2 both shifts halve, to 10 and 2, and no clamping to the parent applies.
             Case{{500, 500}, wide, 1.f, {500 - w / 2 + 20, 505 - h}},
             Case{{990, 500}, wide, 1.f, {1000 - w, 505 - h}},         // pushed back from the right
             Case{{500, 10}, wide, 1.f, {500 - w / 2 + 20, 0}},        // and down from the top
             Case{{990, 10}, Rect(), 1.f, {990 - w / 2 + 20, 15 - h}}, // no parent: left alone
             Case{{500, 500}, wide, 2.f, {500 - w / 2 + 10, 502 - h}},
             Case{{990, 10}, wide, 2.f, {990 - w / 2 + 10, 12 - h}},   // scaled: never moved
             Case{{500, 500}, wide, 0.f, {500 - w / 2 + 20, 505 - h}}, // 0 draws as 1
         }) {
        SCOPED_TRACE(testing::Message() << "point " << c.point.x << "," << c.point.y << " scale " << c.scale);
        // Read at each draw, so the same text is drawn once per scale.
        settings.staticTextScale = c.scale;
        const Drawn d = drawn([&] { text->drawText(c.point, c.parent); });
        EXPECT_EQ(d.box.topLeft(), c.topLeft);
        EXPECT_EQ(d.color, Color(95, 247, 247));
    }
}

// The merge window and the rise are measured from onAppear, so the clock at creation becomes the
// text's start.
AnimatedTextPtr floating(const std::string& text, int color = 180)
{
    auto made = std::make_shared<AnimatedText>(text, color);
    made->onAppear();
    return made;
}

TEST_F(TextTest, NumbersMergeWhileTheReceivingTextIsYoung)
{
    struct Case
    {
        std::string mine;
        std::string theirs;
        int64_t age;
        bool merges;
        std::string result;
    };
    const int64_t max = std::numeric_limits<int64_t>::max();
    const std::string maxText = std::to_string(max), minText = std::to_string(std::numeric_limits<int64_t>::min());
    // The window is 1000 ms ÷ 2.5 = 400, so 400 merges and 500 does not. Only the leading number
    // is read: 5-3 reads as 5 and gives 6, and a lone minus sign reads as 0. A second minus sign,
    // a sum past int64 or digits past 64 bits refuse the merge and leave the text as it was.
    const Case cases[] = {
        {"10", "15", 300, true, "25"},
        {"10", "15", 400, true, "25"}, // the window is duration ÷ 2.5, inclusive
        {"10", "15", 500, false, "10"},
        {"10", "miss", 0, false, "10"},
        {"miss", "10", 0, false, "miss"},
        {"-5", "12", 0, true, "7"},
        {"5-3", "1", 0, true, "6"}, // the leading number
        {"-", "4", 0, true, "4"},
        {"--1", "1", 0, false, "--1"},                                   // two minus signs
        {maxText, "1", 0, false, maxText},                               // the sum would overflow
        {"99999999999999999999", "0", 0, false, "99999999999999999999"}, // past 64 bits
        {minText, "0", 0, true, minText},
        {maxText, "-1", 0, true, std::to_string(max - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mine << " + " << c.theirs << " after " << c.age << " ms");
        // Each case puts the clock back, since the case before moved it by its age.
        at(START_MS);
        const AnimatedTextPtr mine = floating(c.mine);
        at(START_MS + c.age);
        EXPECT_EQ(mine->merge(floating(c.theirs)), c.merges);
        EXPECT_EQ(mine->getText(), c.result);
    }
    // Numbers of different colours do not merge: 180 and 30 give false.
    EXPECT_FALSE(floating("1", 180)->merge(floating("2", 30))) << "another colour";
}

TEST_F(TextTest, TheMapMergesOrStacksFloatingTexts)
{
    // addAnimatedText only queues the text; polling the draw dispatcher places it.
    const auto add = [](const AnimatedTextPtr& text) {
        g_map.addAnimatedText(text, POS);
        g_drawDispatcher.poll();
    };
    const auto first = std::make_shared<AnimatedText>("10", 180);
    add(first);
    at(START_MS + 100);
    // 100 ms is inside the 400 ms window of first, so 15 goes into it and the map still holds one
    // text.
    add(std::make_shared<AnimatedText>("15", 180));
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(first->getText(), "25");

    // Not a number: stacked under the young text, trunc(12 − 100 × 48 ÷ 1000) = 7 lower.
    const auto miss = std::make_shared<AnimatedText>("miss", 180);
    add(miss);
    EXPECT_EQ(miss->getOffset(), Point(0, 7));
    EXPECT_EQ(miss->getPosition(), POS);
    EXPECT_EQ(miss->getStartTime(), START_MS + 100);
    const auto again = std::make_shared<AnimatedText>("miss", 180);
    add(again);
    EXPECT_EQ(again->getOffset(), Point(0, 12)) << "capped at 12";
    // The three texts are first, now holding 25, then miss and again.
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 3u);

    // Each leaves the map one duration after it appeared, on the map-draw thread.
    at(START_MS + 999);
    g_drawDispatcher.poll();
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 3u);
    // first appeared at START_MS and is gone at 1000; miss and again, added 100 ms later, stay
    // until 1100.
    at(START_MS + 1000);
    g_drawDispatcher.poll();
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 2u);
    at(START_MS + 1100);
    g_drawDispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());

    // Halved while the frame rate is low.
    settings.fps = 30;
    settings.maxFps = 60;
    at(START_MS + 2000);
    // At 30 fps under a maximum of 60, the 1000 ms duration halves to 500, so the text added at
    // 2000 is gone at 2500.
    add(std::make_shared<AnimatedText>("1", 180));
    at(START_MS + 2500);
    g_drawDispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(TextTest, FloatingTextsRiseDriftAndFade)
{
    const AnimatedTextPtr text = floating("123");
    const Size size = text->getCachedText().getTextSize();
    ASSERT_GT(size.width(), 0);
    const int w = size.width();
    const Rect visible(0, 0, 1000, 1000);
    const Point p(300, 400);
    struct Case
    {
        int64_t age;
        bool drift;
        float scale;
        Point topLeft;
        uint8_t alpha;
    };
    // At scale 1 the text is placed 24 right of being centred on x and starts 8 below y, then
    // rises 48 pixels over its 1000 ms. That gives 408 at 0 ms, 384 halfway and 360 at the end; at
    // 900 ms it gives 408 − 0.9 × 48 = 364.8, truncated to 364.
    const int x0 = static_cast<int>(24 - w * 0.5f + 300);
    for (const Case& c : {
             Case{0, false, 1.f, {x0, 408}, 255}, Case{500, false, 1.f, {x0, 384}, 255},  // halfway: 24 pixels up
             Case{500, true, 1.f, {x0 - 4, 384}, 255},                                    // drift 8 × 0.25 + 4 × 0.5
             Case{900, false, 1.f, {x0, 364}, 153},                                       // fading: 1 − 66.7 ÷ 166.7
             Case{1000, false, 1.f, {x0, 360}, 0}, Case{500, false, 0.f, {x0, 384}, 255}, // scale 0 draws as 1
         }) {
        SCOPED_TRACE(testing::Message() << c.age << " ms, drift " << c.drift << ", scale " << c.scale);
        // The feature is read at draw time, so it can change between draws of the same text.
        g_game.setFeature(Qln::FeatureDriftingTexts, c.drift);
        settings.animatedTextScale = c.scale;
        at(START_MS + c.age);
        const Drawn d = drawn([&] { text->drawText(p, visible); });
        EXPECT_EQ(d.box.topLeft(), c.topLeft);
        // The fade at 900 ms gives 0.6 × 255 = 153; the tolerance allows one step of rounding.
        EXPECT_NEAR(d.color.a(), c.alpha, 1);
        // Only alpha changes with age; the RGB stays that of palette colour 180.
        EXPECT_EQ(d.color.rgba() & 0xFFFFFF, Color::fromPaletteIndex(180).rgba() & 0xFFFFFF);
    }

    // Scaled: placed for the scale, then divided by it.
    settings.animatedTextScale = 2.f;
    at(START_MS + 500);
    // At scale 2 the 24 and 8 offsets halve to 12 and 4, while the rise at 500 ms doubles to 48.
    // The point reached is then halved.
    const int x = static_cast<int>(12 - w * 0.5f + 300), y = static_cast<int>(4 - 48.f + 400);
    EXPECT_EQ(drawn([&] { text->drawText(p, visible); }).box.topLeft(),
              Point(static_cast<int>(x - x * 0.5f), static_cast<int>(y - y * 0.5f)));

    // Past its duration it only waits for removal.
    settings.animatedTextScale = 1.f;
    at(START_MS + 1001);
    // At 1000 ms it was still drawn, with alpha 0; one millisecond later nothing is added.
    EXPECT_FALSE(drawn([&] { text->drawText(p, visible); }).box.isValid());
}

TEST_F(TextTest, AFloatingTextWithACornerOutsideIsNotDrawn)
{
    const AnimatedTextPtr text = floating("42");
    const Size size = text->getCachedText().getTextSize();
    const Point p(300, 400);
    // The clock is still at START_MS, so the text is at age 0 with its top left at (x, 408), as in
    // the test above.
    const int x = static_cast<int>(24 - size.width() * 0.5f + 300), y = 408;
    const Rect exact(x, y, size.width(), size.height());
    // A visible rect that is exactly the text's box lets it draw.
    EXPECT_TRUE(drawn([&] { text->drawText(p, exact); }).box.isValid());
    // Moving the rect one pixel in any direction, or making it one pixel narrower, leaves a corner
    // outside, and nothing is drawn.
    for (const Rect& visible : {exact.translated(1, 0), exact.translated(-1, 0), exact.translated(0, 1),
                                exact.translated(0, -1), Rect(x, y, size.width() - 1, size.height())}) {
        SCOPED_TRACE(testing::Message() << visible.left() << "," << visible.top());
        EXPECT_FALSE(drawn([&] { text->drawText(p, visible); }).box.isValid());
    }
}

} // namespace
