// Creature drawing on the recorded lists of a draw pool: each thing-type draw adds one
// rectangle of the type's size (32 x 32 here) at its point.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "creaturefixture.h"
#include "game/lightview.h"
#include "map/map.h"
#include "map/tile.h"

// The local player as far as its light goes; outside the anonymous namespace for its script
// class name.
class LocalCreature : public Player
{
public:
    // Built with KindLocalPlayer, the kind the light test relies on: a plain Monster under the
    // same dark map light gets no light source.
    LocalCreature() : Player(KindLocalPlayer) { }
};

namespace {

class CreatureDrawTest : public CreatureTest
{
protected:
    // Returns the commands that one draw at dest leaves on the recorded lists. The default point
    // 64,64 is the one every expected rectangle below starts from.
    static std::vector<Drawn> draw(const CreaturePtr& creature, const Point& dest = Point(64, 64))
    {
        return record([&] { creature->draw(dest); });
    }

    // Every fixture thing type here is 32 x 32, so one unscaled, undisplaced draw covers exactly
    // this rectangle.
    static Rect tileAt(int x, int y) { return Rect(x, y, 32, 32); }
};

TEST_F(CreatureDrawTest, WhoIsDrawn)
{
    const auto monster = make<Monster>();
    monster->setDrawOutfitColor(false);
    // With the colour passes off, a living monster is one white rectangle at its point.
    EXPECT_EQ(draw(monster), std::vector<Drawn>({{tileAt(64, 64), Color::white}}));
    EXPECT_TRUE(record([&] { monster->draw(Point(64, 64), false); }).empty()) << "drawThings off";
    // Zero health counts as dead, and a dead monster draws nothing.
    monster->setHealthPercent(0);
    EXPECT_TRUE(draw(monster).empty()) << "dead";

    // An effect look with this aux type makes a monster report itself invisible, as asserted
    // below.
    Outfit invisible;
    invisible.category = ThingCategoryEffect;
    invisible.auxType = 13;
    const auto hidden = make<Monster>();
    hidden->setOutfit(invisible, false);
    EXPECT_TRUE(hidden->isInvisible());
    EXPECT_TRUE(draw(hidden).empty()) << "an invisible monster";
    const auto player = make<Player>();
    player->setOutfit(invisible, false);
    // The same look on a player is still drawn, once.
    EXPECT_EQ(draw(player).size(), 1u) << "an invisible player shows the invisible look";
}

TEST_F(CreatureDrawTest, AddonsChooseTheRows)
{
    const auto creature = make(OUTFIT);
    creature->setDrawOutfitColor(false);
    using Cells = std::vector<std::pair<float, float>>;
    // Sets the addons on the look and returns the sprite cell of each draw. The base cell comes
    // first, then one cell per addon bit that is set.
    const auto rows = [&](uint8_t addons) {
        Outfit look = creature->getOutfit();
        look.addons = addons;
        creature->setOutfit(look, false);
        Cells cells;
        for (const Drawn& d : draw(creature))
            cells.emplace_back(d.src.x, d.src.y);
        return cells;
    };
    const auto none = rows(0);
    const auto one = rows(1);
    const auto two = rows(2);
    const auto both = rows(3);
    ASSERT_EQ(none.size(), 1u);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(both.size(), 3u);
    // An addon never moves the base cell, only adds a row after it.
    EXPECT_EQ(one[0], none[0]);
    EXPECT_EQ(two[0], none[0]);
    EXPECT_NE(one[1], two[1]) << "addon 1 and addon 2 are different rows";
    // Both addons: base, then addon 1's row, then addon 2's, each in the same order as when drawn
    // alone.
    EXPECT_EQ(both, Cells({none[0], one[1], two[1]}));
}

TEST_F(CreatureDrawTest, FourColourPassesOverTheMask)
{
    const auto creature = make(OUTFIT);
    Outfit look = creature->getOutfit();
    look.setHead(10);
    look.setBody(20);
    look.setLegs(30);
    look.setFeet(40);
    creature->setOutfit(look, false);
    const auto drawn = draw(creature);
    // One plain draw of the first layer, then one pass per outfit colour over the mask.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_FALSE(drawn[0].outfitColorMode);
    const struct
    {
        uint8_t channel;
        Color color;
    } passes[] = {{4, look.headColor}, {1, look.bodyColor}, {2, look.legsColor}, {3, look.feetColor}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(drawn[i + 1].outfitColorMode);
        EXPECT_EQ(drawn[i + 1].outfitChannel, passes[i].channel);
        EXPECT_EQ(drawn[i + 1].color, passes[i].color);
        EXPECT_EQ(drawn[i + 1].rect, tileAt(64, 64));
    }
    EXPECT_NE(drawn[1].src.x + drawn[1].src.y, drawn[0].src.x + drawn[0].src.y) << "the mask layer's cell";
    std::set<std::pair<float, float>> slots;
    for (size_t i = 1; i < 5; ++i)
        slots.emplace(drawn[i].src.x, drawn[i].src.y);
    // Four distinct cells mean the four passes do not reuse one mask cell.
    EXPECT_EQ(slots.size(), 4u) << "each pass draws the mask separated for its own colour";

    creature->setDrawOutfitColor(false);
    // With outfit colours turned off, only the plain draw remains.
    EXPECT_EQ(draw(creature).size(), 1u);
    const auto plain = make(PLAIN_OUTFIT);
    EXPECT_EQ(draw(plain).size(), 1u) << "one layer: no mask to colour";
}

TEST_F(CreatureDrawTest, MarkedCopyIsASilhouette)
{
    const auto creature = make();
    creature->setMarked("#ff0000");
    const auto drawn = draw(creature);
    // The marked copy is a second draw over the same rectangle, tinted instead of white.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].color, Color::white);
    EXPECT_EQ(drawn[1].rect, drawn[0].rect);
    EXPECT_NE(drawn[1].color, Color::white);
}

TEST_F(CreatureDrawTest, GrowsAroundItsCentre)
{
    const auto creature = make(DISPLACED);
    // Unscaled, the type's displacement of 8 moves the 32 x 32 rectangle from 64,64 to 56,56.
    EXPECT_EQ(draw(creature), std::vector<Drawn>({{tileAt(56, 56), Color::white}}));
    creature->setScaleFactor(2.f, 0);
    // (displacement 8 + 32) / 2 = 20 up-left, then the sprite at twice its size and displacement.
    EXPECT_EQ(draw(creature), std::vector<Drawn>({{Rect(64 - 20 - 16, 64 - 20 - 16, 64, 64), Color::white}}));
}

TEST_F(CreatureDrawTest, MountFirstThenTheRider)
{
    const auto creature = make(RIDER);
    creature->setDrawOutfitColor(false);
    Outfit look = creature->getOutfit();
    look.mount = MOUNT;
    creature->setOutfit(look, false);
    creature->setMountShader("No such program");
    // A shader name that is not registered leaves the mount without a program, so its id stays 0.
    EXPECT_EQ(creature->getMountShaderId(), 0);
    EXPECT_EQ(creature->getDisplacementX(), 4) << "mounted: the mount's displacement";
    const auto drawn = draw(creature);
    ASSERT_EQ(drawn.size(), 2u);
    // The mount at dest less its displacement twice (the type subtracts it again); the rider
    // back by its own displacement (0).
    EXPECT_EQ(drawn[0].rect, tileAt(64 - 8, 64 - 12));
    EXPECT_EQ(drawn[1].rect, tileAt(60, 58));

    // A mount id with no thing type behind it is ignored, and only the rider is drawn.
    look.mount = 999;
    creature->setOutfit(look, false);
    EXPECT_EQ(draw(creature).size(), 1u) << "a mount without a thing type: not mounted";
}

TEST_F(CreatureDrawTest, OutfitIntoARectangle)
{
    const auto creature = make();
    creature->setDrawOutfitColor(false);
    // The drawn list also holds pool actions, so the outfit's draw is bracketed by the buffer's
    // bind and release.
    const auto drawn =
        record([&] { creature->drawOutfit(Rect(10, 20, 100, 100), 0, true); }, DrawPoolType::FOREGROUND_UI, true);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(drawn[0].action) << "bind";
    // Centred in the 64 x 64 buffer: 32 + (64 - 32) / 2 - 32 = 16.
    EXPECT_EQ(drawn[1].rect, tileAt(16, 16));
    EXPECT_TRUE(drawn[2].action) << "release";
    const auto corner =
        record([&] { creature->drawOutfit(Rect(10, 20, 100, 100), 40, false); }, DrawPoolType::FOREGROUND_UI, true);
    ASSERT_EQ(corner.size(), 3u);
    EXPECT_EQ(corner[1].rect, tileAt(32, 32)) << "not centred: the sprite size";
}

TEST_F(CreatureDrawTest, DrawElevationSlidesWithItsFeature)
{
    ground(Position(10, 10, 7));
    ground(Position(11, 10, 7));
    // Each elevated item adds 8, so two of them make the target tile's elevation 16.
    for (int i = 0; i < 2; ++i)
        g_map.addThing(Item::create(ELEVATED), Position(11, 10, 7));
    const auto creature = make<Monster>();
    creature->setSpeed(220);
    g_map.addThing(creature, Position(11, 10, 7));
    EXPECT_EQ(creature->getDrawElevation(), 16) << "standing: its tile's";

    // Mid-step, the elevation comes from the walking tile, which has no elevated items.
    creature->walk(Position(10, 10, 7), Position(11, 10, 7));
    ASSERT_TRUE(creature->getWalkingTile());
    EXPECT_EQ(creature->getDrawElevation(), 0) << "sliding: the walking tile's";
    g_game.enableFeature(Qln::FeatureElevationSlide);
    // At speed 220 the test treats 250 ms as half a step: 0 + 16 / 2 = 8.
    advance(250);
    EXPECT_EQ(creature->getDrawElevation(), 8) << "half the step: half way from 0 to 16";
    advance(500);
    EXPECT_EQ(creature->getDrawElevation(), 16);
    g_game.disableFeature(Qln::FeatureElevationSlide);
    // Stopping the walk keeps an unfinished step from outliving the test.
    creature->stopWalk();
}

TEST_F(CreatureDrawTest, DrawElevationFollowsItsTileWhileStanding)
{
    ground(Position(10, 10, 7));
    const auto creature = make<Monster>();
    g_map.addThing(creature, Position(10, 10, 7));
    EXPECT_EQ(creature->getDrawElevation(), 0);
    const auto item = Item::create(ELEVATED);
    g_map.addThing(item, Position(10, 10, 7));
    EXPECT_EQ(creature->getDrawElevation(), 8) << "an item put under a creature that stands still";
    g_map.removeThing(item);
    EXPECT_EQ(creature->getDrawElevation(), 0) << "and taken away again";
}

TEST_F(CreatureDrawTest, LightOfTheLocalPlayerInTheDark)
{
    // Gives a 10 x 10 view of 32-pixel squares a global light of intensity 0, draws the creature's
    // light at 0,0, and returns the sources that were added.
    const auto lightsOf = [](const CreaturePtr& creature) {
        const auto light = LightView::create(Size(-1, -1));
        light->resize(Size(10, 10), 32);
        light->setGlobalLight({0, 215});
        record([&] { creature->drawLight(Point(0, 0), light.get()); });
        return light->getSources();
    };
    // The script class has to be registered before make binds the creature to a script global.
    g_lua.registerClass("LocalCreature", "Player");
    const auto player = make<LocalCreature>();
    player->setPosition(Position(10, 10, 7));
    g_map.setLight(Light{10, 215});
    auto sources = lightsOf(player);
    ASSERT_EQ(sources.size(), 1u) << "dark: at least intensity 2";
    EXPECT_EQ(sources[0].intensity, 2);
    // 16 is half of a 32-pixel square from the drawing point 0,0.
    EXPECT_EQ(sources[0].x, 16) << "at the middle of the square";

    player->setLight(Light{5, 230});
    sources = lightsOf(player);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].color, 215) << "a colour above 215 becomes 215";
    EXPECT_EQ(sources[0].intensity, 5);

    // A map light of intensity 200 counts as daylight, so a zero-intensity player adds no source.
    g_map.setLight(Light{200, 215});
    player->setLight(Light{0, 215});
    EXPECT_TRUE(lightsOf(player).empty()) << "daylight: no minimum";
    player->setPosition(Position(10, 10, 8));
    EXPECT_EQ(lightsOf(player).size(), 1u) << "underground: the minimum again";
    g_map.setLight(Light{10, 215});
    EXPECT_TRUE(lightsOf(make<Monster>()).empty()) << "only the local player";
    // Zero intensity is put back on the shared map light, so later tests do not start in the dark.
    g_map.setLight(Light{0, 215});
}

TEST_F(CreatureDrawTest, ExactSizeCachedAndAtLeastASprite)
{
    // The file is only read by the load below. The first size is measured with the default sprite
    // size.
    writeFile("data/setup.wyml", "game:\n  sprite-size: 64\n");
    const auto creature = make(OUTFIT);
    EXPECT_EQ(creature->getExactSize(), 32);
    g_gameConfig.load();
    EXPECT_EQ(creature->getExactSize(), 32) << "cached";
    Outfit look = creature->getOutfit();
    look.addons = 1;
    creature->setOutfit(look, false);
    EXPECT_EQ(creature->getExactSize(), 64) << "a new look measures again, at least the sprite size";
    // Reset, so the 64-pixel sprite size does not carry over into other tests.
    g_gameConfig.reset();
}

} // namespace
