// The game session against the loopback game server: logging in and its refusals, the game
// start, the ping cycle, the connection watchdog, the ways out, and a recorded session
// played back.
#include <gtest/gtest.h>

#include <fstream>

#include "game/container.h"
#include "game/item.h"
#include "net/hexbytes.h"
#include "sessiontest.h"

using gameserver::Step;

namespace {

// Fixture for the game-session tests. Each named Lua callback is recorded, so tests read the calls
// through events() as strings such as "onPingBack(37)".
class GameSession : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Registered after the base set-up, so every test in the fixture sees these callbacks in
        // events() without recording them itself.
        record({"onGameStart", "onGameEnd", "onConnectionFailing", "onPingBack", "onPing", "onLogin", "onEnterGame",
                "onConnectionError"});
    }
};

// What the local player's name was when onCreate ran.
int playerNameAtCreate(LuaInterface* lua)
{
    // Pushes an empty name while the local player exists but is unnamed, and "none" when there is
    // no local player. Returning 1 tells Lua that one value was pushed.
    lua->pushString(g_game.getLocalPlayer() ? g_game.getLocalPlayer()->getName() : "none");
    return 1;
}

} // namespace

// A refused login must leave the game as it was. When nothing exists yet, neither a player nor a
// protocol is created. When a login is already under way, the same player and protocol objects are
// kept, compared by pointer, along with the first login's names.
TEST_F(GameSession, LoginRefusalsChangeNothing)
{
    start(options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker}));
    // Version 0 counts as unset, so the login is refused before any object is made.
    g_game.setProtocolVersion(0);
    EXPECT_EQ(errorOfCall([&] { login(); }), "Must set a valid game protocol version before logging.");
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_FALSE(g_game.getProtocolGame());

    g_game.setProtocolVersion(1098);
    login();
    const auto player = g_game.getLocalPlayer();
    const auto protocol = g_game.getProtocolGame();
    ASSERT_TRUE(player && protocol);
    EXPECT_TRUE(g_game.isLogging());
    // Refused because isLogging() is already true from the first call, even before the game has
    // started.
    EXPECT_EQ(errorOfCall([&] { login(); }), "Unable to login into a world while already online or logging.");
    EXPECT_EQ(g_game.getLocalPlayer(), player);
    EXPECT_EQ(g_game.getProtocolGame(), protocol);
    EXPECT_EQ(g_game.getCharacterName(), "Knight");
    EXPECT_EQ(g_game.getWorldName(), "Testland");
}

TEST_F(GameSession, TheLocalPlayerIsCreatedBeforeItsNameIsSet)
{
    // The C function becomes a Lua global, so the onCreate hook can read the player's name at the
    // moment it runs.
    g_lua.setGlobalFunction("playerNameAtCreate", playerNameAtCreate);
    run("function LocalPlayer.onCreate(self) events[#events + 1] = 'onCreate ' .. playerNameAtCreate() end");
    start(options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker}));
    login();
    // The hook is removed right after the login so it cannot add events to later tests. The
    // expected "onCreate " with an empty name shows the name was set after onCreate.
    run("LocalPlayer.onCreate = nil");
    EXPECT_EQ(events(), std::vector<std::string>{"onCreate "});
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Knight");
}

