// Drawing of attached effects, paperdolls and items on the recorded lists of a draw pool: each
// thing-type draw adds one rectangle of the type's size (32 x 32 here) at its point.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "game/attachedeffect.h"
#include "game/item.h"
#include "game/lightview.h"
#include "game/paperdoll.h"
#include "graphics/drawpoolmanager.h"
#include "thingfixture.h"

namespace {

// Fixture for the drawing tests; it adds only a helper for the rectangle one drawn cell covers.
class ThingDrawTest : public PoolThingTest
{
protected:
    // Every thing type in the fixture is 32 x 32, so one drawn cell at point (x, y) is exactly
    // this rectangle.
    static Rect tileAt(int x, int y) { return Rect(x, y, 32, 32); }
};

// The wave value rises and falls in a triangle: with height 10 and speed 100 it climbs one step
// per millisecond to the height at 10 ms, falls back to 0 at 20 ms and repeats, so 25 ms lands 5
// ms into the second rise.
TEST_F(ThingDrawTest, BounceWave)
{
    AttachedEffect::Wave wave;
    wave.minHeight = 0;
    wave.height = 10;
    wave.speed = 100;
    // Each pair is an elapsed time in milliseconds and the wave value expected at scale 1.
    const std::pair<int64_t, int> cases[] = {{0, 0}, {10, 10}, {20, 0}, {25, 5}, {5, 5}, {40, 0}};
    for (const auto& [elapsed, value] : cases)
        EXPECT_EQ(AttachedEffect::waveValue(wave, 1.f, elapsed), value) << elapsed << " ms";
    wave.speed = 200;
    EXPECT_EQ(AttachedEffect::waveValue(wave, 1.f, 10), 5) << "twice the speed, half the steps";
    // Height 1 at scale 0.4 is 0.4 px, so only the minimum counts: 3 scaled by 0.4 is 1.2, which
    // the expectation puts at 1.
    wave.minHeight = 3;
    wave.height = 1;
    EXPECT_EQ(AttachedEffect::waveValue(wave, 0.4f, 7), 1) << "no wave below a pixel: the minimum at scale";
}

// A direction's offset applies only in the pass its flag names: false for the normal pass, true
// for the on-top pass.
TEST_F(ThingDrawTest, DirectionOffsetsAndLayers)
{
    auto effect = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    // Direction 1 is shifted by (10, 20) in the normal pass; direction 2 has no shift but draws
    // only in the on-top pass.
    effect->setDirOffset(1, 10, 20, false);
    effect->setDirOffset(2, 0, 0, true);
    effect->setDirection(1);
    const ItemPtr item = Item::create(PLAIN);
    item->attachEffect(effect);

    const Point dest(100, 100);
    // (100, 100) minus the offset (10, 20) gives the cell at (90, 80).
    EXPECT_EQ(record([&] { item->drawAttachedEffect(dest, dest, nullptr, false); }),
              std::vector<Drawn>({{tileAt(90, 80), Color::white}}))
        << "the offset is subtracted";
    EXPECT_TRUE(record([&] { item->drawAttachedEffect(dest, dest, nullptr, true); }).empty());

    effect->setDirection(2);
    EXPECT_TRUE(record([&] { item->drawAttachedEffect(dest, dest, nullptr, false); }).empty());
    EXPECT_EQ(record([&] { item->drawAttachedEffect(dest, dest, nullptr, true); }).size(), 1u);

    // An effect that follows its owner draws at the follow point.
    effect->setFollowOwner(true);
    // Direction 2 still holds, so the follow point is used in the on-top pass, and no offset is
    // applied there.
    EXPECT_EQ(record([&] { item->drawAttachedEffect(dest, Point(7, 9), nullptr, true); }),
              std::vector<Drawn>({{tileAt(7, 9), Color::white}}));
}

// A transforming effect suppresses its whole subtree, while an effect with no type of its own
// still draws its children.
TEST_F(ThingDrawTest, TransformingEffectDrawsNothingNotEvenItsChildren)
{
    auto effect = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    auto child = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    child->setOffset(5, 5);
    effect->attachEffect(child);
    // The parent and its one child each add one cell.
    EXPECT_EQ(record([&] { effect->draw(Point(0, 0), false, nullptr); }).size(), 2u);
    effect->setTransform(true);
    EXPECT_TRUE(record([&] { effect->draw(Point(0, 0), false, nullptr); }).empty());

    // Without a visual of its own only the children draw, at the parent's point.
    auto holder = std::make_shared<AttachedEffect>();
    // The holder's offset does not move the child: the test expects the child's cell at the point
    // passed to the holder.
    holder->setOffset(50, 50);
    holder->attachEffect(std::make_shared<AttachedEffect>(1, ThingCategoryEffect));
    EXPECT_EQ(record([&] { holder->draw(Point(64, 64), false, nullptr); }),
              std::vector<Drawn>({{tileAt(64, 64), Color::white}}));
}

// Only the light pass is exercised; the effect's own offset does not shift where its light is
// placed.
TEST_F(ThingDrawTest, AttachedEffectLightGoesToTheOwnerPoint)
{
    auto effect = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    effect->setOffset(10, 10);
    effect->setLight(Light{4, 30});
    // The view gets a size and a global light before it is used, as in the item light test below.
    const auto light = LightView::create(Size(-1, -1));
    light->resize(Size(10, 10), 32);
    light->setGlobalLight({0, 215});
    const auto drawn = record([&] { effect->drawLight(Point(200, 100), light.get()); });
    EXPECT_TRUE(drawn.empty()) << "the light pass draws no sprite";
    ASSERT_EQ(light->getSources().size(), 1u);
    // The source stays at x = 200 even though the effect is offset by 10.
    EXPECT_EQ(light->getSources()[0].x, 200);
    EXPECT_EQ(light->getSources()[0].intensity, 4);
}

// The outfit is set to draw below, so unmounted it appears in the non-top pass; its mount offset
// for direction 2 is on top.
TEST_F(ThingDrawTest, MountedPaperdollEntries)
{
    Paperdoll paperdoll(1, PLAIN_OUTFIT);
    paperdoll.setThingType(g_things.getThingType(PLAIN_OUTFIT, ThingCategoryCreature));
    paperdoll.setOnTop(false);
    paperdoll.setMountDirOffset(2, 5, 6, true);
    paperdoll.setDirection(2);
    const Point dest(64, 64);
    // The first argument says whether the owner is mounted, the second which pass (on top or not)
    // is drawn.
    const auto draw = [&](bool mounted, bool onTop) {
        return record([&] { paperdoll.draw(dest, 0, mounted, onTop, true, Color::white, nullptr); });
    };
    // (64, 64) minus the mount offset (5, 6) gives (59, 58).
    EXPECT_EQ(draw(true, true), std::vector<Drawn>({{tileAt(59, 58), Color::white}})) << "entry 6";
    EXPECT_TRUE(draw(true, false).empty());
    EXPECT_EQ(draw(false, false).size(), 1u) << "entry 2";
    // With showing on a mount turned off, the mounted on-top pass that drew a cell above draws
    // nothing.
    paperdoll.setShowOnMount(false);
    EXPECT_TRUE(draw(true, true).empty());
}

// OUTFIT has two layers and three addon rows, and each row is drawn as a base cell plus one pass
// per mask colour.
TEST_F(ThingDrawTest, PaperdollAddonRowsWithColourPasses)
{
    Paperdoll paperdoll(1, OUTFIT);
    paperdoll.setThingType(g_things.getThingType(OUTFIT, ThingCategoryCreature));
    paperdoll.setAddons(3);
    paperdoll.setHeadColor(10);
    paperdoll.setBodyColor(20);
    paperdoll.setLegsColor(30);
    paperdoll.setFeetColor(40);
    const auto drawn = record([&] { paperdoll.draw(Point(64, 64), 0, false, true, true, Color::white, nullptr); });

    // The row-0 pass repeats the base exactly, which the pool drops.
    const Drawn base{tileAt(64, 64), Color::white, false};
    std::vector<Drawn> expected;
    // Three addon rows, each a plain base cell followed by four outfit-colour passes.
    for (int row = 0; row < 3; ++row) {
        expected.push_back(base);
        for (const int index : {10, 20, 30, 40})
            expected.push_back({tileAt(64, 64), Color::fromFloats(index / 255.f, 0.f, 0.f, 0.f), true});
    }
    EXPECT_EQ(drawn, expected);

    // Only the addon rows whose bits are set: with only addon 2, rows 0 and 2 (no base).
    paperdoll.setAddons(2);
    paperdoll.setOnlyAddon(true);
    const auto only = record([&] { paperdoll.draw(Point(64, 64), 0, false, true, true, Color::white, nullptr); });
    EXPECT_EQ(only.size(), 5u);
}

TEST_F(ThingDrawTest, ItemPassesAndSlots)
{
    const ItemPtr item = Item::create(PLAIN);
    item->setMarked("red");
    // The marked pass's colour depends on the clock, and at this time its alpha is expected near
    // 0.35.
    setMillis(1'000'250);
    const auto drawn = record([&] { item->draw(Point(32, 32)); });
    ASSERT_EQ(drawn.size(), 2u) << "a normal and a marked pass";
    EXPECT_EQ(drawn[0].color, Color::white);
    EXPECT_EQ(drawn[1].color.r(), 255);
    EXPECT_NEAR(drawn[1].color.aF(), 0.35f, 0.01f);

    // Three slots, all filled: gold rims; with the middle one empty: grey, and no second
    // highlight cell there.
    item->setDecoration(3 << 2);
    item->setSlotStates(1 | 2 << 2 | 3 << 4);
    const Rect widget(0, 0, 64, 64);
    const auto count = [](const std::vector<Drawn>& list, const Color& color) {
        return std::count_if(list.begin(), list.end(), [&](const Drawn& d) { return d.color == color; });
    };
    const auto gold = record([&] { item->drawSlots(widget); }, DrawPoolType::FOREGROUND_UI);
    // Seven rim cells per slot, three slots.
    EXPECT_EQ(count(gold, Color(255, 205, 80)), 3 * 7);
    EXPECT_EQ(count(gold, Color(150, 150, 155)), 0);
    // 64 x 0.03125 = 2, plus 0.25 is 2.25, truncated to 2.
    const int unit = 2; // trunc(64 x 0.03125 + 0.25)
    // With unit 2, x = 64 - 18 + 8 = 54, and y = (63 - 60 - 0 + 1 + 2) / 2 = 3, so the cell is
    // Rect(54, 3, 2, 2).
    EXPECT_EQ(gold.front().rect, Rect(64 - 9 * unit + 4 * unit, (63 - 60 - 0 + 1 + 2) / 2, unit, unit))
        << "the first outline row of the first diamond";

    // The middle slot's two bits are now 0, which marks it empty and turns every rim grey.
    item->setSlotStates(1 | 0 << 2 | 3 << 4);
    const auto grey = record([&] { item->drawSlots(widget); }, DrawPoolType::FOREGROUND_UI);
    EXPECT_EQ(count(grey, Color(255, 205, 80)), 0);
    EXPECT_EQ(count(grey, Color(150, 150, 155)), 3 * 7);
    EXPECT_EQ(count(grey, Color(60, 60, 66)), 1) << "the empty slot's single fill cell";
    EXPECT_EQ(count(grey, Color(255, 150, 150)), 2);
}

// Light sources are expected in order: the item type's, then the attached effect's, then that
// effect's child's.
TEST_F(ThingDrawTest, ItemLightAddsItsTypeAndEffectsWithTheirChildren)
{
    const ItemPtr item = Item::create(LIGHTED);
    auto effect = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    effect->setLight(Light{3, 40});
    effect->setOffset(10, 10);
    effect->setOnTop(true);
    auto child = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
    child->setLight(Light{2, 50});
    effect->attachEffect(child);
    item->attachEffect(effect);

    const auto light = LightView::create(Size(-1, -1));
    light->resize(Size(10, 10), 32);
    light->setGlobalLight({0, 215});
    const Point dest(200, 100);
    // Without a light view the call adds nothing and draws nothing.
    EXPECT_TRUE(record([&] { item->drawLight(dest, nullptr); }).empty()) << "no light view, nothing";
    EXPECT_TRUE(record([&] { item->drawLight(dest, light.get()); }).empty()) << "only light is added";

    struct Expected
    {
        Point at;
        uint8_t intensity;
        uint8_t color;
    };
    // The type's light sits at the centre of the item's 32 x 32 cell, not at its corner.
    const Point centre = tileAt(dest.x, dest.y).center();
    // LIGHTED gives intensity 5 and colour 215; the effect's offset (10, 10) and its on-top flag
    // do not move its light or its child's from the owner point.
    const Expected expected[] = {{centre, 5, 215}, {dest, 3, 40}, {dest, 2, 50}};
    const auto& sources = light->getSources();
    ASSERT_EQ(sources.size(), std::size(expected)) << "the type's light, the effect's and its child's";
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Point(sources[i].x, sources[i].y), expected[i].at);
        EXPECT_EQ(sources[i].intensity, expected[i].intensity);
        EXPECT_EQ(sources[i].color, expected[i].color);
    }
}

