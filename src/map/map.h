#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/geometry.h"
#include "game/const.h"
#include "game/light.h"
#include "game/position.h"
#include "map/awarerange.h"
#include "map/pathfinding.h"

class AnimatedText;
class AttachableObject;
class Creature;
class Item;
class MapView;
class Missile;
class StaticText;
class Thing;
class Tile;
class UIWidget;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using CreaturePtr = std::shared_ptr<Creature>;
using ItemPtr = std::shared_ptr<Item>;
using MapViewPtr = std::shared_ptr<MapView>;
using MissilePtr = std::shared_ptr<Missile>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using ThingPtr = std::shared_ptr<Thing>;
using TilePtr = std::shared_ptr<Tile>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

struct PositionHasher
{
    size_t operator()(const Position& pos) const
    {
        return (static_cast<size_t>(static_cast<uint32_t>(pos.x)) << 24) ^
               (static_cast<size_t>(static_cast<uint32_t>(pos.y)) << 8) ^ pos.z;
    }
};

// 32 x 32 tile slots of one floor; empty slots hold no tile. A mask a row tells which slots
// hold one, and a mask of rows which rows hold any, so that the walks over a block's tiles pass
// its empty slots and rows without reading them.
class TileBlock
{
public:
    static constexpr int SIZE = 32;

    // The key of the block holding a valid position, and the position's slot in it (a valid
    // position's coordinates are not negative: unsigned arithmetic, without sign fix-ups).
    static uint32_t keyOf(const Position& pos)
    {
        return static_cast<uint32_t>(pos.y) / SIZE * (65536 / SIZE) + static_cast<uint32_t>(pos.x) / SIZE;
    }
    static size_t slotOf(const Position& pos)
    {
        return static_cast<size_t>(static_cast<uint32_t>(pos.x) % SIZE + static_cast<uint32_t>(pos.y) % SIZE * SIZE);
    }

    // What a route search reads of a slot, in one word the block keeps beside its tiles, so
    // that a search reads no tile: the WalkBit bits, the ground speed in the high half, and 0
    // for an empty slot. Kept as the tiles change (Map::refreshWalkWord); whole blocks are read
    // again when the thing types were loaded again (the generation differs).
    enum WalkBit : uint32_t
    {
        WalkTile = 1,
        // A ground and no not-walkable thing: walkable but for the creatures.
        WalkGround = 2,
        WalkNotPathable = 4,
        WalkCreature = 8
    };
    static constexpr int WALK_SPEED_SHIFT = 16;
    // The word of a tile as it is now.
    static uint32_t walkWordOf(const Tile& tile);

    const TilePtr& get(const Position& pos) const { return m_tiles[slotOf(pos)]; }
    // Puts the tile in the position's slot, or empties the slot for null; the tile put.
    const TilePtr& set(const Position& pos, TilePtr tile)
    {
        const size_t slot = slotOf(pos);
        const uint32_t bit = 1u << (slot % SIZE);
        if (tile)
            setRowMask(slot / SIZE, m_rows[slot / SIZE] | bit);
        else
            setRowMask(slot / SIZE, m_rows[slot / SIZE] & ~bit);
        m_walkWords[slot] = tile ? walkWordOf(*tile) : 0;
        m_tiles[slot] = std::move(tile);
        return m_tiles[slot];
    }
    // Empties the slot (row * SIZE + column), handing over its tile.
    TilePtr take(int row, int column)
    {
        setRowMask(static_cast<size_t>(row), m_rows[static_cast<size_t>(row)] & ~(1u << column));
        m_walkWords[static_cast<size_t>(row * SIZE + column)] = 0;
        return std::move(m_tiles[static_cast<size_t>(row * SIZE + column)]);
    }
    uint32_t walkWord(size_t slot) const { return m_walkWords[slot]; }
    const uint32_t* walkWords() const { return m_walkWords.data(); }
    void refreshWalkWord(size_t slot) const { m_walkWords[slot] = m_tiles[slot] ? walkWordOf(*m_tiles[slot]) : 0; }
    // The words of every slot read again when they came from other thing type tables.
    void refreshWalkWords(uint32_t typesGeneration) const
    {
        if (m_walkGeneration == typesGeneration)
            return;
        for (size_t slot = 0; slot < m_tiles.size(); ++slot)
            refreshWalkWord(slot);
        m_walkGeneration = typesGeneration;
    }
    const std::array<TilePtr, SIZE * SIZE>& getTiles() const { return m_tiles; }
    // Bit x set: the slot in column x of the row holds a tile.
    uint32_t rowMask(int row) const { return m_rows[static_cast<size_t>(row)]; }
    // Bit y set: row y holds a tile.
    uint32_t usedRows() const { return m_usedRows; }
    bool isEmpty() const { return m_usedRows == 0; }

private:
    static_assert(SIZE == 32, "a row's mask is 32 bits");
    void setRowMask(size_t row, uint32_t mask)
    {
        m_rows[row] = mask;
        if (mask != 0)
            m_usedRows |= 1u << row;
        else
            m_usedRows &= ~(1u << row);
    }

