// The creature model: its state, its script events and their order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/stats.h"
#include "creaturefixture.h"
#include "game/paperdoll.h"
#include "map/map.h"
#include "map/tile.h"

namespace {

using Log = std::vector<std::string>;

// Built directly, not through the fixture's make, so it has id 0 and counts as removed until
// placed on a map; 101 is the health and mana value before any is known, so it isn't full health.
TEST_F(CreatureTest, InitialValues)
{
    const auto creature = std::make_shared<Creature>();
    EXPECT_EQ(creature->getId(), 0u);
    EXPECT_EQ(creature->getHealthPercent(), 101);
    EXPECT_EQ(creature->getManaPercent(), 101);
    EXPECT_EQ(creature->getDirection(), Qln::South);
    EXPECT_EQ(creature->getType(), 255);
    EXPECT_EQ(creature->getLastStepDirection(), Qln::InvalidDirection);
    EXPECT_EQ(creature->getOutfit().category, 4);
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(creature->isWalking());
    EXPECT_FALSE(creature->isFullHealth());
    EXPECT_TRUE(creature->isDrawingOutfitColor());
    EXPECT_EQ(creature->getInformationColor().rgba(), Color::white.rgba());
    EXPECT_EQ(creature->getLight(), Light()) << "no thing type: an empty light";
    EXPECT_TRUE(creature->getIcons().empty());
    EXPECT_EQ(creature->getText(), "");
    EXPECT_TRUE(creature->getTypingIconTexture()) << "the configured typing icon";
    EXPECT_FALSE(creature->isPlayer());
    EXPECT_TRUE(std::make_shared<Player>()->isPlayer());
    EXPECT_TRUE(std::make_shared<Monster>()->isMonster());
    EXPECT_TRUE(std::make_shared<Npc>()->isNpc());
}

// Each pair of cases is the top and bottom percent of one colour band, so a shifted boundary fails
// on one side: 93 and 92 differ, as do 61 and 60, 31 and 30, 9 and 8, 4 and 3.
TEST_F(CreatureTest, InformationColourAtTheEdgesOfEachBand)
{
    const struct
    {
        uint8_t percent;
        Color color;
    } cases[] = {{101, Color(0, 188, 0)},  {93, Color(0, 188, 0)},   {92, Color(80, 161, 80)}, {61, Color(80, 161, 80)},
                 {60, Color(161, 161, 0)}, {31, Color(161, 161, 0)}, {30, Color(191, 10, 10)}, {9, Color(191, 10, 10)},
                 {8, Color(145, 15, 15)},  {4, Color(145, 15, 15)},  {3, Color(133, 12, 12)},  {0, Color(133, 12, 12)}};
    const auto creature = make();
    for (const auto& [percent, color] : cases) {
        creature->setHealthPercent(percent);
        EXPECT_EQ(creature->getInformationColor().rgba(), color.rgba()) << int(percent);
    }
}

// Each change event carries the new percent then the old one; setting 101 matches the initial
// value and so raises nothing.
TEST_F(CreatureTest, HealthPercentEventsAndDeath)
{
    const auto creature = make();
    watch("c", {"onHealthPercentChange", "onDeath"});
    creature->setHealthPercent(101);
    EXPECT_FALSE(creature->isFullHealth()) << "101 is no value yet";
    EXPECT_TRUE(eventLog().empty()) << "unchanged";
    creature->setHealthPercent(100);
    EXPECT_TRUE(creature->isFullHealth());
    creature->setHealthPercent(37);
    // Zero raises the change event before onDeath.
    creature->setHealthPercent(0);
    EXPECT_TRUE(creature->isDead());
    EXPECT_EQ(eventLog(), Log({"onHealthPercentChange 100 101", "onHealthPercentChange 37 100",
                               "onHealthPercentChange 0 37", "onDeath"}));
}

// Each setter is called twice with 3 and must log once; watch is renewed per mark and the log
// cleared before it.
TEST_F(CreatureTest, MarksRaiseOnceWithTheNewValueOnly)
{
    const auto creature = make();
    const struct
    {
        const char* event;
        std::function<void(uint8_t)> set;
    } marks[] = {{"onSkullChange", [&](uint8_t v) { creature->setSkull(v); }},
                 {"onShieldChange", [&](uint8_t v) { creature->setShield(v); }},
                 {"onEmblemChange", [&](uint8_t v) { creature->setEmblem(v); }},
                 {"onTypeChange", [&](uint8_t v) { creature->setType(v); }},
                 {"onIconChange", [&](uint8_t v) { creature->setIcon(v); }}};
    for (const auto& mark : marks) {
        clearLog();
        watch("c", {mark.event});
        mark.set(3);
        mark.set(3);
        EXPECT_EQ(eventLog(), Log({std::string(mark.event) + " 3"}));
    }
    // Speed and base speed log new then old, both starting from 0; the name logs the new name then
    // the empty old one, hence the trailing space after Rat.
    clearLog();
    watch("c", {"onSpeedChange", "onBaseSpeedChange", "onChangeName"});
    creature->setSpeed(220);
    creature->setSpeed(220);
    creature->setBaseSpeed(110);
    creature->setName("Rat");
    creature->setName("Rat");
    EXPECT_EQ(eventLog(), Log({"onSpeedChange 220 0", "onBaseSpeedChange 110 0", "onChangeName Rat "}));
}

// The texture call adds one icon image; setIcons then replaces the records, drops that image and
// logs each record's three values in order.
TEST_F(CreatureTest, IconsRaiseOncePerRecordAndNothingForAnEmptyList)
{
    const auto creature = make();
    watch("c", {"onIconsChange"});
    creature->setIconsTexture("/images/game/console/typing", Rect(0, 0, 8, 8), 2);
    ASSERT_EQ(creature->getIconTextures().size(), 1u);
    creature->setIcons({{1, 2, 300}, {4, 5, 6}});
    EXPECT_TRUE(creature->getIconTextures().empty()) << "a new list drops the icon images";
    EXPECT_EQ(eventLog(), Log({"onIconsChange 1 2 300", "onIconsChange 4 5 6"}));
    clearLog();
    // An empty list raises no event and leaves no icons.
    creature->setIcons({});
    EXPECT_TRUE(eventLog().empty());
    EXPECT_TRUE(creature->getIcons().empty());
}

// Built directly and bound by hand, so the creature id in the warning below is 0.
TEST_F(CreatureTest, OutfitCategoryMountAndChangeEvent)
{
    const auto creature = std::make_shared<Creature>();
    bind("c", creature);
    watch("c", {"onOutfitChange"});

    Outfit look;
    look.type = OUTFIT;
    creature->setOutfit(look, true);
    EXPECT_EQ(creature->getOutfit().category, ThingCategoryCreature) << "no auxType: a creature look";
    EXPECT_EQ(creature->getZPattern(), 0);
    EXPECT_EQ(eventLog(), Log({"onOutfitChange look1 look0"}));

    Outfit item;
    item.auxType = PLAIN;
    creature->setOutfit(item, false);
    EXPECT_EQ(creature->getOutfit().category, ThingCategoryItem) << "an auxType: an item look";
    // The second argument controls the event: with false only the category changes and the log
    // keeps its single line.
    EXPECT_EQ(eventLog().size(), 1u) << "no event without the flag";

    Outfit riding;
    riding.type = RIDER;
    riding.mount = MOUNT;
    creature->setOutfit(riding, true);
    EXPECT_EQ(creature->getZPattern(), 1) << "two z patterns: the mounted one";
    riding.mount = 999;
    creature->setOutfit(riding, true);
    EXPECT_EQ(creature->getZPattern(), 0) << "a mount without a thing type counts as none";

    clearLog();
    // Type 999 has no thing type: the outfit is rejected with a warning, the rider look stays and
    // no event is raised.
    Outfit invalid;
    invalid.type = 999;
    creature->setOutfit(invalid, true);
    EXPECT_EQ(creature->getOutfit().type, RIDER) << "the old look stays";
    EXPECT_TRUE(eventLog().empty());
    EXPECT_EQ(logged(Fw::LogWarning),
              std::vector<std::string>({"WARNING: Creature::setOutfit - Invalid thing type for creature 0."}));
}

// With the wings-and-auras feature on, setOutfit stores the outfit with wings, auras and effects
// at zero and the default shader; the feature is switched off again so later tests see it
// disabled.
TEST_F(CreatureTest, WingsAurasAndEffectsResetWithTheirFeature)
{
    g_game.enableFeature(Qln::FeatureWingsAuras);
    const auto creature = std::make_shared<Creature>();
    Outfit look;
    look.type = OUTFIT;
    look.wings = 3;
    look.auras = 4;
    look.effects = 5;
    look.shader = "Glow";
    creature->setOutfit(look, false);
    const Outfit stored = creature->getOutfit();
    EXPECT_EQ(stored.wings + stored.auras + stored.effects, 0);
    EXPECT_EQ(stored.shader, "Outfit - Default");
    g_game.disableFeature(Qln::FeatureWingsAuras);
}

// Only a one-square move, diagonals included, after allowAppearWalk becomes a walk; a move without
// the flag, two squares or another floor becomes disappear then appear, and putting it back where
// it was raises nothing.
TEST_F(CreatureTest, AppearAndDisappearInOnePass)
{
    const Position from(100, 100, 7);
    const struct
    {
        const char* name;
        Position to;
        bool allowWalk;
        Log events;
    } cases[] = {
        {"one square with the walk flag", Position(101, 101, 7), true, {"onWalk 100,100,7 101,101,7"}},
        {"one square without the flag", Position(101, 100, 7), false, {"onDisappear", "onAppear"}},
        {"two squares away", Position(102, 100, 7), true, {"onDisappear", "onAppear"}},
        {"another floor", Position(100, 100, 6), true, {"onDisappear", "onAppear"}},
        {"the same position", from, true, {}},
    };
    for (const auto& test : cases) {
        const auto creature = make<Monster>();
        watch("c", {"onAppear", "onDisappear", "onWalk"});
        creature->setSpeed(100);
        g_map.addThing(creature, from);
        EXPECT_EQ(eventLog(), Log({"onAppear"})) << test.name;
        // The first placement's posted work runs here so it cannot land in the cleared log.
        poll();
        clearLog();

        ASSERT_TRUE(g_map.removeThing(creature));
        if (test.allowWalk)
            creature->allowAppearWalk();
        g_map.addThing(creature, test.to);
        drainDispatcher();
        EXPECT_EQ(eventLog(), test.events) << test.name;
        EXPECT_FALSE(creature->isRemoved()) << test.name;
        // Stopping the walk and draining the removal keeps this case's events out of the next
        // case's log.
        creature->stopWalk();
        g_map.removeThing(creature);
        drainDispatcher();
        clearLog();
    }
}

// A removal not followed by a re-add is posted: until the dispatcher runs, the creature is still
// on the map.
TEST_F(CreatureTest, NotPutBackDisappearsOnceFromThePostedEvent)
{
    const auto creature = make<Monster>();
    g_game.setAttackingCreature(creature);
    watch("c", {"onAppear", "onDisappear", "onPositionChange"});
    run("g_game = g_game or {}; g_game.onAttackingCreatureChange = function(new, old) log[#log + 1] = 'attack ' .. "
        "tostring(new) end");
    g_map.addThing(creature, Position(5, 5, 7));
    clearLog();
    g_map.removeThing(creature);
    EXPECT_TRUE(eventLog().empty()) << "posted";
    EXPECT_FALSE(creature->isRemoved());
    poll();
    // The posted pass logs onDisappear, then the position change from 5,5,7 to nil, then clears
    // the attacked creature.
    EXPECT_EQ(eventLog(), Log({"onDisappear", "onPositionChange nil 5,5,7", "attack nil"}));
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(creature->getPosition().isValid());
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
    // A second drain must add nothing, proving the removal ran once.
    drainDispatcher();
    EXPECT_EQ(eventLog().size(), 3u) << "exactly once";
}

// With blinking on, each 500 ms tick flips the shield image, starting from shown: hidden, shown,
// hidden.
TEST_F(CreatureTest, ShieldBlinksWhileItHasAShield)
{
    const auto creature = make();
    creature->setShield(2);
    creature->setShieldTexture("/images/game/console/typing", true);
    EXPECT_TRUE(creature->isShowingShieldTexture());
    const bool expected[] = {false, true, false};
    for (const bool shown : expected) {
        advance(500);
        poll();
        EXPECT_EQ(creature->isShowingShieldTexture(), shown);
    }
    // Turning blinking off leaves the image shown, and later ticks no longer hide it.
    creature->setShieldTexture("/images/game/console/typing", false);
    advance(500);
    poll();
    EXPECT_TRUE(creature->isShowingShieldTexture()) << "blinking stopped: shown";
    advance(2000);
    poll();
    EXPECT_TRUE(creature->isShowingShieldTexture());
}

// 0 is taken as palette index 1; the square added at 600 ms is hidden at 1000 ms by the event the
// first square scheduled, not one of its own.
TEST_F(CreatureTest, TimedSquaresAreHiddenByTheEarliestPendingEvent)
{
    const auto creature = make();
    creature->addTimedSquare(0);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor().rgba(), Color::fromPaletteIndex(1).rgba()) << "0 counts as 1";
    advance(600);
    creature->addTimedSquare(180);
    advance(400);
    poll();
    EXPECT_FALSE(creature->isTimedSquareVisible()) << "the first square's event hides the second";
    // The static square has its own flag, unaffected by the timed one.
    creature->showStaticSquare(Color(1, 2, 3));
    EXPECT_TRUE(creature->isStaticSquareVisible());
    creature->hideStaticSquare();
    EXPECT_FALSE(creature->isStaticSquareVisible());
}

