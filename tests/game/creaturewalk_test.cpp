// Creature steps and jumps on the settable clock: step durations, the slide, the walking
// tile, the walking frames, static walking and the jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "creaturefixture.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/tile.h"

// A local player as the game session will make it: its predicted steps lengthen the step
// when a map view follows it. Outside the anonymous namespace for its script class name.
class PredictingPlayer : public Player
{
public:
    // Built with KindLocalPlayer, so it counts as a local player and a followed camera lengthens
    // its step.
    PredictingPlayer() : Player(KindLocalPlayer) { }
    // Set directly by the tests and returned as the pending step count. The step lengthens by 10
    // ms per count with at least one counted: 0 gives 510 from 500, and 3 gives 530.
    size_t preWalks = 0;

protected:
    // This override is the only thing that differs from a plain local player, so the tests control
    // the count without walking.
    size_t getPreWalkCount() const override { return preWalks; }
};

namespace {

class CreatureWalkTest : public CreatureTest
{
protected:
    // The base set-up runs before the class is registered, and the class is registered before any
    // test builds a PredictingPlayer.
    void SetUp() override
    {
        CreatureTest::SetUp();
        // The registered name matches the class name, with Player as its base.
        g_lua.registerClass("PredictingPlayer", "Player");
    }

    void TearDown() override
    {
        // Both features are switched off after every test, whether or not it enabled them, so a
        // test that fails midway cannot leave them on for the next one.
        g_game.disableFeature(Qln::FeatureSpeedLaw);
        g_game.disableFeature(Qln::FeatureAnimations);
        CreatureTest::TearDown();
    }

    // Advances the clock in steps of `step` ms, polling after each.
    void run_for(int64_t millis, int64_t step = 1)
    {
        // The clock is advanced before each poll, so the first poll already sees `step` ms passed.
        // When `millis` is not a multiple of `step`, the last advance overshoots: run_for(10, 15)
        // advances 15 ms.
        for (int64_t t = 0; t < millis; t += step) {
            advance(step);
            poll();
        }
    }

