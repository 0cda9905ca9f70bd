// Things, items, effects and missiles: stack order, positions, overlays, patterns, timing and
// removal, on thing types from a written dat file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "core/stats.h"
#include "game/creature.h"
#include "game/effect.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "game/missile.h"
#include "map/tile.h"
#include "support/logexpect.h"
#include "thingfixture.h"

namespace {

// A creature as far as stacking goes: its type comes from the creature table.
class StandInCreature : public Thing
{
public:
    // KindCreature sets the creature kind bits, so isCreature answers true, isPlayer and the rest
    // stay false, and the stack priority is the creature one.
    explicit StandInCreature(uint16_t type) : Thing(KindCreature), m_type(type) { }
    // Looks its id up in the item category, so GROUND and TOP hand it item types that carry the
    // ground and on-top flags.
    ThingType* getThingType() const override { return g_things.getThingType(m_type, ThingCategoryItem).get(); }

private:
    // The item id whose type this thing reports.
    uint16_t m_type;
};

} // namespace

TEST_F(ThingTest, StackPriorityFollowsTypeFlagsAndTheSplashRule)
{
    struct Case
    {
        uint16_t version;
        uint16_t id;
        int priority;
    };
    // Ground gives 0, border 1, bottom 2, on top 3 and everything else 5. A splash counts as
    // ground at version 790 but as a plain item at 860, and id 0, with no type, also gets 5.
    const Case cases[] = {
        {790, SPLASH, 0}, {860, SPLASH, 5}, {860, GROUND, 0}, {860, BORDER, 1},
        {860, BOTTOM, 2}, {860, TOP, 3},    {860, PLAIN, 5},  {860, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", item " << c.id);
        // The splash rule depends on the version, so each case sets the version before the item is
        // made.
        useVersion(c.version, {});
        EXPECT_EQ(Item::create(c.id)->getStackPriority(), c.priority);
    }
    // A creature stacks at 4 even when its type carries the ground or on-top flag.
    EXPECT_EQ(std::make_shared<StandInCreature>(GROUND)->getStackPriority(), 4);
    EXPECT_EQ(std::make_shared<StandInCreature>(TOP)->getStackPriority(), 4);
    // For a creature, isGround stays false even though its type has the ground flag.
    EXPECT_FALSE(std::make_shared<StandInCreature>(GROUND)->isGround());
}

TEST_F(ThingTest, StackPositionAndContainerSlots)
{
    LogExpectation log;
    const ItemPtr item = Item::create(PLAIN);
    // A fresh item has the default position, from which no stack position can be found, giving −1
    // and an error line.
    EXPECT_EQ(item->getPosition(), Position());
    log.expect(Fw::LogError, "got a thing with invalid stackpos");
    EXPECT_EQ(item->getStackPos(), -1);
    log.check();

    // x 65535 names a container or inventory place. With y 0x45 the container is 5 and z is taken
    // as the stack position 3; y 3, below 0x40, gives no container.
    item->setPosition(Position(65535, 0x45, 3));
    EXPECT_EQ(item->getStackPos(), 3);
    EXPECT_EQ(item->getParentContainerId(), 5);
    item->setPosition(Position(65535, 3, 0));
    EXPECT_EQ(item->getParentContainerId(), -1) << "an inventory slot is no container";

    // A tile numbers its stack by priority.
    const ItemPtr ground = Item::create(GROUND);
    const ItemPtr top = Item::create(TOP);
    const ItemPtr plain = Item::create(PLAIN);
    const Position pos(100, 100, 7);
    // Added in reverse order, the three still number 0, 1 and 2 by priority: ground 0, on top 3,
    // plain 5.
    g_map.addThing(plain, pos);
    g_map.addThing(top, pos);
    g_map.addThing(ground, pos);
    EXPECT_EQ(ground->getStackPos(), 0);
    EXPECT_EQ(top->getStackPos(), 1);
    EXPECT_EQ(plain->getStackPos(), 2);
    EXPECT_EQ(plain->getTile(), g_map.getTile(pos));
}

