#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "api/gameclasses.h"
#include "assets/assettest.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "fixtures/assets/spritewriter.h"
#include "fwapi/fwapisteps.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayer.h"
#include "gameserver/messagebuilder.h"
#include "map/map.h"
#include "net/inputmessage.h"
#include "protocol/clientopcodes.h"
#include "protocol/protocolgame.h"
#include "protocol/serveropcodes.h"
#include "support/logexpect.h"

// The bytes of a position as a message carries it.
inline std::string at(int x, int y, int z)
{
    return gameserver::MessageBuilder().position(Position(x, y, uint8_t(z))).bytes();
}

// An opcode as the first byte of a message.
inline std::string opcode(ServerOpcode code) { return std::string(1, char(code)); }
inline std::string opcode(ClientOpcode code) { return std::string(1, char(code)); }

// The message test kit: a Lua state with the script classes the events push, a few thing types
// from the fixture writers, versions and features set per test, and a ProtocolGame that gets
// message bodies through the played-packet path, without a socket, on the test thread as the
// script thread. The current directory is a temporary folder, where "packet.log" lands.
//
// Events reach the recorder: record{...} installs Lua handlers that append one line per call,
// "name(arg, arg)", to `events`; events() reads them back.
class ProtocolTest : public AssetTest
{
protected:
    // Item ids of the fixture file.
    enum : uint16_t
    {
        PLAIN = 100,
        STACKABLE = 101,
        FLUID = 102,
        SPLASH = 103,
        CONTAINER = 104,
        ANIMATED = 105, // 3 phases
        PODIUM = 106,
        EXPIRING = 107, // clock expire
        EXPIRE = 108,
        EXPIRE_STOP = 109,
        WEAR_OUT = 110,
        CODE44 = 111,
        LAST_ITEM = CODE44,
    };
    // Creature look types 1 to 3 exist.
    static constexpr uint16_t CREATURE_TYPES = 3;
    static constexpr uint32_t LOCAL_PLAYER_ID = 0x10000001;

