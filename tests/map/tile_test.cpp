/*
 * Tests a map tile's thing stack: where `addThing` places each kind of thing for a given version
 * and requested stack position, the creature indexes, the cap on stack size, the flag word each
 * kind sets, and how effects are deduplicated and ordered. It also covers the top-thing queries,
 * walkability, the covered checks and the Lua add/remove hooks. Most tests make a tile at POS with
 * `g_map.createTile` and feed it things from the `MapTest` helpers `item`, `creature` and
 * `effect`, advancing the fixture clock where timing matters. In `TileTest`, `named` hands out one
 * object per name, and `namesOf` turns a stack back into those names so that whole stacks compare
 * as lists.
 */
#include <map>
#include <string>
#include <vector>

#include "mapfixture.h"

namespace {

// Shared square on floor 7; tests that need more tiles use its neighbours along x.
const Position POS(100, 100, 7);

} // namespace

class TileTest : public MapTest
{
protected:
    // Things by name: "A", "B" creatures, names of fixture items otherwise.
    ThingPtr named(const std::string& name)
    {
        // The reference into `m_things` lets the assignment below cache the new thing, so the same
        // name asked twice in one case yields the same object, which `namesOf` needs to recognise
        // it by pointer.
        auto& thing = m_things[name];
        if (thing)
            return thing;
        // Names found here become fixture items; any other name becomes a creature whose id is the
        // code of its first character, so "A" and "B" are two distinct creatures. "ground" and
        // "ground2" share the GROUND id yet are separate objects, and so are "X" and "Z".
        static const std::map<std::string, uint16_t> items = {
            {"ground", GROUND}, {"ground2", GROUND}, {"border", BORDER}, {"wall", WALL},
            {"top", TOP},       {"X", PLAIN},        {"Y", OTHER},       {"Z", PLAIN}};
        if (const auto it = items.find(name); it != items.end())
            thing = item(it->second);
        else
            thing = creature(static_cast<uint32_t>(name[0]));
        return thing;
    }

    // Walks the stack bottom first and appends every name bound to the same pointer, so a thing
    // made outside `named` adds nothing and shows up as a shorter list.
    std::vector<std::string> namesOf(const TilePtr& tile)
    {
        std::vector<std::string> names;
        for (const ThingPtr& thing : tile->getThings())
            for (const auto& [name, known] : m_things)
                if (known == thing)
                    names.push_back(name);
        return names;
    }

    // Cleared before each InsertionOrder case, so a name maps to a fresh object per case.
    std::map<std::string, ThingPtr> m_things;
};

