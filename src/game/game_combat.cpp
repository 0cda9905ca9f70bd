// The actions on other creatures and on talk: attack and follow, the nearest target, the
// fight modes, speech and channels, the party, the outfit and the mount.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/logger.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

constexpr uint8_t MODE_SAY = 1;
// From this protocol version on a creature's id is the sequence number of an attack.
constexpr uint16_t FIRST_ID_SEQUENCE_VERSION = 963;
// Creature types the nearest-target search passes over.
constexpr uint8_t SUMMON_OWN = 3;
constexpr uint8_t SUMMON_OTHERS = 4;

// The sequence number of the next attack or follow message of the creature (none: null):
// counted below 963, the creature's id from then on.
uint32_t nextSequence(const CreaturePtr& creature, uint32_t sequence)
{
    // Below 963 every attack or follow message, cancels included, takes the next count (7 gives
    // 8). From 963 on the message carries the creature's id, and a cancel keeps the last sequence
    // (7 stays 7).
    if (g_game.getProtocolVersion() < FIRST_ID_SEQUENCE_VERSION)
        return sequence + 1;
    return creature ? creature->getId() : sequence;
}

// An empty creature goes out as id 0.
uint32_t idOf(const CreaturePtr& creature) { return creature ? creature->getId() : 0; }

// Distance in tiles is the larger of the x and y differences, so a diagonal neighbour counts 1 and
// the floor is ignored. For example, (100,100) and (103,101) are 3 apart.
int chebyshev(const Position& a, const Position& b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

} // namespace

// Attacking the creature already attacked turns into a cancel, sent as id 0. A cancel while
// nothing is attacked still sends id 0 and advances the sequence. Starting an attack during a
// follow first runs follow(nullptr), so the follow cancel and its change event come before the
// attack.
void Game::attack(CreaturePtr creature)
{
    if (!canPerformGameAction() || creature == m_localPlayer)
        return;
    if (creature == m_attackingCreature)
        creature = nullptr;
    if (creature && isFollowing())
        follow(nullptr);
    setAttackingCreature(creature);
    // canPerformGameAction passed, so the local player exists here. Any auto walk stops whenever
    // the target changes.
    m_localPlayer->stopAutoWalk();
    // The sequence is stored before sending, so getAttackSequence reports the number this message
    // carries.
    m_attackSequence = nextSequence(creature, m_attackSequence);
    m_protocolGame->sendAttack(idOf(creature), m_attackSequence);
}

// Mirrors attack: following the followed creature cancels, and a new follow drops an attack first.
// Both share m_attackSequence.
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
    m_attackSequence = nextSequence(creature, m_attackSequence);
    m_protocolGame->sendFollow(idOf(creature), m_attackSequence);
}

// Only the creatures that are set are cleared, each raising its change event. One combined cancel
// goes out without touching the attack sequence.
void Game::cancelAttackAndFollow()
{
    if (!canPerformGameAction())
        return;
    if (isFollowing())
        setFollowingCreature(nullptr);
    if (isAttacking())
        setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    m_protocolGame->sendCancelAttackAndFollow();
    g_lua.callGlobalField("g_game", "onCancelAttackAndFollow");
}

