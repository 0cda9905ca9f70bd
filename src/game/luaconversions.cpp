/*
 * Builds the script tables for positions, outfits and lights on the Lua stack through g_lua. Each
 * push leaves exactly one value on the stack and returns 1. Which outfit fields appear depends on
 * the game features enabled at the moment of the push, so the same outfit can give different
 * tables under different features.
 */
#include "game/luaconversions.h"

#include "game/game.h"
#include "game/light.h"
#include "game/outfit.h"
#include "game/position.h"
#include "script/luainterface.h"

namespace {

constexpr auto FEATURE_MOUNTS = static_cast<Qln::GameFeature>(12);
constexpr auto FEATURE_ADDONS = static_cast<Qln::GameFeature>(44);
constexpr auto FEATURE_WINGS_AURAS = static_cast<Qln::GameFeature>(118);
constexpr auto FEATURE_FAMILIARS = static_cast<Qln::GameFeature>(123);

// Pushes the value, and setField then pops it into the table at the top of the stack, so that
// table must be on top when this is called.
void setInteger(const char* key, long long value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

} // namespace

int pushLuaValue(const Position& pos)
{
    // An invalid position still pushes one value (nil), keeping the count of 1 that callers
    // expect.
    if (!pos.isValid()) {
        g_lua.pushNil();
        return 1;
    }
    // The 3 only pre-sizes the hash part of the table; it does not limit the number of fields.
    g_lua.createTable(0, 3);
    setInteger("x", pos.x);
    setInteger("y", pos.y);
    setInteger("z", pos.z);
    return 1;
}

int pushLuaValue(const Outfit& outfit)
{
    // Up to 14 fields can be set when every feature is on; the 8 is only a size hint, and the
    // table grows as needed.
    g_lua.createTable(0, 8);
    setInteger("type", outfit.type);
    setInteger("auxType", outfit.auxType);
    if (g_game.getFeature(FEATURE_ADDONS))
        setInteger("addons", outfit.addons);
    setInteger("head", outfit.head);
    setInteger("body", outfit.body);
    setInteger("legs", outfit.legs);
    setInteger("feet", outfit.feet);
    if (g_game.getFeature(FEATURE_MOUNTS))
        setInteger("mount", outfit.mount);
    if (g_game.getFeature(FEATURE_FAMILIARS))
        setInteger("familiar", outfit.familiar);
    if (g_game.getFeature(FEATURE_WINGS_AURAS)) {
        setInteger("wings", outfit.wings);
        setInteger("effects", outfit.effects);
        setInteger("auras", outfit.auras);
        // The shader is pushed as a string, under a key that differs from the member's name.
        g_lua.pushString(outfit.shader);
        g_lua.setField("shaders");
    }
    return 1;
}

int pushLuaValue(const Light& light)
{
    g_lua.createTable(0, 2);
    setInteger("intensity", light.intensity);
    setInteger("color", light.color);
    return 1;
}
