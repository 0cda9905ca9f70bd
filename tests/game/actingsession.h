#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/eventdispatcher.h"
#include "fixtures/net/rawpeer.h"
#include "game/game.h"
#include "net/connection.h"
#include "net/outputmessage.h"
#include "protocol/protocolgame.h"

// A game session that may act: online, with the local player given, and a game protocol
// connected to a loopback peer. The protocol sends no login and keeps every message it is
// handed, unframed, instead of writing it.
class ActingSession
{
public:
    class KeepingProtocol : public ProtocolGame
    {
    public:
        void onConnect() override { }
        void send(const OutputMessagePtr& msg) override { sent.emplace_back(msg->getBuffer()); }
        std::vector<std::string> sent;
    };

    // False when the connection did not come up in 5 s.
    bool start(const LocalPlayerPtr& player)
    {
        m_protocol = std::make_shared<KeepingProtocol>();
        m_protocol->connect("127.0.0.1", m_peer.port());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_protocol->isConnected()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Connection::poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        g_game.setProtocolGame(m_protocol);
        g_game.setLocalPlayer(player);
        g_game.setOnline(true);
        return g_game.canPerformGameAction();
    }

    void stop()
    {
        g_game.setOnline(false);
        g_game.setProtocolGame(nullptr);
        if (m_protocol)
            m_protocol->disconnect();
        m_protocol.reset();
        for (int i = 0; i < 3; ++i)
            Connection::poll();
    }

    // The messages sent so far, taken.
    std::vector<std::string> take() { return std::exchange(m_protocol->sent, {}); }

private:
    fixtures::RawPeer m_peer;
    std::shared_ptr<KeepingProtocol> m_protocol;
};