// Priorities d 0, b 1, a 2, c 2 sort ascending, with the tie between a and c kept in attach order,
// giving d, b, a, c.
TEST_F(CreatureTest, PaperdollsInPriorityOrderWithTheirEvents)
{
    const auto creature = make();
    creature->setDirection(Qln::NorthEast);
    const auto doll = [](uint16_t id, uint8_t priority) {
        auto paperdoll = std::make_shared<Paperdoll>(id, PLAIN_OUTFIT);
        paperdoll->setPriority(priority);
        return paperdoll;
    };
    const auto a = doll(1, 2), b = doll(2, 1), c = doll(3, 2), d = doll(4, 0);
    for (const auto& [name, paperdoll] : {std::pair{"a", a}, {"b", b}, {"c", c}, {"d", d}}) {
        bind(name, paperdoll);
        watch(name, {"onAttach", "onDetach"});
        run(std::string(name) + ".onAttach = function(self) log[#log + 1] = 'attach " + name + "' end");
        creature->attachPaperdoll(paperdoll);
    }
    // Facing north-east, the paperdoll is drawn facing east.
    EXPECT_EQ(a->getDirection(), Qln::East) << "the drawing direction";
    EXPECT_EQ(creature->getPaperdolls(), std::vector<PaperdollPtr>({d, b, a, c}));
    EXPECT_TRUE(eventLog().empty()) << "posted";
    // Attach events are posted and run in attach order, not priority order.
    poll();
    EXPECT_EQ(eventLog(), Log({"attach a", "attach b", "attach c", "attach d"}));
    clearLog();
    // Unknown ids return false; the four detach events are logged without a poll, one for a and
    // three from clearPaperdolls.
    EXPECT_FALSE(creature->detachPaperdollById(9));
    EXPECT_TRUE(creature->detachPaperdollById(1));
    EXPECT_EQ(creature->getPaperdollById(3), c);
    creature->clearPaperdolls();
    EXPECT_TRUE(creature->getPaperdolls().empty());
    EXPECT_EQ(eventLog().size(), 4u);
}

