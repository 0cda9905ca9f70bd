// The actions on other creatures and on talk: attack and follow, the nearest target, the
// fight modes, speech and channels, the party, the outfit and the mount.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/logger.h"
#include "game/actionmessage.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

using actionmessage::make;

constexpr uint8_t OPCODE_TALK_CHANNELS = 0x97;
constexpr uint8_t OPCODE_JOIN_CHANNEL = 0x98;
constexpr uint8_t OPCODE_LEAVE_CHANNEL = 0x99;
constexpr uint8_t OPCODE_OPEN_PRIVATE_CHANNEL = 0x9A;
constexpr uint8_t OPCODE_CLOSE_NPC_CHANNEL = 0x9E;
constexpr uint8_t OPCODE_ATTACK = 0xA1;
constexpr uint8_t OPCODE_FOLLOW = 0xA2;
constexpr uint8_t OPCODE_PARTY_INVITE = 0xA3;
constexpr uint8_t OPCODE_PARTY_JOIN = 0xA4;
constexpr uint8_t OPCODE_PARTY_REVOKE = 0xA5;
constexpr uint8_t OPCODE_PARTY_PASS_LEADERSHIP = 0xA6;
constexpr uint8_t OPCODE_PARTY_LEAVE = 0xA7;
constexpr uint8_t OPCODE_PARTY_SHARE_EXPERIENCE = 0xA8;
constexpr uint8_t OPCODE_OPEN_OWN_CHANNEL = 0xAA;
constexpr uint8_t OPCODE_INVITE_TO_OWN_CHANNEL = 0xAB;
constexpr uint8_t OPCODE_EXCLUDE_FROM_OWN_CHANNEL = 0xAC;
constexpr uint8_t OPCODE_CANCEL_ATTACK_AND_FOLLOW = 0xBE;
constexpr uint8_t OPCODE_REQUEST_OUTFIT = 0xD2;
constexpr uint8_t OPCODE_MOUNT = 0xD4;

constexpr uint8_t MODE_SAY = 1;
// From this protocol version on a creature's id is the sequence number of an attack.
constexpr uint16_t FIRST_ID_SEQUENCE_VERSION = 963;
// Creature types the nearest-target search passes over.
constexpr uint8_t SUMMON_OWN = 3;
constexpr uint8_t SUMMON_OTHERS = 4;

// The attack or follow message of the creature (none: 0), moving the sequence number on first:
// counted below 963, the creature's id from then on.
OutputMessagePtr targetMessage(uint8_t opcode, const CreaturePtr& creature, uint32_t& sequence)
{
    if (g_game.getProtocolVersion() < FIRST_ID_SEQUENCE_VERSION)
        ++sequence;
    else if (creature)
        sequence = creature->getId();
    auto msg = make(opcode);
    msg->addU32(creature ? creature->getId() : 0);
    if (feature(Qln::FeatureAttackSequence))
        msg->addU32(sequence);
    return msg;
}

int chebyshev(const Position& a, const Position& b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

} // namespace

void Game::attack(CreaturePtr creature)
{
    if (!canPerformGameAction() || creature == m_localPlayer)
        return;
    if (creature == m_attackingCreature)
        creature = nullptr;
    if (creature && isFollowing())
        follow(nullptr);
    setAttackingCreature(creature);
    m_localPlayer->stopAutoWalk();
    sendAction(targetMessage(OPCODE_ATTACK, creature, m_attackSequence));
}

void Game::follow(CreaturePtr creature)
{
    if (!canPerformGameAction() || creature == m_localPlayer)
        return;
    if (creature == m_followingCreature)
        creature = nullptr;
    if (creature && isAttacking())
        attack(nullptr);
    setFollowingCreature(creature);
    m_localPlayer->stopAutoWalk();
    sendAction(targetMessage(OPCODE_FOLLOW, creature, m_attackSequence));
}

void Game::cancelAttackAndFollow()
{
    if (!canPerformGameAction())
        return;
    if (isFollowing())
        setFollowingCreature(nullptr);
    if (isAttacking())
        setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    sendAction(make(OPCODE_CANCEL_ATTACK_AND_FOLLOW));
    g_lua.callGlobalField("g_game", "onCancelAttackAndFollow");
}

void Game::attackNearestTarget()
{
    if (!m_localPlayer)
        return;
    const Position centre = playerReferencePosition();
    const AwareRange& range = g_map.getAwareRange();
    std::vector<CreaturePtr> candidates;
    for (const CreaturePtr& creature :
         g_map.getSpectatorsInRangeEx(centre, false, range.left, range.right, range.top, range.bottom)) {
        const uint8_t type = creature->getType();
        if (creature->isMonster() && type != SUMMON_OWN && type != SUMMON_OTHERS && creature->getHealthPercent() > 0 &&
            creature->getPosition().z == centre.z)
            candidates.push_back(creature);
    }
    if (candidates.empty()) {
        if (isAttacking())
            attack(nullptr);
        return;
    }
    // Nearest first; at equal distance the map's order stays.
    std::stable_sort(candidates.begin(), candidates.end(), [&centre](const CreaturePtr& a, const CreaturePtr& b) {
        return chebyshev(a->getPosition(), centre) < chebyshev(b->getPosition(), centre);
    });

    CreaturePtr target = candidates.front();
    if (m_attackingCreature) {
        const auto current = std::find(candidates.begin(), candidates.end(), m_attackingCreature);
        if (current != candidates.end()) {
            if (candidates.size() == 1)
                target = nullptr;
            else if (current + 1 != candidates.end())
                target = *(current + 1);
        }
    }
    attack(target);
}

