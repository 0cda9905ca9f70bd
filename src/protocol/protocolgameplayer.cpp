// The local player's account and combat state apart from the statistics: premium, spells,
// blessings, states, modes, cooldowns, the end of an attack, unjustified points, open PvP
// situations and resource balances. Each parser reads all its fields before it changes
// anything.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True when the client version is at least the given one; for example, client(1281) is true on
// 1281.
bool client(int version) { return g_game.getClientVersion() >= version; }

constexpr int CLIENT_BLESSING_STATUS = 1200;
constexpr int CLIENT_NEW_LAYOUTS = 1281;
constexpr int CLIENT_STATES_U64 = 1405;
// Used as 1097 in parseIgnoredByteList, so the trailing byte is read on client 1096 and older but
// not on 1097.
constexpr int CLIENT_BYTE_LIST_TAIL = 1096;

// Resource types whose amount is a u32; every other type carries a u64.
bool shortResource(uint8_t type) { return type >= 30 && type <= 33; }

} // namespace

void ProtocolGame::parseTakeScreenshot(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    g_lua.callGlobalField("LocalPlayer", "onTakeScreenshot", type);
}

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    // Clients before 1200 do not send this byte, so Lua receives 0 as the status.
    const uint8_t status = client(CLIENT_BLESSING_STATUS) ? msg->getU8() : 0;
    // The fields are read and Lua is notified even without a local player. Only the player's own
    // copy of the blessings is skipped.
    if (m_localPlayer)
        m_localPlayer->setBlessings(blessings);
    g_lua.callGlobalField("g_game", "onBlessingsChange", blessings, status);
}

void ProtocolGame::parseIgnoredByteList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        msg->getU8();
    // With a count of 3 on client 1096, five bytes are read in all: the count, three entries and
    // the trailing byte.
    if (!client(CLIENT_BYTE_LIST_TAIL + 1))
        msg->getU8();
}

void ProtocolGame::parseBasicPlayerData(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if (feature(Qln::FeaturePremiumUntil))
        msg->getU32();
    const uint8_t vocation = msg->getU8();
    if (feature(Qln::FeatureVocationExtra))
        msg->getU8();
    const uint16_t count = msg->getU16();
    const bool wide = feature(Qln::FeatureSpellIdsU16);
    // Asks the message to check the whole spell list's size before room is reserved. For example,
    // 300 spell ids read as u16 need 600 bytes.
    msg->checkRead(int64_t(count) * (wide ? 2 : 1));
    std::vector<uint16_t> spells;
    spells.reserve(count);
    for (int i = 0; i < count; ++i)
        spells.push_back(wide ? msg->getU16() : msg->getU8());
    // This byte is read before the player check, so the read position is right even when there is
    // no player.
    if (client(CLIENT_NEW_LAYOUTS))
        msg->getU8();
    if (!m_localPlayer)
        return;
    m_localPlayer->setPremium(premium);
    m_localPlayer->setVocation(vocation);
    m_localPlayer->setSpells(spells);
}

void ProtocolGame::parsePlayerStates(const InputMessagePtr& msg)
{
    uint64_t states;
    if (client(CLIENT_NEW_LAYOUTS)) {
        // Client 1405 and later read a u64, and clients 1281 to 1404 read a u32. Older clients
        // read a u16 or a u8 depending on the feature.
        states = client(CLIENT_STATES_U64) ? msg->getU64() : msg->getU32();
        if (feature(Qln::FeaturePlayerStatesExtra))
            msg->getU8();
    } else {
        states = feature(Qln::FeaturePlayerStatesU16) ? msg->getU16() : msg->getU8();
    }
    if (m_localPlayer)
        m_localPlayer->setStates(states);
}

void ProtocolGame::parseCancelTarget(const InputMessagePtr& msg)
{
    // When the feature is off, the sequence is 0, which cancels any attack.
    const uint32_t sequence = feature(Qln::FeatureAttackSequence) ? msg->getU32() : 0;
    if (!g_game.isAttacking())
        return;
    // A nonzero sequence cancels only the attack it names, so a late cancel for an earlier target
    // leaves the current attack running.
    if (sequence == 0 || sequence == g_game.getAttackSequence())
        g_game.cancelAttack();
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const uint16_t spell = feature(Qln::FeatureSpellIdsU16) ? msg->getU16() : msg->getU8();
    const uint32_t duration = msg->getU32();
    g_lua.callGlobalField("g_game", "onSpellCooldown", spell, duration);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const uint8_t group = msg->getU8();
    const uint32_t duration = msg->getU32();
    g_lua.callGlobalField("g_game", "onSpellGroupCooldown", group, duration);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onMultiUseCooldown", msg->getU32());
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    const uint8_t fight = msg->getU8();
    const uint8_t chase = msg->getU8();
    const bool safe = msg->getU8() != 0;
    const uint8_t pvp = feature(Qln::FeaturePvpMode) ? msg->getU8() : 0;
    g_game.processPlayerModes(fight, chase, safe, pvp);
}

void ProtocolGame::parseUnjustifiedPoints(const InputMessagePtr& msg)
{
    Game::UnjustifiedPoints points;
    points.killsDay = msg->getU8();
    points.killsDayRemaining = msg->getU8();
    points.killsWeek = msg->getU8();
    points.killsWeekRemaining = msg->getU8();
    points.killsMonth = msg->getU8();
    points.killsMonthRemaining = msg->getU8();
    points.skullTime = msg->getU8();
    // All seven bytes are read before any check, so the read position is right on every return. An
    // unchanged value raises no Lua event.
    if (!g_game.canPerformGameAction() || !feature(Qln::FeatureUnjustifiedPoints) ||
        points == g_game.getUnjustifiedPoints())
        return;
    g_game.setUnjustifiedPoints(points);
    const std::map<std::string, int> record = {
        {"killsDay", points.killsDay},     {"killsDayRemaining", points.killsDayRemaining},
        {"killsWeek", points.killsWeek},   {"killsWeekRemaining", points.killsWeekRemaining},
        {"killsMonth", points.killsMonth}, {"killsMonthRemaining", points.killsMonthRemaining},
        {"skullTime", points.skullTime},
    };
    g_lua.callGlobalField("g_game", "onUnjustifiedPointsChange", record);
}

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg)
{
    const uint8_t situations = msg->getU8();
    // No event is raised while game actions are not possible, or when the value has not changed.
    if (!g_game.canPerformGameAction() || situations == g_game.getOpenPvpSituations())
        return;
    g_game.setOpenPvpSituations(situations);
    g_lua.callGlobalField("g_game", "onOpenPvpSituationsChange", situations);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    // Types 30 to 33 take four bytes and every other type takes eight; for example, type 30 reads
    // a u32.
    const uint64_t amount = shortResource(type) ? msg->getU32() : msg->getU64();
    if (m_localPlayer)
        m_localPlayer->setResourceBalance(static_cast<Qln::ResourceTypes_t>(type), amount);
}