    std::array<TilePtr, SIZE * SIZE> m_tiles;
    std::array<uint32_t, SIZE> m_rows{};
    uint32_t m_usedRows = 0;
    // A cache of the tiles' state that const readers bring up to date: the logic task alone
    // writes and reads it.
    mutable std::array<uint32_t, SIZE * SIZE> m_walkWords{};
    // The thing type tables' generation the words were all read with; 0 for none.
    mutable uint32_t m_walkGeneration = 0;
};

// The world the client knows around the player: every tile the server has described, in
// 32 x 32 blocks per floor, the missiles of each floor, the creatures known by id, the texts
// shown on the map, the map views that draw it and the widgets attached to map objects.
//
// Threads: the logic task only, without locks. Text additions and the removals of speech texts
// that the store makes are posted to g_drawDispatcher, so the text lists change only on the
// map-draw step, between two drawings of them.
class Map
{
public:
    using ItemsById = absl::flat_hash_map<Position, ItemPtr, PositionHasher>;

    // Sizes the floors to the setup's highest floor, sets the default aware range and drops
    // what lies outside it. The first call also listens to the window's input for the views'
    // highlight through floors.
    void init();
    // Everything that moves, then every tile.
    void clean();
    // Views stop following, creatures, attached widgets, missiles, tiles and texts go, and the
    // script engine collects its garbage twice.
    void cleanDynamicThings();
    void cleanTexts();

    // --- tiles ---
    // A valid position: 0 <= x < 65535, 0 <= y < 65535 and z up to the setup's highest floor.
    static bool isValidPosition(const Position& pos);
    // The tile in its slot, or an empty reference; a reference so that the lookups of path
    // searches and views cost no count changes. Copy it to keep the tile past a change of
    // the map.
    const TilePtr& getTile(const Position& pos) const
    {
        const TileBlock* block = findBlock(pos);
        return block ? block->get(pos) : s_noTile;
    }
    TilePtr getOrCreateTile(const Position& pos);
    // Always a new empty tile, replacing the one there.
    TilePtr createTile(const Position& pos);
    // The tiles of one floor, or of every floor for a negative one.
    std::vector<TilePtr> getTiles(int8_t floor = -1) const;
    // Empties the tile and releases it when nothing is left on it.
    void cleanTile(const Position& pos);
    // Whether cleanTile does nothing at all on floor z now: the floor holds no block and no
    // static text can be on the map. True until a tile is made on the floor or a text posted.
    bool cleansNothingOn(uint8_t z) const
    {
        return (z >= m_floors.size() || m_floors[z].blocks.empty()) && !mayHoldStaticTexts();
    }
    // An item of that id as Item::create makes it, for the readers of server messages: an
    // item the map let go is made over when there is one.
    ItemPtr newItem(int id);
    // Takes a thing off the map for good: an item that nothing else holds is kept for
    // newItem (the logic task's tiles hand theirs here as they empty).
    void recycleThing(ThingPtr&& thing);
    // While one lives, the speech texts of the squares cleanTile empties are dropped by one
    // draw-dispatcher event when the outermost batch ends, not by one event a square: for the
    // readers of the map's areas, which clean every square they describe.
    class CleanBatch
    {
    public:
        CleanBatch();
        ~CleanBatch();
        CleanBatch(const CleanBatch&) = delete;
        CleanBatch& operator=(const CleanBatch&) = delete;
    };

