/*
 * Runs the client's game session. It checks and applies protocol and client versions, and it opens
 * a session either by connecting a new ProtocolGame or by replaying a record file.
 * processGameStart marks the session online, starts the ping loop when a ping feature is on, and
 * starts a once-a-second connection watchdog. processGameEnd resets the state and then disconnects
 * the protocol, and resetGameStates cancels both timers. Most state changes are reported to
 * scripts as g_game fields such as onGameStart, onPingBack or onConnectionFailing.
 */
#include "game/game.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "assets/assetcontext.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/container.h"
#include "game/creature.h"
#include "game/frameloop.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "net/clientversion.h"
#include "net/packetplayer.h"
#include "net/packetrecorder.h"
#include "protocol/protocolgame.h"
#include "script/luabinder.h"
#include "sound/clientversion.h"

Game g_game;

namespace {

// Versions below this one are rejected. So are versions above the configured last supported
// version.
constexpr uint16_t FIRST_SUPPORTED_VERSION = 740;
constexpr int WATCHDOG_PERIOD_MS = 1000;
// A connection without data for this long is failing.
constexpr int64_t STALE_CONNECTION_US = 5'000'000;
// Target frame rate set when a session ends. processGameStart sets 0 instead, which falls back to
// the maximum frame rate.
constexpr uint16_t OUT_OF_GAME_FPS = 60;
// getOs reports one of these, chosen by the build platform, unless a custom value is set.
constexpr uint16_t OS_WINDOWS = 11;
constexpr uint16_t OS_OTHER = 10;

// Throws, without side effects, when the version may not be set now; `kind` is "protocol" or
// "client", `title` the same word capitalised.
void checkVersionChange(bool online, uint16_t version, std::string_view kind, std::string_view title)
{
    if (online)
        throw stdext::exception("Unable to change {} version while online", kind);
    // 0 skips the range check. For example, 700 fails, and so does any version above
    // getLastSupportedVersion.
    if (version != 0 && (version < FIRST_SUPPORTED_VERSION || version > g_gameConfig.getLastSupportedVersion()))
        throw stdext::exception("{} version {} not supported", title, version);
}

} // namespace

void Game::throwInvalidFeature() { throw std::out_of_range("invalid bitset position"); }

