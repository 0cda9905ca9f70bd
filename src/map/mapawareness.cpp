// The map's central position, aware range, spectator queries, texts and attached widgets.
#include <algorithm>
#include <bit>
#include <cmath>

#include <absl/container/flat_hash_set.h>

#include "assets/thingtype.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/animatedtext.h"
#include "game/creature.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayer.h"
#include "game/statictext.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/tile.h"
#include "platform/platformwindow.h"
#include "ui/uiwidget.h"

namespace {

// The largest x or y a square can have; stepToward, awareArea and isCompletelyCovered treat it as
// the world's east and south edge.
constexpr int MAX_COORDINATE = 65535;
// A floating text is stacked below one younger than this part of the duration.
constexpr int STACK_WINDOW_DIVISOR = 4;
// The stacked offset's y is capped at 12 after stacking, however many younger texts lie below it.
constexpr int MAX_STACK_OFFSET = 12;

// Times four, saturating: a byte of 64 or more keeps the widest range rather than wrapping.
uint8_t widened(uint8_t extent) { return static_cast<uint8_t>(std::min(extent * 4, 255)); }

// The block's north-west square.
Position blockCorner(uint32_t key, size_t z)
{
    // Keys number the blocks row by row, perRow blocks to a row of 65536 squares. With a SIZE of
    // 32, perRow is 2048, and key 2049 gives column 1 and row 1, so the corner is (32, 32, z).
    constexpr uint32_t perRow = 65536 / TileBlock::SIZE;
    return Position(int(key % perRow) * TileBlock::SIZE, int(key / perRow) * TileBlock::SIZE, static_cast<uint8_t>(z));
}

// A position diagonally nearer the central floor by one, or false at the world's edge.
bool stepToward(Position& pos, uint8_t centralFloor)
{
    // Below the central floor a step goes up one floor and one square south-east; on or above it,
    // it goes down one floor and one square north-west. Either step fails, leaving pos unchanged,
    // when it would pass a coordinate of 0 or MAX_COORDINATE, or the highest floor.
    if (pos.z > centralFloor) {
        if (pos.x + 1 > MAX_COORDINATE || pos.y + 1 > MAX_COORDINATE)
            return false;
        pos = Position(pos.x + 1, pos.y + 1, static_cast<uint8_t>(pos.z - 1));
        return true;
    }
    if (pos.x - 1 < 0 || pos.y - 1 < 0 || pos.z + 1 > g_gameConfig.getMapMaxZ())
        return false;
    pos = Position(pos.x - 1, pos.y - 1, static_cast<uint8_t>(pos.z + 1));
    return true;
}

// Appends the creatures of the tile that no earlier tile of the query gave.
void collectSpectators(const TilePtr& tile, std::vector<CreaturePtr>& out, absl::flat_hash_set<uint32_t>& seen)
{
    // A missing tile or a tile without creatures adds nothing.
    if (!tile || !tile->hasCreatures())
        return;
    // Only the entries this tile appends are filtered; those of earlier tiles stay as they are.
    const size_t first = out.size();
    tile->collectCreaturesTopDown(out);
    // Null creatures are dropped, as are creatures whose id is already in seen, because insert
    // reports false for a duplicate. The kept creatures stay in the tile's top-down order.
    const auto kept = std::remove_if(
        out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
        [&seen](const CreaturePtr& creature) { return !creature || !seen.insert(creature->getId()).second; });
    out.erase(kept, out.end());
}

// True when any thing on the tile has a type whose texture is still being built;
// isCompletelyCovered then gives no answer and sets undecided.
bool isTextureBuilding(const Tile* tile)
{
    for (const ThingPtr& thing : tile->getThings())
        if (const ThingType* type = thing->getThingType(); type && type->isTextureBuildRunning())
            return true;
    return false;
}

// Only a type that reports opaque as exactly 1 counts; things without a type are passed over.
bool hasOpaqueThing(const Tile* tile)
{
    return std::any_of(tile->getThings().begin(), tile->getThings().end(), [](const ThingPtr& thing) {
        const ThingType* type = thing->getThingType();
        return type && type->getOpaque() == 1;
    });
}

} // namespace