    // --- things ---
    void addThing(ThingPtr thing, const Position& pos, int16_t stackPos = -1);
    ThingPtr getThing(const Position& pos, int16_t stackPos) const;
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& pos, int16_t stackPos);
    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);
    // Every item of that id by position, the first of each tile; the search stops once
    // `max` items matched (one at least).
    ItemsById findItemsById(uint16_t id, uint32_t max) const;
    const std::vector<MissilePtr>& getFloorMissiles(uint8_t z) const;
    // The map views refresh the tile there.
    void notifyTileUpdate(const Position& pos);
    // The tile at that position changed what route searches read of it (its stack, its flag
    // word, its ground's type): its block's word for it is read again.
    void refreshWalkWord(const Position& pos);

    // --- creatures known by id ---
    // Enters the creature under its id, replacing any other.
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const;
    // Forgets the id; the creature stays on the tile it stands on.
    void removeCreatureById(uint32_t id);
    const absl::flat_hash_map<uint32_t, CreaturePtr>& getKnownCreatures() const { return m_knownCreatures; }

    // --- whole map ---
    void setWidth(uint16_t width) { m_width = width; }
    void setHeight(uint16_t height) { m_height = height; }
    Size getSize() const { return Size(m_width, m_height); }
    void setFloatingEffect(bool enabled) { m_floatingEffect = enabled; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }
    // The painter's global opacity, set on the main thread.
    void beginGhostMode(float opacity);
    void endGhostMode();
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }

    void addMapView(const MapViewPtr& view);
    void removeMapView(const MapViewPtr& view);
    const std::vector<MapViewPtr>& getMapViews() const { return m_mapViews; }

    // --- centre and awareness ---
    void setCentralPosition(const Position& pos);
    // The local player is put back at the centre when neither its position (or the end of its
    // queued steps) is the centre nor its tile holds it. Posted by setCentralPosition.
    void checkLocalPlayerPosition();
    const Position& getCentralPosition() const { return m_centralPosition; }
    const AwareRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }
    // From the setup's viewport: left w, top h, right w + 1, bottom h + 1.
    void resetAwareRange();
    uint8_t getSurfaceFloorLimit() const { return m_surfaceFloorLimit; }
    void setSurfaceFloorLimit(uint8_t floor) { m_surfaceFloorLimit = floor; }
    // The floors kept around the central floor.
    uint8_t getFirstAwareFloor() const;
    uint8_t getLastAwareFloor() const;
    bool isAwareOfPosition(const Position& pos) const { return isAwareOfPosition(pos, m_awareRange); }
    bool isAwareOfPosition(const Position& pos, const AwareRange& range) const;
    // Takes the creatures outside the aware range off their tiles and releases the tiles
    // outside it (four times farther with FeatureWideAwareTiles; none with FeatureKeepUnawareTiles).
    void removeUnawareThings();

    // --- spectators ---
    std::vector<CreaturePtr> getSpectators(const Position& centre, bool multiFloor) const;
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange,
                                                  int yRange) const;
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange,
                                                    int maxXRange, int minYRange, int maxYRange) const;
    // Rows of cells ("1"/"+" in, "0"/"-" out, "N", "E", "S", "W" in when facing that way) laid
    // with their middle on the centre; both sides must be odd.
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centre, const std::string& pattern,
                                                    Qln::Direction direction) const;

    bool isLookPossible(const Position& pos) const;
    // Whether the floors from `firstFloor` up hide the position; `undecided` is set when the
    // answer waits for a texture still being built.
    bool isCompletelyCovered(const Position& pos, bool& undecided, uint8_t firstFloor) const;

    // --- texts (their lists change on the map-draw step) ---
    // Posted to g_drawDispatcher: the text joins a speech text of the same speaker and mode at
    // that position, or is placed there. Nothing while texts are not drawn.
    void addStaticText(const StaticTextPtr& text, const Position& pos);
    // Posted to g_drawDispatcher: the text merges into a floating text at that position, or is
    // placed there, stacked below a young one, and starts its life. Nothing while texts are
    // not drawn.
    void addAnimatedText(const AnimatedTextPtr& text, const Position& pos);
    // Take the first entry that is the same object off its list.
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

    // --- widgets attached to tiles and things ---
    bool hasAttachedWidget(const UIWidgetPtr& widget) const;
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    // Destroys the widget unless it already is and forgets it; false when it was not here.
    bool releaseAttachedWidget(const UIWidgetPtr& widget);
    // Places each shown widget over the view at its owner's square.
    void updateAttachedWidgets(const MapViewPtr& view);

    // The followed creature showed up elsewhere or stepped: the views refresh their camera.
    void notifyCameraMove();

    // While one lives, the minimap learns of the squares that cleanTile empties and of the
    // items that addThing puts on a square once, when the outermost batch ends, and not at
    // each change: for the readers of tile descriptions, which clean a square and put down its
    // items one by one.
    class MinimapBatch
    {
    public:
        MinimapBatch();
        ~MinimapBatch();
        MinimapBatch(const MinimapBatch&) = delete;
        MinimapBatch& operator=(const MinimapBatch&) = delete;
    };

    // --- route searches and sight (pathfinding.cpp, pathasync.cpp, pathflood.cpp) ---
    // Live tiles inside the aware range, the minimap beyond it.
    using PathDirections = std::vector<Qln::Direction>;
    using EveryPathResult = std::map<std::string, std::tuple<int, int, int, std::string>>;
    using EveryPathOptions = std::map<std::string, std::string>;
    // A* over the eight neighbours, bounded by `maxComplexity` nodes and relaxed by the
    // Qln::PathFindFlags bits.
    std::tuple<PathDirections, Qln::PathFindResult> findPath(const Position& start, const Position& goal,
                                                             int maxComplexity, int flags = 0) const;
    // Copies the start floor here, searches on g_workerPool and calls back once, through
    // g_dispatcher, whatever the outcome.
    void findPathAsync(const Position& start, const Position& goal,
                       std::function<void(const PathFindResultPtr&)> callback) const;
    // Floods up to `maxDistance` steps from the start; every reached square by its "x,y,z" text
    // to (cost, steps, direction of the last step or -1, previous square's text).
    EveryPathResult findEveryPath(const Position& start, int maxDistance, const EveryPathOptions& options) const;
    bool isSightClear(const Position& from, const Position& to) const;
    // The live tile's minimap colour, else the minimap's; 255 for none.
    uint8_t getMinimapColor(const Position& pos) const;