TEST_F(TileTest, InsertionOrder)
{
    struct Step
    {
        std::string name;
        // -1 asks for the default placement; the cases show 255 acting the same, -2 placing after
        // things of equal priority even for creatures at 840, any other value used as an index,
        // and an index past the end appending.
        int stackPos = -1;
    };
    struct Case
    {
        const char* what;
        uint16_t version;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    // Worked case: at 860, A and B stack in adding order, and each new common item goes right
    // above the creatures, so Y, added after X, lands at index 2 and pushes X up to 3.
    const std::vector<Case> cases = {
        {"creatures after creatures from 854", 860, {{"A"}, {"B"}}, {"A", "B"}},
        {"creatures before creatures up to 853", 840, {{"A"}, {"B"}}, {"B", "A"}},
        {"the newest common item lies right above the creatures",
         860,
         {{"A"}, {"B"}, {"X"}, {"Y"}},
         {"A", "B", "Y", "X"}},
        {"a ground lands at 0 after a border", 860, {{"border"}, {"ground"}}, {"ground", "border"}},
        {"a second ground goes after the first", 860, {{"ground"}, {"ground2"}}, {"ground", "ground2"}},
        {"by priority whatever the order",
         860,
         {{"X"}, {"top"}, {"A"}, {"wall"}, {"border"}, {"ground"}},
         {"ground", "border", "wall", "top", "A", "X"}},
        {"255 is the same as -1", 860, {{"X", 255}, {"Y", 255}, {"ground", 255}}, {"ground", "Y", "X"}},
        {"-2 inserts after its equals", 860, {{"X", -2}, {"Y", -2}, {"A", -2}}, {"A", "X", "Y"}},
        {"-2 puts creatures after creatures at any version", 840, {{"A", -2}, {"B", -2}}, {"A", "B"}},
        {"an index is taken as it is", 860, {{"ground"}, {"X"}, {"Y", 1}}, {"ground", "Y", "X"}},
        {"an index past the end appends", 860, {{"X"}, {"ground", 7}}, {"X", "ground"}},
    };
    for (const Case& c : cases) {
        // The version is set before the tile is built so the creature rule in force matches the
        // case: at 840 a new creature goes below existing ones, at 860 above them.
        useVersion(c.version, {});
        m_things.clear();
        const TilePtr tile = g_map.createTile(POS);
        for (const Step& step : c.steps)
            tile->addThing(named(step.name), step.stackPos);
        EXPECT_EQ(namesOf(tile), c.expected) << c.what;
        // Every thing's cached stack position must equal its index after all the inserts, so an
        // insert in the middle must renumber everything above it.
        for (int i = 0; i < tile->getThingCount(); ++i)
            EXPECT_EQ(tile->getThing(i)->getStackPos(), i) << c.what;
        // Empties the stack so nothing from this case reaches the next one at the same position.
        tile->clean();
    }
}

TEST_F(TileTest, CreatureIndexesFollowTheStack)
{
    useVersion(860, {});
    const TilePtr tile = g_map.createTile(POS);
    tile->addThing(named("ground"));
    tile->addThing(named("X"));
    tile->addThing(named("A"));
    tile->addThing(named("B"));
    // The stack is ground, A, B, X: the common item X sits above the creatures, so they hold
    // indexes 1 and 2.
    EXPECT_EQ(tile->getFirstCreatureIndex(), 1);
    EXPECT_EQ(tile->getLastCreatureIndex(), 2);
    // A border goes directly above the ground at index 1, shifting both creatures up by one.
    tile->addThing(named("border"));
    EXPECT_EQ(tile->getFirstCreatureIndex(), 2) << "moved up by the border below";
    EXPECT_EQ(tile->getLastCreatureIndex(), 3);
    // `getCreatures` lists bottom first and `collectCreaturesTopDown` fills the same creatures in
    // reverse.
    EXPECT_EQ(tile->getCreatures(), (std::vector<CreaturePtr>{std::static_pointer_cast<Creature>(named("A")),
                                                              std::static_pointer_cast<Creature>(named("B"))}));
    std::vector<CreaturePtr> topDown;
    tile->collectCreaturesTopDown(topDown);
    EXPECT_EQ(topDown, (std::vector<CreaturePtr>{std::static_pointer_cast<Creature>(named("B")),
                                                 std::static_pointer_cast<Creature>(named("A"))}));
    // With A gone, B drops to index 2 right above the border, so the first and last creature
    // indexes coincide.
    ASSERT_TRUE(tile->removeThing(named("A")));
    EXPECT_EQ(tile->getFirstCreatureIndex(), 2);
    EXPECT_EQ(tile->getLastCreatureIndex(), 2);
    ASSERT_TRUE(tile->removeThing(named("B")));
    // -1 stands for no creature on the stack.
    EXPECT_EQ(tile->getFirstCreatureIndex(), -1);
    EXPECT_FALSE(tile->hasCreatures());
    // Removing a thing that is not on the tile returns false; the thing removed earlier keeps a
    // raw position of -1.
    EXPECT_FALSE(tile->removeThing(named("B"))) << "no longer there";
    EXPECT_EQ(named("B")->getRawStackPos(), -1);
}

TEST_F(TileTest, AFullStackDropsTheThingAtIndexMaxThings)
{
    const TilePtr tile = g_map.createTile(POS);
    tile->addThing(item(GROUND));
    std::vector<ItemPtr> items;
    // Each plain item goes in at index 1, so the first one is pushed up by every later one: index
    // 9 after the loop, 10 once the eleventh thing arrives.
    for (int i = 0; i < 9; ++i) {
        items.push_back(item(PLAIN));
        tile->addThing(items.back());
    }
    ASSERT_EQ(tile->getThingCount(), 10);
    const ItemPtr eleventh = item(OTHER);
    tile->addThing(eleventh);
    EXPECT_EQ(tile->getThingCount(), 11) << "10 things grow to 11";

    // Common things go in at index 1: the new one pushes the thing at 9 to index 10, where it
    // is dropped, and the oldest, pushed to 11, is last again.
    const ThingPtr atNine = tile->getThing(9);
    ASSERT_EQ(tile->getThing(10), items.front());
    tile->addThing(item(PLAIN));
    EXPECT_EQ(tile->getThingCount(), 11);
    // Both the tile's lookup and the thing's own raw position read -1, so the dropped thing is
    // detached rather than merely hidden.
    EXPECT_EQ(tile->getThingStackPos(atNine), -1) << "the thing at index 10 was dropped";
    EXPECT_EQ(atNine->getRawStackPos(), -1);
    EXPECT_EQ(tile->getThing(10), items.front());
}

// Each case puts one thing on a fresh tile and compares the whole flag word, so a missing bit and
// an extra bit fail alike; a plain ground and an effect both leave it at 0.
TEST_F(TileTest, FlagWordPerThingKind)
{
    struct Case
    {
        const char* what;
        std::function<ThingPtr()> make;
        uint32_t flags;
    };
    const std::vector<Case> cases = {
        {"ground", [] { return item(GROUND); }, 0},
        {"full ground", [] { return item(FULL_GROUND); }, Tile::FullGround},
        {"wall", [] { return item(WALL); }, Tile::NotWalkable | Tile::BlockProjectile | Tile::HasBottomItem},
        {"on top", [] { return item(TOP); }, Tile::HasTopItem},
        {"common", [] { return item(PLAIN); }, Tile::HasCommonItem},
        {"blocking", [] { return item(BLOCKING); },
         Tile::NotWalkable | Tile::NotPathable | Tile::BlockProjectile | Tile::HasCommonItem},
        {"elevated", [] { return item(ELEVATED); }, Tile::NotSingleDimension | Tile::HasCommonItem},
        {"lighted", [] { return item(LIGHTED); }, Tile::HasLight | Tile::HasCommonItem},
        {"displaced", [] { return item(DISPLACED); },
         Tile::NotSingleDimension | Tile::HasDisplacement | Tile::HasCommonItem},
        {"3 x 3", [] { return item(HUGE); },
         Tile::NotSingleDimension | Tile::HasTallThings | Tile::HasWideThings | Tile::HasTallThings2 |
             Tile::HasWideThings2 | Tile::HasLargeItem | Tile::HasCommonItem},
        {"ignore look", [] { return item(IGNORED); }, Tile::HasCommonItem | Tile::HasIgnoreLook},
        {"lying corpse", [] { return item(CORPSE); },
         Tile::NotSingleDimension | Tile::HasTallThings | Tile::HasWideThings | Tile::HasLargeItem |
             Tile::HasCommonItem | Tile::HasLyingCorpse},
        {"hooks", [] { return item(HOOKS); }, Tile::HasBottomItem | Tile::HookEast | Tile::HookSouth},
        {"border", [] { return item(BORDER); }, Tile::HasSingleGroundBorder},
        {"large border", [] { return item(LARGE_BORDER); },
         Tile::NotSingleDimension | Tile::HasTallThings | Tile::HasWideThings | Tile::HasLargeItem |
             Tile::HasLargeGroundBorder},
        {"large ground", [] { return item(LARGE_GROUND); },
         Tile::NotSingleDimension | Tile::HasTallThings | Tile::HasWideThings | Tile::HasLargeItem},
        {"creature", [] { return creature(); }, Tile::HasCreature},
        {"effect", [] { return effect(LARGE_EFFECT); }, 0},
    };
    for (const Case& c : cases) {
        const TilePtr tile = g_map.createTile(POS);
        tile->addThing(c.make());
        EXPECT_EQ(tile->getFlags(), c.flags) << c.what;
    }

    // The feature is switched on through `g_game` for the rest of this test; after that, a lying
    // corpse no longer sets HasLyingCorpse.
    g_game.enableFeature(Qln::FeatureNoLyingCorpseNeighbours);
    TilePtr tile = g_map.createTile(POS);
    tile->addThing(item(CORPSE));
    EXPECT_FALSE(tile->hasFlag(Tile::HasLyingCorpse))
        << "FeatureNoLyingCorpseNeighbours draws corpses without neighbours";

    tile = g_map.createTile(POS);
    tile->addThing(item(ELEVATED));
    // HasThingWithElevation is set only for a thing added above an elevated item, not by the
    // elevated item itself.
    EXPECT_FALSE(tile->hasFlag(Tile::HasThingWithElevation)) << "its own elevation does not count";
    tile->addThing(item(PLAIN));
    EXPECT_TRUE(tile->hasFlag(Tile::HasThingWithElevation)) << "added above an elevated item";
}

TEST_F(TileTest, RemovalRebuildsTheFlagsAndKeepsTheElevationCount)
{
    const TilePtr tile = g_map.createTile(POS);
    tile->addThing(item(GROUND));
    const ItemPtr first = item(ELEVATED);
    tile->addThing(first);
    tile->addThing(item(ELEVATED));
    const CreaturePtr walker = creature();
    tile->addThing(walker);
    EXPECT_EQ(tile->getElevationItemCount(), 2);
    // Two elevated items at 8 each give 16.
    EXPECT_EQ(tile->getElevation(), 16);

    // The creature walks over the tile again and again: every departure rebuilds the flags.
    const CreaturePtr passer = creature(2);
    // Each round's departure rebuilds the flags; five rounds would show a rebuild that adds to the
    // elevation count instead of keeping it, and the count checked after the loop is still 2.
    for (int i = 0; i < 5; ++i) {
        tile->addWalkingCreature(passer);
        EXPECT_TRUE(tile->hasCreatures());
        tile->removeWalkingCreature(passer);
    }
    ASSERT_TRUE(tile->removeThing(walker));
    // Removing the creature, which is not elevated, leaves the count unchanged.
    EXPECT_EQ(tile->getElevationItemCount(), 2);
    ASSERT_TRUE(tile->removeThing(first));
    EXPECT_EQ(tile->getElevationItemCount(), 1) << "the elevated items still on the tile";
    EXPECT_EQ(tile->getElevation(), 8);
    EXPECT_TRUE(tile->hasElevation());
    // With one elevated item left, the default check passes and the check for 2 fails.
    EXPECT_FALSE(tile->hasElevation(2));
    EXPECT_FALSE(tile->hasCreatures());
    EXPECT_FALSE(tile->hasFlag(Tile::HasLight));

    // The elevation never passes the setup's maximum (24).
    for (int i = 0; i < 4; ++i)
        tile->addThing(item(ELEVATED));
    // One remaining item plus four more makes five at 8 each, 40, clamped to 24.
    EXPECT_EQ(tile->getElevation(), 24);
}

TEST_F(TileTest, EffectsAreDeduplicatedInsideTheGuardTime)
{
    const TilePtr tile = g_map.createTile(POS);
    // 4 phases of 75 ms: a twin is refused for one phase (4 / 3 = 1) and drawn from a third
    // of the older one's 300 ms.
    const EffectPtr first = effect(SMALL_EFFECT);
    tile->addThing(first);
    ASSERT_EQ(tile->getEffects().size(), 1u);
    advance(75);
    tile->addThing(effect(SMALL_EFFECT));
    // The guard includes its bound: a twin arriving exactly 75 ms after the first is still
    // refused.
    EXPECT_EQ(tile->getEffects().size(), 1u) << "a twin inside 75 ms is not added";
    tile->addThing(effect(LARGE_EFFECT));
    // The guard compares effect ids, so a different effect at the same moment is accepted.
    EXPECT_EQ(tile->getEffects().size(), 2u) << "another effect is";
    advance(5);
    const EffectPtr late = effect(SMALL_EFFECT);
    tile->addThing(late);
    ASSERT_EQ(tile->getEffects().size(), 3u);
    // At 80 ms the twin is accepted but delayed by the part of the older effect's first third that
    // has not yet elapsed.
    EXPECT_EQ(late->getDrawDelay(), 20) << "-80 + 300 / 3";
    EXPECT_EQ(tile->getEffects().front(), late) << "ordinary effects go in front";
    // Only the newcomer is delayed; the older twin keeps drawing.
    EXPECT_TRUE(first->canDraw());

    // A top effect is appended at the back, and a second removal of it returns false.
    const EffectPtr top = effect(TOP_EFFECT);
    tile->addThing(top);
    EXPECT_EQ(tile->getEffects().back(), top) << "top effects go last";
    EXPECT_TRUE(tile->removeThing(top));
    EXPECT_FALSE(tile->removeThing(top));

    // 9 phases guard 3 x 75 ms.
    const TilePtr slow = g_map.createTile(Position(101, 100, 7));
    slow->addThing(effect(SLOW_EFFECT));
    advance(225);
    slow->addThing(effect(SLOW_EFFECT));
    // 225 ms is the last refused moment; one more millisecond lets the twin in.
    EXPECT_EQ(slow->getEffects().size(), 1u);
    advance(1);
    slow->addThing(effect(SLOW_EFFECT));
    EXPECT_EQ(slow->getEffects().size(), 2u);
}

TEST_F(TileTest, OptimisedEffectsGiveWayToLargerOnes)
{
    m_settings.forcedEffectOptimization = true;
    const TilePtr tile = g_map.createTile(POS);
    const EffectPtr small = effect(SMALL_EFFECT);
    tile->addThing(small);
    const EffectPtr large = effect(LARGE_EFFECT);
    tile->addThing(large);
    EXPECT_EQ(tile->getEffects().size(), 2u);
    // With optimisation forced, a larger effect arriving over a smaller one stops the smaller one
    // drawing and draws at once itself.
    EXPECT_FALSE(small->canDraw()) << "the smaller, older effect stops drawing";
    EXPECT_EQ(large->getDrawDelay(), 0);

    // Not larger: the guard of the new effect applies to any effect, whatever its id.
    tile->addThing(effect(SMALL_EFFECT));
    // The small effect is refused at the same moment even though the only effect with its id has
    // stopped drawing.
    EXPECT_EQ(tile->getEffects().size(), 2u);
    advance(100);
    const EffectPtr later = effect(SMALL_EFFECT);
    tile->addThing(later);
    ASSERT_EQ(tile->getEffects().size(), 3u);
    // Optimised, the delay uses 300 / 1.5 where the plain rule uses 300 / 3: 200 - 100 = 100.
    EXPECT_EQ(later->getDrawDelay(), 100) << "-100 + trunc(300 / 1.5)";

    // The frame-rate rule switches it on as well.
    m_settings.forcedEffectOptimization = false;
    m_settings.optimized = true;
    m_settings.fps = 30;
    m_settings.maxFps = 60;
    // A second square, so the earlier effects on POS play no part.
    const TilePtr other = g_map.createTile(Position(101, 100, 7));
    const EffectPtr small2 = effect(SMALL_EFFECT);
    other->addThing(small2);
    other->addThing(effect(LARGE_EFFECT));
    EXPECT_FALSE(small2->canDraw());
}

TEST_F(TileTest, TopCreatureAmongWalkingCreaturesAndNeighbours)
{
    const TilePtr tile = g_map.getOrCreateTile(POS);
    tile->addThing(item(GROUND));
    // With only ground and no creature anywhere, even the neighbour search finds nothing.
    EXPECT_FALSE(tile->getTopCreature(true));

    const CreaturePtr passer = creature(2);
    tile->addWalkingCreature(passer);
    // A walking creature counts although it is not in the stack.
    EXPECT_EQ(tile->getTopCreature(), passer) << "a creature walking over it";
    tile->removeWalkingCreature(passer);

    // A creature on the west neighbour stepping onto this square.
    const Position west(99, 100, 7);
    g_map.addThing(item(GROUND), west);
    g_map.addThing(item(GROUND), Position(98, 100, 7));
    const CreaturePtr stepping = creature(3);
    stepping->setSpeed(200);
    g_map.addThing(stepping, west);
    stepping->walk(west, POS);
    ASSERT_TRUE(stepping->isWalking());
    EXPECT_FALSE(tile->getTopCreature(false)) << "neighbours only when asked";
    EXPECT_EQ(tile->getTopCreature(true), stepping);
    // 74% of the step keeps the walker inside the three-quarter window; the next 2% takes it to
    // 76%, past it.
    advance(static_cast<int64_t>(stepping->getStepDuration() * 0.74));
    EXPECT_EQ(tile->getTopCreature(true), stepping) << "below three quarters of its step";
    advance(static_cast<int64_t>(stepping->getStepDuration() * 0.02));
    EXPECT_FALSE(tile->getTopCreature(true)) << "past three quarters";
    stepping->stopWalk();

    const CreaturePtr own = creature(4);
    tile->addThing(own);
    // Once the stack holds a creature, the walker on the neighbour no longer matters.
    EXPECT_EQ(tile->getTopCreature(true), own) << "a creature of the stack comes first";
}

TEST_F(TileTest, TopThingQueries)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> stack;
        std::string top, look, use, move, multiUse;
    };
    // Each row lists the stack in adding order, then what getTopThing, getTopLookThing,
    // getTopUseThing, getTopMoveThing and getTopMultiUseThing return. In the second row the plain
    // item sits above the creature, yet look and multi-use pick the creature.
    const std::vector<Case> cases = {
        {"ground only", {"ground"}, "ground", "ground", "ground", "ground", "ground"},
        {"ground, wall, creature, item",
         {"ground", "wall", "creature", "plain"},
         "plain",
         "creature",
         "plain",
         "plain",
         "creature"},
        {"a splash", {"ground", "splash"}, "splash", "splash", "ground", "splash", "ground"},
        {"an unmoveable item", {"ground", "fixed"}, "fixed", "fixed", "fixed", "ground", "fixed"},
        {"an ignored item", {"ground", "ignored"}, "ignored", "ground", "ignored", "ignored", "ignored"},
        {"force use below a common item",
         {"ground", "plain", "forceuse"},
         "forceuse",
         "forceuse",
         "forceuse",
         "forceuse",
         "forceuse"},
        {"no common thing", {"ground", "wall", "top"}, "top", "ground", "top", "ground", "wall"},
        {"only a creature", {"ground", "creature"}, "creature", "creature", "ground", "creature", "creature"},
    };
    const std::map<std::string, uint16_t> items = {{"ground", GROUND},   {"wall", WALL},         {"top", TOP},
                                                   {"plain", PLAIN},     {"splash", SPLASH},     {"fixed", FIXED},
                                                   {"ignored", IGNORED}, {"forceuse", FORCE_USE}};
    for (const Case& c : cases) {
        const TilePtr tile = g_map.createTile(POS);
        std::map<ThingPtr, std::string> names;
        for (const std::string& name : c.stack) {
            ThingPtr thing = name == "creature" ? ThingPtr(creature()) : ThingPtr(item(items.at(name)));
            names[thing] = name;
            tile->addThing(thing);
        }
        // A null result maps to "none", which no row expects, so a missing answer fails as a
        // readable string.
        const auto nameOf = [&names](const ThingPtr& thing) { return thing ? names[thing] : std::string("none"); };
        EXPECT_EQ(nameOf(tile->getTopThing()), c.top) << c.what;
        EXPECT_EQ(nameOf(tile->getTopLookThing()), c.look) << c.what;
        EXPECT_EQ(nameOf(tile->getTopUseThing()), c.use) << c.what;
        EXPECT_EQ(nameOf(tile->getTopMoveThing()), c.move) << c.what;
        EXPECT_EQ(nameOf(tile->getTopMultiUseThing()), c.multiUse) << c.what;
        tile->clean();
    }
    // All five queries return null on a tile with nothing in it.
    const TilePtr empty = g_map.createTile(POS);
    EXPECT_FALSE(empty->getTopThing());
    EXPECT_FALSE(empty->getTopLookThing());
    EXPECT_FALSE(empty->getTopUseThing());
    EXPECT_FALSE(empty->getTopMoveThing());
    EXPECT_FALSE(empty->getTopMultiUseThing());
}