// Both this and addStaticText change m_staticTexts only from draw dispatcher events, so the
// removal runs in order with any pending additions.
void Map::removeStaticTextsLater(std::function<bool(const StaticText&)> match)
{
    // When the map reports that it can hold no static text, no event is queued at all.
    if (!mayHoldStaticTexts())
        return;
    g_drawDispatcher.addEvent([this, match = std::move(match)] {
        const size_t removed = std::erase_if(
            m_staticTexts, [&match](const StaticTextPtr& text) { return text->getMessageMode() == 0 && match(*text); });
        // The held count falls by exactly the texts removed, balancing the fetch_add in
        // addStaticText.
        m_staticTextsHeld.fetch_sub(static_cast<int32_t>(removed), std::memory_order_relaxed);
    });
}

// --- centre and awareness ---------------------------------------------------------------------------

void Map::setCentralPosition(const Position& pos)
{
    // An unchanged centre costs nothing: no removals, no player check, no refresh.
    if (pos == m_centralPosition)
        return;
    m_centralPosition = pos;
    // Creatures, texts and tiles are judged against the new centre, which is why it is stored
    // first.
    removeUnawareThings();
    // After the message that moved the centre: the local player must stand at it.
    g_dispatcher.addEvent([] { g_map.checkLocalPlayerPosition(); });
    // Each view rebuilds its tile cache on its next frame.
    for (const MapViewPtr& view : m_mapViews)
        view->requestVisibleTilesRefresh();
}

// Puts the local player back on the central square when the map's tile there does not hold it on
// its stack.
void Map::checkLocalPlayerPosition()
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if (!player)
        return;
    // Where the player will be once its queued steps are confirmed.
    const Position reference = player->isPreWalking() ? player->getPreWalks().back() : player->getPosition();
    // A player whose current or pre-walked destination is the centre is left alone.
    if (reference == m_centralPosition)
        return;
    // A player found on its tile's stack is consistent, even though its position differs from the
    // centre.
    if (const TilePtr& tile = getTile(player->getPosition()); tile && tile->getThingStackPos(player) >= 0)
        return;
    // onDisappear runs only for a player that is still placed, so it is never run twice; onAppear
    // then places it at the centre.
    if (!player->isRemoved())
        player->onDisappear();
    if (player->getPosition() != m_centralPosition)
        player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("forced player position update");
}

// The left and top extents equal the viewport's width and height, and the right and bottom extents
// are one more. A viewport of 8 by 6 gives left 8, top 6, right 9 and bottom 7. Values above 255
// are truncated by the byte cast.
void Map::resetAwareRange()
{
    const Size viewport = g_gameConfig.getMapViewPort();
    m_awareRange.left = static_cast<uint8_t>(viewport.width());
    m_awareRange.top = static_cast<uint8_t>(viewport.height());
    m_awareRange.right = static_cast<uint8_t>(viewport.width() + 1);
    m_awareRange.bottom = static_cast<uint8_t>(viewport.height() + 1);
}

// Underground, meaning deeper than the sea floor, the range starts the configured number of floors
// above the centre, and never below 0. On or above the sea floor it always starts at floor 0. With
// sea floor 7, a range of 2 and centre z 9, the floors run from 7 to 11.
uint8_t Map::getFirstAwareFloor() const
{
    const uint8_t z = m_centralPosition.z;
    if (z > g_gameConfig.getMapSeaFloor())
        return static_cast<uint8_t>(std::max(0, z - g_gameConfig.getMapAwareUndergroundFloorRange()));
    return 0;
}

uint8_t Map::getLastAwareFloor() const
{
    const uint8_t z = m_centralPosition.z;
    if (z > g_gameConfig.getMapSeaFloor())
        return static_cast<uint8_t>(
            std::min<int>(g_gameConfig.getMapMaxZ(), z + g_gameConfig.getMapAwareUndergroundFloorRange()));
    // On the surface the last floor is the sea floor, or the surface limit when that is higher.
    return std::max(g_gameConfig.getMapSeaFloor(), m_surfaceFloorLimit);
}

