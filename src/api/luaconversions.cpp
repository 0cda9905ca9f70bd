#include "api/luaconversions.h"

#include <string>

#include "game/game.h"
#include "game/light.h"
#include "game/outfit.h"
#include "game/position.h"
#include "script/luainterface.h"

namespace {

// The stack slot of an index, unchanged by later pushes.
int absoluteIndex(int index) { return index < 0 ? g_lua.stackSize() + index + 1 : index; }

// The script engine's integer conversion of a table's field: 0 for a missing key and for
// anything but a number or a numeric string.
long long integerField(int table, const char* key)
{
    g_lua.getField(key, table);
    const long long value = g_lua.toInteger();
    g_lua.pop();
    return value;
}

} // namespace

bool luavalue_cast(int index, Position& pos)
{
    const int table = absoluteIndex(index);
    if (!g_lua.isTable(table))
        return false;
    pos.x = static_cast<int32_t>(integerField(table, "x"));
    pos.y = static_cast<int32_t>(integerField(table, "y"));
    pos.z = static_cast<uint8_t>(integerField(table, "z"));
    return true;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    const int table = absoluteIndex(index);
    if (!g_lua.isTable(table))
        return false;
    outfit.type = static_cast<uint16_t>(integerField(table, "type"));
    outfit.auxType = static_cast<uint16_t>(integerField(table, "auxType"));
    if (g_game.getFeature(Qln::FeatureAddons))
        outfit.addons = static_cast<uint8_t>(integerField(table, "addons"));
    // Each setter also takes the colour of its index; an unchanged index keeps its colour.
    const auto readPart = [table](const char* key, uint8_t current, auto&& set) {
        const auto index = static_cast<uint8_t>(integerField(table, key));
        if (index != current)
            set(index);
    };
    readPart("head", outfit.head, [&](uint8_t i) { outfit.setHead(i); });
    readPart("body", outfit.body, [&](uint8_t i) { outfit.setBody(i); });
    readPart("legs", outfit.legs, [&](uint8_t i) { outfit.setLegs(i); });
    readPart("feet", outfit.feet, [&](uint8_t i) { outfit.setFeet(i); });
    if (g_game.getFeature(Qln::FeatureMounts))
        outfit.mount = static_cast<uint16_t>(integerField(table, "mount"));
    if (g_game.getFeature(Qln::FeatureFamiliars))
        outfit.familiar = static_cast<uint16_t>(integerField(table, "familiar"));
    if (g_game.getFeature(Qln::FeatureWingsAuras)) {
        outfit.wings = static_cast<uint16_t>(integerField(table, "wings"));
        outfit.effects = static_cast<uint16_t>(integerField(table, "effects"));
        outfit.auras = static_cast<uint16_t>(integerField(table, "auras"));
        g_lua.getField("shaders", table);
        // A number counts in its string form; anything else clears the name.
        outfit.shader = g_lua.isString() ? std::string(g_lua.toStringView()) : std::string();
        g_lua.pop();
    }
    return true;
}

bool readOutfit(Outfit& outfit) { return luavalue_cast(-1, outfit); }

bool luavalue_cast(int index, Light& light)
{
    const int table = absoluteIndex(index);
    if (!g_lua.isTable(table))
        return false;
    light.color = static_cast<uint8_t>(integerField(table, "color"));
    light.intensity = static_cast<uint8_t>(integerField(table, "intensity"));
    return true;
}