    // A creature on (100, 100, 7) over grounds of speed 100 around it.
    template<typename T = Monster> std::shared_ptr<T> placed(uint16_t look = PLAIN_OUTFIT, uint16_t speed = 220)
    {
        // Grounds cover the 5 x 5 square from (98, 98) to (102, 102), so every neighbouring square
        // and the one beyond it can be stepped on.
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                ground(Position(100 + dx, 100 + dy, 7));
        auto creature = make<T>(look);
        // The speed is set before the creature enters the map. The default of 220 over ground
        // speed 100 gives the 500 ms straight step that the other tests rely on.
        creature->setSpeed(speed);
        g_map.addThing(creature, Position(100, 100, 7));
        // This poll lets the map settle the new creature before the test starts walking it.
        poll();
        return creature;
    }
};

TEST_F(CreatureWalkTest, StepDurations)
{
    struct Case
    {
        const char* name;
        uint16_t clientVersion;
        bool forceNew;
        bool speedLaw;
        bool groundAround;
        uint16_t straight;
        uint16_t diagonal;
    };
    // In the three new-formula cases the diagonal step is three times the straight one (500 to
    // 1500, 200 to 600, 700 to 2100). Under the old formula it is twice (454 to 908).
    const Case cases[] = {
        {"rounded to the beat", 1098, true, false, true, 500, 1500},
        {"old client, old formula", 800, false, false, true, 454, 908},
        {"speed law", 1098, true, true, true, 200, 600},
        {"no tile: ground speed 150", 1098, true, false, false, 700, 2100},
    };
    for (const Case& test : cases) {
        // The version is chosen before the fixture is loaded, and the fixture is reloaded for
        // every case.
        useVersion(test.clientVersion, {});
        ASSERT_TRUE(loadFixture());
        // The reset comes first so that a setup file loaded by an earlier case does not carry into
        // this one. Only the old-formula case writes and loads a file that turns the forced new
        // formula off.
        g_gameConfig.reset();
        if (!test.forceNew) {
            writeFile("data/setup.wyml", "game:\n  creature:\n    force-new-walking-formula: false\n");
            g_gameConfig.load();
        }
        if (test.speedLaw) {
            g_game.enableFeature(Qln::FeatureSpeedLaw);
            // With the formula coefficients 100, 10 and 1, the speed of 220 set below becomes a
            // step speed of 545.
            Creature::setSpeedFormula(100, 10, 1);
        }
        const auto creature = make<Monster>();
        // In the case without ground the creature stands on no tile, and the step is computed as
        // over ground speed 150.
        if (test.groundAround)
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    ground(Position(100 + dx, 100 + dy, 7));
        creature->setPosition(Position(100, 100, 7));
        creature->setSpeed(220);
        if (test.speedLaw) {
            EXPECT_EQ(creature->getStepSpeed(), 545) << test.name;
        }
        EXPECT_EQ(creature->getStepDuration(true, Qln::East), test.straight) << test.name;
        // The diagonal walk from (100, 100) to (101, 101) is started before the second query. The
        // query then passes false as its first argument and reads the diagonal duration, with the
        // same East as the first query.
        creature->walk(Position(100, 100, 7), Position(101, 101, 7));
        EXPECT_EQ(creature->getStepDuration(false, Qln::East), test.diagonal) << test.name;
        // The walk is stopped and the feature, the formula and the map are reset inside the loop,
        // so each case starts from the same state.
        creature->stopWalk();
        g_game.disableFeature(Qln::FeatureSpeedLaw);
        Creature::setSpeedFormula(0, 0, 0);
        g_map.clean();
    }
    // The last reset clears any configuration a case loaded, so later tests see the built-in
    // values.
    g_gameConfig.reset();
}

TEST_F(CreatureWalkTest, TickPeriodAndFollowedLocalPlayer)
{
    const auto player = placed<PredictingPlayer>();
    // Without a followed camera, the local player's step is the plain 500 ms.
    EXPECT_EQ(player->getStepDuration(true), 500);
    player->setCameraFollowing(true);
    EXPECT_EQ(player->getStepDuration(true), 510) << "at least one pending step counts";
    player->preWalks = 3;
    EXPECT_EQ(player->getStepDuration(true), 530);
    // 500 / 32 = 15 ms between updates: the first pixel shows after 16 ms.
    player->setCameraFollowing(false);
    // At 15 ms the first pixel update is not due yet. The second 15 ms advance brings the clock to
    // 30 ms, past it.
    player->walk(Position(99, 100, 7), Position(100, 100, 7));
    run_for(15, 15);
    EXPECT_EQ(player->getWalkedPixels(), 0);
    run_for(15, 15);
    EXPECT_EQ(player->getWalkedPixels(), 1);
}

TEST_F(CreatureWalkTest, OffsetsAndPixelsOverTheStep)
{
    const struct
    {
        Position from;
        uint8_t direction;
        // The start offset is (from - to) * 32 in each axis. For example, from (99, 100) to (100,
        // 100) gives (-32, 0).
        Point start; // offset at the start; it shrinks toward 0
    } cases[] = {
        {Position(100, 101, 7), Qln::North, Point(0, 32)},      {Position(99, 100, 7), Qln::East, Point(-32, 0)},
        {Position(100, 99, 7), Qln::South, Point(0, -32)},      {Position(101, 100, 7), Qln::West, Point(32, 0)},
        {Position(99, 101, 7), Qln::NorthEast, Point(-32, 32)},
    };
    for (const auto& test : cases) {
        const auto creature = placed();
        creature->walk(test.from, Position(100, 100, 7));
        EXPECT_EQ(creature->getDirection(), test.direction);
        EXPECT_EQ(creature->getWalkOffset(), test.start);
        const int64_t duration = creature->getStepDuration(true);
        // The clock is advanced 1 ms at a time here, so the walked pixels are sampled at the
        // halfway point with 1 ms precision.
        run_for(duration / 2);
        const int half = creature->getWalkedPixels();
        EXPECT_NEAR(half, 16, 1) << int(test.direction);
        // start / 32 leaves the sign of each axis (-1, 0 or 1), scaled by the pixels still to
        // walk. For example, East with half = 16 gives (-16, 0).
        EXPECT_EQ(creature->getWalkOffset(), Point(test.start.x / 32 * (32 - half), test.start.y / 32 * (32 - half)));
        // The extra 20 ms makes sure the clock passes the end of the step.
        run_for(duration / 2 + 20);
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));
        EXPECT_EQ(creature->getWalkedPixels(), 0);
        // The creature is removed and the dispatcher drained so that its pending step events run
        // before the map is cleaned. Each case then starts on a fresh map.
        g_map.removeThing(creature);
        drainDispatcher();
        g_map.clean();
    }
}