// The floor check applies only when range is the map's own aware range; any other range checks the
// rectangle alone. The position is then moved diagonally onto the central floor and tested against
// the range around the centre. With centre (100,100,7), the square (95,95,6) steps to (94,94,7),
// which lies inside a left and top of 8.
bool Map::isAwareOfPosition(const Position& pos, const AwareRange& range) const
{
    if ((pos.z < getFirstAwareFloor() || pos.z > getLastAwareFloor()) && range == m_awareRange)
        return false;
    const uint8_t centralFloor = m_centralPosition.z;
    Position projected = pos;
    // Stops on the central floor, or earlier when a step would leave the world.
    while (projected.z != centralFloor && stepToward(projected, centralFloor)) { }
    // A square that cannot reach the central floor is never aware.
    if (projected.z != centralFloor)
        return false;
    const int cx = m_centralPosition.x;
    const int cy = m_centralPosition.y;
    return cx - range.left <= projected.x && projected.x <= cx + range.right && cy - range.top <= projected.y &&
           projected.y <= cy + range.bottom;
}

// Drops, in this order, the creatures, the static texts and then the tiles that lie outside the
// aware range. The tiles are judged by a range that may be widened.
void Map::removeUnawareThings()
{
    // A creature whose square holds no tile is on no stack: its removal would find nothing.
    // Without script hooks no removal can put one back before its turn.
    const bool hooks = g_game.isTileThingLuaCallbackEnabled();
    // The creatures are gathered before any removal, so removeThing never runs while
    // m_knownCreatures is being iterated.
    std::vector<CreaturePtr> creatures;
    for (const auto& [id, creature] : m_knownCreatures)
        if (!isAwareOfPosition(creature->getPosition()) && (hooks || getTile(creature->Thing::getPosition())))
            creatures.push_back(creature);
    for (const CreaturePtr& creature : creatures)
        removeThing(creature);

    // The texts are judged by the map's aware range and removed later, on the draw dispatcher.
    removeStaticTextsLater([this](const StaticText& text) { return !isAwareOfPosition(text.getPosition()); });

    // With this feature every tile is kept; only creatures and texts are dropped.
    if (g_game.getFeature(Qln::FeatureKeepUnawareTiles))
        return;
    // With the wide feature each extent is multiplied by four and saturates at 255, so left 8
    // becomes 32 and left 70 becomes 255.
    AwareRange range = m_awareRange;
    if (g_game.getFeature(Qln::FeatureWideAwareTiles))
        range = {widened(range.left), widened(range.top), widened(range.right), widened(range.bottom)};

    // Floors without blocks are skipped, so no area is computed for them.
    for (size_t z = 0; z < m_floors.size(); ++z) {
        Floor& floor = m_floors[z];
        if (floor.blocks.empty())
            continue;
        // The area is given in this floor's own coordinates, already shifted for its diagonal
        // offset from the central floor. An unaware floor gets an empty area, which makes every
        // row mask 0.
        const SquareArea area = awareArea(static_cast<uint8_t>(z), range);
        for (auto it = floor.blocks.begin(); it != floor.blocks.end();) {
            TileBlock& block = it->second;
            // The block's key gives its corner, from which the absolute row and column of each bit
            // follow.
            const Position corner = blockCorner(it->first, z);
            // The aware columns are the same on every aware row of the block.
            const uint32_t awareColumns = area.rowMask(corner.x, area.y0);
            bool kept = false;
            // The rows holding tiles, in order; the masks are read again after each removal,
            // since cleaning a tile runs the things' hooks.
            for (uint32_t rows = block.usedRows(); rows != 0;) {
                // The lowest set bit is the next row that holds tiles.
                const int row = std::countr_zero(rows);
                const int y = corner.y + row;
                // Rows outside y0 to y1 have no aware columns, so every tile on them goes.
                const uint32_t aware = y >= area.y0 && y <= area.y1 ? awareColumns : 0;
                // The block survives when any of its tiles is aware, judged before the unaware
                // ones go.
                kept = kept || (block.rowMask(row) & aware) != 0;
                for (uint32_t unaware = block.rowMask(row) & ~aware; unaware != 0;) {
                    const int column = std::countr_zero(unaware);
                    // take removes the tile from the block and hands over its reference.
                    TilePtr tile = block.take(row, column);
                    const Position pos = tile->getPosition();
                    // Only a tile that holds things is cleaned; cleaning runs their hooks.
                    if (!tile->isEmpty())
                        tile->clean();
                    // Listeners hear only of tiles at valid positions.
                    if (isValidPosition(pos))
                        notifyTileRemoved(pos);
                    recycleTile(std::move(tile));
                    // The mask is read again and restricted to columns past the current one. After
                    // the last column the loop stops, because a shift by 32 is undefined.
                    unaware = column + 1 < TileBlock::SIZE ? block.rowMask(row) & ~aware & (~0u << (column + 1)) : 0;
                }
                // The same for rows: the used rows are read again, limited to rows past the
                // current one.
                rows = row + 1 < TileBlock::SIZE ? block.usedRows() & (~0u << (row + 1)) : 0;
            }
            if (kept) {
                ++it;
            } else {
                // m_lastBlock is cleared before the erase, so it can never be left naming the
                // erased block.
                m_lastBlock = nullptr;
                // The iterator is advanced before the element it named is erased.
                floor.blocks.erase(it++);
            }
        }
    }
}