void Game::setProtocolVersion(uint16_t version)
{
    // An unchanged version returns before the online check, so setting the current version while
    // online does not throw.
    if (version == getProtocolVersion())
        return;
    checkVersionChange(m_online, version, "protocol", "Protocol");
    // Stored only after the check passes. The asset context, the message-mode map and then the
    // scripts follow in that order.
    m_protocolVersion.store(version, std::memory_order_relaxed);
    g_assetContext.setProtocolVersion(version);
    ProtocolGame::buildMessageModesMap(version);
    g_lua.callGlobalField("g_game", "onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    if (version == getClientVersion())
        return;
    checkVersionChange(m_online, version, "client", "Client");
    // Features are cleared before the new version is passed on, so none set under the old version
    // carry over.
    g_assetContext.clearFeatures();
    net::setClientVersion(version);
    sound::setClientVersion(version);
    g_assetContext.setClientVersion(version);
    g_lua.callGlobalField("g_game", "onClientVersionChange", version);
}

uint16_t Game::getClientVersion() const { return net::clientVersion(); }

void Game::setFeature(Qln::GameFeature feature, bool enabled)
{
    // Positions at or past LastGameFeature throw std::out_of_range, as a bitset access would.
    if (feature >= Qln::LastGameFeature)
        throwInvalidFeature();
    g_assetContext.setFeature(feature, enabled);
}

bool Game::isUsingProtobuf() const { return g_assetContext.isUsingProtobuf(); }

bool Game::canPerformGameAction() const
{
    // All five conditions must hold. A dead player or a disconnected protocol blocks actions such
    // as sendTyping.
    return m_online && m_localPlayer && !m_dead && m_protocolGame && m_protocolGame->isConnected();
}

void Game::sendTyping(bool typing)
{
    if (!canPerformGameAction())
        return;
    m_protocolGame->sendTyping(typing);
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    // Setting the same creature again raises no event. The event receives the new creature first,
    // then the old one.
    if (creature == m_attackingCreature)
        return;
    const CreaturePtr old = m_attackingCreature;
    m_attackingCreature = creature;
    g_lua.callGlobalField("g_game", "onAttackingCreatureChange", creature, old);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    const CreaturePtr old = m_followingCreature;
    m_followingCreature = creature;
    g_lua.callGlobalField("g_game", "onFollowingCreatureChange", creature, old);
}

void Game::checkLoginAllowed() const
{
    // A protocol that is still logging in and an online session both block a second login.
    if (m_protocolGame || m_online)
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (getProtocolVersion() == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
}

void Game::createLocalPlayer(const std::string& name, bool raiseCreate)
{
    // This replaces any earlier player. onCreate runs before the name is set, so the script sees
    // an unnamed player.
    m_localPlayer = std::make_shared<LocalPlayer>();
    if (raiseCreate)
        m_localPlayer->invokeLuaField("onCreate");
    m_localPlayer->setName(name);
}

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, int worldPort, const std::string& characterName,
                      const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo)
{
    checkLoginAllowed();
    // The reset must come before the new player and protocol are made, because it clears
    // m_localPlayer.
    resetGameStates();
    createLocalPlayer(characterName, true);

    const auto protocol = std::make_shared<ProtocolGame>();
    m_protocolGame = protocol;
    // A recorder is attached only for a non-empty name that records::acceptName allows.
    if (!recordTo.empty() && records::acceptName(recordTo))
        protocol->setRecorder(std::make_shared<PacketRecorder>(recordTo));
    protocol->setLoginData(account, password, authenticatorToken, sessionKey, characterName);
    // The port is cut to 16 bits, so 70000 becomes 4464.
    protocol->connect(worldHost, static_cast<uint16_t>(worldPort));
    m_characterName = characterName;
    m_worldName = worldName;
}

void Game::playRecord(const std::string& file)
{
    checkLoginAllowed();
    const auto player = std::make_shared<PacketPlayer>(file);
    // A record with no received packets is rejected before any state is reset, so a bad file
    // leaves the current state as it was.
    if (player->received().empty())
        throw stdext::exception("Invalid record file.");
    resetGameStates();
    createLocalPlayer("Player", false);
    const auto protocol = std::make_shared<ProtocolGame>();
    m_protocolGame = protocol;
    protocol->playRecord(player);
    m_characterName = "Player";
    m_worldName = "Record";
}

void Game::cancelLogin()
{
    // Unlike forceLogout, this also acts while still logging in, before the session is online.
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    processGameEnd();
}

void Game::forceLogout()
{
    if (!m_online)
        return;
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    processGameEnd();
}

void Game::safeLogout()
{
    // This only sends the request. The session stays online until processGameEnd runs.
    if (m_online && m_protocolGame)
        m_protocolGame->sendLogout();
}

bool Game::isConnectionOk() const
{
    if (!m_protocolGame)
        return false;
    const ConnectionPtr& connection = m_protocolGame->getConnection();
    // A protocol without an open connection counts as healthy, so the watchdog warns only about a
    // connected link that has gone quiet.
    if (!connection || !connection->isConnected())
        return true;
    // For example, activity 6 s ago gives 6,000,000 µs, which is not below 5,000,000, so the link
    // is failing.
    return g_clock.micros() - connection->getActivityTime() < STALE_CONNECTION_US;
}

bool Game::isLogging() const { return !m_online && m_protocolGame; }

uint32_t Game::getRecivedPacketsCount() const { return m_protocolGame ? m_protocolGame->getPacketsReceived() : 0; }

uint32_t Game::getRecivedPacketsSize() const { return m_protocolGame ? m_protocolGame->getBytesReceived() : 0; }

uint16_t Game::getOs() const
{
    if (m_customOs != 0)
        return m_customOs;
#ifdef _WIN32
    return OS_WINDOWS;
#else
    return OS_OTHER;
#endif
}

void Game::checkConnection()
{
    const bool ok = isConnectionOk();
    // The flag makes each change of state raise onConnectionFailing once, rather than on every
    // watchdog tick.
    if (!ok && !m_connectionFailWarned) {
        m_connectionFailWarned = true;
        g_lua.callGlobalField("g_game", "onConnectionFailing", true);
    } else if (ok && m_connectionFailWarned) {
        m_connectionFailWarned = false;
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
    }
}

void Game::processGameStart()
{
    m_online = true;
    // 0 lets the loop run at the maximum frame rate while in game.
    frameloop::settings().setTargetFps(0);
    if (m_protocolGame)
        m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    if (getFeature(Qln::FeaturePingOpcodes) || getFeature(Qln::FeaturePingExtended))
        schedulePing();
    if (m_checkConnectionEvent)
        m_checkConnectionEvent->cancel();
    // Any earlier watchdog was cancelled just above, so only one cycles at a time.
    m_checkConnectionEvent = g_dispatcher.cycleEvent([this] { checkConnection(); }, WATCHDOG_PERIOD_MS);
    g_lua.callGlobalField("g_game", "onGameStart");
}

void Game::processGameEnd()
{
    if (m_online) {
        FrameLoopSettings& frames = frameloop::settings();
        // The target is written only when it differs from the out-of-game rate.
        if (frames.getTargetFps() != OUT_OF_GAME_FPS)
            frames.setTargetFps(OUT_OF_GAME_FPS);
        m_online = false;
        g_lua.callGlobalField("g_game", "onGameEnd");
        // A pending failure warning is withdrawn after onGameEnd, so scripts are not left in the
        // failing state.
        if (m_connectionFailWarned) {
            m_connectionFailWarned = false;
            g_lua.callGlobalField("g_game", "onConnectionFailing", false);
        }
        // The reset also cancels the ping and watchdog timers and closes every open container.
        resetGameStates();
        m_worldName.clear();
        m_characterName.clear();
        g_map.cleanDynamicThings();
    }
    // Held until the call returns: the protocol may be the caller.
    const ProtocolGamePtr protocol = std::move(m_protocolGame);
    if (protocol)
        protocol->disconnect();
}

bool Game::isAttacking() const { return m_attackingCreature && !m_attackingCreature->isRemoved(); }

bool Game::isFollowing() const { return m_followingCreature && !m_followingCreature->isRemoved(); }

ContainerPtr Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it == m_containers.end() ? nullptr : it->second;
}