TEST_F(CreatureWalkTest, WalkingTileInTheThreeByThreeBlock)
{
    const auto creature = placed();
    creature->walk(Position(99, 99, 7), Position(100, 100, 7));
    ASSERT_TRUE(creature->getWalkingTile());
    // The creature is drawn from the tile it came from, not the tile it is moving to.
    EXPECT_EQ(creature->getWalkingTile()->getPosition(), Position(99, 99, 7)) << "drawn on the square it came from";
    const TilePtr first = creature->getWalkingTile();
    EXPECT_EQ(first->getWalkingCreatures().size(), 1u);
    EXPECT_TRUE(first->hasFlag(Tile::HasCreature));
    // 1500 ms covers the diagonal step that a speed of 220 takes.
    run_for(1500, 5);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_FALSE(creature->getWalkingTile());
    EXPECT_TRUE(first->getWalkingCreatures().empty());
    // The step's end clears both the walking creature list and the HasCreature flag of the source
    // tile.
    EXPECT_FALSE(first->hasFlag(Tile::HasCreature));
}

TEST_F(CreatureWalkTest, FollowedCreatureRefreshesTheViewsEveryPass)
{
    const auto creature = placed();
    creature->setCameraFollowing(true);
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    // The flags are cleared after the view is added, so the flags checked below can only have come
    // from the walk.
    view->clearRefreshFlags();
    creature->walk(Position(99, 100, 7), Position(100, 100, 7));
    EXPECT_TRUE(view->mustRefreshVisibleTiles()) << "the walking tile changed";
    EXPECT_TRUE(view->mustRefreshRect()) << "the camera moved";
    poll();
    poll();
    // The view is removed before the check, so the last poll runs with no view attached.
    g_map.removeMapView(view);
    const uint8_t pixels = creature->getWalkedPixels();
    // A single 100 ms advance with a single poll, to see the pixels move on that pass.
    advance(100);
    poll();
    EXPECT_GT(creature->getWalkedPixels(), pixels) << "an update every pass, without a timer";
}

TEST_F(CreatureWalkTest, TurnDuringAStepWaitsForItsEnd)
{
    const auto creature = placed();
    creature->walk(Position(99, 100, 7), Position(100, 100, 7));
    creature->turn(Qln::North);
    // The turn is held back while the step runs, so the walking direction East stays in place.
    EXPECT_EQ(creature->getDirection(), Qln::East);
    // 600 ms passes the end of the 500 ms step, where the held-back turn is applied.
    run_for(600, 5);
    EXPECT_EQ(creature->getDirection(), Qln::North);
    creature->turn(Qln::West);
    EXPECT_EQ(creature->getDirection(), Qln::West) << "standing: at once";
}

TEST_F(CreatureWalkTest, StandingFrameOneBeatAfterTheStep)
{
    const auto creature = placed(WALKER3);
    creature->walk(Position(99, 100, 7), Position(100, 100, 7));
    // 510 ms ends the 500 ms step, but the walking frame is still shown right after it.
    run_for(510, 5);
    ASSERT_FALSE(creature->isWalking());
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    // 550 ms in total is still within the 50 ms beat that follows the step. 50 is the beat that
    // ServerValuesThatWouldDivideByZero restores.
    run_for(40, 5);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0) << "within the beat";
    // A new step within the beat keeps the frame.
    creature->walk(Position(100, 100, 7), Position(101, 100, 7));
    run_for(60, 5);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    // The second step ends 500 ms after it began, and the further 60 ms runs past its beat.
    run_for(500, 5);
    run_for(60, 5);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0) << "standing again one beat after";
}

