// Attached effects, particle effects and widgets on map objects, with their script events, and
// the attached-effect and paperdoll managers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/resourcemanager.h"
#include "game/attachedeffect.h"
#include "game/item.h"
#include "gameui/uimap.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particlemanager.h"
#include "support/logexpect.h"
#include "thingfixture.h"
#include "ui/uiwidget.h"

using testing::ElementsAre;

namespace {

// Adds helpers to PoolThingTest for building effects whose script events are logged and for
// drawing an owner's effects the way the map does.
class AttachmentTest : public PoolThingTest
{
protected:
    // An effect of the effect type 1 (4 phases of 75 ms) with logging handlers.
    AttachedEffectPtr loggedEffect(const std::string& tag, uint16_t id = 0)
    {
        auto effect = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
        effect->setId(id);
        // The effect is bound to a Lua global, "fx_" plus the tag, so its onAttach and onDetach
        // handlers can be hooked and log entries such as "onAttach a".
        bind("fx_" + tag, effect);
        logEvents("fx_" + tag, {"onAttach", "onDetach"}, tag);
        return effect;
    }

    // Draws the owner's effects once into the map pool, as the map does.
    void drawEffects(const ItemPtr& owner)
    {
        g_drawPool.preDraw(DrawPoolType::MAP, [&] {
            // Drawn with both values of the last argument, so each call is one full pass over the
            // owner's effects.
            owner->drawAttachedEffect(Point(64, 64), Point(64, 64), nullptr, false);
            owner->drawAttachedEffect(Point(64, 64), Point(64, 64), nullptr, true);
        });
    }
};

TEST_F(AttachmentTest, DurationAttachesOnTheNextPassAndDetachesLater)
{
    const ItemPtr item = Item::create(PLAIN);
    const AttachedEffectPtr effect = loggedEffect("a");
    effect->setDuration(2000);
    item->attachEffect(effect);
    // attachEffect posts onAttach to the dispatcher instead of calling it, so nothing is logged
    // until poll.
    EXPECT_TRUE(eventLog().empty()) << "onAttach waits for the dispatcher";
    poll();
    EXPECT_THAT(eventLog(), ElementsAre("onAttach a"));
    // The effect lasts exactly 2000 ms: still attached at 1999 ms, detached once the clock reaches
    // 2000.
    advance(1999);
    poll();
    EXPECT_EQ(item->getAttachedEffects().size(), 1u);
    advance(1);
    poll();
    EXPECT_THAT(eventLog(), ElementsAre("onAttach a", "onDetach a"));
    EXPECT_TRUE(item->getAttachedEffects().empty());
}

TEST_F(AttachmentTest, HidingEffectsHideTheOwnerUntilBothAreGone)
{
    const ItemPtr item = Item::create(PLAIN);
    AttachedEffectPtr first = loggedEffect("a");
    AttachedEffectPtr second = loggedEffect("b");
    first->setHideOwner(true);
    second->setHideOwner(true);
    item->attachEffect(first);
    item->attachEffect(second);
    // The owner stays hidden while any hiding effect is attached; detaching the first of two still
    // leaves it hidden.
    EXPECT_FALSE(item->canDrawWith(Color::white));
    EXPECT_TRUE(item->detachEffect(first));
    EXPECT_FALSE(item->canDrawWith(Color::white));
    EXPECT_TRUE(item->detachEffect(second));
    EXPECT_TRUE(item->canDrawWith(Color::white));
    EXPECT_FALSE(item->detachEffect(second)) << "no longer attached";
}

TEST_F(AttachmentTest, ClearingWithAndWithoutEventsTemporaryAgainstPermanent)
{
    const ItemPtr item = Item::create(PLAIN);
    const AttachedEffectPtr temporary = loggedEffect("t");
    const AttachedEffectPtr permanent = loggedEffect("p");
    permanent->setPermanent(true);
    item->attachEffect(temporary);
    item->attachEffect(permanent);
    // The poll delivers both onAttach events before the log is cleared, so only detach events are
    // checked afterwards.
    poll();
    clearLog();

    // Only the effect that is not permanent is removed, and it gets its onDetach.
    item->clearTemporaryAttachedEffects();
    EXPECT_THAT(eventLog(), ElementsAre("onDetach t"));
    EXPECT_THAT(item->getAttachedEffects(), ElementsAre(permanent));

    item->attachEffect(temporary);
    poll();
    clearLog();
    // true skips the events and also removes permanent effects.
    item->clearAttachedEffects(true);
    EXPECT_TRUE(eventLog().empty()) << "events ignored";
    EXPECT_TRUE(item->getAttachedEffects().empty()) << "permanent ones go too";

    item->attachEffect(temporary);
    item->attachEffect(permanent);
    poll();
    clearLog();
    // false sends onDetach to every effect, in the order they were attached.
    item->clearAttachedEffects(false);
    EXPECT_THAT(eventLog(), ElementsAre("onDetach t", "onDetach p"));
}

TEST_F(AttachmentTest, DetachByIdRemovesTheFirstOnly)
{
    const ItemPtr item = Item::create(PLAIN);
    const AttachedEffectPtr first = loggedEffect("a", 7);
    const AttachedEffectPtr second = loggedEffect("b", 7);
    item->attachEffect(first);
    item->attachEffect(second);
    // With two effects sharing id 7, the lookup and the detach by id both act on the first
    // attached.
    EXPECT_EQ(item->getAttachedEffectById(7), first);
    EXPECT_TRUE(item->detachEffectById(7));
    EXPECT_THAT(item->getAttachedEffects(), ElementsAre(second));
    EXPECT_FALSE(item->detachEffectById(8));
    // A fresh item has no attachments at all, and detaching from it returns false.
    EXPECT_FALSE(Item::create(PLAIN)->detachEffectById(7)) << "no data block";

    // The same object twice is two entries.
    item->attachEffect(second);
    EXPECT_EQ(item->getAttachedEffects().size(), 2u);
}

TEST_F(AttachmentTest, LoopOfTwoIsDetachedAfterItsSecondCycle)
{
    const ItemPtr item = Item::create(PLAIN);
    const AttachedEffectPtr effect = loggedEffect("a");
    effect->setLoop(2);
    item->attachEffect(effect);
    poll();
    clearLog();
    // Four phases of 75 ms: a cycle shows phases 0 to 3 and restarts on phase 3, 225 ms in.
    const auto drawUntil = [&](int64_t end) {
        while (g_clock.millis() < end) {
            drawEffects(item);
            advance(25);
        }
    };
    const int64_t start = g_clock.millis();
    drawUntil(start + 250);
    // The draw at 250 ms has not yet run, so the counter is still 2; that next draw starts the
    // second cycle and brings it to 1.
    EXPECT_EQ(effect->getLoop(), 2) << "phase 3 shown, the second cycle not started";
    drawEffects(item);
    EXPECT_EQ(effect->getLoop(), 1);
    drawUntil(start + 475);
    // The poll finds nothing to deliver before the counter reaches 0.
    poll();
    EXPECT_TRUE(eventLog().empty());
    // Two more draws at 475 ms end the second cycle and bring the counter to 0; the one onDetach
    // it causes is delivered at the next poll.
    drawEffects(item);
    drawEffects(item);
    EXPECT_EQ(effect->getLoop(), 0);
    poll();
    EXPECT_THAT(eventLog(), ElementsAre("onDetach a")) << "one detach however often it was drawn";
    EXPECT_TRUE(item->getAttachedEffects().empty());
}

TEST_F(AttachmentTest, WidgetsAttachOnceAndDetachWhenDestroyed)
{
    LogExpectation log;
    // Registering the UIWidget class lets bind expose the widget to Lua for the event hooks.
    g_lua.registerClass("UIWidget");
    const auto mapWidget = std::make_shared<UIMap>();
    // With a map widget set, an attached widget is parented to it and recorded by the map.
    g_client.setMapWidget(mapWidget);
    const ItemPtr first = Item::create(PLAIN);
    const ItemPtr second = Item::create(PLAIN);
    const auto widget = std::make_shared<UIWidget>();
    widget->setId("label");
    widget->setGameWidget(true);
    bind("w", widget);
    logEvents("w", {"onAttached", "onDetached"}, "w");

    first->attachWidget(widget);
    EXPECT_THAT(eventLog(), ElementsAre("onAttached w"));
    // Attaching clears the widget's game-widget flag.
    EXPECT_FALSE(widget->isGameWidget());
    EXPECT_EQ(widget->getParent(), mapWidget);
    EXPECT_TRUE(g_map.hasAttachedWidget(widget));
    // Attaching the same widget to the same owner again leaves one entry.
    first->attachWidget(widget);
    EXPECT_EQ(first->getAttachedWidgets().size(), 1u) << "already in the list";

    // A widget already on the map cannot go to a second owner: an error is logged and it stays
    // with the first.
    log.expect(Fw::LogError, "Failed to attach widget label, this widget is already attached to map.");
    second->attachWidget(widget);
    EXPECT_TRUE(second->getAttachedWidgets().empty());
    EXPECT_EQ(first->getAttachedWidgetById("label"), widget);
    log.check();

    // Destroying the widget detaches it from its owner and from the map, with an onDetached event.
    widget->destroy();
    EXPECT_THAT(eventLog(), ElementsAre("onAttached w", "onDetached w"));
    EXPECT_TRUE(first->getAttachedWidgets().empty());
    EXPECT_FALSE(g_map.hasAttachedWidget(widget));

    // Detaching destroys the widget; its callback no longer reaches the owner.
    const auto other = std::make_shared<UIWidget>();
    other->setId("other");
    first->attachWidget(other);
    // Detaching by id destroys the widget, so a later detach of the same object finds nothing and
    // returns false.
    EXPECT_TRUE(first->detachWidgetById("other"));
    EXPECT_TRUE(other->isDestroyed());
    EXPECT_FALSE(first->detachWidget(other));
    mapWidget->destroy();
}

TEST_F(AttachmentTest, ParticleEffectsByName)
{
    writeFile("fx.wyps", "Particle\n  name: dot\n  size: 2 2\n\nEffect\n  name: sparkle\n  System\n    Emitter\n      "
                         "rate: 1\n      particle-type: dot\n");
    // The file is imported by its path without the extension.
    ASSERT_TRUE(g_particles.importParticle("/fx"));
    const ItemPtr item = Item::create(PLAIN);
    item->attachParticleEffect("sparkle");
    // The same effect name attached twice gives two entries, and a detach by name removes only one
    // of them.
    item->attachParticleEffect("sparkle");
    EXPECT_EQ(item->getAttachedParticleEffects().size(), 2u);
    EXPECT_TRUE(item->detachParticleEffectByName("sparkle"));
    EXPECT_EQ(item->getAttachedParticleEffects().size(), 1u);
    EXPECT_FALSE(item->detachParticleEffectByName("smoke"));
    item->clearAttachedParticlesEffect();
    EXPECT_TRUE(item->getAttachedParticleEffects().empty());
    // Particle types are shared state, so they are dropped before the next test.
    g_particles.terminate();
}

TEST_F(AttachmentTest, AttachedEffectManagerErrors)
{
    LogExpectation log;
    ASSERT_NE(g_attachedEffects.registerByThing(1, "aura", 1, ThingCategoryEffect), nullptr);
    log.expect(Fw::LogError, "AttachedEffectManager::registerByThing(1, again): has already been registered.");
    // A second registration under an id already taken logs an error and returns nullptr; the first
    // registration stays.
    EXPECT_EQ(g_attachedEffects.registerByThing(1, "again", 1, ThingCategoryEffect), nullptr);

    log.expect(Fw::LogError, "AttachedEffectManager::getById(2): not found.");
    EXPECT_EQ(g_attachedEffects.getById(2), nullptr);
    // Registering with thing id 500 succeeds; the bad id is only reported when getById tries to
    // build a clone.
    g_attachedEffects.registerByThing(3, "missing", 500, ThingCategoryEffect);
    log.expect(Fw::LogError, "AttachedEffectManager::getById(3): invalid thing with id 500.");
    EXPECT_EQ(g_attachedEffects.getById(3), nullptr);

    log.expect(Fw::LogError, "AttachedEffectManager::getInstance(1, 9): invalid thing with id or category.");
    EXPECT_EQ(g_attachedEffects.getInstance(1, 9), nullptr);
    log.expect(Fw::LogError, "AttachedEffectManager::getInstance(0, 2): invalid thing with id or category.");
    EXPECT_EQ(g_attachedEffects.getInstance(0, 2), nullptr);
    // The lookups with thing id 0 and with category 9 fail, while id 1 in category 2 succeeds.
    EXPECT_NE(g_attachedEffects.getInstance(1, 2), nullptr);

    writeFile("halo.png", "not read here");
    const auto image = g_attachedEffects.registerByImage(4, "halo", "/halo", true);
    ASSERT_NE(image, nullptr) << "\".png\" is appended";
    EXPECT_EQ(image->getImagePath(), "/halo");
    log.expect(Fw::LogError, "AttachedEffectManager::registerByImage(4, halo): has already been registered.");
    EXPECT_EQ(g_attachedEffects.registerByImage(4, "halo", "/halo", true), nullptr);
    log.expect(Fw::LogError, "AttachedEffectManager::registerByImage(5, gone): Texture(/gone) not found.");
    EXPECT_EQ(g_attachedEffects.registerByImage(5, "gone", "/gone", true), nullptr);
    log.check();

    // getById clones: a fresh object with the template's settings and fresh timers.
    const auto aura = g_attachedEffects.registerByThing(6, "aura6", 1, ThingCategoryEffect);
    aura->setDuration(500);
    aura->setSpeed(3.f);
    advance(100);
    // The clone is taken 100 ms after the template was set up, yet its animation starts at the
    // current time, not the template's.
    const auto clone = g_attachedEffects.getById(6);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, aura);
    EXPECT_EQ(clone->getDuration(), 500);
    EXPECT_FLOAT_EQ(clone->getSpeed(), 2.55f) << "percentages above 255 are stored as 255";
    EXPECT_EQ(clone->getAnimationStart(), g_clock.millis());
    g_attachedEffects.remove(6);
    // After remove, the id is unknown again and the lookup logs the not-found error.
    g_attachedEffects.getById(6);
    log.expect(Fw::LogError, "AttachedEffectManager::getById(6): not found.");
}

