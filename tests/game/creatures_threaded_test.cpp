// The map and the UI pool are prepared over the same creatures while the logic task walks them
// and changes their outfits, names and health: drawing reads snapshots and atomics only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "creaturefixture.h"
#include "gameui/uicreature.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"

namespace {

using CreaturesThreadedTest = CreatureTest;

TEST_F(CreaturesThreadedTest, DrawWhileTheLogicTaskWalksAndDresses)
{
    // A 12 x 4 block of ground from 100,100 that all the moves stay inside.
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 4; ++y)
            ground(Position(100 + x, 100 + y, 7));
    // Steps between rows 101 and 102 climb and descend: the elevation slides.
    for (int x = 0; x < 12; ++x)
        g_map.addThing(Item::create(ELEVATED), Position(100 + x, 102, 7));
    g_game.enableFeature(Qln::FeatureElevationSlide);
    std::vector<CreaturePtr> creatures;
    // Eight monsters on row 101, each bound to its own script global c0 to c7.
    for (int i = 0; i < 8; ++i) {
        auto creature = make<Monster>(OUTFIT, "c" + std::to_string(i));
        creature->setSpeed(400);
        g_map.addThing(creature, Position(101 + i, 101, 7));
        creatures.push_back(creature);
    }
    poll();

    // Runs on the pools' preparing side. It also writes the covered flag, taken from the health
    // that the logic task keeps changing.
    const auto draw = [&] {
        for (const CreaturePtr& creature : creatures) {
            creature->draw(Point(64, 64));
            creature->getExactSize();
            creature->getDrawElevation();
            creature->setCovered(creature->getHealthPercent() % 2 == 0);
        }
    };
    drawWhile(
        draw,
        [&] {
            for (int round = 0; round < 150; ++round) {
                // Round robin, so each of the eight creatures moves about 19 times.
                const CreaturePtr& creature = creatures[static_cast<size_t>(round) % creatures.size()];
                const Position from = creature->getPosition();
                // Odd rounds go to row 101 and even rounds to row 102, so moves cross the elevated
                // row and back.
                const Position to(from.x, round % 2 ? 101 : 102, 7);
                g_map.removeThing(creature);
                creature->allowAppearWalk();
                g_map.addThing(creature, to);
                Outfit look = creature->getOutfit();
                // RIDER every third round and a mount every fifth, so drawing also meets mounted
                // looks mid-change.
                look.type = round % 3 ? OUTFIT : RIDER;
                look.addons = static_cast<uint8_t>(round % 4);
                look.mount = round % 5 ? 0 : MOUNT;
                look.setHead(static_cast<uint8_t>(round % 133));
                creature->setOutfit(look, false);
                creature->setName("creature " + std::to_string(round));
                // Health stays from 1 to 100 and never reaches zero, so no creature counts as
                // dead.
                creature->setHealthPercent(static_cast<uint8_t>(1 + round % 100));
                advance(7);
                poll();
            }
        },
        DrawPoolType::MAP, DrawPoolType::FOREGROUND_UI);
    // Walks are stopped and the dispatcher drained, so pending step events run before the
    // fixture's teardown.
    g_game.disableFeature(Qln::FeatureElevationSlide);
    for (const CreaturePtr& creature : creatures)
        creature->stopWalk();
    drainDispatcher();
    // rfind at position 0 only matches a prefix, so this asserts that a renamed creature kept a
    // full name.
    EXPECT_EQ(creatures[0]->getName().rfind("creature ", 0), 0u);
}

// A creature widget shows one of the walking creatures in the UI pool while the map pool draws
// it: a steady widget only reads the creature, whose outfit and marked colour it leaves alone.
TEST_F(CreaturesThreadedTest, CreatureWidgetAndTheMapDrawTheSameWalkingCreature)
{
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 4; ++y)
            ground(Position(100 + x, 100 + y, 7));
    auto creature = make<Monster>(OUTFIT, "walker");
    creature->setSpeed(400);
    g_map.addThing(creature, Position(101, 101, 7));
    poll();
    const auto widget = std::make_shared<UICreature>();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setCreature(creature);

    // The pool being prepared picks the path: the UI pool draws through the widget, and any other
    // pool draws the creature directly.
    const auto draw = [&] {
        if (g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND_UI)
            widget->drawSelf(DrawPoolType::FOREGROUND_UI);
        else
            creature->draw(Point(64, 64));
    };
    drawWhile(
        draw,
        [&] {
            for (int round = 0; round < 150; ++round) {
                const Position from = creature->getPosition();
                // Alternates between columns 101 and 102 on one row, so every move is one square.
                const Position to(round % 2 ? 102 : 101, from.y, 7);
                g_map.removeThing(creature);
                creature->allowAppearWalk();
                g_map.addThing(creature, to);
                advance(7);
                poll();
            }
        },
        DrawPoolType::MAP, DrawPoolType::FOREGROUND_UI);
    creature->stopWalk();
    drainDispatcher();
    EXPECT_EQ(widget->getCreature(), creature);
    // Equal outfits afterwards show that the widget's reads left the creature's look unchanged.
    EXPECT_EQ(creature->getOutfit(), widget->getOutfit());
    widget->destroy();
}

} // namespace