TEST_F(CreatureWalkTest, WalkFrameRules)
{
    // Played in place for 2 s at a step duration: the frames seen and the smallest gap between
    // two frame changes.
    const struct
    {
        const char* name;
        uint16_t look;
        bool animations;
        uint16_t duration;
        std::vector<int> frames;
        int64_t interval;
    } cases[] = {
        // 3 phases without the feature: the first stands, 2 walk; 500 / 2, at most 205 ms.
        {"three phases", WALKER3, false, 500, {1, 2}, 205},
        {"two phases", WALKER2, false, 500, {1, 2}, 205},
        {"two phases, fast", WALKER2, false, 60, {1, 2}, 30},
        {"two phases, fastest", WALKER2, false, 20, {1, 2}, 20},
        // With the feature all three walk: 500 / trunc(3 / 1.5), at most 80 ms, at least 30.
        {"three phases with the feature", WALKER3, true, 500, {1, 2, 3}, 80},
        {"three phases with the feature, fast", WALKER3, true, 40, {1, 2, 3}, 30},
    };
    for (const auto& test : cases) {
        if (test.animations)
            g_game.enableFeature(Qln::FeatureAnimations);
        const auto creature = placed(test.look);
        std::vector<int> seen;
        // lastChange = -1 means no change has been seen yet. smallest starts far above any gap the
        // cases expect.
        int64_t lastChange = -1, smallest = 1 << 20;
        // The phase is read before static walking starts, so the first phase it sets counts as a
        // change.
        int last = creature->getWalkAnimationPhase();
        creature->setStaticWalking(test.duration);
        for (int t = 0; t < 2000; ++t) {
            advance(1);
            poll();
            const int frame = creature->getWalkAnimationPhase();
            if (frame == last)
                continue;
            if (std::find(seen.begin(), seen.end(), frame) == seen.end())
                seen.push_back(frame);
            // Only gaps between two changes count, so the change from the standing frame does not
            // give a gap.
            if (lastChange >= 0)
                smallest = std::min(smallest, g_clock.millis() - lastChange);
            lastChange = g_clock.millis();
            last = frame;
        }
        // The phases are sorted because the order in which they first appear depends on where the
        // cycle starts.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, test.frames) << test.name;
        EXPECT_GE(smallest, test.interval) << test.name;
        // The 16 ms margin allows the frame switch to land on a later update than the exact
        // interval.
        EXPECT_LE(smallest, test.interval + 16) << test.name;
        // Static walking and the feature are stopped, and the creature is removed and its events
        // drained, before the next case.
        creature->setStaticWalking(0);
        g_game.disableFeature(Qln::FeatureAnimations);
        g_map.removeThing(creature);
        drainDispatcher();
        g_map.clean();
    }
}

TEST_F(CreatureWalkTest, StaticWalkingPlaysInPlaceUntilStopped)
{
    const auto creature = placed(WALKER3);
    creature->setStaticWalking(400);
    run_for(300, 5);
    // After 300 ms of static walking a walking frame shows, yet the creature is not walking and
    // has not moved.
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));
    creature->setStaticWalking(0);
    // The phase returns to 0 as soon as static walking is stopped, without waiting for the clock.
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    run_for(100, 5);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0) << "the cycle stopped";

    // Only the cycle holds the creature: it stops and lets the creature go.
    std::weak_ptr<Creature> weak;
    {
        // The creature is never added to the map. Once this scope ends, the test holds it only
        // through the weak pointer.
        auto alone = std::make_shared<Monster>();
        Outfit look;
        look.type = WALKER3;
        alone->setOutfit(look, false);
        alone->setStaticWalking(400);
        weak = alone;
    }
    // 50 ms gives the cycle time to run at least once after the last strong reference outside it
    // is gone.
    run_for(50, 5);
    EXPECT_TRUE(weak.expired());
}

TEST_F(CreatureWalkTest, JumpPeaksAtHalfTimeAndEndsAtRest)
{
    const auto creature = placed();
    creature->jump(20, 1000);
    float highest = 0;
    int64_t peakAt = 0;
    // The loop runs 1100 ms, 100 ms past the jump's end, so the final offset is read at rest.
    for (int t = 0; t < 1100; ++t) {
        advance(1);
        poll();
        const float height = creature->getJumpOffset().y;
        if (height > highest) {
            highest = height;
            // t + 1 because the clock is advanced before the poll, so the reading belongs to time
            // t + 1.
            peakAt = t + 1;
        }
    }
    EXPECT_NEAR(highest, 20.f, 0.01f);
    EXPECT_NEAR(static_cast<double>(peakAt), 500, 20);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    // This second jump starts at rest, and the third one is requested 100 ms into it.
    creature->jump(20, 1000);
    advance(100);
    poll();
    const float during = creature->getJumpOffset().y;
    creature->jump(50, 3000);
    // The new jump does not take effect while one is running.
    EXPECT_EQ(creature->getJumpOffset().y, during) << "a second jump waits for the first";
}