TEST_F(AttachmentTest, PaperdollManagerErrors)
{
    LogExpectation log;
    const PaperdollPtr cape = g_paperdolls.registerPaperdoll(1, OUTFIT);
    ASSERT_NE(cape, nullptr);
    log.expect(Fw::LogError, "PaperdollManager::register(1, 2): has already been registered.");
    EXPECT_EQ(g_paperdolls.registerPaperdoll(1, 2), nullptr);
    log.expect(Fw::LogError, "PaperdollManager::getById(9): not found.");
    EXPECT_EQ(g_paperdolls.getById(9), nullptr);
    g_paperdolls.registerPaperdoll(2, 40);
    log.expect(Fw::LogError, "PaperdollManager::getById(2): invalid thing with id 40.");
    EXPECT_EQ(g_paperdolls.getById(2), nullptr);
    log.check();

    // Unlike the attached-effect manager, getById returns the registered template itself on every
    // call; clone makes the copies.
    EXPECT_EQ(g_paperdolls.getById(1), cape) << "the template itself";
    EXPECT_EQ(g_paperdolls.getById(1), cape);
    EXPECT_NE(cape->getThingType(), nullptr);
    const PaperdollPtr copy = cape->clone();
    EXPECT_NE(copy, cape);
    EXPECT_EQ(copy->getThingType(), cape->getThingType());

    // hasAddon(3) needs both bits 1 and 2: setAddons(1) leaves 1, setAddon(2) makes 3, and
    // removeAddon(1) leaves 2.
    cape->setAddons(1);
    EXPECT_FALSE(cape->hasAddon(3));
    cape->setAddon(2);
    EXPECT_TRUE(cape->hasAddon(3));
    cape->removeAddon(1);
    EXPECT_FALSE(cape->hasAddon(3));
}