    void SetUp() override
    {
        AssetTest::SetUp();
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_root.path());
        g_map.init();
        // An earlier test's session may have moved the surface floor with an extended opcode;
        // only a login puts it back.
        g_map.setSurfaceFloorLimit(g_gameConfig.getMapSeaFloor());
        fwapi::registerMessageClasses();
        fwapi::registerNetworkClasses();
        registerGameClasses();
        run(RECORDER);
        // Every creature loads the typing icon.
        writeFile("images/game/console/typing.png", fixtures::pngOf(8, {255, 255, 255, 255}));
        useClient(1098, {});
        m_player = std::make_shared<LocalPlayer>();
        m_player->setId(LOCAL_PLAYER_ID);
        g_game.setLocalPlayer(m_player);
        newProtocol();
        g_logger.clearHistory();
    }

    void TearDown() override
    {
        g_game.processGameEnd();
        g_game.setOnline(false);
        g_game.setLocalPlayer(nullptr);
        m_protocol.reset();
        m_player.reset();
        g_map.clean();
        // Pending creature events (disappearances, step ends) hold their creatures: let them
        // run while the script state lives.
        for (int round = 0; round < 3; ++round) {
            g_dispatcher.poll();
            g_clock.setMicros(g_clock.micros() + 5'000'000);
        }
        // Texts handed to the draw side reach the map when it polls: they must not reach the
        // next test's.
        g_drawDispatcher.poll();
        g_map.clean();
        g_dispatcher.poll();
        // What is left goes while the script state lives: the walk cycles of creatures that
        // scripts still hold, the draw side's ends of texts not due yet.
        for (EventDispatcher* dispatcher : {&g_dispatcher, &g_drawDispatcher}) {
            dispatcher->shutdown();
            dispatcher->init();
        }
        std::filesystem::current_path(m_previousDir);
        AssetTest::TearDown();
    }

    // A fresh protocol, held by g_game as the session's, with the local player.
    void newProtocol()
    {
        m_protocol = std::make_shared<ProtocolGame>();
        m_protocol->setLocalPlayer(m_player);
        // A connect or a challenge sends the login, which needs an account number.
        m_protocol->setLoginData("1", "", "", "", "");
        g_game.setProtocolGame(m_protocol);
    }

    // Client and protocol version, exactly these features, and the fixture's thing types in
    // that version's layout.
    void useClient(uint16_t version, std::initializer_list<Qln::GameFeature> features)
    {
        // A message above 0x32 starts the game, and versions change only while offline.
        g_game.setOnline(false);
        g_game.setProtocolVersion(0);
        useVersion(version, features);
        g_game.setProtocolVersion(version);
        g_things.init();
        ASSERT_TRUE(loadThings());
    }

    void enable(Qln::GameFeature feature, bool on = true) { g_game.setFeature(feature, on); }

    bool loadThings()
    {
        using namespace fixtures;
        const uint16_t v = g_game.getClientVersion();
        const auto code = [v](uint8_t attr) { return datCode(attr, v); };
        DatRecord animated;
        animated.groups[0].phases = 3;
        DatFile file;
        file.records[ThingCategoryItem] = {
            DatRecord{},
            withAttrs({flag(code(ThingAttrStackable))}),
            withAttrs({flag(code(ThingAttrFluidContainer))}),
            withAttrs({flag(code(ThingAttrSplash))}),
            withAttrs({flag(code(ThingAttrContainer))}),
            animated,
            withAttrs({flag(code(ThingAttrPodium))}),
            withAttrs({flag(code(ThingAttrClockExpire))}),
            withAttrs({flag(code(ThingAttrExpire))}),
            withAttrs({flag(code(ThingAttrExpireStop))}),
            withAttrs({flag(code(ThingAttrWearOut))}),
            withAttrs({flag(code(ThingAttrCode44))}),
        };
        file.records[ThingCategoryCreature] = {DatRecord{}, DatRecord{}, DatRecord{}};
        file.records[ThingCategoryEffect] = {DatRecord{}};
        file.records[ThingCategoryMissile] = {DatRecord{}};
        return loadDat(file);
    }

    // A message holding the bytes, read from its start.
    static InputMessagePtr message(const std::string& bytes)
    {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(bytes);
        msg->setReadPos(msg->getHeaderPos());
        return msg;
    }

    // One received body, through the played-packet path.
    void feed(const std::string& body) { m_protocol->onPlayerPacket(std::vector<uint8_t>(body.begin(), body.end())); }

    // The body with the sentinel appended: the sentinel must be the last event, which shows
    // that everything before it was read exactly.
    void feedWithSentinel(const std::string& body)
    {
        record({"onChangeWorldTime"});
        feed(body + gameserver::sentinel());
        const std::vector<std::string> log = events();
        ASSERT_FALSE(log.empty()) << "nothing was raised";
        EXPECT_EQ(log.back(), "onChangeWorldTime(23, 59)");
    }

    // Parses what is left of the message: the sentinel must follow exactly, and be all that
    // follows. Its event is taken off the log again.
    void expectSentinelNext(const InputMessagePtr& msg)
    {
        record({"onChangeWorldTime"});
        const size_t before = events().size();
        m_protocol->parseMessage(msg);
        const std::vector<std::string> after = events();
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back(), "onChangeWorldTime(23, 59)");
        run("table.remove(events)");
    }

    // --- the event recorder --------------------------------------------------------------
    // Handlers on g_game for the named fields.
    void record(std::initializer_list<std::string> fields, const std::string& target = "g_game")
    {
        for (const std::string& field : fields)
            run(target + "." + field + " = function(...) __record('" + field + "', ...) end");
    }
    // Handlers on an object's fields; the object itself is not logged.
    template<typename T>
    void recordObject(const std::shared_ptr<T>& object, std::initializer_list<std::string> fields,
                      const std::string& tag = "")
    {
        g_lua.pushSharedObject(object);
        g_lua.setGlobal("__target");
        for (const std::string& field : fields)
            run("__target." + field + " = function(self, ...) __record('" + tag + field + "', ...) end");
        run("__target = nil");
    }
    std::vector<std::string> events() { return eval<std::vector<std::string>>("events"); }
    void clearEvents() { run("events = {}"); }

    static constexpr const char* RECORDER = R"(
        g_game = g_game or {}
        events = {}
        local function show(v)
            local t = type(v)
            if t == 'table' then
                local keys = {}
                for k in pairs(v) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                local parts = {}
                for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
                return '{' .. table.concat(parts, ', ') .. '}'
            elseif t == 'string' then
                return string.format('%q', v)
            elseif t == 'userdata' then
                return 'object'
            end
            return tostring(v)
        end
        function __record(name, ...)
            local parts = {}
            for i = 1, select('#', ...) do parts[i] = show((select(i, ...))) end
            events[#events + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
        end
    )";

    std::filesystem::path m_previousDir;
    std::shared_ptr<ProtocolGame> m_protocol;
    LocalPlayerPtr m_player;
};