// Gives the bits of the columns left to left+SIZE-1 that fall within x0 to x1 on row y. For
// example, with x0 40, x1 50 and left 32, first is 8 and last is 18, so bits 8 to 18 are set.
uint32_t Map::SquareArea::rowMask(int left, int y) const
{
    if (y < y0 || y > y1 || x0 > x1)
        return 0;
    const int first = std::max(x0, left) - left;
    const int last = std::min(x1, left + TileBlock::SIZE - 1) - left;
    if (first > last)
        return 0;
    // A last of 31 needs the full mask, because 1u << 32 is undefined.
    const uint32_t upToLast = last == 31 ? ~0u : (1u << (last + 1)) - 1;
    return upToLast & (~0u << first);
}

Map::SquareArea Map::awareArea(uint8_t z, const AwareRange& range) const
{
    // x0 > x1 marks the area empty; rowMask returns 0 for it.
    constexpr SquareArea none{1, 1, 0, 0};
    if ((z < getFirstAwareFloor() || z > getLastAwareFloor()) && range == m_awareRange)
        return none;
    // Every square of a floor reaches the central floor by the same diagonal shift, which a
    // square far from the world's edges shows; the squares near an edge whose steps would
    // leave the world are not aware.
    constexpr int MIDDLE = MAX_COORDINATE / 2;
    // With central floor 7, a probe on floor 5 takes two north-west steps down, so the shift is
    // -2. A square (x,y,5) therefore lies over (x-2,y-2,7), and the area is moved 2 squares
    // south-east.
    Position probe(MIDDLE, MIDDLE, z);
    while (probe.z != m_centralPosition.z && stepToward(probe, m_centralPosition.z)) { }
    if (probe.z != m_centralPosition.z)
        return none;
    const int shift = probe.x - MIDDLE;
    int x0 = m_centralPosition.x - range.left;
    int y0 = m_centralPosition.y - range.top;
    int x1 = m_centralPosition.x + range.right;
    int y1 = m_centralPosition.y + range.bottom;
    // Clipping at the edge the shift moves toward keeps squares whose diagonal path would leave
    // the world out of the area.
    if (shift > 0) {
        x1 = std::min(x1, MAX_COORDINATE);
        y1 = std::min(y1, MAX_COORDINATE);
    } else if (shift < 0) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
    }
    // The rectangle, in central-floor coordinates, is moved back to this floor's coordinates.
    return {x0 - shift, y0 - shift, x1 - shift, y1 - shift};
}

// --- spectators -------------------------------------------------------------------------------------

std::vector<CreaturePtr> Map::getSpectators(const Position& centre, bool multiFloor) const
{
    // The extents go in as left, right, top and bottom, matching the min-x, max-x, min-y and max-y
    // parameters.
    return getSpectatorsInRangeEx(centre, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange,
                                                   int yRange) const
{
    // The same reach on both sides: xRange west and east, yRange north and south.
    return getSpectatorsInRangeEx(centre, multiFloor, xRange, xRange, yRange, yRange);
}

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange) const
{
    // One seen set serves every floor, so a creature standing on several tiles appears once. The
    // results follow the floors upward, then the rows from north to south, the columns from west
    // to east, and each tile top-down.
    std::vector<CreaturePtr> creatures;
    absl::flat_hash_set<uint32_t> seen;
    // A single-floor query looks only at the centre's own floor.
    const int firstFloor = multiFloor ? getFirstAwareFloor() : centre.z;
    const int lastFloor = multiFloor ? getLastAwareFloor() : centre.z;
    for (int z = firstFloor; z <= lastFloor; ++z)
        for (int y = centre.y - minYRange; y <= centre.y + maxYRange; ++y)
            for (int x = centre.x - minXRange; x <= centre.x + maxXRange; ++x)
                collectSpectators(getTile(Position(x, y, static_cast<uint8_t>(z))), creatures, seen);
    return creatures;
}

