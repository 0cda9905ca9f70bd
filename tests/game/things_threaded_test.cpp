// Two draw tasks draw the same items (clones sharing their effects) and effects while the logic
// task attaches and detaches: the attachment lists are walked from snapshots and the animation
// state that drawing advances changes under each effect's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "game/attachedeffect.h"
#include "game/effect.h"
#include "game/item.h"
#include "game/paperdoll.h"
#include "graphics/drawpoolmanager.h"
#include "thingfixture.h"

namespace {

using ThingsThreadedTest = PoolThingTest;

TEST_F(ThingsThreadedTest, DrawWhileTheLogicTaskAttachesAndDetaches)
{
    std::vector<ItemPtr> items;
    for (int i = 0; i < 8; ++i)
        items.push_back(Item::create(PLAIN));
    const auto shared = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    shared->setLoop(100);
    shared->setBounce(0, 10, 100);
    items[0]->attachEffect(shared);
    items.push_back(items[0]->clone());
    const EffectPtr effect = Effect::create();
    effect->setId(1);
    effect->onAppear();

    const auto draw = [&] {
        for (const ItemPtr& item : items)
            item->draw(Point(64, 64));
        effect->draw(Point(32, 32));
    };
    drawWhile(draw, [&] {
        for (int round = 0; round < 200; ++round) {
            const ItemPtr& item = items[static_cast<size_t>(round) % items.size()];
            auto attached = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
            attached->setLoop(1);
            attached->setHideOwner(round % 3 == 0);
            item->attachEffect(attached);
            item->attachEffect(shared);
            if (round % 2)
                item->detachEffect(shared);
            else
                item->clearTemporaryAttachedEffects();
            g_clock.setMicros(g_clock.micros() + 5000);
            poll();
        }
    });
    drainDispatcher();
    for (const ItemPtr& item : items)
        item->clearAttachedEffects(true);
    EXPECT_GE(shared->getLoop(), 0);
}

// Types that play animators (FeatureAnimations): items of one type share their type's animator,
// which every draw advances; the effect, the attached effect and the paperdoll restart their own
// timers at the end of a cycle.
TEST_F(ThingsThreadedTest, AnimatorsAdvanceFromTwoDrawTasks)
{
    useVersion(1098, {Qln::FeatureAnimations});
    fixtures::DatGroup group;
    group.phases = 3;
    group.animation.durations = {{10, 10}, {15, 20}, {5, 5}};
    fixtures::DatFile file;
    file.records[ThingCategoryItem] = {fixtures::withGroups({group})};
    file.records[ThingCategoryCreature] = {fixtures::withGroups({group})};
    file.records[ThingCategoryEffect] = {fixtures::withGroups({group})};
    ASSERT_TRUE(loadDat(file));

    std::vector<ItemPtr> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(Item::create(100));
    const auto attached = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    items[0]->attachEffect(attached);
    items.push_back(items[0]->clone());
    const EffectPtr effect = Effect::create();
    effect->setId(1);
    effect->onAppear();
    Paperdoll paperdoll(1, 1);
    paperdoll.setThingType(g_things.getThingType(1, ThingCategoryCreature));

    const auto draw = [&] {
        for (const ItemPtr& item : items)
            item->draw(Point(64, 64));
        effect->draw(Point(32, 32));
        paperdoll.draw(Point(0, 0), 0, false, true, true, Color::white, nullptr);
    };
    drawWhile(draw, [] {
        for (int round = 0; round < 200; ++round) {
            g_clock.setMicros(g_clock.micros() + 3000);
            poll();
        }
    });
    EXPECT_LT(attached->getCurrentAnimationPhase(), 3);
    EXPECT_LT(paperdoll.getCurrentAnimationPhase(), 3);
}

} // namespace