TEST_F(GameSession, TheGameStartSendsTheModesAndStartsTheTimers)
{
    struct Case
    {
        std::vector<Qln::GameFeature> features;
        std::string modes; // the 0xA0 message
        bool pings;
    };
    // FeaturePvpMode adds one trailing zero byte to the 0xA0 message. Pings leave only when
    // FeaturePingOpcodes or FeaturePingExtended is on.
    const std::vector<Case> cases = {
        {{Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker},
         opcode(ClientOpcode::FightModes) + std::string("\x02\x00\x01", 3),
         false},
        {{Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeaturePvpMode, Qln::FeaturePingOpcodes},
         opcode(ClientOpcode::FightModes) + std::string("\x02\x00\x01\x00", 4),
         true},
        {{Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeaturePingExtended},
         opcode(ClientOpcode::FightModes) + std::string("\x02\x00\x01", 3),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes.size());
        // The loop reuses one fixture, so the events and frame targets of the previous case must
        // go. The check after the game start expects exactly {0}.
        clearEvents();
        m_frames.targets.clear();
        auto o = options(1098, c.features);
        // Extended opcodes on first, for the ping of FeaturePingExtended.
        o.script = {Step::send(opcode(ServerOpcode::Extended) + std::string("\x00\x00\x00", 3))};
        ASSERT_TRUE(loginAndStart(std::move(o)));
        EXPECT_EQ(events(), (std::vector<std::string>{"onLogin()", "onEnterGame()", "onGameStart()"}));
        EXPECT_EQ(m_frames.targets, std::vector<int>{0});
        // Waits until the server has two client messages. Index 1 is the first one after the
        // login, which must be the modes message.
        ASSERT_TRUE(waitForServer(2));
        EXPECT_EQ(m_server->clientMessages()[1], c.modes);

        // The ping leaves after the ping delay, only with FeaturePingOpcodes or
        // FeaturePingExtended.
        advance(999);
        // Together the two steps make 1000 ms on the client's clock. Any ping is due at that
        // point.
        advance(1);
        // The typing flag behind it marks where the ping would be.
        g_game.getLocalPlayer()->sendTyping();
        // Messages on one connection arrive in order. So once 0x38 is last, any ping sent at 1000
        // ms is already in the list before it.
        ASSERT_TRUE(pollUntil([&] { return clientOpcodes().back() == 0x38; }));
        // With FeaturePingExtended the ping is 0x32, otherwise 0x1D. The second case therefore
        // expects {0xA0, 0x1D, 0x38}.
        const int ping = g_game.getFeature(Qln::FeaturePingExtended) ? 0x32 : 0x1D;
        EXPECT_EQ(clientOpcodes(), c.pings ? (std::vector<int>{0xA0, ping, 0x38}) : (std::vector<int>{0xA0, 0x38}));

        g_game.forceLogout();
        // The logout adds 60 after the 0 of the game start.
        EXPECT_EQ(m_frames.targets, (std::vector<int>{0, 60}));
        // Stops this case's server so the next start gets a fresh one.
        m_server.reset();
    }
}

// Runs the whole ping cycle once per ping feature: FeaturePingExtended first, then
// FeaturePingOpcodes.
TEST_F(GameSession, PingCycleBothWays)
{
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        clearEvents();
        const Qln::GameFeature ping = swapped ? Qln::FeaturePingOpcodes : Qln::FeaturePingExtended;
        auto o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, ping});
        // The server does not answer pings by itself, so the test sends each answer and controls
        // its timing.
        o.answerPings = false;
        // Only the FeaturePingExtended case needs the scripted message that turns extended opcodes
        // on.
        if (!swapped)
            o.script = {Step::send(opcode(ServerOpcode::Extended) + std::string("\x00\x00\x00", 3))};
        ASSERT_TRUE(loginAndStart(std::move(o)));
        // The ping stays -1 until a client ping has been answered.
        EXPECT_EQ(g_game.getPing(), -1);

        // The server's ping: onPing and the answer 0x1E.
        clearEvents();
        m_server->sendPing();
        ASSERT_TRUE(pollUntil([&] { return m_server->pingAnswers() == 1; }));
        EXPECT_EQ(events(), std::vector<std::string>{"onPing()"});

        // The client's ping, answered 37 ms later on the client's clock.
        clearEvents();
        advance(1000);
        // Skips the 0x1E answer to the server's ping and waits for the client's own ping.
        ASSERT_TRUE(pollUntil([&] { return !clientOpcodes().empty() && clientOpcodes().back() != 0x1E; }));
        advance(37);
        // FeaturePingOpcodes is answered with the PingExtended opcode. FeaturePingExtended is
        // answered through an extended-opcode message.
        const std::string answer = swapped ? opcode(ServerOpcode::PingExtended)
                                           : opcode(ServerOpcode::Extended) + std::string("\x02\x00\x00", 3);
        m_server->send(answer);
        ASSERT_TRUE(pollUntil([] { return g_game.getPing() != -1; }));
        EXPECT_EQ(g_game.getPing(), 37);
        EXPECT_EQ(events(), std::vector<std::string>{"onPingBack(37)"});

        // A second answer for the same ping is refused; the next ping still leaves.
        LogExpectation log;
        // The count 1 makes the check fail if the error is logged more or fewer times.
        log.expect(Fw::LogError, "got an invalid ping from server", 1);
        m_server->send(answer);
        // The server's message count before the next ping, so a new message can be seen after the
        // following 1000 ms.
        const size_t before = serverGot();
        ASSERT_TRUE(pollUntil([&] { return ::logged("got an invalid ping from server"); }));
        log.check();
        EXPECT_EQ(g_game.getPing(), 37);
        advance(1000);
        EXPECT_TRUE(pollUntil([&] { return serverGot() > before; })) << "one ping in flight, the cycle goes on";

        // The same round trip again changes nothing and raises nothing.
        const uint32_t received = g_game.getRecivedPacketsCount();
        advance(37);
        clearEvents();
        m_server->send(answer);
        ASSERT_TRUE(pollUntil([&] { return g_game.getRecivedPacketsCount() > received; }));
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(g_game.getPing(), 37);

        g_game.forceLogout();
        m_server.reset();
    }
}