// Each pattern cell marks whether its square is searched. 1 and + are on, 0 and - are off, and a
// direction letter is on only when direction matches it. For example, "010,111,010" is a 3x3 cross
// around the centre.
std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centre, const std::string& pattern,
                                                     Qln::Direction direction) const
{
    std::vector<std::vector<bool>> rows;
    std::vector<bool> row;
    size_t width = 0;
    bool rowLengthError = false;
    // The first row fixes the width, and any later row of another length flags an error.
    const auto endRow = [&] {
        if (rows.empty())
            width = row.size();
        else if (row.size() != width)
            rowLengthError = true;
        rows.push_back(std::move(row));
        row.clear();
    };
    for (const char c : pattern) {
        switch (c) {
        case '1':
        case '+': row.push_back(true); break;
        case '0':
        case '-': row.push_back(false); break;
        case 'N':
        case 'n': row.push_back(direction == Qln::North); break;
        case 'E':
        case 'e': row.push_back(direction == Qln::East); break;
        case 'S':
        case 's': row.push_back(direction == Qln::South); break;
        case 'W':
        case 'w': row.push_back(direction == Qln::West); break;
        default:
            // A separator ends a row of two cells or more and is ignored otherwise.
            if (row.size() >= 2)
                endRow();
            break;
        }
        // Parsing stops at the first row of the wrong length.
        if (rowLengthError)
            break;
    }
    // A last row without a trailing separator is ended here, whatever its length.
    if (!rowLengthError && !row.empty())
        endRow();
    if (rowLengthError) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
        return {};
    }
    // Odd sides are needed for the centre to have a middle cell. An empty pattern has width 0 and
    // is rejected here.
    if (width % 2 == 0 || rows.size() % 2 == 0) {
        g_logger.error(
            "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: {} width: {})",
            rows.size(), width);
        return {};
    }

    std::vector<CreaturePtr> creatures;
    absl::flat_hash_set<uint32_t> seen;
    // The middle cell lands on the centre. With width 5 and 3 rows, the first cell is at (x-2,
    // y-1).
    const int top = centre.y - static_cast<int>(rows.size() / 2);
    const int left = centre.x - static_cast<int>(width / 2);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < width; ++c)
            if (rows[r][c])
                collectSpectators(getTile(Position(left + static_cast<int>(c), top + static_cast<int>(r), centre.z)),
                                  creatures, seen);
    return creatures;
}

// --- covering ---------------------------------------------------------------------------------------

bool Map::isLookPossible(const Position& pos) const
{
    // A square without a tile is never lookable.
    const TilePtr tile = getTile(pos);
    return tile && tile->isLookPossible();
}