// At speed 0, neither an effect nor an animating paperdoll leaves phase 0, however much time
// passes.
TEST_F(ThingDrawTest, AnimationSpeedZeroStandsOnTheFirstPhase)
{
    struct Case
    {
        const char* what;
        uint16_t id;
        ThingCategory category;
        bool paperdoll; // paperdolls animate creature types only
    };
    const Case cases[] = {
        {"effect frames", 1, ThingCategoryEffect, false},
        {"a creature type that animates always", ALWAYS_OUTFIT, ThingCategoryCreature, true},
    };
    // The phases after 300 ms and 600 ms at that speed (100 ms past a whole second on the clock).
    const auto phases = [this](const Case& c, float speed) {
        // The clock is reset on every call, so both speeds are sampled at the same instants.
        setMillis(1'000'000);
        std::vector<int> out;
        AttachedEffect effect(c.id, c.category);
        effect.setSpeed(speed);
        // The paperdoll is built for every case but read only when the case says paperdolls
        // animate that type.
        Paperdoll paperdoll(1, c.id);
        paperdoll.setThingType(g_things.getThingType(c.id, c.category));
        paperdoll.setSpeed(speed);
        for (int step = 0; step < 2; ++step) {
            advance(300);
            out.push_back(effect.getCurrentAnimationPhase());
            if (c.paperdoll)
                out.push_back(paperdoll.getCurrentAnimationPhase());
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> running = phases(c, 1.f);
        // Only one sample has to be off phase 0, since a sample can land back on phase 0 at the
        // end of a cycle.
        EXPECT_TRUE(std::any_of(running.begin(), running.end(), [](int phase) { return phase != 0; }))
            << "at full speed the animation runs";
        const std::vector<int> still = phases(c, 0.f);
        EXPECT_TRUE(std::all_of(still.begin(), still.end(), [](int phase) { return phase == 0; }));
    }
}

} // namespace
