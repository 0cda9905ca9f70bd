// Script values of any shape through every conversion of the client's kinds: positions,
// outfits, lights, enumerations, lists, maps and objects. The bytes drive a builder of nested
// tables (which may share and contain each other) holding numbers, texts, flags and objects;
// each conversion either refuses the value or gives one that pushes back. The same value then
// goes to g_map.findEveryPath as its option table and, as a text, to getSpectatorsByPattern, on
// a small map with creatures, and to the g_game actions that take tables (direction lists, VIP
// groups, id lists, reward and quest maps, outfits, positions) on an online game whose protocol
// is connected to a loopback listener and drops each message its sender has written.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sanitizer/lsan_interface.h>

#include "api/clientapi.h"
#include "api/luaconversions.h"
#include "assets/thingtype.h"
#include "core/logger.h"
#include "game/const.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "game/light.h"
#include "game/localplayer.h"
#include "game/outfit.h"
#include "game/position.h"
#include "game/scriptrecords.h"
#include "map/map.h"
#include "net/connection.h"
#include "net/outputmessage.h"
#include "net/server.h"
#include "protocol/protocolgame.h"
#include "script/luaexception.h"
#include "script/luavaluecasts.h"

namespace {

// Three bytes an operation: what to do, on which table, with which key or value. Keys are the
// fields the records read, small integers and texts.
constexpr const char* BUILDER = R"(
local keys = { 'x', 'y', 'z', 'type', 'auxType', 'addons', 'head', 'body', 'legs', 'feet', 'mount', 'familiar',
               'wings', 'effects', 'auras', 'shaders', 'color', 'intensity', 'ignoreLastCreature', 'ignoreCreatures',
               'ignoreNonPathable', 'ignoreNonWalkable', 'ignoreStairs', 'ignoreCost', 'allowUnseen',
               'allowOnlyVisibleTiles', 'marginMin', 'marginMax', 'destination', 'maxDistanceFrom' }
function build(bytes)
  local t = { {} }
  for i = 1, #bytes - 2, 3 do
    local op, a, b = bytes:byte(i) % 8, bytes:byte(i + 1), bytes:byte(i + 2)
    local target = t[a % #t + 1]
    local key = (b % 3 == 0) and keys[b % #keys + 1] or ((b % 3 == 1) and (b * 300 - 6000) or string.char(b))
    if op == 0 and #t < 64 then t[#t + 1] = {} target[key] = t[#t]
    elseif op == 1 then target[key] = t[b % #t + 1]
    elseif op == 2 then target[key] = string.char(a, b)
    elseif op == 3 then target[key] = (a - 128) * 2 ^ (b % 70) / (b + 1)
    elseif op == 4 then target[key] = (a % 2 == 0)
    elseif op == 5 then target[key] = (a % 2 == 0) and Item.create(b) or Creature.create()
    elseif op == 6 and a % 3 == 0 then target[key] = (98 + b % 5) .. ',' .. (98 + a % 7) .. ',7'
    elseif op == 6 and a % 3 == 1 then target[key] = (98 + b % 5) .. ',' .. (98 + a % 7) .. ',7,' .. (b % 4)
    elseif op == 6 then target[key] = tostring(a * b)
    else target[#target + 1] = t[b % #t + 1] end
  end
  local pick = #bytes > 0 and bytes:byte(1) % 4 or 0
  if pick == 0 then return t[1] end
  if pick == 1 then return t[1].x end
  if pick == 2 then return t[#t] end
  return t[1][1]
end

-- Floor 7 around (100, 100): ground squares, some with a creature.
local centre = { x = 100, y = 100, z = 7 }
function makeMap()
  g_map.setCentralPosition(centre)
  for x = 96, 104 do
    for y = 96, 104 do
      local pos = { x = x, y = y, z = 7 }
      g_map.createTile(pos)
      if (x + y) % 5 == 0 then g_map.addThing(Creature.create(), pos, -1) end
    end
  end
end

function search(value, bytes)
  pcall(g_map.findEveryPath, centre, #bytes > 1 and bytes:byte(2) % 5 or 1, value)
  local pattern = type(value) == 'string' and value or bytes:sub(4, 64)
  pcall(g_map.getSpectatorsByPattern, centre, pattern, #bytes > 2 and bytes:byte(3) % 9 or 0)
end

-- VIP 1 is listed, so that its edit is sent.
function act(value)
  pcall(g_game.autoWalk, value, centre)
  pcall(g_game.editVip, 1, 'note', 2, true, value)
  pcall(g_game.requestQuickLootBlackWhiteList, 1, 5, value)
  pcall(g_game.requestBestiaryOverview, 'Rats', true, value)
  pcall(g_game.requestGetRewardDaily, 1, value)
  pcall(g_game.sendRequestTrackerQuestLog, value)
  pcall(g_game.changeOutfit, value)
  pcall(g_game.sendGmTeleport, value)
end
)";

// Sends no login, and drops each message once its sender has written it.
class DroppingProtocol : public ProtocolGame
{
public:
    void onConnect() override { }
    void send(const OutputMessagePtr& message) override { message->reset(); }
};

// The game online over a connection to a listener that never accepts it (the system completes
// the connection all the same). The network is not polled after this, so nothing reaches the
// connection again.
void goOnline()
{
    static ServerPtr listener = Server::create(0);
    if (!listener)
        __builtin_trap();
    const auto protocol = std::make_shared<DroppingProtocol>();
    protocol->connect("127.0.0.1", static_cast<uint16_t>(listener->getPort()));
    for (int i = 0; i < 100000 && !protocol->isConnected(); ++i)
        Connection::poll();
    if (!protocol->isConnected())
        __builtin_trap();
    const auto player = std::make_shared<LocalPlayer>();
    player->setId(0x10000001);
    protocol->setLocalPlayer(player);
    g_game.setLocalPlayer(player);
    g_game.setProtocolGame(protocol);
    g_game.addVip(1, Game::Vip{"Ann"});
    g_game.setOnline(true);
}

// Converts the top value as T; when it converts, pushes the result back and drops it.
template<typename T> void roundTrip()
{
    T value{};
    if (luavalue_cast(-1, value)) {
        const int pushed = pushLuaValue(value);
        g_lua.pop(pushed);
    }
}

// The enumerations convert but have nothing to check beyond the stack.
template<typename T> void convertOnly()
{
    T value{};
    (void)luavalue_cast(-1, value);
}

} // namespace

// The state and its bindings live for the whole run. The bindings are held in LuaJIT's own
// memory, which the leak checker does not scan, so they are made with it looking away.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __lsan::ScopedDisabler bindingsLiveInLuaMemory;
    g_lua.init();
    g_logger.setLevel(Fw::LogFatal);
    registerClientLuaFunctions();
    g_map.init();
    g_lua.runBuffer(BUILDER, "builder");
    g_lua.runBuffer("makeMap()", "map");
    goOnline();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;

    // The outfit's keys and the senders' layouts depend on the version and the features: the
    // first byte chooses them. Versions change only while offline.
    const uint8_t features = size > 0 ? data[0] : 0;
    const uint16_t version = (features >> 6) & 1 ? 1412 : 1098;
    if (version != g_game.getClientVersion()) {
        g_game.setOnline(false);
        g_game.setClientVersion(version);
        g_game.setProtocolVersion(version);
        g_game.setOnline(true);
    }
    const Qln::GameFeature named[] = {Qln::FeatureMounts,    Qln::FeatureAddons,     Qln::FeatureWingsAuras,
                                      Qln::FeatureFamiliars, Qln::FeatureVipDetails, Qln::FeatureVipGroups};
    for (int bit = 0; bit < 6; ++bit)
        g_game.setFeature(named[bit], (features >> bit) & 1);

    g_lua.getGlobal("build");
    g_lua.pushString(std::string(reinterpret_cast<const char*>(data), size));
    try {
        g_lua.protectedCall(1, 1);
    } catch (const LuaException&) {
        g_lua.pushNil();
    }
    roundTrip<Position>();
    roundTrip<Outfit>();
    roundTrip<Light>();
    convertOnly<Qln::Direction>();
    convertOnly<Qln::GameFeature>();
    convertOnly<ThingCategory>();
    roundTrip<std::vector<int>>();
    roundTrip<std::vector<Position>>();
    roundTrip<std::map<uint16_t, uint8_t>>();
    roundTrip<std::map<uint16_t, std::string>>();
    roundTrip<std::map<std::string, std::string>>();
    roundTrip<ItemPtr>();
    roundTrip<CreaturePtr>();
    roundTrip<std::vector<CreaturePtr>>();
    g_lua.getGlobal("search");
    g_lua.pushValue(-2);
    g_lua.pushString(std::string(reinterpret_cast<const char*>(data), size));
    try {
        g_lua.protectedCall(2, 0);
    } catch (const LuaException&) { }
    g_lua.getGlobal("act");
    g_lua.pushValue(-2);
    try {
        g_lua.protectedCall(1, 0);
    } catch (const LuaException&) { }
    g_lua.pop();
    if (g_lua.stackSize() != 0)
        __builtin_trap();
    g_lua.collectGarbage();
    return 0;
}