TEST_F(TileTest, WalkabilityAndGroundQueries)
{
    const TilePtr tile = g_map.createTile(POS);
    const CreaturePtr someone = creature();
    tile->addThing(someone);
    EXPECT_FALSE(tile->isWalkable(true)) << "no ground, even ignoring creatures";
    // Without a ground the speed falls back to 100; with GROUND it reads 150.
    EXPECT_EQ(tile->getGroundSpeed(), 100) << "no ground";
    EXPECT_FALSE(tile->getGround());

    tile->addThing(item(GROUND));
    EXPECT_EQ(tile->getGroundSpeed(), 150);
    // The creature blocks unless creatures are ignored, it is passable, or its outfit hides it.
    EXPECT_FALSE(tile->isWalkable());
    EXPECT_TRUE(tile->isWalkable(true));
    someone->setPassable(true);
    EXPECT_TRUE(tile->isWalkable());
    someone->setPassable(false);
    Outfit invisible;
    invisible.category = ThingCategoryEffect;
    invisible.auxType = 13;
    someone->setOutfit(invisible, false);
    EXPECT_TRUE(tile->isWalkable()) << "an invisible monster does not block";

    EXPECT_TRUE(tile->isPathable());
    EXPECT_TRUE(tile->isLookPossible());
    tile->addThing(item(BLOCKING));
    EXPECT_FALSE(tile->isWalkable(true));
    EXPECT_FALSE(tile->isPathable());
    EXPECT_FALSE(tile->isLookPossible());
    // The map-level query follows the tile's answer and returns false where there is no tile at
    // all.
    EXPECT_FALSE(g_map.isLookPossible(POS));
    EXPECT_FALSE(g_map.isLookPossible(Position(5, 5, 7))) << "no tile";

    EXPECT_EQ(tile->getMinimapColorByte(), 12);
    tile->addThing(item(WALL));
    // The wall's colour byte replaces the ground's 12 because the wall is the higher coloured
    // thing.
    EXPECT_EQ(tile->getMinimapColorByte(), 40) << "the highest thing with a colour";
    EXPECT_FALSE(tile->hasFloorChange());
    tile->addThing(item(STAIRS));
    EXPECT_TRUE(tile->hasFloorChange());
    // `createTile` here gives a new, empty tile, whose colour byte is 255.
    EXPECT_EQ(g_map.createTile(POS)->getMinimapColorByte(), 255);
}

