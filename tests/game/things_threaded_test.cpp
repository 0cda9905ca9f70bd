// Two draw tasks draw the same items (clones sharing their effects) and effects while the logic
// task attaches and detaches: the attachment lists are walked from snapshots and the animation
// state that drawing advances changes under each effect's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "game/attachedeffect.h"
#include "game/effect.h"
#include "game/item.h"
#include "graphics/drawpoolmanager.h"
#include "thingfixture.h"

namespace {

class ThingsThreadedTest : public PoolThingTest
{
};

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

    std::atomic<bool> stop{false};
    const auto drawer = [&](DrawPoolType type) {
        while (!stop.load()) {
            g_drawPool.preDraw(type, [&] {
                for (const ItemPtr& item : items)
                    item->draw(Point(64, 64));
                effect->draw(Point(32, 32));
            });
        }
    };
    std::thread map(drawer, DrawPoolType::MAP);
    std::thread foreground(drawer, DrawPoolType::FOREGROUND_MAP);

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
    stop = true;
    map.join();
    foreground.join();
    drainDispatcher();
    for (const ItemPtr& item : items)
        item->clearAttachedEffects(true);
    EXPECT_GE(shared->getLoop(), 0);
}

} // namespace
