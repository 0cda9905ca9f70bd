// The demo module (data/modules/demo) and the login module's status line against the loopback
// game server: what the user reads when a session ends, and the close that logs out first.
// The modules run in an environment of their own, where the application, the world file and
// the asset loaders are stand-ins and the login window's status is recorded; the game, the
// dispatcher and the network are real.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/resourcemanager.h"
#include "fwapi/fwapisteps.h"
#include "gameserver/messagebuilder.h"
#include "gameserver/serverframing.h"
#include "sessiontest.h"
#include "support/logexpect.h"

using gameserver::FrameFlags;
using gameserver::Step;

namespace {

const std::string kData = QLN_SOURCE_DIR "/data";
// How long the demo's close waits for the server to end the session, in milliseconds.
constexpr int LOGOUT_WAIT = 3000;

constexpr const char* LOAD_MODULES = R"(
    statuses, exits, infos = {}, 0, {}
    demo = setmetatable({}, { __index = _G })
    demo.g_app = {
      getStartupOptions = function() return '--demo-server 127.0.0.1:' .. DEMO_PORT .. ' --demo-key 1' end,
      exit = function() exits = exits + 1 end,
    }
    local world = { ['client-version'] = '1098', features = { '1', '2', '63' } }
    demo.g_configs = { load = function() return { getNode = function() return world end } end }
    demo.g_things = { loadDat = function() return true end }
    demo.g_sprites = { loadSpr = function() return true end }
    demo.g_crypt = { rsaSetPublicKey = function() end }
    demo.g_logger = { info = function(text) infos[#infos + 1] = text end }
    setfenv(loadfile('/modules/login/login.lua'), demo)()
    setfenv(loadfile('/modules/demo/demo.lua'), demo)()
    demo.Login.setStatus = function(text) statuses[#statuses + 1] = text end
    demo.Demo.init()
    -- The game's screen is made of widgets: only the login window's status is looked at here.
    g_game.onGameStart = nil
    g_game.onMapKnown = nil
)";

class DemoModule : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        fwapi::registerDispatcher();
        fwapi::registerEventClasses();
        ASSERT_TRUE(g_resources.addSearchPath(kData, true));
    }

    void TearDown() override
    {
        g_resources.removeSearchPath(kData);
        SessionTest::TearDown();
    }

    // The island's versions and features, and any account let in.
    gameserver::ServerOptions islandOptions(std::vector<Step> script)
    {
        gameserver::ServerOptions o =
            options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureLoginEncryption});
        o.login.anyAccount = true;
        o.script = std::move(script);
        o.holdOpen = true;
        return o;
    }

    void loadModules(uint16_t port)
    {
        run("DEMO_PORT = " + std::to_string(port));
        run(LOAD_MODULES);
    }

    std::string status() { return eval<std::string>("statuses[#statuses]"); }
    int exits() { return eval<int>("exits"); }
    // How often the module logged the line.
    int logged(const std::string& line)
    {
        return eval<int>("(function() local n = 0 for _, text in ipairs(infos) do n = n + (text == '" + line +
                         "' and 1 or 0) end return n end)()");
    }
};

} // namespace