// Walks diagonally upward, one floor at a time, asking on each floor whether the square is hidden.
// undecided is only ever set to true, never cleared here.
bool Map::isCompletelyCovered(const Position& pos, bool& undecided, uint8_t firstFloor) const
{
    // Raw pointers into the slots: the view's readers ask from several threads.
    const Tile* base = getTile(pos).get();
    const int maxZ = g_gameConfig.getMapMaxZ();
    int x = pos.x;
    int y = pos.y;
    int z = pos.z;
    while (true) {
        // The walk ends uncovered at the world's edge, or before it would pass above firstFloor.
        if (x + 1 > MAX_COORDINATE || y + 1 > MAX_COORDINATE || z - 1 < 0 || z - 1 > maxZ || z - 1 < firstFloor)
            return false;
        ++x;
        ++y;
        --z;
        const auto tileAt = [z, this](int tx, int ty) {
            return getTile(Position(tx, ty, static_cast<uint8_t>(z))).get();
        };

        // The square diagonally above and its east, south and south-east neighbours: when all four
        // have large ground, they hide the square.
        const Tile* square[] = {tileAt(x, y), tileAt(x + 1, y), tileAt(x, y + 1), tileAt(x + 1, y + 1)};
        if (std::all_of(std::begin(square), std::end(square),
                        [](const Tile* tile) { return tile && tile->hasLargeGround(); }))
            return true;

        // The square diagonally above and its north, west and north-west neighbours.
        const Tile* around[] = {square[0], tileAt(x, y - 1), tileAt(x - 1, y), tileAt(x - 1, y - 1)};
        bool allCover = true;
        for (size_t i = 0; i < std::size(around); ++i) {
            const Tile* tile = around[i];
            // A texture still being built gives no answer, and undecided tells the caller so.
            if (tile && isTextureBuilding(tile)) {
                undecided = true;
                return false;
            }
            // A tile covers when it has full ground or any opaque thing; a missing tile does not
            // cover.
            const bool covers = tile && (tile->isFullGround() || hasOpaqueThing(tile));
            if (!covers) {
                allCover = false;
                break;
            }
            // The square right above hides a tile that has nothing sticking out of it.
            if (i == 0 && (!base || (!base->hasFlag(Tile::NotSingleDimension) && base->getWalkingCreatures().empty())))
                return true;
        }
        // When all four cover, the square is hidden; otherwise the walk tries the next floor up.
        if (allCover)
            return true;
    }
}

// --- texts ------------------------------------------------------------------------------------------

void Map::addStaticText(const StaticTextPtr& text, const Position& pos)
{
    // A null text, or texts switched off, adds nothing and leaves the count alone.
    if (!text || !frameloop::settings().isDrawingTexts())
        return;
    // A text put on a square after it was cleaned outlives the cleaning, batched or not.
    flushCleanedSquares();
    // Counted from now: the squares cleaned until the event runs may hold it.
    m_staticTextsHeld.fetch_add(1, std::memory_order_relaxed);
    g_drawDispatcher.addEvent([this, text, pos] {
        // The merge offers only the newest message, or an empty text when there is none.
        const std::string last = text->getMessages().empty() ? std::string() : text->getMessages().back().text;
        for (const StaticTextPtr& other : m_staticTexts) {
            // The first text on the same square that accepts the message absorbs it. The count
            // taken earlier is given back, since no new text is held.
            if (other->getPosition() == pos && other->addMessage(text->getName(), text->getMessageMode(), last)) {
                m_staticTextsHeld.fetch_sub(1, std::memory_order_relaxed);
                return;
            }
        }
        // Otherwise the text is placed and held.
        text->setPosition(pos);
        m_staticTexts.push_back(text);
    });
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& pos)
{
    if (!text || !frameloop::settings().isDrawingTexts())
        return;
    // Merging and stacking run on the draw dispatcher, as additions and removals of static texts
    // do.
    g_drawDispatcher.addEvent([this, text, pos] {
        AnimatedTextPtr previous;
        // Every text on the square is offered the merge; previous ends as the last text there in
        // list order.
        for (const AnimatedTextPtr& other : m_animatedTexts) {
            if (other->getPosition() != pos)
                continue;
            previous = other;
            if (other->merge(text))
                return;
        }
        // A text stacked on a younger one is pushed down by 12 minus elapsed*48/duration, which
        // falls from 12 to 0 across the first quarter of the duration. With a duration of 1000: at
        // 0 ms it moves 12, at 125 ms it moves 6, and from 250 ms on it does not move.
        if (previous) {
            Point offset = previous->getOffset();
            const double duration = g_gameConfig.getAnimatedTextDuration();
            const double elapsed = static_cast<double>(g_clock.millis() - previous->getStartTime());
            if (elapsed < duration / STACK_WINDOW_DIVISOR)
                offset.y += static_cast<int>(12 - elapsed * 48 / duration);
            offset.y = std::min(offset.y, MAX_STACK_OFFSET);
            text->setOffset(offset);
        }
        // The text is held before it is positioned and its onAppear runs.
        m_animatedTexts.push_back(text);
        text->setPosition(pos);
        text->onAppear();
    });
}

// --- widgets and camera -----------------------------------------------------------------------------