TEST_F(CreatureWalkTest, ServerValuesThatWouldDivideByZero)
{
    // A beat of 0 leaves the step unrounded.
    g_game.setServerBeat(0);
    auto creature = placed();
    // With a beat of 0 the step is the same 454 ms as under the old formula.
    EXPECT_EQ(creature->getStepDuration(true), 454);
    creature->walk(Position(99, 100, 7), Position(100, 100, 7));
    run_for(500, 5);
    EXPECT_FALSE(creature->isWalking());
    // The beat is put back to 50 for the rest of the test.
    g_game.setServerBeat(50);

    // Speed 0: the step shows as complete at once.
    creature->setSpeed(0);
    // A speed of 0 gives a step of 0 ms, and a walk then starts and ends at once.
    EXPECT_EQ(creature->getStepDuration(), 0);
    creature->walk(Position(100, 100, 7), Position(101, 100, 7));
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));

    // Coefficients without a finite result: step speed 1.
    g_game.enableFeature(Qln::FeatureSpeedLaw);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The three coefficient sets are NaN in the first place, infinity in the first place, and
    // minus infinity in the third place.
    for (const auto& [a, b, c] : {std::tuple{nan, 10.0, 1.0}, {inf, 10.0, 1.0}, {100.0, 10.0, -inf}}) {
        Creature::setSpeedFormula(a, b, c);
        // The speed goes through 1 so that setting 220 is a real change every time the formula
        // changes.
        creature->setSpeed(1);
        creature->setSpeed(220);
        EXPECT_EQ(creature->getStepSpeed(), 1) << a << " " << c;
    }
    // The formula is reset so that the jumps below and later tests run without the speed law's
    // coefficients.
    Creature::setSpeedFormula(0, 0, 0);

    // A jump without height or time ends at once.
    for (const auto& [height, duration] : {std::pair{0, 1000}, {20, 0}}) {
        creature->jump(height, duration);
        EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
        // The clock runs between the jumps, so the second jump is not held back by the first.
        run_for(10);
    }
}

} // namespace

// A monster let go of mid-step, or just after a step, while the dispatcher closes (the program
// ends) is freed: its pending step events hold it, and it holds them.
TEST_F(CreatureWalkTest, DroppedWalkerIsFreedWhenTheDispatcherCloses)
{
    // midStep = true stops 100 ms into the 500 ms step, and false stops at 600 ms, after it has
    // ended.
    for (const bool midStep : {true, false}) {
        SCOPED_TRACE(midStep ? "mid-step" : "after the step");
        // The grounds cover only the row from x = 98 to x = 102, enough for the eastward step.
        for (int dx = -2; dx <= 2; ++dx)
            ground(Position(100 + dx, 100, 7));
        std::weak_ptr<Creature> watch;
        {
            auto creature = std::make_shared<Monster>();
            Outfit outfit;
            outfit.type = WALKER3;
            creature->setOutfit(outfit, false);
            creature->setSpeed(220);
            creature->setName("crab");
            g_map.addThing(creature, Position(100, 100, 7));
            creature->walk(Position(99, 100, 7), Position(100, 100, 7));
            run_for(midStep ? 100 : 600, 5);
            ASSERT_EQ(creature->isWalking(), midStep);
            // The weak pointer is taken last, so the creature's lifetime can be checked after the
            // scope ends.
            watch = creature;
        }
        // The map is cleaned before the shutdown, so the map no longer holds the creature. What
        // remains is its pending step events.
        g_map.clean();
        g_dispatcher.shutdown();
        EXPECT_TRUE(watch.expired());
        // The dispatcher is started again so the next iteration and later tests can post events.
        g_dispatcher.init();
    }
}