TEST_F(DemoModule, TheStatusSaysHowTheSessionEndedAndWhatToDo)
{
    expectLog(Fw::LogError, "got a network message with invalid checksum");
    expectLog(Fw::LogError, "does not fit the RSA key");
    const std::string gameStart = loginSuccess() + opcode(ServerOpcode::EnterGame);
    const auto badChecksum = [](const FrameFlags& flags) {
        std::string frame = gameserver::encodeFrame(gameserver::sentinel(), flags, 0);
        frame[2] = char(frame[2] ^ 1);
        return frame;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> script; // none: no server listens
        // Run once the game has started; none: the session ends before it starts.
        const char* inGame;
        std::string status;
        int exits;
        // The account name typed, a Lua expression; the demo logs in with it as the character too.
        const char* account = "'knight'";
    };
    const std::vector<Case> cases = {
        {"a broken frame in the game",
         {Step::send(gameStart), Step::await(ClientOpcode::FightModes), Step::rawBytes(badChecksum)},
         "",
         "Connection lost: invalid frame checksum. You can log in again.",
         0},
        {"the server closes the game",
         {Step::send(gameStart), Step::await(ClientOpcode::FightModes), Step::close()},
         "",
         "Connection lost: the server closed the connection. You can log in again.",
         0},
        {"the server closes during the login",
         {Step::close()},
         nullptr,
         "Could not log in: the server closed the connection before the game started. Check the server's address, then "
         "log in again.",
         0},
        {"the server refuses the login",
         {Step::send(gameserver::MessageBuilder().u8(0x14).string("The character is banned").bytes()), Step::close()},
         nullptr,
         "The server refused the login: The character is banned. You can log in again.",
         0},
        {"no server listens",
         {},
         nullptr,
         "Could not log in: connection refused. Check the server's address, then log in again.",
         0},
        {"an account name too long for the server's key",
         {Step::close()},
         nullptr,
         "Could not log in: the account name or password is too long for the server's key. Use a shorter account "
         "name or password, then log in again.",
         0,
         "string.rep('k', 100)"},
        {"closing the window logs out first",
         {Step::send(gameStart), Step::await(ClientOpcode::Logout), Step::close()},
         "assert(demo.g_app.onClose())",
         "Logged out.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(islandOptions(c.script));
        const uint16_t port = m_server->port();
        if (c.script.empty())
            m_server.reset();
        loadModules(port);
        run(std::string("demo.Login.onLogIn(") + c.account + ", 'secret')");
        if (c.inGame) {
            ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
            run(c.inGame);
        }
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); })) << status();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(exits(), c.exits);
    }
}

// The close's fallback exit, for a server that ignores the logout, is a script function that the
// dispatcher holds weakly: a full garbage collection before it is due must not lose it.
TEST_F(DemoModule, TheExitFallbackOutlivesAGarbageCollection)
{
    start(islandOptions({Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame))}));
    loadModules(m_server->port());
    run("demo.Login.onLogIn('knight', 'secret')");
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    EXPECT_TRUE(eval<bool>("demo.g_app.onClose()"));
    ASSERT_TRUE(pollUntil([&] {
        const auto messages = m_server->clientMessages();
        return !messages.empty() && !messages.back().empty() && uint8_t(messages.back()[0]) == 0x14;
    })) << "the logout reaches the server";
    run("collectgarbage('collect') collectgarbage('collect')");
    advance(LOGOUT_WAIT - 1);
    EXPECT_EQ(exits(), 0);
    advance(1);
    EXPECT_EQ(exits(), 1);
    EXPECT_TRUE(g_game.isOnline()) << "the server never ended the session";
}

// Every exit ends the module (the application terminates it after g_app.exit): the end of the
// game is told once, whether the server ended the session before, the module ends it there, or
// no game ran; and the module's end does not ask for the exit again.
TEST_F(DemoModule, AnExitTellsTheGameEndOnce)
{
    const std::string gameStart = loginSuccess() + opcode(ServerOpcode::EnterGame);
    const std::string ended = "demo: the game ended; the login window shows";
    struct Case
    {
        const char* name;
        std::vector<Step> script; // none: no login
        int advance;              // after the close, on the client's clock
        int told;
    };
    const std::vector<Case> cases = {
        {"the server ends the session after the logout",
         {Step::send(gameStart), Step::await(ClientOpcode::Logout), Step::close()},
         0,
         1},
        {"the server ignores the logout", {Step::send(gameStart)}, LOGOUT_WAIT, 1},
        {"no game ran", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(islandOptions(c.script));
        loadModules(m_server->port());
        if (!c.script.empty()) {
            run("demo.Login.onLogIn('knight', 'secret')");
            ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
            EXPECT_TRUE(eval<bool>("demo.g_app.onClose()"));
            ASSERT_TRUE(pollUntil([&] { return c.advance > 0 || exits() == 1; }));
            advance(c.advance);
            EXPECT_EQ(exits(), 1);
        }
        run("demo.Demo.terminate()");
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_EQ(logged(ended), c.told);
        EXPECT_EQ(exits(), c.script.empty() ? 0 : 1);
    }
}
