#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gameserver/messagebuilder.h"
#include "sessiontest.h"

// The square the tables' actions take place on.
inline const Position ON_MAP(100, 100, 7);

// Tables of player actions against the loopback game server: each row runs one action in a
// session of the row's version and features and compares the client messages the server
// received (bodies, framing taken off) and the events raised on g_game. A ping sent after
// the action marks the end of what it sent, so a row that sends nothing is checked as surely
// as one that sends.
class ActionTable : public SessionTest
{
protected:
    struct Row
    {
        const char* name;
        std::function<void()> action;
        std::vector<std::string> messages;
        std::vector<std::string> events = {};
    };

    static gameserver::MessageBuilder op(ClientOpcode opcode)
    {
        return std::move(gameserver::MessageBuilder().u8(static_cast<uint8_t>(opcode)));
    }

    // A session of that version and features, online, its game start's messages taken; kept
    // while the next call asks for the same.
    bool session(uint16_t version, const std::vector<Qln::GameFeature>& features)
    {
        if (m_server && g_game.isOnline() && version == m_version && features == m_features)
            return true;
        endSession();
        m_version = version;
        m_features = features;
        auto o = options(version, features);
        o.answerPings = false;
        if (!loginAndStart(std::move(o))) {
            for (const std::string& error : m_server->errors())
                ADD_FAILURE() << "server: " << error;
            if (const auto check = m_server->login(); check && !check->ok)
                ADD_FAILURE() << "login: " << check->error;
            return false;
        }
        // The login and the fight modes of the game start.
        return waitForServer(2);
    }

    void endSession()
    {
        g_game.processGameEnd();
        m_server.reset();
        for (int i = 0; i < 5; ++i)
            Connection::poll();
    }

    // The client messages the call sent, in order.
    std::vector<std::string> sentBy(const std::function<void()>& action)
    {
        const size_t before = serverGot();
        action();
        if (!g_game.getProtocolGame())
            return {"no protocol left"};
        g_game.getProtocolGame()->sendPing();
        const bool marked = pollUntil([&] {
            const auto messages = m_server->clientMessages();
            return messages.size() > before && messages.back() == opcode(ClientOpcode::Ping);
        });
        if (!marked)
            return {"the marker never came"};
        const auto messages = m_server->clientMessages();
        return {messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end() - 1};
    }

    // Runs the rows in one session of that version and features; the events named in
    // `watched` are recorded.
    void expectRows(uint16_t version, const std::vector<Qln::GameFeature>& features, const std::vector<Row>& rows)
    {
        ASSERT_TRUE(session(version, features)) << version;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            clearEvents();
            EXPECT_EQ(hex(sentBy(row.action)), hex(row.messages));
            EXPECT_EQ(events(), row.events);
        }
    }

    static std::vector<std::string> hex(const std::vector<std::string>& messages)
    {
        std::vector<std::string> out;
        for (const std::string& message : messages) {
            std::string line;
            for (const char b : message)
                line += fmt::format("{:02X} ", uint8_t(b));
            out.push_back(line);
        }
        return out;
    }

    void SetUp() override
    {
        SessionTest::SetUp();
        record({"onWalk", "onForceWalk", "onAutoWalk", "onUse", "onUseWith", "onCancelAttackAndFollow",
                "onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange",
                "onAttackingCreatureChange", "onFollowingCreatureChange", "onMarketLeave", "onVipStateChange"});
    }

    // The conditions under which no action may be sent, each undone by its second half.
    struct Gate
    {
        const char* name;
        std::function<void()> apply;
        std::function<void()> restore;
    };
    std::vector<Gate> gates()
    {
        return {
            {"offline", [] { g_game.setOnline(false); }, [] { g_game.setOnline(true); }},
            {"dead", [] { g_game.setDead(true); }, [] { g_game.setDead(false); }},
            {"no local player",
             [this] {
                 m_held.player = g_game.getLocalPlayer();
                 g_game.setLocalPlayer(nullptr);
             },
             [this] { g_game.setLocalPlayer(m_held.player); }},
            {"no protocol",
             [this] {
                 m_held.protocol = g_game.getProtocolGame();
                 g_game.setProtocolGame(nullptr);
             },
             [this] { g_game.setProtocolGame(m_held.protocol); }},
            {"not connected",
             [this] {
                 m_held.protocol = g_game.getProtocolGame();
                 g_game.setProtocolGame(std::make_shared<ProtocolGame>());
             },
             [this] { g_game.setProtocolGame(m_held.protocol); }},
        };
    }

    // Under every gate the action sends nothing and raises nothing.
    void expectGated(const char* name, const std::function<void()>& action)
    {
        for (const Gate& gate : gates()) {
            SCOPED_TRACE(std::string(name) + " " + gate.name);
            clearEvents();
            EXPECT_TRUE(sentBy([&] {
                            gate.apply();
                            action();
                            gate.restore();
                        }).empty());
            EXPECT_TRUE(events().empty());
        }
    }

    struct Held
    {
        LocalPlayerPtr player;
        ProtocolGamePtr protocol;
    } m_held;
    uint16_t m_version = 0;
    std::vector<Qln::GameFeature> m_features;
};
