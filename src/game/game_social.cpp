// The actions between players and with the staff: the VIP list, trade with NPCs and players,
// texts, rule violations and bug reports, quests, dialogs and the game master's teleport.
#include <vector>

#include "core/logger.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "protocol/protocolgame.h"

namespace {

// editVipGroups accepts only kinds from VIP_GROUP_ADD to VIP_GROUP_REMOVE, that is 1 to 3; other
// kinds send nothing.
constexpr uint8_t VIP_GROUP_ADD = 1;
constexpr uint8_t VIP_GROUP_REMOVE = 3;
// The upper bound on groupIds that editVip checks when groups are sent.
constexpr size_t MAX_VIP_GROUPS = 255;

} // namespace

void Game::addVip(const std::string& name)
{
    // An empty name sends nothing, and m_vips is not touched here.
    if (!canPerformGameAction() || name.empty())
        return;
    m_protocolGame->sendAddVip(name);
}

void Game::removeVip(uint32_t playerId)
{
    // The entry is erased from m_vips before the message goes out, so the local list changes at
    // once. An id not in m_vips sends nothing.
    if (!canPerformGameAction() || m_vips.erase(playerId) == 0)
        return;
    m_protocolGame->sendRemoveVip(playerId);
}

void Game::editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    if (!canPerformGameAction())
        return;
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end())
        return;
    // sent is true only with FeatureVipDetails. Without it the edit is stored locally and no
    // message goes out.
    const bool sent = feature(Qln::FeatureVipDetails);
    // A one-byte count cannot carry them; the edit is refused whole.
    if (sent && feature(Qln::FeatureVipGroups) && groupIds.size() > MAX_VIP_GROUPS) {
        g_logger.error("Game::editVip: {} groups given, at most {} can be sent", groupIds.size(), MAX_VIP_GROUPS);
        return;
    }
    // The local record is overwritten field by field, including the whole group list, before any
    // send.
    Vip& vip = it->second;
    vip.description = description;
    vip.icon = iconId;
    vip.notify = notifyLogin;
    vip.groups = groupIds;
    if (sent)
        m_protocolGame->sendEditVip(playerId, description, iconId, notifyLogin, groupIds);
}

void Game::editVipGroups(uint8_t kind, uint8_t groupId, const std::string& name)
{
    if (canPerformGameAction() && kind >= VIP_GROUP_ADD && kind <= VIP_GROUP_REMOVE)
        m_protocolGame->sendEditVipGroups(kind, groupId, name);
}

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!canPerformGameAction() || !item)
        return;
    // The type id and count are each cut to 16 bits.
    m_protocolGame->sendInspectNpcTrade(static_cast<uint16_t>(item->getId()), static_cast<uint16_t>(item->getCount()));
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!canPerformGameAction() || !item)
        return;
    // The count or subtype is cut to one byte; amount is the number to buy.
    m_protocolGame->sendBuyItem(static_cast<uint16_t>(item->getId()), static_cast<uint8_t>(item->getCountOrSubType()),
                                amount, ignoreCapacity, buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    if (!canPerformGameAction() || !item)
        return;
    // Selling sends the subtype, where buyItem sends the count or subtype.
    m_protocolGame->sendSellItem(static_cast<uint16_t>(item->getId()), static_cast<uint8_t>(item->getSubType()), amount,
                                 ignoreEquipped);
}

void Game::closeNpcTrade()
{
    if (canPerformGameAction())
        m_protocolGame->sendCloseNpcTrade();
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if (!canPerformGameAction() || !item || !creature)
        return;
    // The item is named by position, its own id and stack position; the partner by creature id.
    m_protocolGame->sendRequestTrade(item->getPosition(), static_cast<uint16_t>(item->getId()),
                                     static_cast<uint8_t>(item->getStackPos()), creature->getId());
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (canPerformGameAction())
        m_protocolGame->sendInspectTrade(counterOffer, index);
}

void Game::acceptTrade()
{
    if (canPerformGameAction())
        m_protocolGame->sendAcceptTrade();
}

void Game::rejectTrade()
{
    if (canPerformGameAction())
        m_protocolGame->sendRejectTrade();
}

void Game::editText(uint32_t id, const std::string& text)
{
    if (canPerformGameAction())
        m_protocolGame->sendEditText(id, text);
}

// editList carries a door id beside the text id.
void Game::editList(uint32_t id, uint8_t doorId, const std::string& text)
{
    if (canPerformGameAction())
        m_protocolGame->sendEditList(id, doorId, text);
}

void Game::openRuleViolation(const std::string& reporter)
{
    if (canPerformGameAction())
        m_protocolGame->sendOpenRuleViolation(reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if (canPerformGameAction())
        m_protocolGame->sendCloseRuleViolation(reporter);
}

void Game::cancelRuleViolation()
{
    if (canPerformGameAction())
        m_protocolGame->sendCancelRuleViolation();
}

void Game::reportBug(const std::string& comment)
{
    if (canPerformGameAction())
        m_protocolGame->sendBugReport(comment);
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    // All report fields go out in one message as given.
    if (canPerformGameAction())
        m_protocolGame->sendRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    // Sent whenever a protocol object exists, even when canPerformGameAction would refuse; the
    // four strings go out unchanged.
    if (m_protocolGame)
        m_protocolGame->sendDebugReport(a, b, c, d);
}

void Game::requestQuestLog()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestQuestLog();
}

void Game::requestQuestLine(uint16_t questId)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestQuestLine(questId);
}

void Game::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& quests)
{
    // quests maps quest ids to strings and is passed on whole.
    if (canPerformGameAction())
        m_protocolGame->sendRequestTrackerQuestLog(quests);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    if (canPerformGameAction())
        m_protocolGame->sendAnswerModalDialog(dialogId, button, choice);
}

void Game::sendGmTeleport(const Position& position)
{
    // The only check here is canPerformGameAction; nothing checks the player's rank.
    if (canPerformGameAction())
        m_protocolGame->sendGmTeleport(position);
}
