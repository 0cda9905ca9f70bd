/*
 * Builds the GameServer for one demo session. The options carry the world's client version,
 * protocol version and features, accept any account, use the shared RSA key, and hold a script:
 * login success with enter-game, full world light, the map description and the player's
 * statistics, then a wait for the logout and a close. Client walk messages become world moves
 * through play(), under the same lock as the timer's messages. loggedIn() reports only a login the
 * server accepted.
 */
#include "gameserver/demosession.h"

#include <set>
#include <vector>

#include "gameserver/messagebuilder.h"
#include "gameserver/serverrsa.h"

namespace gameserver {

namespace {

constexpr uint8_t CLIENT_WALK_NORTH = 0x65;
constexpr uint8_t CLIENT_WALK_WEST = 0x68;
constexpr uint8_t CLIENT_LOGOUT = 0x14;
constexpr uint8_t SERVER_ENTER_GAME = 0x0F;
constexpr uint8_t SERVER_WORLD_LIGHT = 0x82;
constexpr uint8_t FULL_LIGHT = 250;
// A session lasts until the client logs out or the server is stopped.
constexpr auto SESSION_DEADLINE = std::chrono::hours(24 * 365);

} // namespace

DemoSession::DemoSession(World& world, std::mutex& worldMutex, const WorldSetup& setup, const RsaKeyPair& rsa,
                         uint16_t port)
    : m_world(world), m_worldMutex(worldMutex)
{
    ServerOptions o;
    // With port 0 the server picks a free port; the demo server passes the first session's port to
    // later sessions, so they listen on the same one.
    o.port = port;
    o.login.clientVersion = setup.clientVersion;
    o.login.protocolVersion = setup.protocolVersion;
    o.login.features = std::set<int>(setup.features.begin(), setup.features.end());
    o.login.anyAccount = true;
    o.rsa = &rsa;
    o.plainRsaSize = rsa.size();
    o.deadline = std::chrono::duration_cast<std::chrono::milliseconds>(SESSION_DEADLINE);
    o.keepAlive = KEEP_ALIVE;
    MessageBuilder light;
    light.u8(SERVER_WORLD_LIGHT).u8(FULL_LIGHT).u8(World::LIGHT_COLOR);
    {
        // The lock keeps play() from changing the world while the map description and statistics
        // for the script are taken.
        const std::lock_guard lock(m_worldMutex);
        o.script = {Step::send(loginSuccess(World::PLAYER_ID) + char(SERVER_ENTER_GAME)),
                    Step::send(light.bytes()),
                    Step::send(m_world.mapDescription()),
                    Step::send(m_world.playerStats()),
                    Step::await(CLIENT_LOGOUT),
                    Step::close()};
    }
    // Steps are answered through the server's queue, like the timer's messages, so that the
    // client reads the world's messages in the order the world made them.
    o.onClientMessage = [this](const std::string& body) -> std::vector<std::string> {
        // An empty body reads as opcode 0, which is outside the walk range, so it is ignored.
        const uint8_t opcode = body.empty() ? 0 : uint8_t(body[0]);
        // The four walk opcodes map to directions 0 to 3 by subtracting the north opcode, so 0x67
        // gives direction 2.
        if (opcode >= CLIENT_WALK_NORTH && opcode <= CLIENT_WALK_WEST)
            play([&] { return m_world.walk(static_cast<Qln::Direction>(opcode - CLIENT_WALK_NORTH)); });
        // No direct reply: anything the walk produces already went out through play().
        return {};
    };
    m_server = std::make_unique<GameServer>(std::move(o));
}

bool DemoSession::loggedIn() const
{
    const auto login = m_server->login();
    // No login yet, or a login the server refused (ok false), both count as not logged in.
    return login && login->ok;
}

} // namespace gameserver