TEST_F(TileTest, ClickableFullGroundAndFloorViewLimits)
{
    const TilePtr tile = g_map.createTile(POS);
    EXPECT_FALSE(tile->isClickable());
    tile->addThing(item(IGNORED));
    EXPECT_FALSE(tile->isClickable());
    // Index 1 is taken as given, so the ground goes above the ignored item, which stays at index
    // 0.
    tile->addThing(item(GROUND), 1);
    EXPECT_FALSE(tile->isClickable()) << "an ignored thing was seen on the way up";

    const TilePtr ground = g_map.createTile(Position(101, 100, 7));
    ground->addThing(item(GROUND));
    EXPECT_TRUE(ground->isClickable());
    // A single ground limits the view of floors above without being fully opaque; adding a full
    // ground makes it opaque.
    EXPECT_TRUE(ground->limitsFloorsView());
    EXPECT_FALSE(ground->isFullyOpaque());
    ground->addThing(item(FULL_GROUND));
    EXPECT_TRUE(ground->isFullGround());
    EXPECT_TRUE(ground->isFullyOpaque());

    const TilePtr see = g_map.createTile(Position(102, 100, 7));
    see->addThing(item(SEE_THROUGH));
    EXPECT_FALSE(see->limitsFloorsView(true)) << "don't hide";
    see->addThing(item(WALL));
    EXPECT_TRUE(see->limitsFloorsView(false)) << "a wall that blocks projectiles";
    const TilePtr hook = g_map.createTile(Position(103, 100, 7));
    hook->addThing(item(HOOKS));
    // The hooks item limits the view only when asked with true, and a plain item added on top does
    // not change that.
    EXPECT_FALSE(hook->limitsFloorsView(false));
    EXPECT_TRUE(hook->limitsFloorsView(true));
    hook->addThing(item(PLAIN));
    EXPECT_TRUE(hook->limitsFloorsView(true));
    const TilePtr common = g_map.createTile(Position(104, 100, 7));
    common->addThing(item(PLAIN));
    // The ground goes below the item already there, at index 0.
    common->addThing(item(GROUND));
    EXPECT_TRUE(common->limitsFloorsView()) << "the ground lies below the item";

    const TilePtr large = g_map.createTile(Position(105, 100, 7));
    large->addThing(item(LARGE_GROUND));
    EXPECT_TRUE(large->hasLargeGround());
    const TilePtr border = g_map.createTile(Position(106, 100, 7));
    border->addThing(item(LARGE_BORDER));
    EXPECT_TRUE(border->hasLargeGround());
    // Neither GROUND nor FULL_GROUND counts as a large ground.
    EXPECT_FALSE(ground->hasLargeGround());
}

