#include "game/game.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/stdext/exception.h"
#include "game/creature.h"
#include "game/gameconfig.h"
#include "net/clientversion.h"
#include "protocol/protocolgame.h"
#include "script/luabinder.h"
#include "sound/clientversion.h"

Game g_game;

namespace {

constexpr uint16_t FIRST_SUPPORTED_VERSION = 740;
constexpr Qln::GameFeature OLD_ASSET_FILES = Qln::GameFeature(100);
constexpr uint16_t FIRST_PROTOBUF_VERSION = 1281;

// Throws, without side effects, when the version may not be set now; `kind` is "protocol" or
// "client", `title` the same word capitalised.
void checkVersionChange(bool online, uint16_t version, std::string_view kind, std::string_view title)
{
    if (online)
        throw stdext::exception("Unable to change {} version while online", kind);
    if (version != 0 && (version < FIRST_SUPPORTED_VERSION || version > g_gameConfig.getLastSupportedVersion()))
        throw stdext::exception("{} version {} not supported", title, version);
}

void checkFeature(Qln::GameFeature feature)
{
    if (feature >= Qln::LastGameFeature)
        throw std::out_of_range("invalid bitset position");
}

} // namespace

void Game::setProtocolVersion(uint16_t version)
{
    if (version == getProtocolVersion())
        return;
    checkVersionChange(m_online, version, "protocol", "Protocol");
    m_protocolVersion.store(version, std::memory_order_relaxed);
    ProtocolGame::buildMessageModesMap(version);
    g_lua.callGlobalField("g_game", "onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    if (version == getClientVersion())
        return;
    checkVersionChange(m_online, version, "client", "Client");
    for (auto& word : m_features)
        word.store(0, std::memory_order_relaxed);
    net::setClientVersion(version);
    sound::setClientVersion(version);
    g_lua.callGlobalField("g_game", "onClientVersionChange", version);
}

uint16_t Game::getClientVersion() const { return net::clientVersion(); }

void Game::setFeature(Qln::GameFeature feature, bool enabled)
{
    checkFeature(feature);
    const uint64_t bit = uint64_t(1) << (feature % 64);
    auto& word = m_features[feature / 64];
    if (enabled)
        word.fetch_or(bit, std::memory_order_relaxed);
    else
        word.fetch_and(~bit, std::memory_order_relaxed);
}

bool Game::getFeature(Qln::GameFeature feature) const
{
    checkFeature(feature);
    return (m_features[feature / 64].load(std::memory_order_relaxed) >> (feature % 64)) & 1;
}

bool Game::isUsingProtobuf() const
{
    return getProtocolVersion() >= FIRST_PROTOBUF_VERSION && !getFeature(OLD_ASSET_FILES);
}

bool Game::canPerformGameAction() const
{
    // The game session brings the protocol and the local player this also asks for.
    return false;
}

void Game::sendTyping(bool /*typing*/)
{
    if (!canPerformGameAction())
        return;
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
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

void Game::processGameStart()
{
    m_online = true;
    g_lua.callGlobalField("g_game", "onGameStart");
}

void Game::processGameEnd()
{
    if (m_online) {
        m_online = false;
        g_lua.callGlobalField("g_game", "onGameEnd");
    }
    // Held until the call returns: the protocol may be the caller.
    const ProtocolGamePtr protocol = std::move(m_protocolGame);
    if (protocol)
        protocol->disconnect();
}

bool Game::isAttacking() const { return m_attackingCreature && !m_attackingCreature->isRemoved(); }

bool Game::isFollowing() const { return m_followingCreature && !m_followingCreature->isRemoved(); }