TEST_F(GameSession, WatchdogWarnsOnceAndWithdrawsOnce)
{
    ASSERT_TRUE(loginAndStart(options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker})));
    clearEvents();
    // No data for 5 s: one warning, however long it lasts.
    for (int second = 0; second < 8; ++second)
        advance(1000);
    EXPECT_EQ(events(), std::vector<std::string>{"onConnectionFailing(true)"});
    EXPECT_FALSE(g_game.isConnectionOk());

    // Data again: withdrawn once at the next check.
    m_server->send(gameserver::MessageBuilder().worldTime(1, 2).bytes());
    ASSERT_TRUE(pollUntil([] { return g_game.isConnectionOk(); }));
    advance(1000);
    // The withdrawal only shows at a check, so two seconds are advanced after the data arrives.
    advance(1000);
    EXPECT_EQ(events(), (std::vector<std::string>{"onConnectionFailing(true)", "onConnectionFailing(false)"}));

    // Ending the game while warned withdraws the warning after onGameEnd.
    for (int second = 0; second < 6; ++second)
        advance(1000);
    clearEvents();
    g_game.forceLogout();
    EXPECT_EQ(events(), (std::vector<std::string>{"onGameEnd()", "onConnectionFailing(false)"}));
}

TEST_F(GameSession, IsConnectionOk)
{
    EXPECT_FALSE(g_game.isConnectionOk()) << "no protocol";
    // Over a relay or in playback there is no connection to watch.
    g_game.setProtocolGame(std::make_shared<ProtocolGame>());
    EXPECT_TRUE(g_game.isConnectionOk());
    g_game.setProtocolGame(nullptr);

    ASSERT_TRUE(loginAndStart(options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker})));
    EXPECT_TRUE(g_game.isConnectionOk()) << "recent activity";
    advance(4999);
    // The limit is exact: 4999 ms without data is still ok, and 5000 ms is not.
    EXPECT_TRUE(g_game.isConnectionOk());
    advance(1);
    EXPECT_FALSE(g_game.isConnectionOk()) << "5 s without data";
    // A connection that is not connected any more counts as ok.
    const auto protocol = g_game.getProtocolGame();
    // After close the connection is no longer connected, so the watchdog no longer judges it.
    protocol->getConnection()->close();
    EXPECT_TRUE(g_game.isConnectionOk());
}

