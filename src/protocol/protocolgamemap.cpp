/*
 * Reads the map parts of game messages into g_map: whole aware-area descriptions, single floors,
 * the strips and floors that come into view on a step or floor change, and updates to single tiles
 * and things. Areas are read floor by floor through setFloorDescription, which walks the squares
 * and hands each described square to setTileDescription. The skip count carried by a tile's end
 * marker runs on across floors. Whole-area parsers set the central position before reading, while
 * move parsers set it after, so it stays the start of the next step. Lua's g_game hears of
 * descriptions, teleports and aware-range changes.
 */
#include <algorithm>
#include <cstdint>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayer.h"
#include "game/scriptrecords.h"
#include "map/map.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// Stack positions are one byte: a tile holds at most this many entries before its end marker.
constexpr int MAX_TILE_ENTRIES = 256;
// A word at or above this value ends a tile, and its low byte counts the following squares to
// leave empty.
constexpr uint16_t TILE_END_MARKER = 0xFF00;

// The aware area's sides, each kept to 8 bits as the wire carries them.
int awareWidth() { return static_cast<uint8_t>(g_map.getAwareRange().horizontal()); }
int awareHeight() { return static_cast<uint8_t>(g_map.getAwareRange().vertical()); }

// The half of a side left of (or above) the centre, so that both halves and the centre make
// the side: 0 for an empty side.
uint8_t lowerHalf(uint8_t side) { return side == 0 ? 0 : static_cast<uint8_t>(side / 2 - (side % 2 == 0 ? 1 : 0)); }

} // namespace

// --- area readers ---------------------------------------------------------------------------

int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& pos)
{
    // The minimap hears of the square once, as it ends up, cleaning included.
    const Map::MinimapBatch minimapBatch;
    // Cleaning first makes the tile hold only what this description lists.
    g_map.cleanTile(pos);
    const bool environmentWord = feature(Qln::FeatureEnvironmentWord);
    bool environmentSeen = false;
    const int maxThings = g_gameConfig.getTileMaxThings();
    // Runs one pass past MAX_TILE_ENTRIES so that a 257th entry reaches the throw below instead of
    // leaving the loop quietly.
    for (int n = 0; n <= MAX_TILE_ENTRIES; ++n) {
        // The end marker is peeked, then consumed. For 0xFF03 the tile ends and 3 is returned, so
        // setFloorDescription leaves the next 3 squares empty.
        if (msg->peekU16() >= TILE_END_MARKER)
            return msg->getU16() & 0xFF;
        // A stack position is one byte: a 257th entry cannot be placed, and the tile's end is
        // lost, so nothing after it can be read as the sender meant.
        if (n == MAX_TILE_ENTRIES)
            throw stdext::exception("ProtocolGame::setTileDescription: no end marker after {} entries, pos={}",
                                    MAX_TILE_ENTRIES, pos);
        // Where the feature is on, the tile's first word is read and dropped. It still uses up an
        // index, so the first thing lands at stack position 1.
        if (environmentWord && !environmentSeen) {
            msg->getU16();
            environmentSeen = true;
            continue;
        }
        // Past the configured limit the thing is only logged; it is still added.
        if (n > maxThings)
            g_logger.traceError("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}", pos, n);
        ThingPtr thing = getThing(msg);
        // A null thing adds nothing, but its index is still used.
        if (!thing)
            continue;
        // When the local player is placed by a description, its pending pre-walks are cleared
        // first.
        if (thing->isLocalPlayer())
            std::static_pointer_cast<LocalPlayer>(thing)->clearPreWalks();
        g_map.addThing(std::move(thing), pos, static_cast<int16_t>(n));
    }
    return 0;
}

int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                      int offset, int skip)
{
    const Map::CleanBatch batch;
    const auto floor = static_cast<uint8_t>(z);
    // The floors far from the player hold no tile: their skipped squares need no cleaning. Only
    // a square described here can change that.
    bool cleansNothing = g_map.cleansNothingOn(floor);
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            // Columns are outer and rows inner, so the wire lists a floor x by x, each x from top
            // to bottom. With the player on floor 7 and floor 5 being read, the offset is 2, so
            // square (i, j) lands at (x+i+2, y+j+2).
            const Position pos(x + i + offset, y + j + offset, floor);
            // A skip left by the previous tile's end marker, possibly on an earlier floor, turns
            // this square into an emptied one and counts down.
            if (skip > 0) {
                if (!cleansNothing)
                    g_map.cleanTile(pos);
                --skip;
            } else {
                skip = setTileDescription(msg, pos);
                // Checked again because the tile just described may have put something on this
                // floor.
                cleansNothing = g_map.cleansNothingOn(floor);
            }
        }
    }
    // The remaining skip passes on to the next floor. After the last floor it can still be above
    // zero.
    return skip;
}