TEST_F(TileTest, CoveredTests)
{
    const TilePtr ground0 = g_map.createTile(Position(100, 100, 0));
    EXPECT_FALSE(ground0->isCovered(0)) << "floor 0";
    const TilePtr tile = g_map.createTile(POS);
    tile->addThing(item(GROUND));
    EXPECT_FALSE(tile->isCovered(7)) << "its own floor";
    EXPECT_FALSE(tile->isCovered(0)) << "nothing above";

    // A full ground two floors up, diagonally.
    const Position above(102, 102, 5);
    // Two floors up, the covering square is shifted two squares south-east, so (102, 102, 5) lies
    // over (100, 100, 7).
    g_map.addThing(item(FULL_GROUND), above);
    EXPECT_FALSE(tile->isCovered(0)) << "the first answer stays cached";
    EXPECT_TRUE(tile->isCompletelyCovered(0, true)) << "the reset recomputes";
    EXPECT_TRUE(tile->isCovered(0)) << "a completely covered tile is covered";
    EXPECT_FALSE(tile->isCovered(6)) << "floor 5 is below the first floor 6";

    g_map.cleanTile(above);
    EXPECT_TRUE(tile->isCovered(0)) << "cached";
    EXPECT_TRUE(tile->isCompletelyCovered(0, false)) << "cached";
    // The reset recomputes after the clean and finds nothing above any more.
    EXPECT_FALSE(tile->isCompletelyCovered(0, true));
    EXPECT_FALSE(tile->isCovered(0));

    // A large ground to the south-east of the square above covers it too.
    g_map.addThing(item(LARGE_GROUND), Position(102, 102, 6));
    // A large ground one floor up reaches over the square (101, 101, 6) that lies above the tile:
    // enough for covered, not for completely covered. This reset also refreshes the covered answer
    // read next.
    EXPECT_FALSE(tile->isCompletelyCovered(0, true));
    EXPECT_TRUE(tile->isCovered(0));

    // A creature or a light on the tile keeps it drawn.
    g_map.addThing(item(FULL_GROUND), Position(101, 101, 6));
    // A full ground on the square right above makes the tile completely covered; the lighted item
    // then undoes that.
    EXPECT_TRUE(tile->isCompletelyCovered(0, true));
    tile->addThing(item(LIGHTED));
    EXPECT_FALSE(tile->isCompletelyCovered(0, true));
}