private:
    struct Floor
    {
        std::vector<MissilePtr> missiles;
        absl::flat_hash_map<uint32_t, TileBlock> blocks;
    };

    const TileBlock* findBlock(const Position& pos) const
    {
        if (pos.x < 0 || pos.x >= 65535 || pos.y < 0 || pos.y >= 65535 || pos.z >= m_floors.size())
            return nullptr;
        const auto& blocks = m_floors[pos.z].blocks;
        const auto it = blocks.find(TileBlock::keyOf(pos));
        return it == blocks.end() ? nullptr : &it->second;
    }
    TileBlock& getOrCreateBlock(const Position& pos);
    // The slot of a valid position with its tile, made when there was none; an empty
    // reference for an invalid position. Valid until the next change of the block tables.
    const TilePtr& tileSlotFor(const Position& pos);
    // The minimap hears of the square's state now, or when the outermost batch ends.
    void noteMinimapSquare(const Position& pos)
    {
        // A description puts a square's things down one after the other: noted once.
        if (m_minimapBatches > 0 && !m_minimapSquares.empty() && m_minimapSquares.back() == pos)
            return;
        noteNewMinimapSquare(pos);
    }
    void noteNewMinimapSquare(const Position& pos);
    // A new empty tile at that position: a tile the map let go when there is one.
    TilePtr newTile(const Position& pos);
    // Takes a tile out of its slot for good: one that nothing else holds is kept for newTile.
    void recycleTile(TilePtr&& tile);
    // The block of a valid position, or null; found through the remembered block when it is
    // that one, and remembered otherwise.
    TileBlock* findBlockRemembered(const Position& pos);
    // The squares x0..x1 by y0..y1 of a floor (none when x0 > x1).
    struct SquareArea
    {
        int x0, y0, x1, y1;
        // The bits of the 32 squares from `left` east on row y that lie inside.
        uint32_t rowMask(int left, int y) const;
    };
    // The squares of floor z that isAwareOfPosition(pos, range) takes: a rectangle.
    SquareArea awareArea(uint8_t z, const AwareRange& range) const;
    // Releases every tile of every floor; walking creatures are stopped first, since they and
    // their walking tiles hold each other.
    void releaseTiles();
    // The views forget the tile at that position and refresh their visible tiles.
    void notifyTileRemoved(const Position& pos);
    // Posted to g_drawDispatcher: drops the speech texts without a message mode that match.
    void removeStaticTextsLater(std::function<bool(const StaticText&)> match);
    // Whether a static text may be on its list or on its way there; the logic task asks, so
    // that cleaning squares where no text can be costs nothing.
    bool mayHoldStaticTexts() const { return m_staticTextsHeld.load(std::memory_order_relaxed) != 0; }
    // Posts the removal of the texts on the squares a batch has cleaned so far.
    void flushCleanedSquares();

    static inline const TilePtr s_noTile;

    // The block getOrCreateBlock or findBlockRemembered found last: the readers of an area ask for one block square
    // after square. Dropped whenever a block table loses an entry; a new entry replaces it,
    // since an insertion may move the table's entries.
    TileBlock* m_lastBlock = nullptr;
    uint32_t m_lastBlockKey = 0;
    uint8_t m_lastBlockFloor = 0;

    std::vector<Floor> m_floors;
    // Tiles and items the map let go that nothing else held, made over before new ones are
    // made: the aware area's edges come and go at every step of the player. A few hundred
    // at most; releaseTiles empties them.
    std::vector<TilePtr> m_spareTiles;
    std::vector<ItemPtr> m_spareItems;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    // The static texts on the list plus those posted to it and not yet placed: raised when
    // addStaticText posts one, lowered on the draw step as a text merges or leaves the list.
    std::atomic<int32_t> m_staticTextsHeld{0};
    // The squares cleaned while a CleanBatch lives, and how many live.
    std::vector<Position> m_cleanedSquares;
    int m_cleanBatches = 0;
    // The squares cleaned or given items while a MinimapBatch lives, and how many live.
    std::vector<Position> m_minimapSquares;
    int m_minimapBatches = 0;
    std::vector<MapViewPtr> m_mapViews;
    absl::flat_hash_map<uint32_t, CreaturePtr> m_knownCreatures;
    absl::flat_hash_map<UIWidgetPtr, AttachableObjectPtr> m_attachedWidgets;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    Light m_light{0, 215};
    Position m_centralPosition;
    uint8_t m_surfaceFloorLimit = 7;
    AwareRange m_awareRange;
    bool m_floatingEffect = true;
    bool m_listening = false;
};

extern Map g_map;
