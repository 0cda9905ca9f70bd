// The names of containers, attachable objects and things whose effects come later, on a
// frozen clock: scripts call them here and the test moves the clock and runs the dispatcher.
#include <memory>

#include "api/clientapitest.h"
#include "api/luaconversions.h"
#include "core/eventdispatcher.h"
#include "game/attachedeffect.h"
#include "game/creature.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "game/scriptrecords.h"
#include "map/map.h"
#include "script/luavaluecasts.h"

namespace {

// TearDown clears the globals the tests leave behind, so scripts drop their objects before the
// world is torn down. It also closes container ids 0 and 2, which the container test opens.
class GameObjectsApiTest : public ClientApiWorldTest
{
protected:
    void TearDown() override
    {
        run("__effects = nil __owner = nil __other = nil __widget = nil __thing = nil __missile = nil");
        for (const int id : {0, 2})
            g_game.processCloseContainer(id);
        ClientApiWorldTest::TearDown();
    }

    // An attached effect of that id and duration, as the global `name`.
    static void makeEffect(const std::string& name, uint16_t id, uint16_t duration)
    {
        auto effect = std::make_shared<AttachedEffect>();
        effect->setId(id);
        effect->setDuration(duration);
        // The effect is pushed as a shared object, so the global and any owner it is later
        // attached to refer to the same effect.
        g_lua.pushSharedObject(effect);
        g_lua.setGlobal(name);
    }
};

TEST_F(GameObjectsApiTest, ContainerNamesReachTheOpenContainer)
{
    std::vector<ItemPtr> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(Item::create(0));
    // Only the last of the four items has a tooltip, and getItem(3) reads it back.
    items[3]->setTooltip("slot 3");
    // The results below expect id 2, name 'bag', capacity 8, a parent, unlocked, no pages, and
    // four items starting from first index 0.
    g_game.processOpenContainer(2, Item::create(0), "bag", 8, true, items, true, false, 4, 0);
    // Container 0 opens with no items, so its getItems() is an empty table.
    g_game.processOpenContainer(0, Item::create(0), "empty", 20, false, {}, false, true, 0, 0);
    run(R"(
        local c = g_game.getContainer(2)
        __results = {
            c:getSlotPosition(3), c:getItem(-1), c:getItem(c:getItemsCount()), c:getItem(0) == c:getItems()[1],
            c:getName(), c:getId(), c:getCapacity(), c:hasParent(), c:isClosed(), c:isUnlocked(), c:hasPages(),
            c:getSize(), c:getFirstIndex(), #c:getItems(), c:getContainerItem():getClassName(),
            c:getItem(3):getStackPos(), c:getItem(3):getParentContainer() == c, c:getItem(3):getTooltip(),
            g_game.getContainer(0):getItems(), Item.create(0):getParentContainer(),
        })");
    EXPECT_EQ(eval<Position>("__results[1]"), Position(65535, 66, 3));
    // Slots run from 0 to count minus 1, so -1 and getItemsCount() both give nil. Slot 0 matches
    // the first entry of the 1-based getItems() list.
    EXPECT_TRUE(eval<bool>("__results[2] == nil and __results[3] == nil and __results[4]"));
    EXPECT_EQ(eval<std::string>("__results[5]"), "bag");
    EXPECT_EQ(eval<int>("__results[6]"), 2);
    EXPECT_EQ(eval<int>("__results[7]"), 8);
    EXPECT_TRUE(eval<bool>("__results[8] and not __results[9] and __results[10] and not __results[11]"));
    // Size 4, first index 0 and 4 items pack into 4 × 100 + 0 × 10 + 4 = 404.
    EXPECT_EQ(eval<int>("__results[12] * 100 + __results[13] * 10 + __results[14]"), 404);
    EXPECT_EQ(eval<std::string>("__results[15]"), "Item");
    EXPECT_EQ(eval<int>("__results[16]"), 3);
    EXPECT_TRUE(eval<bool>("__results[17]"));
    EXPECT_EQ(eval<std::string>("__results[18]"), "slot 3");
    // The closed-off empty container gives an empty list, and an item made outside any container
    // has no parent container.
    EXPECT_TRUE(eval<bool>("next(__results[19]) == nil and __results[20] == nil"));
    // On nil: the warning, then the invalid position (nil) and an empty list.
    EXPECT_TRUE(eval<bool>("Container.getSlotPosition(nil, 3) == nil and next(Container.getItems(nil)) == nil"));
    // The two nil calls log one warning each.
    EXPECT_EQ(takeWarnings().size(), 2u);
    run("__results = nil");
}

TEST_F(GameObjectsApiTest, AnEffectWithADurationDetachesItselfThen)
{
    // Effect 7 lasts 500 ms, while effect 8 has duration 0 and stays until it is detached.
    makeEffect("__timed", 7, 500);
    makeEffect("__lasting", 8, 0);
    // attachEffect(nil) adds nothing, and __afterCall records how many events ran during the calls
    // themselves.
    run(R"(
        __owner = Item.create(0)
        __events = {}
        for id, e in pairs({ [7] = __timed, [8] = __lasting }) do
          e.onAttach = function(self, owner) __events[#__events + 1] = 'attach ' .. id end
          e.onDetach = function(self, owner) __events[#__events + 1] = 'detach ' .. id end
        end
        __owner:attachEffect(__timed)
        __owner:attachEffect(__lasting)
        __owner:attachEffect(nil)
        __afterCall = #__events
    )");
    EXPECT_EQ(eval<int>("__afterCall"), 0) << "onAttach waits for the dispatcher";
    EXPECT_EQ(eval<int>("#__owner:getAttachedEffects()"), 2);
    // Zero time is enough, because running the dispatcher delivers the deferred onAttach calls in
    // attach order.
    advance(0);
    EXPECT_EQ(eval<std::string>("table.concat(__events, ',')"), "attach 7,attach 8") << "in attach order";
    // At 499 ms both effects remain. One more millisecond reaches the 500 ms duration and detaches
    // effect 7 alone.
    advance(499);
    EXPECT_EQ(eval<int>("#__owner:getAttachedEffects()"), 2);
    advance(1);
    EXPECT_EQ(eval<std::string>("table.concat(__events, ',')"), "attach 7,attach 8,detach 7");
    EXPECT_TRUE(eval<bool>("__owner:getAttachedEffects()[1] == __lasting"));
    advance(10000);
    EXPECT_EQ(eval<int>("#__owner:getAttachedEffects()"), 1) << "an effect without a duration stays";
    EXPECT_TRUE(
        eval<bool>("__owner:getAttachedEffectById(8) == __lasting and __owner:getAttachedEffectById(7) == nil"));
    // Detaching an effect that has already left returns false, whether it is looked up by id or by
    // object.
    EXPECT_TRUE(eval<bool>("not __owner:detachEffectById(7) and not __owner:detachEffect(__timed)"));
    EXPECT_TRUE(eval<bool>("__owner:detachEffectById(8) and #__owner:getAttachedEffects() == 0"));
    run("__timed = nil __lasting = nil __events = nil __afterCall = nil");
}

TEST_F(GameObjectsApiTest, ClearAttachedEffectsRaisesOneDetachPerEffectUnlessTold)
{
    // Each round uses fresh effects and a fresh tile owner. Passing true suppresses onDetach, and
    // passing false raises it once for each of the 3 effects.
    for (const auto& [quiet, expected] : {std::pair{true, 0}, std::pair{false, 3}}) {
        for (int i = 0; i < 3; ++i)
            makeEffect("__e" + std::to_string(i), static_cast<uint16_t>(i + 1), 0);
        run(R"(
            __owner = g_map.createTile({ x = 50, y = 50, z = 7 })
            __detached = 0
            for _, e in ipairs({ __e0, __e1, __e2 }) do
              e.onDetach = function() __detached = __detached + 1 end
              __owner:attachEffect(e)
            end)");
        // Lets the pending attach tasks run before the clear.
        advance(0);
        run(std::string("__owner:clearAttachedEffects(") + (quiet ? "true" : "false") + ")");
        EXPECT_EQ(eval<int>("__detached"), expected) << quiet;
        EXPECT_EQ(eval<int>("#__owner:getAttachedEffects()"), 0);
    }
    run("__e0 = nil __e1 = nil __e2 = nil __detached = nil");
}

TEST_F(GameObjectsApiTest, ACloneSharesTheAttachedEffects)
{
    makeEffect("__effect", 4, 0);
    run("__owner = Item.create(0) __owner:attachEffect(__effect) __other = __owner:clone()");
    // The clone is a distinct object, yet its first attached effect is the very same effect
    // object.
    EXPECT_TRUE(eval<bool>("__other:getAttachedEffects()[1] == __effect and __other ~= __owner"));
    run("__effect = nil");
}

TEST_F(GameObjectsApiTest, AWidgetIsAttachedToOneOwnerOnce)
{
    run(R"(
        __owner = Item.create(0)
        __other = Item.create(0)
        __widget = g_ui.createWidget('UIWidget')
        __widget:setId('label')
        __attached = 0
        __detached = 0
        __widget.onAttached = function() __attached = __attached + 1 end
        __widget.onDetached = function() __detached = __detached + 1 end
        __owner:attachWidget(__widget)
        __owner:attachWidget(__widget)
        __owner:attachWidget(nil))");
    // Attaching the same widget twice and attaching nil add nothing more, so there is one widget
    // and one onAttached call.
    EXPECT_EQ(eval<int>("#__owner:getAttachedWidgets()"), 1);
    EXPECT_EQ(eval<int>("__attached"), 1);
    // Empties the log history so that the next take returns only the warning from the attach to
    // __other.
    g_logger.clearHistory();
    run("__other:attachWidget(__widget)");
    const std::vector<std::string> logged = takeWarnings();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Failed to attach widget label, this widget is already attached to map."),
              std::string::npos)
        << logged[0];
    // The refused attach leaves the widget on its first owner and gives __other nothing.
    EXPECT_TRUE(
        eval<bool>("#__other:getAttachedWidgets() == 0 and __owner:getAttachedWidgetById('label') == __widget"));
    EXPECT_TRUE(eval<bool>("__owner:detachWidget(__widget)"));
    EXPECT_EQ(eval<int>("__detached"), 1) << "raised before the widget is destroyed";
    EXPECT_TRUE(eval<bool>("__widget:isDestroyed()"));
    // A detached, destroyed widget cannot be detached again, and onDetached is not raised a second
    // time.
    EXPECT_TRUE(eval<bool>("not __owner:detachWidget(__widget) and #__owner:getAttachedWidgets() == 0"));
    EXPECT_EQ(eval<int>("__detached"), 1);
    // Once the widget is detached, the id 'label' finds nothing.
    EXPECT_TRUE(eval<bool>("not __owner:detachWidgetById('label') and __owner:getAttachedWidgetById('label') == nil"));
    run("__attached = nil __detached = nil");
}

TEST_F(GameObjectsApiTest, AnUnknownParticleEffectAttachesNothing)
{
    // An unknown particle name logs one warning and attaches nothing, so detaching it by name
    // returns false.
    run("__owner = Item.create(0) __owner:attachParticleEffect('no-such-particle')");
    const std::vector<std::string> logged = takeWarnings();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("failed to create effect 'no-such-particle': "), std::string::npos) << logged[0];
    EXPECT_TRUE(eval<bool>("not __owner:detachParticleEffectByName('no-such-particle')"));
    run("__owner:clearAttachedParticlesEffect()");
}

TEST_F(GameObjectsApiTest, TheScaleGrowsOverItsDuration)
{
    // Growth to 2.0 over 1000 ms starts from 0, so at 500 ms the factor is 2.0 × 500 / 1000 = 1.0.
    // It holds at 2.0 once the duration has passed.
    run("__thing = Item.create(0) __thing:setScaleFactor(2.0, 1000)");
    EXPECT_FLOAT_EQ(eval<float>("__thing:getScaleFactor()"), 0.f);
    advance(500);
    EXPECT_NEAR(eval<float>("__thing:getScaleFactor()"), 1.f, 0.01f);
    advance(500);
    EXPECT_FLOAT_EQ(eval<float>("__thing:getScaleFactor()"), 2.f);
    advance(5000);
    EXPECT_FLOAT_EQ(eval<float>("__thing:getScaleFactor()"), 2.f);
    run("__thing:setScaleFactor(1.0, 1000)");
    EXPECT_FLOAT_EQ(eval<float>("__thing:getScaleFactor()"), 1.f) << "1.0 takes effect at once";
}

TEST_F(GameObjectsApiTest, AMissileOfEqualEndsIsRemovedByAPostedTask)
{
    // The missile starts and ends on the same tile of floor 7.
    run(R"(
        __missile = Missile.create()
        local at = { x = 60, y = 60, z = 7 }
        g_map.addThing(__missile, at, -1)
        __missile:setPath(at, at))");
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u) << "not removed during the call";
    // Running the dispatcher executes the posted removal.
    advance(0);
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

// The kind tests of the creature kinds that scripts cannot make: one virtual binding, each
// object's own class answering.
TEST_F(GameObjectsApiTest, TheCreatureKindsAnswerTheirOwnKindTests)
{
    const std::pair<LuaObjectPtr, const char*> kinds[] = {
        // creature, player, local player, npc, monster
        {std::make_shared<Player>(), "true true false false false"},
        {std::make_shared<LocalPlayer>(), "true true true false false"},
        {std::make_shared<Npc>(), "true false false true false"},
        {std::make_shared<Monster>(), "true false false false true"},
    };
    // Each object goes into the same global, so one script line queries every kind, and the class
    // name labels any failure.
    for (const auto& [object, expected] : kinds) {
        g_lua.pushSharedObject(object);
        g_lua.setGlobal("__thing");
        EXPECT_EQ(eval<std::string>("table.concat({ tostring(__thing:isCreature()), tostring(__thing:isPlayer()), "
                                    "tostring(__thing:isLocalPlayer()), tostring(__thing:isNpc()), "
                                    "tostring(__thing:isMonster()) }, ' ')"),
                  expected)
            << eval<std::string>("__thing:getClassName()");
        // No creature kind answers true to any of the item, effect, missile or ground tests.
        EXPECT_FALSE(eval<bool>("__thing:isItem() or __thing:isEffect() or __thing:isMissile() or __thing:isGround()"));
    }
}

} // namespace