void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    int first;
    int last;
    int step;
    // Underground, the floors from range above to range below the player's floor are read, clamped
    // to 0 and the last floor: with sea floor 7, range 2 and z=9, floors 7 to 11. On or above the
    // sea floor, floors run from the higher of the sea floor and the surface limit down to 0.
    if (z > seaFloor) {
        const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
        first = std::max(0, z - range);
        last = std::min<int>(z + range, g_gameConfig.getMapMaxZ());
        step = 1;
    } else {
        first = std::max<int>(seaFloor, g_map.getSurfaceFloorLimit());
        last = 0;
        step = -1;
    }
    const Map::CleanBatch batch;
    int skip = 0;
    // z - floor gives each floor its offset on both axes. Floors numbered below z (positive
    // offset) are shifted right and down, and floors numbered above z are shifted left and up.
    for (int floor = first; step > 0 ? floor <= last : floor >= last; floor += step)
        skip = setFloorDescription(msg, x, y, floor, width, height, z - floor, skip);
    g_game.stopStepTimer();
}

// --- whole-area messages ------------------------------------------------------------------

Position ProtocolGame::placeForDescription(const Position& pos)
{
    // Stays a default Position when there is no local player.
    Position oldPos;
    if (m_localPlayer) {
        oldPos = m_localPlayer->getPosition();
        // The player's position is taken from the description only until the map is first known.
        // After that it is left as it is.
        if (!m_mapKnown && m_localPlayer->getPosition() != pos)
            m_localPlayer->setPosition(pos);
    }
    // The centre moves before any tile is read, so the area is placed around the new position.
    g_map.setCentralPosition(pos);
    return oldPos;
}

void ProtocolGame::announceDescription(const Position& pos, const Position& oldPos)
{
    // onMapKnown is queued only once, ahead of onMapDescription. onTeleport is called directly
    // instead of being queued.
    if (!m_mapKnown) {
        g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapKnown"); });
        m_mapKnown = true;
    }
    g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapDescription"); });
    g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, pos, oldPos);
}

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const Position oldPos = placeForDescription(pos);
    const AwareRange& range = g_map.getAwareRange();
    // The area's top-left corner is the centre less the aware range's left and top halves.
    setMapDescription(msg, pos.x - range.left, pos.y - range.top, pos.z, awareWidth(), awareHeight());
    announceDescription(pos, oldPos);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const uint8_t floor = requireFloor(msg->getU8());
    // Only a description of the player's own floor moves the centre and raises the announcements,
    // and it does so before the floor's tiles are read.
    if (floor == pos.z)
        announceDescription(pos, placeForDescription(pos));
    const AwareRange& range = g_map.getAwareRange();
    // A skip of 0 is passed in because this floor is read on its own, with nothing carried over
    // from before it.
    setFloorDescription(msg, pos.x - range.left, pos.y - range.top, floor, awareWidth(), awareHeight(), pos.z - floor,
                        0);
    g_game.stopStepTimer();
}

void ProtocolGame::parseMapMove(const InputMessagePtr& msg, Qln::Direction direction)
{
    // Without positions in the message the step starts at the centre, which is no square before
    // the first description.
    const Position from = feature(Qln::FeatureMovePositions) ? getPosition(msg) : g_map.getCentralPosition();
    // The centre after the step. The strip that enters view is placed around it.
    const Position pos = requireOnMap(translatedToDirection(from, direction));
    const AwareRange& range = g_map.getAwareRange();
    const int left = pos.x - range.left;
    const int top = pos.y - range.top;
    // Only the strip that enters view is read: a top row going north, a right column going east, a
    // bottom row going south and a left column otherwise. With a right range of 9 and a new centre
    // x of 100, the east column lies at x=109.
    switch (direction) {
    case Qln::North: setMapDescription(msg, left, top, pos.z, awareWidth(), 1); break;
    case Qln::East: setMapDescription(msg, pos.x + range.right, top, pos.z, 1, awareHeight()); break;
    case Qln::South: setMapDescription(msg, left, pos.y + range.bottom, pos.z, awareWidth(), 1); break;
    default: setMapDescription(msg, left, top, pos.z, 1, awareHeight()); break;
    }
    // Set after reading, so the next move without positions starts from here.
    g_map.setCentralPosition(pos);
}