void Game::processOpenContainer(int id, const ItemPtr& containerItem, const std::string& name, int capacity,
                                bool hasParent, const std::vector<ItemPtr>& items, bool unlocked, bool hasPages,
                                int size, int firstIndex)
{
    const auto container = std::make_shared<Container>(static_cast<uint8_t>(id), static_cast<uint8_t>(capacity), name,
                                                       containerItem, hasParent, unlocked, hasPages,
                                                       static_cast<uint16_t>(size), static_cast<uint16_t>(firstIndex));
    // std::exchange puts the new container under id and returns any container already there. The
    // old one is passed to the new one's onOpen and is closed only afterwards.
    ContainerPtr previous = std::exchange(m_containers[id], container);
    container->setItems(items);
    container->invokeLuaField("onOpen", previous);
    if (previous) {
        previous->setClosed(true);
        previous->invokeLuaField("onClose");
    }
}

void Game::processEnterGame() { g_lua.callGlobalField("g_game", "onEnterGame"); }

void Game::ping()
{
    // Only one ping is in flight at a time. A new one is sent only after every sent ping has come
    // back.
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingSent != m_pingReceived)
        return;
    if (getFeature(Qln::FeaturePingExtended))
        m_protocolGame->sendExtendedOpcode(2, "");
    else
        m_protocolGame->sendPing();
    ++m_pingSent;
    m_pingTimer = g_clock.millis();
}

void Game::processPingBack()
{
    // A pong counts only when exactly one ping is outstanding. Otherwise it is logged as invalid,
    // but the next ping is still scheduled either way.
    if (m_pingReceived + 1 == m_pingSent) {
        ++m_pingReceived;
        // For example, a ping sent at 1000 ms and answered at 1042 ms gives 42. onPingBack fires
        // only when this differs from the last value.
        const int ping = static_cast<int>(g_clock.millis() - m_pingTimer);
        if (ping != m_ping) {
            m_ping = ping;
            g_lua.callGlobalField("g_game", "onPingBack", ping);
        }
    } else {
        g_logger.traceError("got an invalid ping from server");
    }
    schedulePing();
}

void Game::schedulePing()
{
    if (m_pingEvent)
        m_pingEvent->cancel();
    m_pingEvent = g_dispatcher.scheduleEvent(
        [this] {
            // Cleared before ping() runs, because this event has fired and must not be cancelled
            // later through a stale pointer.
            m_pingEvent = nullptr;
            ping();
        },
        m_pingDelay);
}

void Game::resetGameStates()
{
    m_online = false;
    m_dead = false;
    m_serverBeat = 50;
    m_ping = -1;
    m_followingCreature = nullptr;
    m_attackingCreature = nullptr;
    m_localPlayer = nullptr;
    m_pingSent = 0;
    m_pingReceived = 0;
    // Every container gets onClose before the map is emptied further down.
    for (const auto& [id, container] : m_containers) {
        container->setClosed(true);
        container->invokeLuaField("onClose");
    }
    // Both timers are cancelled and nulled, so a later processGameStart or schedulePing starts
    // from none.
    for (ScheduledEventPtr* event : {&m_pingEvent, &m_checkConnectionEvent}) {
        if (*event)
            (*event)->cancel();
        *event = nullptr;
    }
    m_containers.clear();
    m_gmActions.clear();
    m_safeFight = true;
    m_canReportBugs = false;
    m_fightMode = 2;
    m_chaseMode = 0;
    m_pvpMode = 0;
    // The map's aware range is reset before things outside it are removed.
    g_map.resetAwareRange();
    g_map.removeUnawareThings();
    resetWorldStates();
    // A new session starts without the last one's VIP list and without a running step timer.
    m_vips.clear();
    m_stepTimer = {};
}
