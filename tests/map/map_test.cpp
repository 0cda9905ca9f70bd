/*
 * Tests the global map against its blocks, the minimap, map views, the draw dispatcher and Lua,
 * using the MapTest fixture and its helpers to build items, creatures, missiles and effects. The
 * tests cover tile lookup and creation at the edges of the coordinate range, how a TileBlock's row
 * and column masks follow its slots, adding and removing things, the floating-effect switch, and
 * what removal tells views and the minimap. Several tests depend on cleaning posting its
 * speech-text removals to g_drawDispatcher, so a poll or drain is needed before the text list
 * changes. Later tests check the reuse of released items and tiles, item search, the creature
 * registry and the order of cleanDynamicThings.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "game/attachedeffect.h"
#include "game/localplayer.h"
#include "game/statictext.h"
#include "mapfixture.h"
#include "script/luabinder.h"
#include "ui/uiwidget.h"

namespace {

// The square most tests work on, on floor 7.
const Position POS(100, 100, 7);

} // namespace

// Positions at and past the ends of each axis must be rejected by every lookup and creation call
// alike.
TEST_F(MapTest, ValidityEdgesAndBlocks)
{
    struct Case
    {
        Position pos;
        bool valid;
    };
    // 65535 on x or y, floor 16 and -1 are expected invalid, while (65534, 65534, 15) and the
    // origin are valid. The (0, 0, 0) tile made here is also the floor-0 tile the end of this test
    // relies on.
    const std::vector<Case> cases = {
        {{65535, 100, 7}, false}, {{100, 65535, 7}, false},   {{100, 100, 16}, false}, {{-1, 100, 7}, false},
        {{100, -1, 7}, false},    {{65534, 65534, 15}, true}, {{0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Map::isValidPosition(c.pos), c.valid) << c.pos.toString();
        // getTile is checked before any creation, so a tile found here would mean a lookup created
        // one.
        EXPECT_FALSE(g_map.getTile(c.pos)) << c.pos.toString() << ": lookups never create";
        // For invalid positions getOrCreateTile and createTile both return null; for valid ones
        // getTile must hand back the very pointer just made.
        const TilePtr made = g_map.getOrCreateTile(c.pos);
        EXPECT_EQ(made != nullptr, c.valid) << c.pos.toString();
        EXPECT_EQ(g_map.getTile(c.pos), made) << c.pos.toString();
        EXPECT_EQ(g_map.createTile(c.pos) != nullptr, c.valid) << c.pos.toString();
        if (made) {
            EXPECT_EQ(made->getPosition(), c.pos);
        }
    }

    // 1024 rows apart: other blocks, other tiles.
    const Position near(100, 100, 7);
    // 1124 - 100 = 1024, a multiple of the 32-square block size, so both squares share a slot
    // index within their blocks and only the block key tells them apart.
    const Position far(100, 1124, 7);
    EXPECT_NE(TileBlock::keyOf(near), TileBlock::keyOf(far));
    EXPECT_EQ(TileBlock::slotOf(near), TileBlock::slotOf(far));
    // Creating the near tile must not make the far square, with the same slot in another block,
    // look filled.
    const TilePtr a = g_map.getOrCreateTile(near);
    EXPECT_FALSE(g_map.getTile(far));
    const TilePtr b = g_map.getOrCreateTile(far);
    EXPECT_NE(a, b);
    EXPECT_EQ(g_map.getTile(near), a);
    // A block spans 32 squares: (31, 31) shares the origin's key, a step of 32 in x adds 1 to the
    // key and a step of 32 in y adds 2048.
    EXPECT_EQ(TileBlock::keyOf(Position(31, 31, 7)), TileBlock::keyOf(Position(0, 0, 7)));
    EXPECT_EQ(TileBlock::keyOf(Position(32, 0, 7)), 1u);
    EXPECT_EQ(TileBlock::keyOf(Position(0, 32, 7)), 2048u);

    // createTile replaces the tile there with an empty one.
    a->addThing(item(GROUND));
    // createTile puts a new empty tile in the slot even though a ground lies on the old one; a
    // keeps the old tile alive outside the map.
    const TilePtr fresh = g_map.createTile(near);
    EXPECT_NE(fresh, a);
    EXPECT_TRUE(g_map.getTile(near)->isEmpty());

    // Tiles of one floor, or of all floors in floor order.
    g_map.getOrCreateTile(Position(5, 5, 3));
    // Only the floor-3 tile is on floor 3. An out-of-range floor gives an empty list rather than
    // an error.
    EXPECT_EQ(g_map.getTiles(3).size(), 1u);
    EXPECT_EQ(g_map.getTiles(16).size(), 0u);
    // -1 asks for every floor, and the tiles must come back ordered by floor.
    const std::vector<TilePtr> all = g_map.getTiles(-1);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()->getPosition().z, 0) << "floor 0 first";
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const TilePtr& l, const TilePtr& r) {
        return l->getPosition().z < r->getPosition().z;
    }));
}

// The walks over a block read only the rows its mask of rows names and the columns its row
// masks name: each must follow every way a slot fills and empties, or a walk skips tiles.
TEST_F(MapTest, ABlocksMasksFollowItsSlots)
{
    // One change to a single slot of a fresh block and the masks expected after it.
    struct Step
    {
        const char* what;
        int x, y;  // in the block at (0, 0)
        bool fill; // set a tile (true) or empty the slot (false)
        bool take; // empty through take rather than set(nullptr)
        // Bit y is set while row y holds at least one tile.
        uint32_t usedRows;
        // Bit x is set while column x of row y holds a tile.
        uint32_t row; // the mask of row y after the step
    };
    // Traced: (3, 0) sets row bit 0 (0x1) and column bit 3 (0x8); (31, 31) adds row bit 31
    // (0x80000001). Emptying (3, 0) keeps row 0 alive through column 31. Emptying (31, 0) clears
    // row bit 0. Emptying (5, 7), already empty, changes nothing. Filling (0, 16) sets only bit 16
    // (0x10000).
    const std::vector<Step> steps = {
        {"the first tile", 3, 0, true, false, 0x1, 0x8},
        {"the last row and column", 31, 31, true, false, 0x80000001, 0x80000000},
        {"a second tile on a row", 31, 0, true, false, 0x80000001, 0x80000008},
        {"one of two tiles of a row leaves", 3, 0, false, false, 0x80000001, 0x80000000},
        {"a row's last tile leaves", 31, 0, false, false, 0x80000000, 0},
        {"emptying an empty slot", 5, 7, false, false, 0x80000000, 0},
        {"taken", 31, 31, false, true, 0, 0},
        {"filled again", 0, 16, true, false, 0x10000, 0x1},
    };
    // A default-made block starts with no rows in use.
    TileBlock block;
    EXPECT_TRUE(block.isEmpty());
    for (const Step& step : steps) {
        const Position pos(step.x, step.y, 7);
        if (step.fill)
            block.set(pos, std::make_shared<Tile>(pos));
        else if (step.take)
            EXPECT_TRUE(block.take(step.y, step.x)) << step.what;
        else
            block.set(pos, nullptr);
        EXPECT_EQ(block.usedRows(), step.usedRows) << step.what;
        EXPECT_EQ(block.rowMask(step.y), step.row) << step.what;
        // Emptiness must follow the row mask alone, so a leftover bit would keep an empty block
        // alive.
        EXPECT_EQ(block.isEmpty(), step.usedRows == 0) << step.what;
        EXPECT_EQ(block.get(pos) != nullptr, step.fill) << step.what;
    }

    // Through the map: tiles taken away and put back on the rows of one block, then the
    // removal of the unaware ones must find every tile the masks name.
    const Position centre(1000, 1000, 7);
    // The central position decides which squares are aware; the tiles below are placed outside
    // that area.
    g_map.setCentralPosition(centre);
    const Position corner(1024, 992, 7); // a block the aware area's east edge (1009) leaves out
    // Fills rows 0, 3, 6, ... 30, shifting the column by row % 5 so the block uses several
    // columns.
    for (int row = 0; row < TileBlock::SIZE; row += 3)
        ASSERT_TRUE(g_map.getOrCreateTile(Position(corner.x + row % 5, corner.y + row, 7)));
    // Cleans rows 0, 6, 12, 18, 24 and 30 again, leaving rows 3, 9, 15, 21 and 27. Each cleaned
    // row's mask bits must be cleared for the removal walk to stay right.
    for (int row = 0; row < TileBlock::SIZE; row += 6)
        g_map.cleanTile(Position(corner.x + row % 5, corner.y + row, 7));
    // Row 12 is refilled in a different column, and row 31 is filled for the first time.
    ASSERT_TRUE(g_map.getOrCreateTile(Position(corner.x + 7, corner.y + 12, 7)));
    ASSERT_TRUE(g_map.getOrCreateTile(Position(corner.x, corner.y + 31, 7)));
    const Position aware(1009, 1000, 7);
    ASSERT_TRUE(g_map.getOrCreateTile(aware));
    // Every tile of the corner block lies outside the aware area, so the walk must reach every
    // filled row and column to drop them all.
    g_map.removeUnawareThings();
    EXPECT_EQ(g_map.getTiles(7).size(), 1u) << "only the aware tile stays";
    EXPECT_TRUE(g_map.getTile(aware));
    g_map.clean();
}

TEST_F(MapTest, AddingAndRemovingThings)
{
    // An item with id 0 adds nothing, and no tile is created for it.
    g_map.addThing(item(0), POS);
    EXPECT_FALSE(g_map.getTile(POS)) << "an item with id 0 adds nothing";
    g_map.addThing(nullptr, POS);
    EXPECT_FALSE(g_map.getTile(POS));

    // A missile goes to its floor's list, never onto a tile.
    const MissilePtr flying = missile();
    // Missiles are kept in a per-floor list, so no tile appears for them.
    g_map.addThing(flying, POS);
    EXPECT_FALSE(g_map.getTile(POS));
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_EQ(flying->getPosition(), POS);
    // A missile is removed only once; the second call finds nothing.
    EXPECT_TRUE(g_map.removeThing(flying));
    EXPECT_FALSE(g_map.removeThing(flying));
    // On floor 16, out of range, the missile is dropped.
    g_map.addThing(missile(), Position(100, 100, 16));
    EXPECT_TRUE(g_map.getFloorMissiles(16).empty()) << "no such floor";

    // Stack positions address the tile's things.
    const ItemPtr ground = item(GROUND);
    const ItemPtr plain = item(PLAIN);
    // The plain item goes in first, yet the ground added after it takes stack position 0, so the
    // tile orders things by kind rather than by arrival.
    g_map.addThing(plain, POS);
    g_map.addThing(ground, POS);
    EXPECT_EQ(g_map.getThing(POS, 0), ground);
    EXPECT_EQ(g_map.getThing(POS, 1), plain);
    EXPECT_FALSE(g_map.getThing(POS, 2));
    EXPECT_FALSE(g_map.getThing(POS, -1));
    EXPECT_FALSE(g_map.getThing(Position(1, 1, 7), 0));
    // A stack position past the end removes nothing and reports false.
    EXPECT_FALSE(g_map.removeThingByPos(POS, 5));
    EXPECT_TRUE(g_map.removeThingByPos(POS, 1));
    EXPECT_EQ(g_map.getTile(POS)->getThingCount(), 1);

    // A thing whose position names another tile is not found there.
    const ItemPtr elsewhere = item(PLAIN);
    // removeThing finds the tile through the thing's own position. Moving that position to POS
    // sends the search to a tile that does not hold the item, so it stays on (101, 100).
    g_map.addThing(elsewhere, Position(101, 100, 7));
    elsewhere->setPosition(POS);
    EXPECT_FALSE(g_map.removeThing(elsewhere));
    EXPECT_FALSE(g_map.removeThing(nullptr));
}

// The local player's steps run ahead of the map while the server has not confirmed them: it
// is taken off the tile it lies on, not the one it is heading for.
TEST_F(MapTest, APreWalkingLocalPlayerIsRemovedFromItsOwnTile)
{
    // Id 7 gives the player an identity for the map's creature handling.
    const auto player = std::make_shared<LocalPlayer>();
    player->setId(7);
    const Position east(POS.x + 1, POS.y, POS.z);
    // The ground on the east square makes the pre-walk step possible.
    g_map.addThing(item(GROUND), east);
    g_map.addThing(player, POS);
    // preWalk moves the player's position east before the server confirms the step, while the
    // player still lies on POS.
    player->preWalk(Qln::East);
    ASSERT_EQ(player->getPosition(), east);
    EXPECT_TRUE(g_map.removeThing(player));
    // -1 means the player is no longer in POS's stack.
    EXPECT_EQ(g_map.getTile(POS)->getThingStackPos(player), -1);
    EXPECT_FALSE(g_map.removeThing(player)) << "once";
}

TEST_F(MapTest, FloatingEffects)
{
    const EffectPtr floating = effect(SMALL_EFFECT);
    // With floating effects on by default, an effect is kept on a tile that has no ground.
    g_map.addThing(floating, POS);
    EXPECT_EQ(g_map.getTile(POS)->getEffects().size(), 1u) << "on by default";

    // With floating effects off, an effect on a groundless square is dropped, though the tile is
    // still created. Once a ground is there, the effect is added.
    g_map.setFloatingEffect(false);
    EXPECT_FALSE(g_map.isDrawingFloatingEffects());
    const Position bare(120, 100, 7);
    g_map.addThing(effect(SMALL_EFFECT), bare);
    ASSERT_TRUE(g_map.getTile(bare)) << "the tile is created";
    EXPECT_TRUE(g_map.getTile(bare)->getEffects().empty()) << "the effect is dropped";
    g_map.addThing(item(GROUND), bare);
    g_map.addThing(effect(SMALL_EFFECT), bare);
    EXPECT_EQ(g_map.getTile(bare)->getEffects().size(), 1u) << "with a ground it is added";
}

TEST_F(MapTest, RemovalTellsTheViewsAndTheMinimap)
{
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    // makeOpaque gives WALL an opaque type, which is what makes its removal reset the views'
    // covering cache.
    makeOpaque(WALL);
    const ItemPtr wall = item(WALL);
    const ItemPtr plain = item(PLAIN);
    const CreaturePtr someone = creature();
    g_map.addThing(wall, POS);
    g_map.addThing(plain, POS);
    g_map.addThing(someone, POS);
    // Adding items marks the square as seen on the minimap.
    EXPECT_TRUE(g_minimap.getTile(POS).hasFlag(MinimapTileWasSeen));
    g_minimap.clean();
    // Adding a creature next door must not bring back the minimap block that clean removed.
    g_map.addThing(creature(), Position(POS.x + 1, POS.y, POS.z));
    EXPECT_FALSE(g_minimap.hasBlock(POS)) << "items only";
    // The flags are cleared so the checks below see only what each removal sets.
    view->clearRefreshFlags();

    // Removing a creature leaves the minimap alone, while removing an item updates it. Only an
    // opaque item forces a covering-cache reset.
    EXPECT_TRUE(g_map.removeThing(someone));
    EXPECT_FALSE(g_minimap.hasBlock(POS)) << "not for a creature";
    EXPECT_TRUE(g_map.removeThing(plain));
    EXPECT_FALSE(view->mustResetCoveringCache()) << "a transparent type";
    EXPECT_TRUE(g_minimap.hasBlock(POS));
    g_minimap.clean();
    EXPECT_TRUE(g_map.removeThing(wall));
    EXPECT_TRUE(view->mustResetCoveringCache()) << "an opaque type";
    EXPECT_TRUE(g_minimap.hasBlock(POS));
}

// Inside a batch the texts go as they would square by square: the speech on the cleaned
// squares on the map-draw step, the rest kept, and a text put down after the cleaning kept.
TEST_F(MapTest, ABatchOfCleanedSquaresDropsTheirSpeechTexts)
{
    // The three mode-0 texts made below each log this warning.
    expectLog(Fw::LogWarning, "Unknown speak type: 0", 3); // texts of mode 0 stand for any speech
    // Makes a one-message text. Mode 0 is taken as plain speech; the test treats mode 3 as a kind
    // that cleaning keeps.
    const auto speech = [](const char* words, uint8_t mode = 0) {
        const auto text = std::make_shared<StaticText>();
        EXPECT_TRUE(text->addMessage("someone", mode, words));
        return text;
    };
    const Position second(101, 100, 7);
    const Position third(102, 100, 7);
    const auto first = speech("one");
    const auto yell = speech("TWO", 3);
    const auto kept = speech("three");
    g_map.addStaticText(first, POS);
    g_map.addStaticText(yell, second);
    g_map.addStaticText(kept, third);
    // addStaticText places texts through the draw dispatcher, so the list holds all three only
    // after a poll.
    g_drawDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 3u);

    const auto later = speech("again");
    {
        // Batches nest. Removals collected in the inner and outer batches are posted only when the
        // outermost one ends.
        const Map::CleanBatch outer;
        {
            const Map::CleanBatch inner;
            g_map.cleanTile(POS);
        }
        g_map.cleanTile(second);
        g_drawDispatcher.poll();
        EXPECT_EQ(g_map.getStaticTexts().size(), 3u) << "nothing before the outermost batch ends";
        // A text added at POS after its cleaning, still inside the batch, must survive the batch's
        // end.
        g_map.addStaticText(later, POS);
    }
    g_drawDispatcher.poll();
    // first is dropped with POS. yell survives its cleaned square because of its mode. kept stays
    // because its square was not cleaned. later stays because it came after the cleaning.
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{yell, kept, later}));

    // The batch ends the same when the reading throws.
    try {
        // The batch ends in its destructor, so stack unwinding from the throw still posts the
        // removal of kept.
        const Map::CleanBatch batch;
        g_map.cleanTile(third);
        throw std::runtime_error("cut short");
    } catch (const std::runtime_error&) { }
    g_drawDispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{yell, later}));
}

// The speech texts that may lie on a square are dropped with it however they got there: posted
// and not yet placed, merged into another, or beside texts that went.
TEST_F(MapTest, CleanedSquaresDropTheSpeechTextsOnTheirWay)
{
    // The fixture expects nine of these warnings in this test.
    expectLog(Fw::LogWarning, "Unknown speak type: 0", 9); // texts of mode 0 stand for any speech
    const auto speech = [](const char* words) {
        const auto text = std::make_shared<StaticText>();
        EXPECT_TRUE(text->addMessage("someone", 0, words));
        return text;
    };
    const Position second(101, 100, 7);
    const Position third(102, 100, 7);

    // Posted before the cleaning, placed after it.
    g_map.addStaticText(speech("one"), POS);
    g_map.cleanTile(POS);
    drainDispatchers();
    EXPECT_TRUE(g_map.getStaticTexts().empty());

    // Two texts of one speaker merge into one; the next cleanings still find theirs.
    const auto merged = speech("two");
    g_map.addStaticText(merged, POS);
    // A second text from the same speaker on the same square merges into merged instead of getting
    // its own entry.
    g_map.addStaticText(speech("three"), POS);
    const auto other = speech("four");
    g_map.addStaticText(other, second);
    const auto removed = speech("five");
    g_map.addStaticText(removed, third);
    drainDispatchers();
    ASSERT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{merged, other, removed}));
    // removed leaves through removeStaticText before any cleaning, so cleaning second must still
    // drop other and leave merged.
    g_map.removeStaticText(removed);
    g_map.cleanTile(second);
    drainDispatchers();
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{merged}));
    // Cleaning POS must drop merged although it holds two messages.
    g_map.cleanTile(POS);
    drainDispatchers();
    EXPECT_TRUE(g_map.getStaticTexts().empty());

    // Texts cleaned away all at once leave no count behind, nor do texts added afterwards.
    g_map.addStaticText(speech("six"), second);
    drainDispatchers();
    // cleanTexts removes every text at once. The later text at third must then still be found and
    // dropped by cleaning third.
    g_map.cleanTexts();
    const auto last = speech("seven");
    g_map.addStaticText(last, third);
    drainDispatchers();
    g_map.cleanTile(third);
    drainDispatchers();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

// Items and tiles the map let go are made over for the next squares only when nothing else
// holds them and neither scripts nor attachments touched them; made over, they are what a new
// one is.
TEST_F(MapTest, ItemsAndTilesLetGoAreMadeOverAsNew)
{
    const Position second(101, 100, 7);
    const Position third(102, 100, 7);
    g_map.addThing(item(GROUND), POS);
    {
        // An item with every resettable field changed, so the reused item can show that each field
        // was reset.
        ItemPtr worn = item(PLAIN);
        worn->setCountOrSubType(7);
        worn->setTier(3);
        worn->setTooltip("old");
        worn->setColor(Color(1, 2, 3, 4));
        worn->setDecoration(0x0F);
        worn->setSlotStates(0x05);
        worn->setGlowSuppressed(true);
        worn->setDurationTime(9);
        worn->setCharges(4);
        worn->setMarked("red");
        worn->setHighlight("blue");
        worn->setScaleFactor(2.f, 100);
        worn->setCanDraw(false);
        worn->setAnimate(false);
        // Moved in, the map holds the item's only reference, a condition for it to be reused.
        g_map.addThing(std::move(worn), POS);
    }
    // The raw pointers taken here serve only to compare addresses after the tile and item are
    // released.
    const TilePtr& slot = g_map.getTile(POS);
    ASSERT_TRUE(slot);
    Tile* const firstTile = slot.get();
    // Index 1 because the ground sits at stack position 0.
    const Thing* const wornRaw = slot->getThings()[1].get();
    slot->setFill(Color(9, 9, 9, 9));
    slot->select(Tile::SelectUnfiltered);
    // The counters are read before cleaning so the checks below see only the reuse.
    const int32_t created = g_stats.getThingsCreated();
    const int32_t destroyed = g_stats.getThingsDestroyed();
    // Nothing else holds the tile, so cleaning releases it along with its ground and the worn
    // item.
    g_map.cleanTile(POS);
    ASSERT_FALSE(g_map.getTile(POS));

    std::vector<ItemPtr> made;
    ItemPtr madeOver;
    // Two calls, because the ground and the worn item were both released; the loop keeps whichever
    // new item has the worn item's address.
    for (int i = 0; i < 2; ++i) {
        made.push_back(g_map.newItem(PLAIN));
        if (made.back().get() == wornRaw)
            madeOver = made.back();
    }
    ASSERT_TRUE(madeOver) << "the test reaches an item made over";
    // Each reuse is counted as one thing destroyed and one created, as if freed and made anew.
    EXPECT_EQ(g_stats.getThingsDestroyed() - destroyed, 2) << "each made over: one thing gone";
    EXPECT_EQ(g_stats.getThingsCreated() - created, 2) << "and one made";
    const ItemPtr fresh = item(PLAIN);
    // The reused item must match a newly made one field by field, including no position and stack
    // position -1.
    for (const Item* one : {fresh.get(), madeOver.get()}) {
        EXPECT_EQ(one->getId(), PLAIN);
        EXPECT_EQ(one->getCountOrSubType(), 0);
        EXPECT_EQ(one->getTier(), 0);
        EXPECT_EQ(one->getTooltip(), "");
        EXPECT_EQ(one->getColor().rgba(), Color::white.rgba());
        EXPECT_EQ(one->getDecoration(), 0);
        EXPECT_EQ(one->getSlotStates(), 0);
        EXPECT_FALSE(one->isGlowSuppressed());
        EXPECT_EQ(one->getDurationTime(), 0u);
        EXPECT_EQ(one->getCharges(), 0u);
        EXPECT_FALSE(one->isMarked());
        EXPECT_FALSE(one->isHighlighted());
        EXPECT_FLOAT_EQ(one->getScaleFactor(), 1.f);
        EXPECT_TRUE(one->canDraw());
        EXPECT_TRUE(one->canAnimate());
        EXPECT_EQ(one->getShaderId(), 0);
        EXPECT_FALSE(one->getPosition().isValid());
        EXPECT_EQ(one->getRawStackPos(), -1);
    }

    // The tile let go serves the next square, as a new tile.
    g_map.addThing(item(PLAIN), second);
    const TilePtr& next = g_map.getTile(second);
    ASSERT_EQ(next.get(), firstTile) << "the test reaches a tile made over";
    EXPECT_EQ(next->getPosition(), second);
    EXPECT_EQ(next->getFill().rgba(), Color(0, 0, 0, 0).rgba());
    EXPECT_FALSE(next->isSelected());
    EXPECT_EQ(next->getThingCount(), 1);
    EXPECT_FALSE(next->getGround());
    EXPECT_EQ(next->getThings()[0]->getPosition(), second);

    // Held, given script fields or an attachment: let go for good, never made over.
    const ItemPtr held = item(PLAIN);
    g_map.addThing(held, third);
    {
        ItemPtr scripted = item(PLAIN);
        scripted->setField("mark", nullptr);
        ItemPtr decorated = item(PLAIN);
        decorated->attachEffect(AttachedEffect::create(SMALL_EFFECT, ThingCategoryEffect));
        g_map.addThing(std::move(scripted), third);
        g_map.addThing(std::move(decorated), third);
    }
    // keptTile holds second's tile outside the map, so that tile must not be reused either.
    const TilePtr keptTile = g_map.getTile(second);
    g_map.cleanTile(third);
    g_map.cleanTile(second);
    std::vector<ItemPtr> givenOut;
    // None of the eight new items may be held, carry script fields or effects, or be held by
    // anyone but givenOut, shown by a use count of 1.
    for (int i = 0; i < 8; ++i)
        givenOut.push_back(g_map.newItem(PLAIN));
    for (const ItemPtr& one : givenOut) {
        EXPECT_NE(one, held);
        EXPECT_FALSE(one->hasFieldsTable());
        EXPECT_FALSE(one->hasAttachedEffects());
        EXPECT_EQ(one->getUseCount(), 1);
    }
    g_map.addThing(item(PLAIN), Position(103, 100, 7));
    EXPECT_NE(g_map.getTile(Position(103, 100, 7)), keptTile) << "a held tile is not made over";
}

TEST_F(MapTest, CleanTileKeepsATileWithAnAttachedEffectAndDropsSpeechTexts)
{
    // The two mode-0 texts below each log this warning.
    expectLog(Fw::LogWarning, "Unknown speak type: 0", 2); // texts of mode 0 stand for any speech
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    g_map.addThing(item(GROUND), POS);
    const TilePtr tile = g_map.getTile(POS);
    view->setDrawHighlightTarget(true);
    // Highlighting this tile lets the test check that cleaning it clears the view's highlight.
    view->highlightTileAt(POS);
    ASSERT_EQ(view->getHighlightedTile(), tile);
    tile->attachEffect(AttachedEffect::create(SMALL_EFFECT, ThingCategoryEffect));
    ASSERT_TRUE(tile->hasAttachedEffects());

    const auto speech = std::make_shared<StaticText>();
    ASSERT_TRUE(speech->addMessage("someone", 0, "hello"));
    const auto yell = std::make_shared<StaticText>();
    ASSERT_TRUE(yell->addMessage("someone", 3, "HELLO"));
    const auto elsewhere = std::make_shared<StaticText>();
    ASSERT_TRUE(elsewhere->addMessage("someone", 0, "there"));
    g_map.addStaticText(speech, POS);
    g_map.addStaticText(yell, POS);
    g_map.addStaticText(elsewhere, Position(101, 100, 7));
    g_drawDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 3u);
    view->clearRefreshFlags();

    // Cleaning empties the tile, but the attached effect keeps it in the map. The highlight goes,
    // the view must refresh its visible tiles, and text removal waits for the draw step.
    g_map.cleanTile(POS);
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(g_map.getTile(POS), tile) << "an attached effect keeps it";
    EXPECT_FALSE(view->getHighlightedTile());
    EXPECT_TRUE(view->mustRefreshVisibleTiles());
    EXPECT_EQ(g_map.getStaticTexts().size(), 3u) << "removed on the map-draw step";
    g_drawDispatcher.poll();
    // Only the mode-0 text on POS goes; the mode-3 text there and the text on another square stay.
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{yell, elsewhere}));

    tile->clearAttachedEffects();
    // Without the attached effect, the empty tile is released.
    g_map.cleanTile(POS);
    EXPECT_FALSE(g_map.getTile(POS)) << "released once empty";

    // A block without the tile tells the minimap; no block, nothing.
    g_minimap.clean();
    g_map.cleanTile(POS);
    EXPECT_EQ(g_minimap.getTile(POS), (MinimapTile{MinimapTileNotPathable | MinimapTileNotWalkable, 255, 10}));
    // No block at (5000, 5000) and an invalid x: cleaning creates nothing on the minimap.
    g_map.cleanTile(Position(5000, 5000, 7));
    g_map.cleanTile(Position(65535, 0, 7));
    EXPECT_FALSE(g_minimap.hasBlock(Position(5000, 5000, 7)));
    EXPECT_FALSE(g_minimap.hasBlock(Position(65535, 0, 7)));
}

TEST_F(MapTest, FindItemsById)
{
    // Five single items on five tiles, then two matches and a non-match on one tile of floor 8.
    for (int x = 0; x < 5; ++x)
        g_map.addThing(item(PLAIN), Position(100 + x, 100, 7));
    const ItemPtr first = item(PLAIN);
    const ItemPtr second = item(PLAIN);
    const Position pair(200, 200, 8);
    g_map.addThing(first, pair);
    g_map.addThing(second, pair);
    g_map.addThing(item(OTHER), pair);

    const Map::ItemsById all = g_map.findItemsById(PLAIN, 100);
    // The result is keyed by position, so the tile with two matches gives one entry, 5 + 1 = 6.
    EXPECT_EQ(all.size(), 6u) << "two matches on one tile give one entry";
    ASSERT_TRUE(all.contains(pair));
    // second, added after first, comes before it in stack order and is the one reported.
    EXPECT_EQ(all.at(pair), second) << "the first in stack order";
    EXPECT_EQ(g_map.findItemsById(PLAIN, 1).size(), 1u);
    // Even with a maximum of 0, one match is returned.
    EXPECT_EQ(g_map.findItemsById(PLAIN, 0).size(), 1u) << "one even for a maximum of 0";
    EXPECT_TRUE(g_map.findItemsById(GROUND, 10).empty());
    EXPECT_EQ(g_map.findItemsById(OTHER, 10).size(), 1u);
}

TEST_F(MapTest, KnownCreaturesAndColours)
{
    const CreaturePtr someone = creature(7);
    // addCreature registers the creature by id, and addThing places it on a tile; the two are
    // separate.
    g_map.addCreature(someone);
    g_map.addThing(someone, POS);
    EXPECT_EQ(g_map.getCreatureById(7), someone);
    const CreaturePtr replacement = creature(7);
    g_map.addCreature(replacement);
    EXPECT_EQ(g_map.getCreatureById(7), replacement) << "an id already present is overwritten";
    // Removing an unknown id leaves the registry as it was.
    g_map.removeCreatureById(0);
    EXPECT_EQ(g_map.getCreatureById(7), replacement);
    g_map.removeCreatureById(7);
    EXPECT_FALSE(g_map.getCreatureById(7));
    // Leaving the registry does not take the creature off its tile.
    EXPECT_EQ(g_map.getTile(POS)->getThingStackPos(someone), 0) << "it stays on its tile";

    const ItemPtr plain = item(PLAIN);
    g_map.colorizeThing(plain, Color::red);
    EXPECT_EQ(plain->getColor(), Color::red);
    g_map.removeThingColor(plain);
    // removeThingColor leaves a fully transparent colour, not the white a new item has.
    EXPECT_EQ(plain->getColor(), Color(0, 0, 0, 0));
    const ItemPtr below = item(PLAIN);
    g_map.addThing(below, POS);
    // below, added after the creature, is the top thing of POS and takes the colour meant for the
    // creature.
    g_map.colorizeThing(someone, Color::blue);
    EXPECT_EQ(below->getColor(), Color::blue) << "a creature colours the top thing of its tile";
    // An effect and a null thing must be accepted without failing.
    g_map.colorizeThing(effect(SMALL_EFFECT), Color::red);
    g_map.colorizeThing(nullptr, Color::red);

    g_map.setWidth(18);
    g_map.setHeight(14);
    EXPECT_EQ(g_map.getSize(), Size(18, 14));
}

TEST_F(MapTest, CleanDynamicThingsRunsInOrder)
{
    expectLog(Fw::LogWarning, "Unknown speak type: 0", 1); // texts of mode 0 stand for any speech
    g_lua.registerClass("UIWidget");
    std::vector<std::string> calls;
    // Each call records its tag with the counts of known creatures, tiles and texts at that
    // moment, so the list shows how far cleaning had got.
    g_lua.bindGlobalFn("snapshot", [&calls](const std::string& tag) {
        const CreaturePtr known = g_map.getCreatureById(7);
        calls.push_back(tag + " known=" + std::to_string(g_map.getKnownCreatures().size()) +
                        " tiles=" + std::to_string(g_map.getTiles().size()) +
                        " texts=" + std::to_string(g_map.getStaticTexts().size()));
    });
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    const CreaturePtr followed = creature(7);
    g_map.addCreature(followed);
    g_map.addThing(followed, POS);
    view->followCreature(followed);
    ASSERT_TRUE(followed->isCameraFollowing());

    // The widget's destroy handler records whether the camera was still following, which shows the
    // follow is dropped before the widget goes.
    const auto info = std::make_shared<UIWidget>();
    followed->setWidgetInformation(info);
    bind("info", info);
    run("info.onDestroy = function() snapshot('info widget following=' .. tostring(FOLLOWING())) end");
    g_lua.bindGlobalFn("FOLLOWING", [followed] { return followed->isCameraFollowing(); });

    const TilePtr tile = g_map.getTile(POS);
    bind("tile", tile);
    // Tile removal callbacks reach Lua only while this switch is on.
    g_game.enableTileThingLuaCallback(true);
    run("tile.onRemoveThing = function() snapshot('creature removed') end");

    std::vector<UIWidgetPtr> attached;
    // Two widgets attached to the tile, each recording its destruction.
    for (int i = 0; i < 2; ++i) {
        attached.push_back(std::make_shared<UIWidget>());
        tile->attachWidget(attached.back());
        bind("w" + std::to_string(i), attached.back());
        run("w" + std::to_string(i) + ".onDestroy = function() snapshot('attached widget') end");
    }
    const auto speech = std::make_shared<StaticText>();
    ASSERT_TRUE(speech->addMessage("someone", 0, "hello"));
    g_map.addStaticText(speech, POS);
    g_drawDispatcher.poll();
    g_map.addThing(missile(), POS);

    // A finaliser for the first collection that leaves one for the second.
    run(R"(
        collectgarbage('stop')
        local function watch(tag, after)
            local proxy = newproxy(true)
            getmetatable(proxy).__gc = function() snapshot(tag); if after then after() end end
        end
        watch('collection 1', function() watch('collection 2') end)
    )");
    g_map.cleanDynamicThings();

    // The order: the info widget goes after following stops but while the creature is known. The
    // tile's removal callback runs next. The attached widgets go after the known creatures are
    // cleared. Both collections come after tiles and texts are gone.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "info widget following=false known=1 tiles=1 texts=1",
                         "creature removed known=1 tiles=1 texts=1",
                         "attached widget known=0 tiles=1 texts=1",
                         "attached widget known=0 tiles=1 texts=1",
                         "collection 1 known=0 tiles=0 texts=0",
                         "collection 2 known=0 tiles=0 texts=0",
                     }));
    EXPECT_FALSE(view->getFollowingCreature());
    EXPECT_TRUE(info->isDestroyed());
    EXPECT_TRUE(attached[0]->isDestroyed() && attached[1]->isDestroyed());
    EXPECT_FALSE(g_map.hasAttachedWidget(attached[0]));
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    // Clears the Lua globals that still hold the widgets and the tile.
    run("info = nil; tile = nil; w0 = nil; w1 = nil");
}