TEST_F(ThingTest, MarkedAndHighlightedColoursPulse)
{
    const ItemPtr item = Item::create(PLAIN);
    EXPECT_FALSE(item->isMarked());
    EXPECT_EQ(item->getMarkedColor(), Color::white);
    // Red turns marking on and white turns it off. The alpha samples are 0.1 at 500 ms, 0.6 at
    // 1000 ms and 0.35, halfway between, at 1250 ms, with the red kept at 255.
    item->setMarked("red");
    EXPECT_TRUE(item->isMarked());
    setMillis(1250);
    EXPECT_NEAR(item->getMarkedColor().aF(), 0.35f, 0.005f);
    setMillis(500);
    EXPECT_NEAR(item->getMarkedColor().aF(), 0.1f, 0.005f);
    setMillis(1000);
    EXPECT_NEAR(item->getMarkedColor().aF(), 0.6f, 0.005f);
    EXPECT_EQ(item->getMarkedColor().r(), 255);
    item->setMarked("white");
    EXPECT_FALSE(item->isMarked());

    item->setHighlight("#00ff00");
    EXPECT_TRUE(item->isHighlighted());
    // The clock is still at 1000 ms, where the highlight alpha is 0.6, as the marked one was.
    EXPECT_NEAR(item->getHighlightColor().aF(), 0.6f, 0.005f);
}

TEST_F(ThingTest, ScaleGrowsOverItsDuration)
{
    const ItemPtr item = Item::create(PLAIN);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.f);
    // The factor grows in a straight line from 0 at the call to the target at the end of the
    // duration: 1 at 500 ms and 2 at 1000 ms, and it stays at 2 after that.
    item->setScaleFactor(2.f, 1000);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 0.f);
    advance(500);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.f);
    advance(500);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 2.f);
    advance(5000);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 2.f);
    item->setScaleFactor(1.f, 0);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.f);
    item->setScaleFactor(0.5f, 0);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 0.5f) << "duration 0 reaches the target at once";
}