void Map::updateAttachedWidgets(const MapViewPtr& view)
{
    // Nothing is placed for a null view.
    if (!view)
        return;
    const MapFrameInfo& frame = view->getFrameInfo();
    const Position camera = view->getCameraPosition();
    const Point& centreOffset = view->getVirtualCenterOffset();
    const int tileSize = view->getTileSize();
    const float hudScale = g_window.getDisplayDensity();

    // A copy: a widget's geometry handlers may attach or destroy widgets.
    const std::vector<std::pair<UIWidgetPtr, AttachableObjectPtr>> entries(m_attachedWidgets.begin(),
                                                                           m_attachedWidgets.end());
    for (const auto& [widget, owner] : entries) {
        // Destroyed and hidden widgets keep their rect.
        if (widget->isDestroyed() || widget->isHidden())
            continue;
        Position pos;
        if (owner->isTile())
            pos = std::static_pointer_cast<Tile>(owner)->getPosition();
        else if (owner->isThing())
            pos = std::static_pointer_cast<Thing>(owner)->getPosition();
        // An owner that is neither a tile nor a thing, or a position that is not valid, leaves the
        // widget where it is.
        if (!pos.isValid())
            continue;

        // The floor difference moves the square diagonally, as other floors are drawn. With centre
        // offset 8, camera x 100, pos x 101, dz 0 and tile size 32, px is 288 minus the source
        // origin.
        const int dz = pos.z - camera.z;
        int px = (centreOffset.x - camera.x + pos.x + dz) * tileSize - frame.srcOrigin.x;
        int py = (centreOffset.y - camera.y + pos.y + dz) * tileSize - frame.srcOrigin.y;
        // A creature's widget follows its walk and jump offsets, shifted by 16 to the right and 2
        // up, and lifted by its elevation. The displacement is applied only without signed
        // displacement. All of this is scaled by the current pool's scale factor, or 1 without a
        // pool.
        if (owner->isThing() && std::static_pointer_cast<Thing>(owner)->isCreature()) {
            const auto creature = std::static_pointer_cast<Creature>(owner);
            const DrawPool* pool = g_drawPool.getCurrentPool();
            const float s = pool ? pool->getScaleFactor() : 1.f;
            const int e = creature->getDrawElevation();
            const Point displacement =
                g_game.getFeature(Qln::FeatureSignedDisplacement) ? Point(0, 0) : creature->getDisplacement();
            const Point walk = creature->getWalkOffset();
            const PointF jump = creature->getJumpOffset();
            px += static_cast<int>((walk.x - displacement.x + 16 - e) * s) - static_cast<int>(std::round(jump.x * s));
            py += static_cast<int>((walk.y - displacement.y - 2 - e) * s) - static_cast<int>(std::round(jump.y * s));
        }

        // Frame pixels are stretched to the destination rect and moved to its origin, then shifted
        // by the left-minus-right and top-minus-bottom margins.
        int sx = static_cast<int>(px * frame.horizontalStretch) + frame.destRect.x() + widget->getMarginLeft() -
                 widget->getMarginRight();
        int sy = static_cast<int>(py * frame.verticalStretch) + frame.destRect.y() + widget->getMarginTop() -
                 widget->getMarginBottom();
        // Subtracting sx*(1-1/density) leaves sx/density. At density 2, 400 becomes 200.
        if (hudScale != 1.f) {
            const float shrink = 1.f - 1.f / hudScale;
            sx = static_cast<int>(static_cast<float>(sx) - static_cast<float>(sx) * shrink);
            sy = static_cast<int>(static_cast<float>(sy) - static_cast<float>(sy) * shrink);
        }
        widget->disableUpdateTemporarily();
        widget->setRect(Rect(sx, sy, widget->getWidth(), widget->getHeight()));
    }
}

// Repaints the creature information and foreground pools and refreshes each view's rect. Each view
// that follows a creature takes the range of that creature's last step while it walks, or of the
// invalid direction otherwise. useDirectionRange keeps the current range when the value indexes
// past its table.
void Map::notifyCameraMove()
{
    g_drawPool.repaint(DrawPoolType::CREATURE_INFORMATION);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_MAP);
    for (const MapViewPtr& view : m_mapViews) {
        view->requestRectRefresh();
        if (const CreaturePtr& creature = view->getFollowingCreature(); creature && view->isFollowingCreature())
            view->useDirectionRange(creature->isWalking() ? creature->getLastStepDirection()
                                                          : static_cast<uint8_t>(Qln::InvalidDirection));
    }
}
