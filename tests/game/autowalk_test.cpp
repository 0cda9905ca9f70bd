// The local player's auto-walk over the map's asynchronous search: the route handed to the
// game, a long route sent in parts, failed searches and their retries, and the cancel retry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actingsession.h"
#include "core/workerpool.h"
#include "creaturefixture.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "map/minimap.h"

namespace {

class AutoWalkTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        g_map.setAwareRange({20, 20, 20, 20});
        g_map.setCentralPosition(START);
        run(R"(
            g_game = g_game or {}
            function g_game.onAutoWalk(player, path) log[#log + 1] = 'onAutoWalk ' .. table.concat(path, ',') end
        )");
    }
    void TearDown() override
    {
        // A search still under way would answer into the next test's script state.
        if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
            player->stopAutoWalk();
        settle();
        m_session.stop();
        g_game.setLocalPlayer(nullptr);
        g_map.setCentralPosition(Position());
        g_minimap.clean();
        run("g_game.onAutoWalk = nil");
        CreatureTest::TearDown();
    }

    // The player at START on a row of grounds from x = 95 to `lastX`.
    LocalPlayerPtr placed(int lastX = 110)
    {
        for (int x = 95; x <= lastX; ++x)
            ground(Position(x, 100, 7));
        auto player = make<LocalPlayer>(PLAIN_OUTFIT, "p");
        player->setSpeed(220);
        g_map.addThing(player, START);
        // The game sends the route only from a session that may act.
        EXPECT_TRUE(m_session.start(player));
        advance(5000);
        drainDispatcher();
        watch("p", {"onAutoWalkFail", "onCancelWalk"});
        clearLog();
        return player;
    }

    // Lets a queued search finish and its result reach the player.
    static void settle()
    {
        g_dispatcher.poll();
        g_workerPool.wait();
        g_dispatcher.poll();
    }
    void after(int millis)
    {
        advance(millis);
        settle();
    }

    ActingSession m_session;
};

TEST_F(AutoWalkTest, ARouteIsHandedToTheGame)
{
    const LocalPlayerPtr player = placed();
    EXPECT_TRUE(player->autoWalk(START));
    EXPECT_FALSE(player->isAutoWalking()) << "already there";
    settle();
    EXPECT_TRUE(eventLog().empty());

    EXPECT_TRUE(player->autoWalk(Position(103, 100, 7)));
    EXPECT_TRUE(player->isAutoWalking());
    EXPECT_TRUE(player->isWalkLocked());
    settle();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onAutoWalk 1,1,1"}));
    EXPECT_TRUE(player->isAutoWalking()) << "until the destination is reached";
    player->setPosition(Position(103, 100, 7));
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(AutoWalkTest, ALongRouteIsSentInPartsOf127Steps)
{
    const LocalPlayerPtr player = placed(300);
    const Position destination(300, 100, 7);
    player->autoWalk(destination);
    settle();
    ASSERT_EQ(eventLog().size(), 1u);
    EXPECT_EQ(eventLog()[0].size(), std::string("onAutoWalk ").size() + 127 * 2 - 1) << "127 steps east";
    EXPECT_EQ(player->getLastAutoWalkPosition(), Position(227, 100, 7));

    clearLog();
    player->setPosition(Position(227, 100, 7));
    settle();
    ASSERT_EQ(eventLog().size(), 1u) << "reaching the cut searches on";
    EXPECT_EQ(eventLog()[0].size(), std::string("onAutoWalk ").size() + 73 * 2 - 1) << "the other 73 steps";
    EXPECT_TRUE(player->isAutoWalking());
}

TEST_F(AutoWalkTest, AFailedSearchWithoutRetriesIsReportedAtOnce)
{
    const LocalPlayerPtr player = placed();
    player->autoWalk(Position(120, 100, 7)); // no tile there
    settle();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onAutoWalkFail 4"}));
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(AutoWalkTest, CancelsRetryAfter200MsAndFailedRetriesWaitLonger)
{
    const Position destination(105, 100, 7);
    for (int cancels = 1; cancels <= 3; ++cancels) {
        const LocalPlayerPtr player = placed();
        player->autoWalk(destination);
        settle();
        clearLog();
        // A creature on the destination makes the searches fail.
        const CreaturePtr blocker = make<Creature>(PLAIN_OUTFIT, "b");
        g_map.addThing(blocker, destination);
        for (int i = 0; i < cancels; ++i)
            player->cancelWalk();
        EXPECT_TRUE(eventLog().empty()) << "a retry instead of onCancelWalk";
        after(199);
        after(1);
        EXPECT_TRUE(eventLog().empty()) << cancels << ": retried without a report";
        EXPECT_TRUE(player->isAutoWalking());

        g_map.removeThing(blocker);
        const int delay = (cancels + 2) * 100;
        after(delay - 1);
        EXPECT_TRUE(eventLog().empty()) << cancels;
        after(1);
        EXPECT_EQ(eventLog(), (std::vector<std::string>{"onAutoWalk 1,1,1,1,1"}))
            << cancels << " retries wait " << delay;

        player->stopAutoWalk();
        g_map.removeThing(player);
        g_map.clean();
        drainDispatcher();
        clearLog();
    }
}

TEST_F(AutoWalkTest, AFifthCancelEndsTheWalk)
{
    const LocalPlayerPtr player = placed();
    player->autoWalk(Position(105, 100, 7));
    settle();
    clearLog();
    for (int i = 0; i < 4; ++i)
        player->cancelWalk();
    EXPECT_TRUE(eventLog().empty());
    player->cancelWalk(Qln::North);
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onCancelWalk 0"}));
}

TEST_F(AutoWalkTest, StopAutoWalkDropsThePendingResultAndRetry)
{
    const LocalPlayerPtr player = placed();
    player->autoWalk(Position(104, 100, 7));
    player->stopAutoWalk();
    EXPECT_FALSE(player->isAutoWalking());
    settle();
    EXPECT_TRUE(eventLog().empty()) << "a search for a walk that stopped";

    player->autoWalk(Position(104, 100, 7));
    settle();
    clearLog();
    player->cancelWalk();
    player->stopAutoWalk();
    after(500);
    EXPECT_TRUE(eventLog().empty()) << "the retry was cancelled";
}

// The game's side: the path goes out as the server's step codes, and the first step is
// pre-walked only when the path starts where the pending pre-walks end.
TEST_F(AutoWalkTest, TheGamePreWalksTheFirstStepFromTheLastPreWalkedPosition)
{
    const LocalPlayerPtr player = placed();
    player->preWalk(Qln::East);
    after(player->getStepDuration() + 10);
    ASSERT_FALSE(player->isWalking());
    ASSERT_EQ(player->getPreWalks().size(), 1u);
    m_session.take();

    const Position next(101, 100, 7);
    g_game.autoWalk({Qln::East, Qln::South, Qln::NorthWest, Qln::InvalidDirection}, next);
    EXPECT_EQ(player->getPreWalks().back(), Position(102, 100, 7)) << "the first step pre-walked";
    EXPECT_EQ(m_session.take(), std::vector<std::string>{std::string("\x64\x04\x01\x07\x04\x00", 6)});
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onAutoWalk 1,2,7,8"}));

    // Not where the pre-walks end: nothing pre-walked, the path still sent.
    clearLog();
    after(player->getStepDuration() + 10);
    g_game.autoWalk({Qln::West}, START);
    EXPECT_EQ(player->getPreWalks().size(), 2u);
    EXPECT_EQ(m_session.take(), std::vector<std::string>{std::string("\x64\x01\x05", 3)});
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onAutoWalk 3"}));
}

} // namespace