void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    const Position pos = feature(Qln::FeatureMovePositions) ? getPosition(msg) : g_map.getCentralPosition();
    const int z = pos.z;
    const int newZ = z - 1;
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const AwareRange& aware = g_map.getAwareRange();
    // Going up one floor shifts the centre one square right and down, in line with the per-floor
    // offset.
    const Position newPos = requireOnMap(Position(pos.x + 1, pos.y + 1, requireFloor(newZ)));
    const int x = pos.x - aware.left;
    const int y = pos.y - aware.top;
    const int width = awareWidth();
    const int height = awareHeight();
    int skip = 0;
    // Reaching the sea floor from below reads the surface floors in two runs, with one skip count
    // across both. Deeper underground, only the floor at range above the new one enters view: with
    // sea floor 7, range 2 and z=10, floor 7 is read with offset 3.
    if (newZ == seaFloor) {
        for (int floor = seaFloor - range; floor >= 0; --floor)
            skip = setFloorDescription(msg, x, y, floor, width, height, z - floor, skip);
        for (int floor = seaFloor + range + 2; floor <= g_map.getSurfaceFloorLimit(); ++floor)
            skip = setFloorDescription(msg, x, y, floor, width, height, z - floor, skip);
    } else if (newZ > seaFloor) {
        const int floor = newZ - range;
        setFloorDescription(msg, x, y, floor, width, height, z - floor, 0);
    }
    g_map.setCentralPosition(newPos);
    // The old position handed to onTeleport keeps the old square but takes the new floor.
    g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, newPos, Position(pos.x, pos.y, newPos.z));
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    const Position pos = feature(Qln::FeatureMovePositions) ? getPosition(msg) : g_map.getCentralPosition();
    const int z = pos.z;
    const int newZ = z + 1;
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int undergroundFloor = g_gameConfig.getMapUndergroundFloorRange();
    const AwareRange& aware = g_map.getAwareRange();
    // Going down one floor shifts the centre one square left and up.
    const Position newPos = requireOnMap(Position(pos.x - 1, pos.y - 1, requireFloor(newZ)));
    const int x = pos.x - aware.left;
    const int y = pos.y - aware.top;
    const int width = awareWidth();
    const int height = awareHeight();
    // Entering the underground floor reads that floor and the range below it: with underground
    // floor 8, range 2 and z=7, floors 8 to 10 are read with offsets -1 to -3. Deeper down one new
    // floor enters view, and near the map's last floors none does.
    if (newZ == undergroundFloor) {
        int skip = 0;
        for (int floor = newZ; floor <= newZ + range; ++floor)
            skip = setFloorDescription(msg, x, y, floor, width, height, z - floor, skip);
    } else if (newZ > undergroundFloor && newZ < g_gameConfig.getMapMaxZ() - 1) {
        const int floor = newZ + range;
        setFloorDescription(msg, x, y, floor, width, height, z - floor, 0);
    }
    g_map.setCentralPosition(newPos);
    g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, newPos, Position(pos.x, pos.y, newPos.z));
}

void ProtocolGame::parseMapChangeAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    AwareRange range;
    // left and top take the lower half and right and bottom the rest, so left + 1 + right equals
    // the side. A width of 18 gives 8 and 9, and a width of 15 gives 7 and 7.
    range.left = lowerHalf(width);
    range.top = lowerHalf(height);
    range.right = static_cast<uint8_t>(width / 2);
    range.bottom = static_cast<uint8_t>(height / 2);
    g_map.setAwareRange(range);
    // Things outside the new range are dropped before scripts hear of the change.
    g_map.removeUnawareThings();
    g_lua.callGlobalField("g_game", "onMapChangeAwareRange", width, height);
}

// --- single tiles and things --------------------------------------------------------------

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    setTileDescription(msg, pos);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    // Without the feature no byte is read, and -1 is passed in its place.
    const int16_t stackPos = feature(Qln::FeatureAddStackPosition) ? msg->getU8() : -1;
    g_map.addThing(getThing(msg), pos, stackPos);
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // The replacement is read before any check, so the message is read past this record even when
    // the old thing is missing.
    ThingPtr newThing = getThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    const Position pos = thing->getPosition();
    // Position and stack position are taken before removal, so the new thing goes into the old
    // one's place.
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    g_map.addThing(std::move(newThing), pos, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing))
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // The position is read before the checks for the same reason: an early return still leaves the
    // message past this record.
    const Position newPos = getPosition(msg);
    if (!thing || !thing->isCreature()) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    const CreaturePtr creature = std::static_pointer_cast<Creature>(thing);
    creature->allowAppearWalk();
    g_map.addThing(creature, newPos, -1);
}

// --- walk control -------------------------------------------------------------------------

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    const uint8_t direction = msg->getU8();
    // Any byte at or past InvalidDirection is passed on as InvalidDirection.
    if (m_localPlayer)
        m_localPlayer->cancelWalk(direction < Qln::InvalidDirection ? static_cast<Qln::Direction>(direction)
                                                                    : Qln::InvalidDirection);
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const uint16_t millis = msg->getU16();
    if (m_localPlayer)
        m_localPlayer->lockWalk(millis);
}