TEST_F(GameSession, WaysOut)
{
    // cancelLogin before the game started: the logout goes out, no onGameEnd.
    auto o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker});
    o.holdOpen = true;
    start(std::move(o));
    login();
    // Waits until the login message has reached the server, so the cancel comes after the login
    // but before any game start.
    ASSERT_TRUE(waitForServer(1));
    clearEvents();
    g_game.cancelLogin();
    EXPECT_FALSE(g_game.getProtocolGame());
    ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
    // clientOpcodes lists the messages after the login, so the logout 0x14 is all that follows it
    // here.
    EXPECT_EQ(clientOpcodes(), std::vector<int>{0x14});
    EXPECT_TRUE(events().empty());

    // forceLogout: the logout, then the session ends at once.
    ASSERT_TRUE(loginAndStart(options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker})));
    clearEvents();
    g_game.forceLogout();
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getCharacterName(), "");
    ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
    // 0xA0 goes out at the game start and 0x14 at the logout.
    EXPECT_EQ(clientOpcodes(), (std::vector<int>{0xA0, 0x14}));

    // safeLogout: the logout, and the session lasts until the server closes it.
    o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker});
    // The server waits for the logout and only then closes. That close is the only thing that ends
    // this session.
    o.script = {Step::await(ClientOpcode::Logout), Step::close()};
    ASSERT_TRUE(loginAndStart(std::move(o)));
    clearEvents();
    g_game.safeLogout();
    // Right after safeLogout the game is still online and no event has been raised.
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_TRUE(events().empty());
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"}) << "a plain end of stream raises no error";
    EXPECT_FALSE(g_game.isOnline());

    // Neither logout does anything offline.
    g_game.forceLogout();
    g_game.safeLogout();
    // Still one onGameEnd: the logouts made offline added none.
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
}

TEST_F(GameSession, TheGameEndResetsTheSession)
{
    ASSERT_TRUE(loginAndStart(options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker})));
    // Opens container 3 so the test can check that the game end closes it and empties the list.
    g_game.processOpenContainer(3, Item::create(PLAIN), "bag", 8, false, {}, true, false, 0, 0);
    const auto container = g_game.getContainer(3);
    g_game.setGMActions({1, 2});
    g_game.setDead(true);
    // An unusual aware range makes the reset visible.
    g_map.setAwareRange({1, 1, 1, 1});
    ASSERT_TRUE(container);
    clearEvents();
    g_game.forceLogout();
    EXPECT_TRUE(container->isClosed());
    EXPECT_TRUE(g_game.getContainers().empty());
    EXPECT_FALSE(g_game.isGM());
    EXPECT_FALSE(g_game.isDead());
    const AwareRange range = g_map.getAwareRange();
    const Size viewport = g_gameConfig.getMapViewPort();
    // The reset range comes from the map viewport. For example, an 8 by 6 viewport gives left 8,
    // top 6, right 9, bottom 7.
    EXPECT_EQ(range.left, viewport.width());
    EXPECT_EQ(range.top, viewport.height());
    EXPECT_EQ(range.right, viewport.width() + 1);
    EXPECT_EQ(range.bottom, viewport.height() + 1);
    EXPECT_EQ(g_game.getPing(), -1);
    // The ping and the watchdog are gone with the session.
    advance(10000);
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
}

TEST_F(GameSession, TypingAndTheReceivedCounters)
{
    EXPECT_EQ(g_game.getRecivedPacketsCount(), 0u);
    EXPECT_EQ(g_game.getRecivedPacketsSize(), 0u);
    auto o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker});
    ASSERT_TRUE(loginAndStart(std::move(o)));
    // One message: the login success and the enter-game together.
    EXPECT_EQ(g_game.getRecivedPacketsCount(), 1u);
    // A message's size counts its frame's size and checksum fields.
    EXPECT_EQ(g_game.getRecivedPacketsSize(), loginSuccess().size() + 1 + 6);

    const auto player = g_game.getLocalPlayer();
    player->setTyping(true);
    player->sendTyping();
    // The typing message is the third client message, after the login and the 0xA0 modes.
    ASSERT_TRUE(waitForServer(3));
    EXPECT_EQ(m_server->clientMessages()[2], opcode(ClientOpcode::Typing) + std::string("\x01", 1));
    // The action gate: not while dead.
    g_game.setDead(true);
    // Blocked while dead. So the next message at index 3 is the typing-off message sent after the
    // player came back to life.
    player->sendTyping();
    g_game.setDead(false);
    player->setTyping(false);
    player->sendTyping();
    ASSERT_TRUE(waitForServer(4));
    EXPECT_EQ(m_server->clientMessages()[3], opcode(ClientOpcode::Typing) + std::string("\x00", 1));
}