TEST_F(AttachmentTest, SettersClampDirectionsAndPercentages)
{
    AttachedEffect effect;
    // Directions above 7 are clamped to 7, for the direction and for its offset entry alike; a
    // negative opacity is clamped to 0.
    effect.setDirection(8);
    EXPECT_EQ(effect.getDirection(), 7);
    effect.setDirOffset(9, 3, 4, true);
    EXPECT_EQ(effect.getDirOffset(7).x, 3);
    effect.setOpacity(-1.f);
    EXPECT_FLOAT_EQ(effect.getOpacity(), 0.f);

    Paperdoll paperdoll;
    paperdoll.setDirOffset(4, 5, 5, false);
    paperdoll.setMountDirOffset(5, 5, 5, false);
    for (uint8_t entry = 0; entry < 8; ++entry)
        EXPECT_TRUE(paperdoll.getDirOffset(entry).onTop) << "directions above 3 are ignored, entry " << int(entry);
    // Mount offsets are read back four entries on, so the mount offset for direction 2 shows at
    // entry 6.
    paperdoll.setMountDirOffset(2, 1, 2, false);
    EXPECT_FALSE(paperdoll.getDirOffset(6).onTop);
    EXPECT_EQ(paperdoll.getDirOffset(6).y, 2);
    // reset brings every entry back to its default of drawing on top.
    paperdoll.reset();
    EXPECT_TRUE(paperdoll.getDirOffset(6).onTop);
}

} // namespace