// Only a local player is checked here. attack() itself still sends nothing while no action may be
// sent.
void Game::attackNearestTarget()
{
    if (!m_localPlayer)
        return;
    // Distances are measured from where the player stands after its pre-walked steps.
    const Position centre = playerReferencePosition();
    const AwareRange& range = g_map.getAwareRange();
    std::vector<CreaturePtr> candidates;
    for (const CreaturePtr& creature :
         g_map.getSpectatorsInRangeEx(centre, false, range.left, range.right, range.top, range.bottom)) {
        const uint8_t type = creature->getType();
        // Candidates must be monsters other than the two summon types, with health above 0, on the
        // player's floor.
        if (creature->isMonster() && type != SUMMON_OWN && type != SUMMON_OTHERS && creature->getHealthPercent() > 0 &&
            creature->getPosition().z == centre.z)
            candidates.push_back(creature);
    }
    // With no candidate, any current attack is cancelled.
    if (candidates.empty()) {
        if (isAttacking())
            attack(nullptr);
        return;
    }
    // Nearest first; at equal distance the map's order stays.
    std::stable_sort(candidates.begin(), candidates.end(), [&centre](const CreaturePtr& a, const CreaturePtr& b) {
        return chebyshev(a->getPosition(), centre) < chebyshev(b->getPosition(), centre);
    });

    // Without a current target the nearest is chosen. If the current target is in the list, the
    // next one in distance order is chosen, wrapping to the first. A lone current target is
    // cancelled. For example, with A, B and C sorted by distance: attacking B picks C, and
    // attacking C picks A.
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
    // The target never equals the current attack, so this never cancels by accident. A null target
    // cancels.
    attack(target);
}

// The same value sends and raises nothing. The field is stored first, so the message carries it
// together with the three current modes. For example, with fight mode 2 and chase 0,
// setChaseMode(1) sends (2, 1, safe, pvp). Callers check canPerformGameAction, so the protocol
// exists.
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

// Without FeaturePvpMode the call is ignored silently and m_pvpMode keeps its value. The other
// setters still send that value.
void Game::setPVPMode(uint8_t mode)
{
    if (canPerformGameAction() && feature(Qln::FeaturePvpMode))
        changeMode(m_pvpMode, mode, "onPVPModeChange");
}

// Plain speech goes out with MODE_SAY on channel 0 with no receiver.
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

// Private speech is sent on channel 0.
void Game::talkPrivate(uint8_t mode, const std::string& receiver, const std::string& message)
{
    if (canPerformGameAction() && !message.empty() && !receiver.empty())
        m_protocolGame->sendTalk(mode, 0, receiver, message);
}

void Game::requestChannels()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestChannels();
}

void Game::joinChannel(uint16_t channelId)
{
    if (canPerformGameAction())
        m_protocolGame->sendJoinChannel(channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    if (canPerformGameAction())
        m_protocolGame->sendLeaveChannel(channelId);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if (canPerformGameAction() && !receiver.empty())
        m_protocolGame->sendOpenPrivateChannel(receiver);
}

void Game::closeNpcChannel()
{
    if (canPerformGameAction())
        m_protocolGame->sendCloseNpcChannel();
}

void Game::openOwnChannel()
{
    if (canPerformGameAction())
        m_protocolGame->sendOpenOwnChannel();
}

void Game::inviteToOwnChannel(const std::string& name)
{
    if (canPerformGameAction() && !name.empty())
        m_protocolGame->sendInviteToOwnChannel(name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (canPerformGameAction() && !name.empty())
        m_protocolGame->sendExcludeFromOwnChannel(name);
}

void Game::partyInvite(uint32_t creatureId)
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyInvite(creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyJoin(creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyRevokeInvitation(creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyPassLeadership(creatureId);
}

void Game::partyLeave()
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyLeave();
}

void Game::partyShareExperience(bool active)
{
    if (canPerformGameAction())
        m_protocolGame->sendPartyShareExperience(active);
}

// The three analyzer methods send the fixed actions 0, 1 and 2.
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
        m_protocolGame->sendRequestOutfit();
}

void Game::changeOutfit(const Outfit& outfit)
{
    if (canPerformGameAction())
        m_protocolGame->sendChangeOutfit(outfit);
}

// Unlike the other actions, a missing feature is logged. The gate comes first, so nothing is
// logged while actions are refused.
void Game::mount(bool mounted)
{
    if (!canPerformGameAction())
        return;
    if (!feature(Qln::FeatureMounts)) {
        g_logger.traceError("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    m_protocolGame->sendMountStatus(mounted);
}
