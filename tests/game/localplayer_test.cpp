// The local player: pre-walks and their confirmation or timeout, the walk gate and its lock,
// the server's walk cancel, and the statistics setters with their events.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/logger.h"
#include "creaturefixture.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/tile.h"

namespace {

// Exercises the local player's client-side walking and its statistics as the game code sees them.
// Each test builds a fresh player through placed(), then drives pre-walks, server walks, cancels
// and setters, and reads back state and the Lua event log filled by the handlers `watch` installs.
// The fixture clock only moves through advance(), and posted tasks run only through poll() or
// drainDispatcher(), so every timing boundary below is hit to the millisecond. Tests with several
// cases clean the map, advance and drain between cases, so no step, lock or event leaks from one
// case into the next.
class LocalPlayerTest : public CreatureTest
{
protected:
    // Some cases raise the walk step limit or make the player the game's local player; both are
    // global, so they are put back before the base fixture tears the map down.
    void TearDown() override
    {
        g_game.setWalkMaxSteps(1);
        g_game.setLocalPlayer(nullptr);
        CreatureTest::TearDown();
    }

    // The player at START over grounds of speed 100 (a straight step takes 500 ms at 220), its
    // step clock run out, bound to the global `p` with handlers logging the named events.
    LocalPlayerPtr placed(const std::vector<std::string>& events = {}, uint16_t speed = 220)
    {
        // A 7×7 patch of ground centred on START, so any step of up to three tiles lands on a
        // walkable tile.
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                ground(Position(START.x + dx, START.y + dy, 7));
        auto player = make<LocalPlayer>(PLAIN_OUTFIT, "p");
        player->setSpeed(speed);
        g_map.addThing(player, START);
        // Five seconds outlasts any step or timeout that placing the player could start, and
        // draining runs what was posted, so each test begins idle.
        advance(5000);
        drainDispatcher();
        // Handlers go in first and the log is cleared after, so events raised while placing never
        // show in a test's log.
        watch("p", events);
        clearLog();
        return player;
    }
};

TEST_F(LocalPlayerTest, TwoPreWalksThenTheFirstConfirmed)
{
    const auto player = placed({"onPositionChange", "onWalk"});
    // Two pre-walks move the client two tiles ahead before any server reply, so the position is
    // already 102,100.
    player->preWalk(Qln::East);
    player->preWalk(Qln::East);
    EXPECT_EQ(player->getPosition(), Position(102, 100, 7));
    EXPECT_EQ(player->getPreWalks().size(), 2u);
    EXPECT_TRUE(player->isPreWalking());

    // Kept to show that the confirmation does not start a new step animation.
    const Position stepTo = player->getLastStepToPosition();
    // The server's move matches the oldest queued pre-walk, so only that entry leaves the queue
    // and the position stays two tiles ahead.
    player->walk(START, Position(101, 100, 7));
    EXPECT_EQ(player->getPreWalks().size(), 1u) << "the confirmed step leaves the queue";
    EXPECT_EQ(player->getPosition(), Position(102, 100, 7));
    EXPECT_EQ(player->getLastStepToPosition(), stepTo) << "no animation restarts";
    EXPECT_FALSE(player->isServerWalking());
    const auto log = eventLog();
    ASSERT_GE(log.size(), 2u);
    // Each position change appears exactly once: the confirmed step raises no second change for
    // 101,100.
    EXPECT_EQ(std::count(log.begin(), log.end(), "onPositionChange 101,100,7 100,100,7"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "onPositionChange 102,100,7 101,100,7"), 1);
}

TEST_F(LocalPlayerTest, AMoveElsewhereClearsTheQueueAndSetsServerWalking)
{
    const auto player = placed();
    player->preWalk(Qln::East);
    // The server moves south while an east step is queued: the mismatch drops the queue and the
    // client follows the server.
    player->walk(START, Position(100, 101, 7));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_EQ(player->getLastStepToPosition(), Position(100, 101, 7)) << "the server's step starts";
    // The step's end clears the flag.
    advance(2000);
    drainDispatcher();
    EXPECT_FALSE(player->isServerWalking());
}

// Without confirmation the queue goes after min(max(step, ping) + 100, 1000) ms.
TEST_F(LocalPlayerTest, UnconfirmedPreWalksAreGivenUp)
{
    struct Case
    {
        uint16_t speed;
        int64_t delay;
    };
    // At speed 220 the step is 500 ms, so the queue goes after 500 + 100 = 600 ms; at speed 40 the
    // step is long enough that the 1000 ms cap decides.
    for (const Case& test : {Case{220, 600}, Case{40, 1000}}) {
        const auto player = placed({}, test.speed);
        player->preWalk(Qln::South);
        // One millisecond short of the delay the queue must still be there, and one more must give
        // it up, pinning the exact boundary.
        advance(test.delay - 1);
        poll();
        EXPECT_TRUE(player->isPreWalking()) << test.speed;
        advance(1);
        poll();
        EXPECT_FALSE(player->isPreWalking()) << test.speed;
        EXPECT_EQ(player->getPosition(), START) << test.speed;
        // Resets the map and lets the step clock run out, so the next speed starts from an idle
        // player.
        g_map.clean();
        advance(5000);
        drainDispatcher();
    }
}

TEST_F(LocalPlayerTest, CanWalk)
{
    struct Case
    {
        const char* name;
        std::function<void(LocalPlayer&)> arrange;
        bool ignoreLock;
        bool expected;
    };
    // Each arrange puts one gate condition in place. A 250 ms lock ends at exactly 250 ms. The
    // stopWalk and advance(1000) pairs end the step so only the pending queue counts: with a limit
    // of 0 one pending step blocks, and with a limit of 1 one is allowed and two block.
    const Case cases[] = {
        {"idle", [](LocalPlayer&) {}, false, true},
        {"dead", [](LocalPlayer& p) { p.setHealthPercent(0); }, false, false},
        {"locked", [](LocalPlayer& p) { p.lockWalk(250); }, false, false},
        {"locked, lock ignored", [](LocalPlayer& p) { p.lockWalk(250); }, true, true},
        {"lock run out",
         [](LocalPlayer& p) {
             p.lockWalk(250);
             advance(250);
         },
         false, true},
        {"unlocked",
         [](LocalPlayer& p) {
             p.lockWalk(250);
             p.unlockWalk();
         },
         false, true},
        {"max steps 0, one step pending",
         [](LocalPlayer& p) {
             g_game.setWalkMaxSteps(0);
             p.preWalk(Qln::East);
             p.stopWalk();
             advance(1000);
         },
         false, false},
        {"max steps 1, one step pending",
         [](LocalPlayer& p) {
             p.preWalk(Qln::East);
             p.stopWalk();
             advance(1000);
         },
         false, true},
        {"max steps 1, two steps pending",
         [](LocalPlayer& p) {
             p.preWalk(Qln::East);
             p.preWalk(Qln::East);
             p.stopWalk();
             advance(1000);
         },
         false, false},
        {"walking with a pending step",
         [](LocalPlayer& p) {
             // No stopWalk here, so the player is still walking and the gate fails even with three
             // pending steps allowed.
             g_game.setWalkMaxSteps(3);
             p.preWalk(Qln::East);
             advance(1000);
         },
         false, false},
        {"step time not run out",
         [](LocalPlayer& p) {
             // A server step at speed 220 lasts 500 ms, so 499 ms is one short and 500 ms just
             // enough.
             p.walk(START, Position(100, 101, 7));
             p.stopWalk();
             advance(499);
         },
         false, false},
        {"step time run out",
         [](LocalPlayer& p) {
             p.walk(START, Position(100, 101, 7));
             p.stopWalk();
             advance(500);
         },
         false, true},
    };
    for (const Case& test : cases) {
        const auto player = placed();
        // Every case starts alive, so only the arranged condition can close the gate.
        player->setHealthPercent(100);
        test.arrange(*player);
        EXPECT_EQ(player->canWalk(test.ignoreLock), test.expected) << test.name;
        // Puts back the default limit the cases assume, since two of them change it.
        g_game.setWalkMaxSteps(1);
        g_map.clean();
        advance(5000);
        drainDispatcher();
    }
}

TEST_F(LocalPlayerTest, CancelWalkInOrder)
{
    const auto player = placed({"onWalkFinish", "onCancelWalk", "onPositionChange"});
    player->preWalk(Qln::East);
    clearLog();
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    // Cleared first, so the refresh check below sees only what the cancel requested.
    view->clearRefreshFlags();
    // Cancelling a queued pre-walk finishes the step before raising the cancel, in that order, and
    // turns the player to the given direction.
    player->cancelWalk(Qln::West);
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onWalkFinish", "onCancelWalk 3"}));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(player->getPosition(), START);
    EXPECT_TRUE(view->mustRefreshRect()) << "the views refresh their camera";
    g_map.removeMapView(view);
    EXPECT_EQ(player->getDirection(), Qln::West);
    // The cancel locks walking for 250 ms, measured on the frozen clock.
    EXPECT_TRUE(player->isWalkLocked());
    advance(250);
    EXPECT_FALSE(player->isWalkLocked()) << "the lock lasts 250 ms";

    // Without a direction the creature keeps its own; the adjust event already ran.
    clearLog();
    player->cancelWalk();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onCancelWalk 8"}));
    EXPECT_EQ(player->getDirection(), Qln::West);
}

TEST_F(LocalPlayerTest, ABlockedPreWalkIsCancelled)
{
    const auto player = placed({"onCancelWalk"});
    const auto blocker = make<Monster>(PLAIN_OUTFIT, "m");
    // Not passable and registered as stepping onto the square ahead, so the pre-walk's target is
    // taken.
    blocker->setPassable(false);
    g_map.addThing(blocker, Position(101, 100, 7));
    // Ending its step on the square ahead.
    g_map.getTile(Position(101, 100, 7))->addWalkingCreature(blocker);
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->clearRefreshFlags();
    // The step's first update finds the blocker, before the adjust event exists: the step
    // stops and walking locks, and the queued square is redrawn.
    player->preWalk(Qln::East);
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onCancelWalk 8"}));
    EXPECT_TRUE(view->mustRefreshVisibleTiles()) << "the views redraw the queued square";
    g_map.removeMapView(view);
    // 600 ms is the speed-220 give-up delay shown in UnconfirmedPreWalksAreGivenUp.
    advance(600);
    poll();
    EXPECT_FALSE(player->isPreWalking()) << "the adjust event gives the step up";
    // Undoes the walking entry added above.
    g_map.getTile(Position(101, 100, 7))->removeWalkingCreature(blocker);
}

TEST_F(LocalPlayerTest, StatisticsSetters)
{
    const auto player = placed();
    struct Case
    {
        const char* event;
        std::function<void()> set;
        std::string expected; // the logged event, "" when nothing is raised
    };
    // The lambdas hold a raw pointer; `player` keeps the object alive for the whole loop.
    auto p = player.get();
    // Registered before the cases because the Skill(18) case logs this error.
    expectLog(Fw::LogError, "invalid skill"); // the skill past the table
    // Events log the new values and then the old ones, so a first set shows zeros as old values.
    // Repeating a set with equal values raises nothing, and an invalid skill raises no event.
    const Case cases[] = {
        {"onHealthChange", [p] { p->setHealth(50, 100); }, "onHealthChange 50 100 0 0"},
        {"onHealthChange", [p] { p->setHealth(50, 100); }, ""},
        {"onHealthChange", [p] { p->setHealth(50, 120); }, "onHealthChange 50 120 50 100"},
        {"onManaChange", [p] { p->setMana(7, 9); }, "onManaChange 7 9 0 0"},
        {"onManaShieldChange", [p] { p->setManaShield(1, 2); }, "onManaShieldChange 1 2 0 0"},
        {"onLevelChange", [p] { p->setLevel(8, 40); }, "onLevelChange 8 40 0 0"},
        {"onLevelChange", [p] { p->setLevel(8, 41); }, "onLevelChange 8 41 8 40"},
        {"onMagicLevelChange", [p] { p->setMagicLevel(3, 10); }, "onMagicLevelChange 3 10 0 0"},
        {"onSkillChange", [p] { p->setSkill(Qln::Skill(2), 10, 5); }, "onSkillChange 2 10 5 0 0"},
        {"onSkillChange", [p] { p->setSkill(Qln::Skill(2), 10, 5); }, ""},
        {"onSkillChange", [p] { p->setSkill(Qln::Skill(18), 10, 5); }, ""},
        {"onBaseSkillChange", [p] { p->setBaseSkill(Qln::Skill(17), 12); }, "onBaseSkillChange 17 12 0"},
        {"onFreeCapacityChange", [p] { p->setFreeCapacity(300); }, "onFreeCapacityChange 300 0"},
        {"onTotalCapacityChange", [p] { p->setTotalCapacity(400); }, "onTotalCapacityChange 400 0"},
        {"onExperienceChange", [p] { p->setExperience(4200); }, "onExperienceChange 4200 0"},
        {"onExperienceChange", [p] { p->setExperience(4200); }, ""},
        {"onSoulChange", [p] { p->setSoul(100); }, "onSoulChange 100 0"},
        {"onStaminaChange", [p] { p->setStamina(2520); }, "onStaminaChange 2520 0"},
        {"onBaseMagicLevelChange", [p] { p->setBaseMagicLevel(2); }, "onBaseMagicLevelChange 2 0"},
        {"onBlessingsChange", [p] { p->setBlessings(3); }, "onBlessingsChange 3 0"},
        {"onRegenerationChange", [p] { p->setRegenerationTime(60); }, "onRegenerationChange 60 0"},
        {"onOfflineTrainingChange", [p] { p->setOfflineTrainingTime(5); }, "onOfflineTrainingChange 5 0"},
        {"onFlatDamageHealingChange", [p] { p->setFlatDamageHealing(9); }, "onFlatDamageHealingChange 9 0"},
        {"onSereneChange", [p] { p->setSerene(true); }, "onSereneChange true false"},
        {"onHarmonyChange", [p] { p->setHarmony(4); }, "onHarmonyChange 4 0"},
        {"onPremiumChange", [p] { p->setPremium(true); }, "onPremiumChange true"},
        {"onPremiumChange", [p] { p->setPremium(true); }, ""},
        {"onStatesChange", [p] { p->setStates(0x10); }, "onStatesChange 16 0"},
        {"onVocationChange", [p] { p->setVocation(4); }, "onVocationChange 4 0"},
        // The character sheet raises the new values only.
        {"onAttackInfoChange", [p] { p->setAttackInfo(30, 2); }, "onAttackInfoChange 30 2"},
        {"onAttackInfoChange", [p] { p->setAttackInfo(30, 2); }, ""},
        {"onAttackInfoChange", [p] { p->setAttackInfo(30, 3); }, "onAttackInfoChange 30 3"},
        {"onConvertedDamageChange", [p] { p->setConvertedDamage(1.5, 4); }, "onConvertedDamageChange 1.5 4"},
        {"onImbuementsChange",
         [p] {
             p->setImbuements({1, 2, 3, 4, 5});
         },
         "onImbuementsChange 1 2 3 4 5"},
        {"onImbuementsChange",
         [p] {
             p->setImbuements({1, 2, 3, 4, 5});
         },
         ""},
        {"onDefenseInfoChange", [p] { p->setDefenseInfo(10, 11, 0.25, 0.5, 12); },
         "onDefenseInfoChange 10 11 0.25 0.5 12"},
        {"onDefenseInfoChange", [p] { p->setDefenseInfo(10, 11, 0.25, 0.5, 12); }, ""},
        {"onForgeBonusesChange",
         [p] {
             p->setForgeBonuses({0.5, 1, 2});
         },
         "onForgeBonusesChange 0.5 1 2"},
        {"onExperienceRateChange", [p] { p->setExperienceRate(3, 0); }, ""},
        {"onExperienceRateChange", [p] { p->setExperienceRate(3, 150); }, "onExperienceRateChange 3 150"},
        {"onExperienceRateChange", [p] { p->setExperienceRate(3, 150); }, ""},
    };
    // Only the case's own event is watched, and the log is cleared just before the set, so each
    // case sees only what its setter raised.
    for (const Case& test : cases) {
        watch("p", {test.event});
        clearLog();
        test.set();
        const auto log = eventLog();
        if (test.expected.empty())
            EXPECT_TRUE(log.empty()) << test.event << ": " << (log.empty() ? "" : log[0]);
        else
            EXPECT_EQ(log, std::vector<std::string>{test.expected}) << test.event;
    }
    // Reads back the last accepted values: the rejected Skill(18) left nothing, and setLevel(8,
    // 41) left 41.
    EXPECT_EQ(player->getSkillLevel(Qln::Skill(2)), 10);
    EXPECT_EQ(player->getSkillLevelPercent(Qln::Skill(2)), 5);
    EXPECT_EQ(player->getSkillBaseLevel(Qln::Skill(17)), 12);
    EXPECT_EQ(player->getSkillLevel(Qln::Skill(18)), 0) << "outside the table reads 0";
    EXPECT_EQ(player->getHealth(), 50u);
    EXPECT_EQ(player->getMaxHealth(), 120u);
    EXPECT_EQ(player->getLevelPercent(), 41);
}

TEST_F(LocalPlayerTest, CombatAbsorbValuesComparePairwise)
{
    const auto player = placed({"onCombatAbsorbValuesChange"});
    // The handler logs the values under keys 1 and 4, so a change to either one shows in the log.
    run("p.onCombatAbsorbValuesChange = function(self, values) log[#log + 1] = 'absorb ' .. values[1] .. ' ' .. "
        "values[4] end");
    player->setCombatAbsorbValues({{1, 0.5}, {4, 0.25}});
    // Equal pairs raise nothing; changing only the value under key 4 raises again.
    player->setCombatAbsorbValues({{1, 0.5}, {4, 0.25}});
    player->setCombatAbsorbValues({{1, 0.5}, {4, 0.75}});
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"absorb 0.5 0.25", "absorb 0.5 0.75"}));
}

