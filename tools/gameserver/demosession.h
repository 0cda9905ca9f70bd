#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "gameserver/server.h"
#include "gameserver/world.h"

namespace gameserver {

class RsaKeyPair;

// One session of the demo server (quillon-demoserver): any account logs in; the light, the
// island's description and the player's statistics follow, each step of the player is
// answered by the world, and the logout ends the session. The world's timed happenings reach
// the client through play(). What the world says goes out under its lock, in the order it was
// made.
//
// The server pings every KEEP_ALIVE: a frozen world or one without creatures says nothing
// else, and the client gives each read of a frame 30 seconds.
class DemoSession
{
public:
    static constexpr std::chrono::seconds KEEP_ALIVE{10};

    // Listens on the port, 0 for a free one; world and key pair outlive the session.
    DemoSession(World& world, std::mutex& worldMutex, const WorldSetup& setup, const RsaKeyPair& rsa, uint16_t port);

    uint16_t port() const { return m_server->port(); }
    bool loggedIn() const;
    bool ended() const { return m_server->isStopped(); }
    GameServer& server() { return *m_server; }

    // Makes a world message and queues it, both under the world's lock; an empty one is not sent.
    template<typename Make> void play(Make make)
    {
        const std::lock_guard lock(m_worldMutex);
        if (std::string body = make(); !body.empty())
            m_server->send(std::move(body));
    }

private:
    World& m_world;
    std::mutex& m_worldMutex;
    std::unique_ptr<GameServer> m_server;
};

} // namespace gameserver