TEST_F(GameSession, OperatingSystemCode)
{
    // The default code is 10. A custom code of 0 returns to the default.
    EXPECT_EQ(g_game.getOs(), 10);
    g_game.setCustomOs(2);
    EXPECT_EQ(g_game.getOs(), 2);
    g_game.setCustomOs(0);
    EXPECT_EQ(g_game.getOs(), 10);
}

TEST_F(GameSession, PlayRecordRefusesAndNamesThePlayer)
{
    EXPECT_EQ(errorOfCall([] { g_game.playRecord("missing.rec"); }), "Invalid record file.");
    EXPECT_FALSE(g_game.getLocalPlayer());
    std::filesystem::create_directories(records::folder());
    // One line holding a server message's bytes in hex is enough to start playback.
    std::ofstream(records::folder() / "one.rec")
        << "< 0 " << toHex(gameserver::MessageBuilder().worldTime(1, 2).bytes()) << "\n";
    g_game.playRecord("one.rec");
    ASSERT_TRUE(g_game.getLocalPlayer());
    // Playback names the player "Player" and the world "Record". It stays in the logging state.
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_TRUE(events().empty()) << "no onCreate in playback";
}

// A session recorded against the server raises the same events when played back.
TEST_F(GameSession, ARecordedSessionPlaysBackWithTheSameEvents)
{
    auto o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption});
    o.script = {Step::send(loginSuccess()), Step::send(opcode(ServerOpcode::EnterGame)),
                Step::send(gameserver::MessageBuilder().worldTime(6, 30).bytes()),
                Step::await(ClientOpcode::FightModes), Step::close()};
    // Adds the world-time callback to the recorded ones, so the live run and the playback can be
    // compared on it.
    record({"onChangeWorldTime"});
    start(std::move(o));
    // A refused name writes nothing.
    LogExpectation log;
    log.expect(Fw::LogError, "Refusing record file '../escape.rec'", 1);
    // A record name that leaves the records folder is refused with one logged error. The session
    // itself still runs until the server closes it.
    login("../escape.rec");
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    log.check();
    // Checks that no file was written one level up, in the test's root.
    EXPECT_FALSE(std::filesystem::exists(m_root.path() / "escape.rec"));
    m_server.reset();

    // The options are built again because the first set was moved into start.
    o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption});
    o.script = {Step::send(loginSuccess()), Step::send(opcode(ServerOpcode::EnterGame)),
                Step::send(gameserver::MessageBuilder().worldTime(6, 30).bytes()),
                Step::await(ClientOpcode::FightModes), Step::close()};
    start(std::move(o));
    clearEvents();
    login("session.rec");
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    const std::vector<std::string> live = events();
    EXPECT_EQ(live, (std::vector<std::string>{"onLogin()", "onEnterGame()", "onGameStart()", "onChangeWorldTime(6, 30)",
                                              "onGameEnd()"}));
    std::ifstream file(records::folder() / "session.rec");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("> 0a"), std::string::npos) << "the login never reaches the file";

    clearEvents();
    g_game.playRecord("session.rec");
    // At most 20 steps of 100 ms each. Every step polls the connections so playback moves on, and
    // the loop stops as soon as the session ends.
    for (int i = 0; i < 20 && g_game.getProtocolGame(); ++i) {
        advance(100);
        Connection::poll();
    }
    EXPECT_FALSE(g_game.getProtocolGame()) << "the end of the record ends the session";
    // The playback must raise the live events in the same order.
    EXPECT_EQ(events(), live);
}