TEST_F(TileTest, CoveredAnswersWaitForTexturesBeingBuilt)
{
    useAsyncTextures(true);
    const TilePtr tile = g_map.createTile(POS);
    tile->addThing(item(GROUND));
    g_map.addThing(item(FULL_GROUND), Position(101, 101, 6));
    ThingType* type = g_things.getThingType(FULL_GROUND, ThingCategoryItem).get();
    {
        // Inside this block the texture build started by `getTexture` is still running, and it is
        // done once the block closes, as the two asserts check.
        BlockedWorkers blocked;
        (void)type->getTexture(0);
        ASSERT_TRUE(type->isTextureBuildRunning());
        EXPECT_FALSE(tile->isCovered(0)) << "undecided";
        EXPECT_FALSE(tile->isCompletelyCovered(0, false)) << "undecided";
    }
    ASSERT_FALSE(type->isTextureBuildRunning());
    // Undecided answers read false, and the covered check computes again on the next call instead
    // of returning the cached false.
    EXPECT_TRUE(tile->isCovered(0)) << "the undecided answer was not cached";
    // The completely-covered cache keeps the undecided floor as computed until a reset.
    EXPECT_FALSE(tile->isCompletelyCovered(0, false));
    EXPECT_TRUE(tile->isCompletelyCovered(0, true));
}