// In sight: the real position's floor, and the aware range less one on the left and top.
TEST_F(LocalPlayerTest, HasSight)
{
    const auto player = placed();
    // The cases sit on the last seen tile and one tile past it in x and y, plus one case on
    // another floor.
    g_map.setAwareRange({8, 6, 9, 7});
    struct Case
    {
        Position pos;
        bool seen;
    };
    const Case cases[] = {
        {START, true},
        {Position(START.x + 7, START.y + 5, 7), true},
        {Position(START.x - 7, START.y - 5, 7), true},
        {Position(START.x + 8, START.y, 7), false},
        {Position(START.x, START.y - 6, 7), false},
        {Position(START.x, START.y, 6), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(player->hasSight(c.pos), c.seen) << c.pos.x << "," << c.pos.y << "," << int(c.pos.z);
    // A pre-walk does not move the sight.
    player->preWalk(Qln::East);
    EXPECT_FALSE(player->hasSight(Position(START.x + 8, START.y, 7)));
    g_map.resetAwareRange();
}

TEST_F(LocalPlayerTest, InvalidSkillAndSlotLogAndChangeNothing)
{
    const auto player = placed();
    // errorsOf returns the errors logged during the call; the setters reject these values
    // outright.
    EXPECT_EQ(errorsOf([&] { player->setSkill(Qln::Skill(18), 1, 1); }), std::vector<std::string>{"invalid skill"});
    EXPECT_EQ(errorsOf([&] { player->setBaseSkill(Qln::Skill(200), 1); }), std::vector<std::string>{"invalid skill"});
    EXPECT_EQ(errorsOf([&] { player->setInventoryItem(Qln::InventorySlot(16), Item::create(PLAIN)); }),
              std::vector<std::string>{"invalid slot"});
    // The rejected slot stays empty.
    EXPECT_EQ(player->getInventoryItem(Qln::InventorySlot(16)), nullptr);
}

TEST_F(LocalPlayerTest, InventoryAndMoney)
{
    const auto player = placed({"onInventoryChange"});
    const auto sword = Item::create(PLAIN);
    sword->setTier(2);
    player->setInventoryItem(Qln::InventorySlot(5), sword);
    // Setting the same item twice raises one event, whose old item is nil.
    player->setInventoryItem(Qln::InventorySlot(5), sword);
    const auto log = eventLog();
    ASSERT_EQ(log.size(), 1u) << "the same item again raises nothing";
    EXPECT_EQ(log[0].rfind("onInventoryChange 5 ", 0), 0u) << log[0];
    EXPECT_EQ(log[0].substr(log[0].size() - 4), " nil") << log[0];
    // The equipped check matches id and tier together: tier 2 matches, tier 0 and id 0 do not.
    EXPECT_TRUE(player->hasEquippedItemId(PLAIN, 2));
    EXPECT_FALSE(player->hasEquippedItemId(PLAIN, 0));
    EXPECT_FALSE(player->hasEquippedItemId(0, 0));

    const auto coins = Item::create(STACKABLE);
    coins->setCount(30);
    player->setInventoryItem(Qln::InventorySlot(10), coins);
    // A stack of 30 counts as 30, not as one item.
    EXPECT_EQ(player->getInventoryCount(STACKABLE, 0), 30u) << "a stack counts its items";
    EXPECT_EQ(player->getInventoryCount(PLAIN, 2), 1u);
    EXPECT_EQ(player->getInventoryCount(0, 0), 0u);
    // Counts sent by the server replace the counted ones.
    player->setInventoryItemCounts({{{STACKABLE, 0}, 7}});
    EXPECT_EQ(player->getInventoryCount(STACKABLE, 0), 7u) << "the server's count wins";

    // A global handler records the new value, the old value and the resource type.
    run("g_game = g_game or {}; balances = {} function g_game.onResourcesBalanceChange(v, old, t) balances[#balances + "
        "1] = v .. ' ' .. old .. ' ' .. t end");
    player->setResourceBalance(Qln::RESOURCE_GOLD_EQUIPPED, 250);
    // Setting an equal balance again raises nothing, so only one entry is recorded.
    player->setResourceBalance(Qln::RESOURCE_GOLD_EQUIPPED, 250);
    EXPECT_EQ(eval<std::vector<std::string>>("balances"), std::vector<std::string>{"250 0 1"});
    // Only carried gold is counted at first; adding the bank balance gives 250 + 1000 = 1250.
    EXPECT_EQ(player->getTotalMoney(), 250u) << "only carried gold";
    player->setResourceBalance(Qln::RESOURCE_BANK_BALANCE, 1000);
    EXPECT_EQ(player->getTotalMoney(), 1250u);
    // A resource type never set reads 0.
    EXPECT_EQ(player->getResourceBalance(Qln::ResourceTypes_t(9)), 0u);
    // The handler is global, so it is removed before later tests run.
    run("g_game.onResourcesBalanceChange = nil");
}

// State 0x20 lets the next step start one step duration earlier.
TEST_F(LocalPlayerTest, HasteStateMovesTheStepStartBack)
{
    const auto player = placed();
    // The server step takes 500 ms at speed 220; 100 ms in, the gate is still closed.
    player->walk(START, Position(100, 101, 7));
    player->stopWalk();
    advance(100);
    EXPECT_FALSE(player->canWalk());
    // Moving the start back one step duration puts the step 600 ms in the past, past its 500 ms.
    player->setStates(0x20);
    EXPECT_TRUE(player->canWalk());
}

TEST_F(LocalPlayerTest, DeathWhileSteppingStopsAndLocks)
{
    const auto player = placed({"onWalkFinish"});
    player->setHealth(100, 100);
    player->preWalk(Qln::North);
    ASSERT_TRUE(player->isWalking());
    // Health percent is set to 0 first, so the following setHealth call sees a dead player while
    // it is stepping.
    player->setHealthPercent(0);
    clearLog();
    // That call ends the step with a walk finish event and locks walking.
    player->setHealth(0, 100);
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(eventLog(), std::vector<std::string>{"onWalkFinish"});
    EXPECT_TRUE(player->isWalkLocked());
}

TEST_F(LocalPlayerTest, AMovedCentreBringsBackAPlayerTheMapLost)
{
    const auto player = placed({"onAppear", "onDisappear"});
    // As the game's local player, it is what the map's centre changes look after.
    g_game.setLocalPlayer(player);
    g_map.setCentralPosition(START);
    drainDispatcher();

    // Standing on its tile, the player stays where it is, whatever the centre.
    g_map.setCentralPosition(Position(101, 100, 7));
    drainDispatcher();
    EXPECT_EQ(player->getPosition(), START);
    EXPECT_TRUE(eventLog().empty());

    // Its queued steps end at the centre: nothing to correct.
    g_map.removeThing(player);
    drainDispatcher();
    clearLog();
    g_map.setCentralPosition(START);
    drainDispatcher();
    EXPECT_TRUE(eventLog().empty()) << "its position is the centre";

    // Off the map and away from the new centre: it is put there and appears again.
    const Position centre(102, 101, 7);
    // Away from the new centre and off the map, the player is placed at the centre and raises
    // onAppear once.
    g_map.setCentralPosition(centre);
    drainDispatcher();
    EXPECT_EQ(player->getPosition(), centre);
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"onAppear"})) << "already gone: no second disappear";
    EXPECT_FALSE(player->isRemoved());
}

} // namespace
