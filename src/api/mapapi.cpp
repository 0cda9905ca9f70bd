/*
 * Exposes the map and the minimap to scripts as g_map and g_minimap, and adds two local
 * conversions for values the binder has no form for. EveryPathOptionTable reads a script table
 * into the text map that findEveryPath takes. ItemsByPosition wraps the result of findItemsById so
 * that it is pushed as a table keyed by positions. registerMapApi binds each name to the one
 * global map or minimap, using a lambda where an argument or result needs wrapping or a cast.
 */
#include "api/mapapi.h"

#include <map>
#include <string>

#include "api/luaconversions.h"
#include "fwapi/apibinder.h"
#include "game/animatedtext.h"
#include "game/creature.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "game/statictext.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/tile.h"
#include "script/luabinder.h"

namespace {

// The option table of findEveryPath: every value as text, a number or a string as itself and
// the boolean true as "true", so that `ignoreCreatures = true` switches the option on; false
// and other values read as the empty text (off).
struct EveryPathOptionTable
{
    // Keys are the script table's keys turned into text.
    Map::EveryPathOptions values;
};

// findItemsById's answer: a table keyed by position tables.
struct ItemsByPosition
{
    // Only a wrapper type, so that the binder picks the pushLuaValue below instead of a generic
    // form for the map's type.
    Map::ItemsById items;
};

bool luavalue_cast(int index, EveryPathOptionTable& out)
{
    // Anything but a table fails the conversion and leaves out untouched.
    if (!g_lua.isTable(index))
        return false;
    // Cleared so that a reused object keeps no options from an earlier table.
    out.values.clear();
    // next and the pushes below shift negative indexes, so the table's slot is fixed first; with 5
    // values on the stack, -1 becomes 5.
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    // A nil key makes the first next start at the table's first pair.
    g_lua.pushNil();
    while (g_lua.next(table)) {
        // The key is copied before it is converted to text, because converting the key itself in
        // place would break next's traversal. A number key 3 becomes "3".
        g_lua.pushValue(-2);
        const std::string key(g_lua.toStringView(-1));
        g_lua.pop();
        // Stays empty for false and for every value that is neither a boolean nor a string or
        // number.
        std::string value;
        if (g_lua.isBoolean(-1))
            value = g_lua.toBoolean(-1) ? "true" : "";
        else if (g_lua.isString(-1))
            value = std::string(g_lua.toStringView(-1));
        // Keys 1 and "1" both become "1", so only one of them survives, and which one depends on
        // the traversal order.
        out.values.insert_or_assign(key, std::move(value));
        // Pops the value and leaves the key on the stack for the next call to next.
        g_lua.pop();
    }
    return true;
}

int pushLuaValue(const ItemsByPosition& found)
{
    // Sizes the hash part for the number of entries; the array part is empty because the keys are
    // tables.
    g_lua.createTable(0, static_cast<int>(found.items.size()));
    for (const auto& [pos, item] : found.items) {
        // Each position becomes a new table, so a script cannot look up an entry with another {x,
        // y, z} and must walk the result with pairs.
        pushLuaValue(pos);
        pushLuaValue(item);
        // Stores the pair without metamethods and pops the key and the value, leaving the result
        // table on top.
        g_lua.rawSet();
    }
    // One value, the table, is left on the stack.
    return 1;
}

} // namespace

// Must run after the Lua state is set up, since each Singleton call builds a table in it.
void registerMapApi()
{
    using fwapi::Singleton;
    Singleton("g_map")
        .fn("isLookPossible", &Map::isLookPossible, &g_map)
        .fn("addThing", &Map::addThing, &g_map)
        .fn("addStaticText", &Map::addStaticText, &g_map)
        .fn("addAnimatedText", &Map::addAnimatedText, &g_map)
        .fn("getThing", &Map::getThing, &g_map)
        .fn("removeThingByPos", &Map::removeThingByPos, &g_map)
        .fn("removeThing", &Map::removeThing, &g_map)
        .fn("removeThingColor", &Map::removeThingColor, &g_map)
        .fn("colorizeThing", &Map::colorizeThing, &g_map)
        .fn("clean", &Map::clean, &g_map)
        .fn("cleanTile", &Map::cleanTile, &g_map)
        .fn("cleanTexts", &Map::cleanTexts, &g_map)
        .fn("getTile", [](const Position& pos) { return TilePtr(g_map.getTile(pos)); })
        .fn("getTiles", &Map::getTiles, &g_map)
        .fn("setCentralPosition", &Map::setCentralPosition, &g_map)
        .fn("getCentralPosition", &Map::getCentralPosition, &g_map)
        .fn("getCreatureById", &Map::getCreatureById, &g_map)
        .fn("removeCreatureById", &Map::removeCreatureById, &g_map)
        .fn("getSpectators", &Map::getSpectators, &g_map)
        .fn("getSpectatorsInRange", &Map::getSpectatorsInRange, &g_map)
        .fn("getSpectatorsInRangeEx", &Map::getSpectatorsInRangeEx, &g_map)
        .fn("findPath", &Map::findPath, &g_map)
        .fn("createTile", &Map::createTile, &g_map)
        .fn("setWidth", &Map::setWidth, &g_map)
        .fn("setHeight", &Map::setHeight, &g_map)
        .fn("getSize", &Map::getSize, &g_map)
        .fn("beginGhostMode", &Map::beginGhostMode, &g_map)
        .fn("endGhostMode", &Map::endGhostMode, &g_map)
        .fn("findItemsById", [](uint16_t id, uint32_t max) { return ItemsByPosition{g_map.findItemsById(id, max)}; })
        .fn("setFloatingEffect", &Map::setFloatingEffect, &g_map)
        .fn("isDrawingFloatingEffects", &Map::isDrawingFloatingEffects, &g_map)
        .fn("getMinimapColor", [](const Position& pos) { return static_cast<int32_t>(g_map.getMinimapColor(pos)); })
        .fn("isSightClear", &Map::isSightClear, &g_map)
        .fn("findEveryPath",
            [](const Position& start, int32_t maxDistance, const EveryPathOptionTable& options) {
                // Passes the option strings through as read: true becomes "true", and false or a
                // missing key is empty or absent.
                return g_map.findEveryPath(start, maxDistance, options.values);
            })
        .fn("getSpectatorsByPattern", &Map::getSpectatorsByPattern, &g_map);

    // osvConhecido is bound under its own name, which scripts call as is.
    Singleton("g_minimap")
        .fn("clean", &Minimap::clean, &g_minimap)
        .fn("loadImage", &Minimap::loadImage, &g_minimap)
        // Kept for scripts; writes nothing.
        .fn("saveImage", [](const std::string&, const Rect&) {})
        .fn("loadWymm", &Minimap::loadWymm, &g_minimap)
        .fn("saveWymm", &Minimap::saveWymm, &g_minimap)
        .fn("osvConhecido", &Minimap::osvConhecido, &g_minimap);
}