TEST_F(TileTest, ScriptEventsOnlyWhileTheSwitchIsOn)
{
    const TilePtr tile = g_map.createTile(POS);
    bind("tile", tile);
    run("tile.onAddThing = function(self, thing) log[#log + 1] = 'add' end");
    run("tile.onRemoveThing = function(self, thing) log[#log + 1] = 'remove' end");
    const ItemPtr plain = item(PLAIN);
    tile->addThing(plain);
    tile->removeThing(plain);
    // Without the switch, neither handler runs for the item's add and remove.
    EXPECT_TRUE(eventLog().empty()) << "the switch starts off";

    // The switch lives on `g_game`; from here on, adding and removing items calls the tile's Lua
    // handlers.
    g_game.enableTileThingLuaCallback(true);
    tile->addThing(plain);
    const EffectPtr shown = effect(SMALL_EFFECT);
    tile->addThing(shown);
    tile->removeThing(shown);
    tile->removeThing(plain);
    // The effect's add and remove log nothing; only the item's two events appear.
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"add", "remove"})) << "never for effects";
}

TEST_F(TileTest, CleanEmptiesTheStackWithItsHooks)
{
    const TilePtr tile = g_map.createTile(POS);
    g_game.enableTileThingLuaCallback(true);
    bind("tile", tile);
    run("tile.onRemoveThing = function(self, thing) log[#log + 1] = 'remove' end");
    tile->addThing(item(GROUND));
    tile->addThing(item(WALL));
    const EffectPtr shown = effect(SMALL_EFFECT);
    tile->addThing(shown);
    // The effect and the walking creature sit outside the stack, so `clean` leaves both, and the
    // two remove events come from the ground and the wall.
    tile->addWalkingCreature(creature(9));
    tile->clean();
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getFlags(), 0u);
    EXPECT_EQ(tile->getEffects().size(), 1u) << "effects stay";
    EXPECT_EQ(tile->getWalkingCreatures().size(), 1u) << "walking creatures stay";
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"remove", "remove"}));
}