// The second identical call posts nothing; the one event carries the new state then the old.
TEST_F(CreatureTest, CoveredIsPostedOncePerChange)
{
    const auto creature = make();
    watch("c", {"onCovered"});
    creature->setCovered(true);
    creature->setCovered(true);
    EXPECT_TRUE(eventLog().empty());
    poll();
    EXPECT_EQ(eventLog(), Log({"onCovered true false"}));
}

// Creature::setVocation on a player stores a separate value and raises nothing;
// Player::setVocation raises once with new then old 0 and leaves the Creature value at 4.
TEST_F(CreatureTest, OnlyThePlayerVocationRaises)
{
    const auto player = make<Player>();
    watch("c", {"onVocationChange"});
    player->Creature::setVocation(4);
    EXPECT_TRUE(eventLog().empty());
    player->setVocation(2);
    player->setVocation(2);
    EXPECT_EQ(eventLog(), Log({"onVocationChange 2 0"}));
    EXPECT_EQ(player->Creature::getVocation(), 4);
}

// Each kind bumps both counters by exactly one: construction counts a creation and resetting the
// only owner counts a destruction.
TEST_F(CreatureTest, CreatedAndDestroyedCountersForEveryKind)
{
    const std::function<std::shared_ptr<Creature>()> makers[] = {
        [] { return std::make_shared<Creature>(); }, [] { return std::make_shared<Player>(); },
        [] { return std::make_shared<Monster>(); }, [] { return std::make_shared<Npc>(); }};
    for (const auto& maker : makers) {
        const int32_t created = g_stats.getCreaturesCreated();
        const int32_t destroyed = g_stats.getCreaturesDestroyed();
        maker().reset();
        EXPECT_EQ(g_stats.getCreaturesCreated(), created + 1);
        EXPECT_EQ(g_stats.getCreaturesDestroyed(), destroyed + 1);
    }
}

} // namespace