TEST_F(ThingTest, DrawGate)
{
    struct Case
    {
        const char* what;
        uint16_t id;
        float alpha;
        bool canDraw;
        bool hidden;
        bool drawn;
    };
    // The alpha limit lies between 0.003, not drawn, and 0.01, drawn. Switching drawing off,
    // attaching an effect that hides its owner, or having no type also stops the draw.
    const Case cases[] = {
        {"visible", PLAIN, 1.f, true, false, true},
        {"alpha at the limit", PLAIN, 0.003f, true, false, false},
        {"alpha above the limit", PLAIN, 0.01f, true, false, true},
        {"switched off", PLAIN, 1.f, false, false, false},
        {"hidden by an effect", PLAIN, 1.f, true, true, false},
        {"no type", 0, 1.f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ItemPtr item = Item::create(c.id);
        item->setCanDraw(c.canDraw);
        if (c.hidden) {
            auto effect = std::make_shared<AttachedEffect>();
            effect->setHideOwner(true);
            item->attachEffect(effect);
        }
        EXPECT_EQ(item->canDrawWith(Color::white.opacity(c.alpha)), c.drawn);
    }
}

TEST_F(ThingTest, ForwardedGettersWithoutTypeAreEmpty)
{
    // Id 0 has no type, so every getter that forwards to the type answers false, zero or empty,
    // and the item counts as common.
    const ItemPtr item = Item::create(0);
    EXPECT_EQ(item->getId(), 0u);
    EXPECT_EQ(item->getThingType(), nullptr);
    EXPECT_FALSE(item->isStackable() || item->isGround() || item->isOnTop() || item->isContainer() ||
                 item->isFluidContainer() || item->hasLight() || item->isMarketable() || item->hasWearOut());
    EXPECT_EQ(item->getLight(), Light());
    EXPECT_EQ(item->getDisplacement(), Point(0, 0));
    EXPECT_EQ(item->getExactSize(), 0);
    EXPECT_EQ(item->getMeanPrice(), 0);
    EXPECT_EQ(item->getClothSlot(), 0);
    EXPECT_TRUE(item->getNpcSaleData().empty());
    EXPECT_TRUE(item->getMarketData().name.empty());
    EXPECT_TRUE(item->isCommonItem());
}

TEST_F(ThingTest, CreationAndDestructionAreCounted)
{
    // The counters are global and run on across tests, so only the change is checked.
    const int32_t created = g_stats.getThingsCreated();
    const int32_t destroyed = g_stats.getThingsDestroyed();
    {
        const ItemPtr item = Item::create(PLAIN);
        const ItemPtr copy = item->clone();
        const EffectPtr effect = Effect::create();
        EXPECT_EQ(g_stats.getThingsCreated() - created, 3);
        EXPECT_EQ(g_stats.getThingsDestroyed() - destroyed, 0);
    }
    // Leaving the scope releases the item, its clone and the effect, which moves the destroyed
    // count by 3.
    EXPECT_EQ(g_stats.getThingsDestroyed() - destroyed, 3);
}

TEST_F(ThingTest, ItemIdsOutsideTheTableGiveZero)
{
    EXPECT_EQ(Item::create(PLAIN)->getId(), PLAIN);
    // Ids outside the item table, below or above it, give an item with id 0.
    EXPECT_EQ(Item::create(-5)->getId(), 0u);
    EXPECT_EQ(Item::create(ELEVATED + 1)->getId(), 0u);
    const ItemPtr item = Item::create(PLAIN);
    // An out-of-range setId also falls back to 0, without logging anything.
    item->setId(70000);
    EXPECT_EQ(item->getId(), 0u);
    EXPECT_TRUE(g_logger.history().empty()) << "nothing is logged";
}

// The kind questions answer from bits each class sets as it is made: every class must set its
// own, a copy must keep them, and getId must tell a creature's server id from a type id.
TEST_F(ThingTest, EachKindAnswersItsKindQuestionsAndItsId)
{
    // Builds one character per question, in the order of the note above the table, so each row
    // reads as a bit string.
    const auto answers = [](const Thing& thing) {
        std::string out;
        for (const bool answer : {thing.isItem(), thing.isEffect(), thing.isMissile(), thing.isCreature(),
                                  thing.isPlayer(), thing.isLocalPlayer(), thing.isNpc(), thing.isMonster()})
            out += answer ? '1' : '0';
        return out;
    };
    const ItemPtr item = Item::create(PLAIN);
    // item, effect, missile, creature, player, local player, npc, monster
    const std::pair<ThingPtr, const char*> cases[] = {
        {item, "10000000"},
        {item->clone(), "10000000"},
        {Effect::create(), "01000000"},
        {Missile::create(), "00100000"},
        {std::make_shared<Creature>(), "00010000"},
        {std::make_shared<Player>(), "00011000"},
        {std::make_shared<LocalPlayer>(), "00011100"},
        {std::make_shared<Npc>(), "00010010"},
        {std::make_shared<Monster>(), "00010001"},
        {std::make_shared<StandInCreature>(PLAIN), "00010000"},
    };
    for (const auto& [thing, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(answers(*thing), expected);
    }

    const auto monster = std::make_shared<Monster>();
    // 0x40000123 is wider than 16 bits, so the check shows that getId through Thing keeps the
    // creature's full id.
    monster->setId(0x40000123);
    EXPECT_EQ(static_cast<const Thing&>(*monster).getId(), 0x40000123u) << "all 32 bits of the server's id";
    EXPECT_EQ(static_cast<const Thing&>(*item).getId(), PLAIN);
    // A clone answers the same type id as the item.
    EXPECT_EQ(item->clone()->getId(), PLAIN);
    const EffectPtr effect = Effect::create();
    effect->setId(LONG_EFFECT);
    EXPECT_EQ(static_cast<const Thing&>(*effect).getId(), LONG_EFFECT);
}

// Items keep their type from the moment their id is set, creatures read their look's type
// without the outfit snapshot: both must follow the tables a later load puts in place, whose
// types are new objects, and never answer from the released ones.
TEST_F(ThingTest, ThingsMadeBeforeATypeLoadAnswerFromTheNewTables)
{
    const ItemPtr ground = Item::create(GROUND);
    const ItemPtr outside = Item::create(ELEVATED);
    const ItemPtr copied = Item::create(TOP);
    const auto creature = std::make_shared<Creature>();
    Outfit look;
    look.category = ThingCategoryCreature;
    look.type = DISPLACED;
    creature->setOutfit(look);
    ASSERT_TRUE(ground->isGround());
    // Before the load, the ground item reads as ground and the creature's look gives (8, 8).
    ASSERT_EQ(creature->getDisplacement(), Point(8, 8));

    using namespace fixtures;
    // Attribute numbers are turned into the codes of the current client version before they are
    // written.
    const auto code = [](uint8_t attr) { return datCode(attr, g_game.getClientVersion()); };
    DatFile file;
    // Ids 100 to 110, all on top: the old ground id names an item on top now, and the
    // elevated id is past the table.
    file.records[ThingCategoryItem] = std::vector<DatRecord>(TOP - PLAIN + 1, withAttrs({flag(code(ThingAttrOnTop))}));
    // One empty creature record for each id up to DISPLACED; the last one, at index DISPLACED − 1,
    // carries a displacement of (4, 6) for id DISPLACED.
    file.records[ThingCategoryCreature] = std::vector<DatRecord>(DISPLACED, withAttrs({}));
    file.records[ThingCategoryCreature][DISPLACED - 1] = withAttrs({pair16(code(ThingAttrDisplacement), 4, 6)});
    // Each check below compares against the pointer held by the new table, not the one from before
    // the load.
    ASSERT_TRUE(loadDat(file));

    // A clone made after the load must get the new type as well.
    const ItemPtr clone = copied->clone();
    for (const ItemPtr& item : {ground, copied, clone}) {
        EXPECT_EQ(item->getThingType(),
                  g_things.rawGetThingType(static_cast<uint16_t>(item->getId()), ThingCategoryItem));
        EXPECT_TRUE(item->isOnTop());
        EXPECT_FALSE(item->isGround());
    }
    EXPECT_EQ(outside->getThingType(), nullptr) << "an id the new table does not hold has no type";
    EXPECT_FALSE(outside->getThingType() && outside->getThingType()->hasElevation());
    EXPECT_EQ(creature->getThingType(), g_things.rawGetThingType(DISPLACED, ThingCategoryCreature));
    // The displacement now comes from the new creature record.
    EXPECT_EQ(creature->getDisplacement(), Point(4, 6));

    // A fresh id after the load keeps the new type too.
    ground->setId(BORDER);
    EXPECT_EQ(ground->getThingType(), g_things.rawGetThingType(BORDER, ThingCategoryItem));
}

TEST_F(ThingTest, CountPatterns)
{
    // Counts 0 to 4 pick column count − 1 in row 0, with 0 also giving column 0. Counts 5, 10, 24,
    // 25, 50 and 100 give columns 0, 1, 1, 2, 3 and 3 of row 1.
    const std::pair<int, Point> cases[] = {{0, {0, 0}},  {1, {0, 0}},  {4, {3, 0}},  {5, {0, 1}},  {10, {1, 1}},
                                           {24, {1, 1}}, {25, {2, 1}}, {50, {3, 1}}, {100, {3, 1}}};
    const ItemPtr item = Item::create(STACKABLE);
    for (const auto& [count, pattern] : cases) {
        item->setCount(count);
        EXPECT_EQ(Point(item->getXPattern(), item->getYPattern()), pattern) << "count " << count;
        EXPECT_EQ(item->getCount(), count);
    }
    // A plain item without a count set reports 1.
    EXPECT_EQ(Item::create(PLAIN)->getCount(), 1);
}

TEST_F(ThingTest, FluidPatternsWithAndWithoutNewFluids)
{
    const ItemPtr fluid = Item::create(FLUID);
    // Without the new fluids, count 2 picks column 2 of row 0.
    fluid->setCount(2);
    EXPECT_EQ(Point(fluid->getXPattern(), fluid->getYPattern()), Point(2, 0));
    // Patterns are kept once worked out, so they are worked out again after the version changes.
    useVersion(1098, {Qln::FeatureNewFluids});
    fluid->updatePatterns();
    EXPECT_EQ(Point(fluid->getXPattern(), fluid->getYPattern()), Point(3, 1)) << "sprite fluid 7";
    fluid->setCount(300);
    EXPECT_EQ(Point(fluid->getXPattern(), fluid->getYPattern()), Point(0, 0)) << "fluids past the table";
}

TEST_F(ThingTest, HangablesFollowTheHooksOfTheirTile)
{
    const Position pos(50, 50, 7);
    const ItemPtr hangable = Item::create(HANGABLE);
    hangable->setPosition(pos);
    // Without a tile there are no hooks to look at, so the column is 0.
    EXPECT_EQ(hangable->getXPattern(), 0) << "no tile";

    g_map.addThing(Item::create(HOOK_EAST), pos);
    hangable->updatePatterns();
    // An east hook on the tile gives column 2.
    EXPECT_EQ(hangable->getXPattern(), 2);
    g_map.addThing(Item::create(HOOK_SOUTH), pos);
    hangable->updatePatterns();
    EXPECT_EQ(hangable->getXPattern(), 1) << "the south hook wins";
}

TEST_F(ThingTest, PositionPatternsAndZeroCounts)
{
    const ItemPtr item = Item::create(PATTERNED);
    // The patterns follow the position: (7, 8, 5) gives columns 1, 2 and 1 for this type.
    item->setPosition(Position(7, 8, 5));
    EXPECT_EQ(item->getXPattern(), 1);
    EXPECT_EQ(item->getYPattern(), 2);
    EXPECT_EQ(item->getZPattern(), 1);

    // A type without pattern counts must not divide by zero.
    const ItemPtr none = Item::create(NO_PATTERNS);
    none->setPosition(Position(7, 8, 5));
    EXPECT_EQ(Point(none->getXPattern(), none->getYPattern()), Point(0, 0));
}

TEST_F(ThingTest, SubTypeByVersion)
{
    useVersion(860, {});
    // Under 860 a plain item reports subtype 1, under 1100 subtype 0. A fluid at 1100 reports its
    // count, 6.
    EXPECT_EQ(Item::create(PLAIN)->getSubType(), 1);
    useVersion(1100, {});
    EXPECT_EQ(Item::create(PLAIN)->getSubType(), 0);
    const ItemPtr fluid = Item::create(FLUID);
    fluid->setCount(6);
    EXPECT_EQ(fluid->getSubType(), 6);
}

TEST_F(ThingTest, CloneSharesEffectsButNotTheirLists)
{
    // The clone gets the same effect objects, but attaching to or detaching from the clone leaves
    // the item's list at one.
    const ItemPtr item = Item::create(PLAIN);
    item->setCount(3);
    const auto effect = std::make_shared<AttachedEffect>();
    item->attachEffect(effect);
    const ItemPtr copy = item->clone();
    EXPECT_EQ(copy->getId(), PLAIN);
    EXPECT_EQ(copy->getCountOrSubType(), 3);
    ASSERT_EQ(copy->getAttachedEffects().size(), 1u);
    EXPECT_EQ(copy->getAttachedEffects()[0], effect);

    copy->attachEffect(std::make_shared<AttachedEffect>());
    EXPECT_EQ(copy->getAttachedEffects().size(), 2u);
    EXPECT_EQ(item->getAttachedEffects().size(), 1u);
    EXPECT_TRUE(copy->detachEffect(effect));
    EXPECT_EQ(item->getAttachedEffects().size(), 1u);
}

TEST_F(ThingTest, EffectDurations)
{
    struct Case
    {
        uint16_t id;
        int duration;
    };
    // Without FeatureAnimations, LONG_EFFECT lasts 1200 ms and id 1 lasts 300.
    for (const Case& c : {Case{LONG_EFFECT, 1200}, Case{1, 300}}) {
        const EffectPtr effect = Effect::create();
        effect->setId(c.id);
        effect->onAppear();
        EXPECT_EQ(effect->getDuration(), c.duration) << "effect " << c.id;
    }

    // With FeatureAnimations the animator's longest durations add up, times the loops.
    useVersion(1098, {Qln::FeatureAnimations});
    fixtures::DatGroup group;
    group.phases = 3;
    group.animation.loopCount = 2;
    // Each phase counts its larger duration: 150 + 200 + 50 = 400, and times the loop count 2 that
    // gives 800.
    group.animation.durations = {{100, 150}, {200, 120}, {50, 50}};
    fixtures::DatFile file;
    // Record 1 is animated; record 2 is empty.
    file.records[ThingCategoryEffect] = {fixtures::withGroups({group}), fixtures::DatRecord{}};
    ASSERT_TRUE(loadDat(file));
    const EffectPtr animated = Effect::create();
    animated->setId(1);
    animated->onAppear();
    EXPECT_EQ(animated->getDuration(), (150 + 200 + 50) * 2);

    // Without an animator the effect gets no removal.
    const EffectPtr still = Effect::create();
    still->setId(2);
    still->onAppear();
    EXPECT_EQ(still->getDuration(), 0);
}

TEST_F(ThingTest, EffectsRemoveThemselvesThroughAWeakReference)
{
    const Position pos(100, 100, 7);
    EffectPtr effect = Effect::create();
    effect->setId(1);
    g_map.addThing(effect, pos);
    const TilePtr tile = g_map.getTile(pos);
    ASSERT_EQ(tile->getEffects().size(), 1u);
    // Id 1 lasts 300 ms: the effect is still on the tile at 299 and gone at 300.
    advance(299);
    poll();
    EXPECT_EQ(tile->getEffects().size(), 1u);
    advance(1);
    poll();
    EXPECT_TRUE(tile->getEffects().empty());

    // An effect dropped before its time runs out is simply not found.
    EffectPtr dropped = Effect::create();
    dropped->setId(1);
    g_map.addThing(dropped, pos);
    std::weak_ptr<Effect> weak = dropped;
    // The effect is removed and released before its 300 ms pass, so the scheduled removal finds
    // nothing when the poll at 300 runs.
    tile->removeThing(dropped);
    dropped.reset();
    EXPECT_TRUE(weak.expired()) << "the scheduled removal holds no reference";
    advance(300);
    poll();
}

TEST_F(ThingTest, EffectPositionWithoutPatternsWarns)
{
    LogExpectation log;
    fixtures::DatGroup group;
    group.patternX = 0;
    fixtures::DatFile file;
    // patternX is 0 in the only effect record.
    file.records[ThingCategoryEffect] = {fixtures::withGroups({group})};
    ASSERT_TRUE(loadDat(file));
    const EffectPtr effect = Effect::create();
    effect->setPosition(Position(1, 1, 7));
    EXPECT_EQ(effect->getPosition(), Position()) << "an effect without id stays put";
    effect->setId(1);
    // With id 1 set, placing the effect logs this warning.
    log.expect(Fw::LogWarning, "Failed to send magic effect 1. No sprites declared.");
    effect->setPosition(Position(1, 1, 7));
}

TEST_F(ThingTest, EffectPatternColumnsWithSignedPatternsOnAndOff)
{
    struct Case
    {
        int32_t dx;
        int count;
        bool signedPatterns;
        int column;
    };
    // With FeatureSignedEffectPatterns, the cases match dx taken modulo the count into 0 to count
    // − 1: −1 with 2 columns gives 1, and −4 and 5 with 3 columns give 2. A count of 0 gives
    // column 0.
    const Case cases[] = {
        {0, 2, false, 1}, {1, 2, false, 0}, {-1, 2, false, 0}, {0, 1, false, 0}, {2, 3, false, 0}, {1, 3, false, 0},
        {0, 3, false, 1}, {0, 0, false, 0}, {1, 2, true, 1},   {-1, 2, true, 1}, {-4, 3, true, 2}, {5, 3, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Effect::patternColumn(c.dx, c.count, c.signedPatterns), c.column)
            << "dx " << c.dx << ", " << c.count << " columns, FeatureSignedEffectPatterns " << c.signedPatterns;
    EXPECT_EQ(Effect::patternRow(-1, 2, false), 1);
    // Rows follow the same rule: −1 with 3 signed rows gives 2.
    EXPECT_EQ(Effect::patternRow(-1, 3, true), 2);
}

TEST_F(ThingTest, MissileFlight)
{
    const MissilePtr missile = Missile::create();
    missile->setId(1);
    g_map.addThing(missile, Position(100, 100, 7));
    // The path runs 3 east and 4 south. That gives distance 5, delta (3 × 32, 4 × 32) = (96, 128)
    // and duration √5 × 2 × 75 ≈ 335.4 ms.
    missile->setPath(Position(100, 100, 7), Position(103, 104, 7));
    EXPECT_EQ(missile->getDistance(), 5);
    EXPECT_NEAR(missile->getDuration(), std::sqrt(5.0) * 2 * 75, 0.01);
    EXPECT_NEAR(missile->getDuration(), 335.4, 0.05);
    EXPECT_EQ(missile->getDirection(), 5);
    EXPECT_EQ(Point(missile->getXPattern(), missile->getYPattern()), Point(2, 2));
    EXPECT_EQ(missile->getDelta(), Point(96, 128));
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    // The missile is removed once its duration has passed: present at 334 ms, gone at 335.
    advance(334);
    poll();
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    advance(1);
    poll();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());

    const MissilePtr still = Missile::create();
    still->setId(1);
    g_map.addThing(still, Position(10, 10, 7));
    // A path onto its own start gives direction 8 and nothing to fly, so the next poll removes it.
    still->setPath(Position(10, 10, 7), Position(10, 10, 7));
    EXPECT_EQ(still->getDirection(), 8);
    poll();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty()) << "removed at the next pass";

    // Id 9 is outside the missile table, so the id falls back to 0.
    missile->setId(9);
    EXPECT_EQ(missile->getId(), 0u);
}
