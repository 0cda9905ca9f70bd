#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/eventdispatcher.h"
#include "gameserver/messagebuilder.h"
#include "gameserver/server.h"
#include "gameserver/serverrsa.h"
#include "net/connection.h"
#include "net/crypt.h"
#include "net/packetrecorder.h"
#include "protocol/protocoltest.h"
#include "script/luabinder.h"

// A game session against the loopback game server: the message test kit without its own
// protocol, an RSA key pair made once for the suite (its public half handed to g_crypt, as
// scripts do), the frame-loop settings recorded, and the client's clock frozen so that the
// ping and the watchdog move only when a test advances it. The network is polled on the test
// thread, and every wait is bounded.
class SessionTest : public ProtocolTest
{
protected:
    static constexpr int PLAYER_ID = 0x10000001;

    // The target frame rates the game asked for, in order.
    struct RecordingFrames : StoredFrameLoopSettings
    {
        std::vector<int> targets;
        void setTargetFps(uint16_t value) override
        {
            targets.push_back(value);
            StoredFrameLoopSettings::setTargetFps(value);
        }
    };

    static void SetUpTestSuite() { s_rsa = std::make_unique<gameserver::RsaKeyPair>(1024); }
    static void TearDownTestSuite() { s_rsa.reset(); }

    void SetUp() override
    {
        ProtocolTest::SetUp();
        g_game.setProtocolGame(nullptr);
        g_game.setLocalPlayer(nullptr);
        m_protocol.reset();
        m_player.reset();
        g_crypt.rsaSetPublicKey(s_rsa->modulus(), s_rsa->exponent());
        records::setFolder(m_root.path() / "records");
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000);
        frameloop::install(&m_frames);
    }

    void TearDown() override
    {
        g_game.processGameEnd();
        g_game.resetGameStates();
        g_game.setCustomOs(0);
        g_game.setPingDelay(1000);
        m_server.reset();
        // What the closed connections still hold goes now.
        for (int i = 0; i < 5; ++i)
            Connection::poll();
        g_crypt.rsaClearKey();
        g_clock.freeze(false);
        ProtocolTest::TearDown();
    }

    // Versions and features on both sides; the server expects the login fields of login().
    gameserver::ServerOptions options(uint16_t version, const std::vector<Qln::GameFeature>& features)
    {
        g_game.setOnline(false);
        g_game.setProtocolVersion(0);
        useVersion(version, {});
        for (const Qln::GameFeature feature : features)
            enable(feature);
        g_game.setProtocolVersion(version);
        g_things.init();
        EXPECT_TRUE(loadThings());
        gameserver::ServerOptions o;
        o.login.clientVersion = version;
        o.login.protocolVersion = version;
        o.login.features = std::set<int>(features.begin(), features.end());
        o.login.account = "123456";
        o.login.password = "secret";
        o.login.characterName = "Knight";
        o.login.authenticatorToken = "token";
        o.login.sessionKey = "session-key";
        o.login.contentRevision = g_things.getContentRevision();
        o.rsa = s_rsa.get();
        o.plainRsaSize = s_rsa->size();
        return o;
    }

    gameserver::GameServer& start(gameserver::ServerOptions o)
    {
        m_server = std::make_unique<gameserver::GameServer>(std::move(o));
        return *m_server;
    }

    void login(const std::string& recordTo = "", const std::string& account = "123456")
    {
        g_game.loginWorld(account, "secret", "Testland", "127.0.0.1", m_server->port(), "Knight", "token",
                          "session-key", recordTo);
    }

    // Polls the connection and the dispatcher until the condition holds; false after 10 s.
    static bool pollUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            Connection::poll();
            g_dispatcher.poll();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Moves the client's clock on and runs what became due.
    static void advance(int millis)
    {
        g_clock.setMicros(g_clock.micros() + int64_t(millis) * 1000);
        g_dispatcher.poll();
    }

    // The exception text of the call, empty when it returns.
    static std::string errorOfCall(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    size_t serverGot() const { return m_server->clientMessages().size(); }
    bool waitForServer(size_t messages)
    {
        return pollUntil([&] { return serverGot() >= messages; });
    }
    // The opcode of each client message after the login.
    std::vector<int> clientOpcodes() const
    {
        std::vector<int> opcodes;
        const auto messages = m_server->clientMessages();
        for (size_t i = 1; i < messages.size(); ++i)
            opcodes.push_back(messages[i].empty() ? -1 : uint8_t(messages[i][0]));
        return opcodes;
    }

    // The login success message 0x17 as the client version and features ask for it.
    static std::string loginSuccess(uint32_t playerId = PLAYER_ID, uint16_t beat = 50)
    {
        return gameserver::loginSuccess(playerId, beat);
    }

    // Logs in and waits until the game has started (0x17 and 0x0F played).
    bool loginAndStart(gameserver::ServerOptions o)
    {
        o.script.insert(o.script.begin(), {gameserver::Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame))});
        o.holdOpen = true;
        start(std::move(o));
        login();
        return pollUntil([] { return g_game.isOnline(); });
    }

    // Gives scripts serverMessages(opcode): how many client messages with that opcode the
    // server has had since the login.
    void bindServerMessages()
    {
        g_lua.bindGlobalFn("serverMessages", [this](int opcode) {
            const auto messages = m_server ? m_server->clientMessages() : std::vector<std::string>{};
            int count = 0;
            for (size_t i = 1; i < messages.size(); ++i)
                count += !messages[i].empty() && uint8_t(messages[i][0]) == opcode;
            return count;
        });
    }

    // Runs the steps that the script file returns: for each, `prepare` (when given, with the
    // step's expression), its run(), then the network polled until its done() answers true.
    // The suite's checks must then all have passed.
    void runScriptSteps(const std::string& file, const std::function<void(const std::string&)>& prepare = {})
    {
        run("__steps = dofile('" + file + "')");
        const int steps = eval<int>("#__steps");
        ASSERT_GT(steps, 0);
        for (int i = 1; i <= steps; ++i) {
            const std::string step = "__steps[" + std::to_string(i) + "]";
            if (prepare)
                prepare(step);
            ASSERT_FALSE(HasFatalFailure()) << "step " << i;
            run(step + ".run()");
            if (eval<bool>(step + ".done ~= nil")) {
                ASSERT_TRUE(pollUntil([&] { return eval<bool>(step + ".done()"); })) << "step " << i;
            }
        }
        run("T.finish()");
        EXPECT_EQ(eval<int>("QLN_SUITE_RESULT.failed"), 0);
        EXPECT_GT(eval<int>("QLN_SUITE_RESULT.passed"), 0);
    }

    static inline std::unique_ptr<gameserver::RsaKeyPair> s_rsa;
    std::unique_ptr<gameserver::GameServer> m_server;
    RecordingFrames m_frames;
};