template<typename T> void Game::changeMode(T& field, T value, const char* event)
{
    if (value == field)
        return;
    field = value;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", event, value);
}

void Game::setFightMode(uint8_t mode)
{
    if (canPerformGameAction())
        changeMode(m_fightMode, mode, "onFightModeChange");
}

void Game::setChaseMode(uint8_t mode)
{
    if (canPerformGameAction())
        changeMode(m_chaseMode, mode, "onChaseModeChange");
}

void Game::setSafeFight(bool on)
{
    if (canPerformGameAction())
        changeMode(m_safeFight, on, "onSafeFightChange");
}

void Game::setPVPMode(uint8_t mode)
{
    if (canPerformGameAction() && feature(Qln::FeaturePvpMode))
        changeMode(m_pvpMode, mode, "onPVPModeChange");
}

void Game::talk(const std::string& message)
{
    if (canPerformGameAction() && !message.empty())
        m_protocolGame->sendTalk(MODE_SAY, 0, "", message);
}

void Game::talkChannel(uint8_t mode, uint16_t channelId, const std::string& message)
{
    if (canPerformGameAction() && !message.empty())
        m_protocolGame->sendTalk(mode, channelId, "", message);
}

void Game::talkPrivate(uint8_t mode, const std::string& receiver, const std::string& message)
{
    if (canPerformGameAction() && !message.empty() && !receiver.empty())
        m_protocolGame->sendTalk(mode, 0, receiver, message);
}

namespace {

OutputMessagePtr withU16(uint8_t opcode, uint16_t value)
{
    auto msg = make(opcode);
    msg->addU16(value);
    return msg;
}

OutputMessagePtr withU32(uint8_t opcode, uint32_t value)
{
    auto msg = make(opcode);
    msg->addU32(value);
    return msg;
}

OutputMessagePtr withString(uint8_t opcode, const std::string& text)
{
    auto msg = make(opcode);
    msg->addString(text);
    return msg;
}

} // namespace

void Game::requestChannels()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_TALK_CHANNELS));
}

void Game::joinChannel(uint16_t channelId)
{
    if (canPerformGameAction())
        sendAction(withU16(OPCODE_JOIN_CHANNEL, channelId));
}

void Game::leaveChannel(uint16_t channelId)
{
    if (canPerformGameAction())
        sendAction(withU16(OPCODE_LEAVE_CHANNEL, channelId));
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if (canPerformGameAction() && !receiver.empty())
        sendAction(withString(OPCODE_OPEN_PRIVATE_CHANNEL, receiver));
}

void Game::closeNpcChannel()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_CLOSE_NPC_CHANNEL));
}

void Game::openOwnChannel()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_OPEN_OWN_CHANNEL));
}

void Game::inviteToOwnChannel(const std::string& name)
{
    if (canPerformGameAction() && !name.empty())
        sendAction(withString(OPCODE_INVITE_TO_OWN_CHANNEL, name));
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (canPerformGameAction() && !name.empty())
        sendAction(withString(OPCODE_EXCLUDE_FROM_OWN_CHANNEL, name));
}

void Game::partyInvite(uint32_t creatureId)
{
    if (canPerformGameAction())
        sendAction(withU32(OPCODE_PARTY_INVITE, creatureId));
}

void Game::partyJoin(uint32_t creatureId)
{
    if (canPerformGameAction())
        sendAction(withU32(OPCODE_PARTY_JOIN, creatureId));
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (canPerformGameAction())
        sendAction(withU32(OPCODE_PARTY_REVOKE, creatureId));
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (canPerformGameAction())
        sendAction(withU32(OPCODE_PARTY_PASS_LEADERSHIP, creatureId));
}

void Game::partyLeave()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_PARTY_LEAVE));
}

void Game::partyShareExperience(bool active)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_PARTY_SHARE_EXPERIENCE);
    msg->addU8(active ? 1 : 0);
    if (getClientVersion() < 910)
        msg->addU8(0);
    sendAction(msg);
}

void Game::sendPartyAnalyzerReset()
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyAnalyzerAction(0);
}

void Game::sendPartyAnalyzerPriceType()
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyAnalyzerAction(1);
}

void Game::sendPartyAnalyzerPriceValue()
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyAnalyzerAction(2);
}

void Game::requestOutfit()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_REQUEST_OUTFIT));
}

void Game::changeOutfit(const Outfit& outfit)
{
    if (canPerformGameAction())
        m_protocolGame->sendChangeOutfit(outfit);
}

void Game::mount(bool mounted)
{
    if (!canPerformGameAction())
        return;
    if (!feature(Qln::FeatureMounts)) {
        g_logger.traceError("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    const auto msg = make(OPCODE_MOUNT);
    msg->addU8(mounted ? 1 : 0);
    sendAction(msg);
}
