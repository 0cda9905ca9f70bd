// The actions between players and with the staff: the VIP list, trade with NPCs and players,
// texts, rule violations and bug reports, quests, dialogs and the game master's teleport.
#include <vector>

#include "core/logger.h"
#include "game/actionmessage.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "protocol/protocolgame.h"

namespace {

using actionmessage::addCount;
using actionmessage::addPosition;
using actionmessage::make;

constexpr uint8_t OPCODE_GM_TELEPORT = 0x73;
constexpr uint8_t OPCODE_INSPECT_NPC_TRADE = 0x79;
constexpr uint8_t OPCODE_SELL = 0x7B;
constexpr uint8_t OPCODE_CLOSE_NPC_TRADE = 0x7C;
constexpr uint8_t OPCODE_REQUEST_TRADE = 0x7D;
constexpr uint8_t OPCODE_INSPECT_TRADE = 0x7E;
constexpr uint8_t OPCODE_ACCEPT_TRADE = 0x7F;
constexpr uint8_t OPCODE_REJECT_TRADE = 0x80;
constexpr uint8_t OPCODE_EDIT_TEXT = 0x89;
constexpr uint8_t OPCODE_EDIT_LIST = 0x8A;
constexpr uint8_t OPCODE_OPEN_RULE_VIOLATION = 0x9B;
constexpr uint8_t OPCODE_CLOSE_RULE_VIOLATION = 0x9C;
constexpr uint8_t OPCODE_CANCEL_RULE_VIOLATION = 0x9D;
constexpr uint8_t OPCODE_ADD_VIP = 0xDC;
constexpr uint8_t OPCODE_REMOVE_VIP = 0xDD;
constexpr uint8_t OPCODE_EDIT_VIP_GROUPS = 0xDF;
constexpr uint8_t OPCODE_BUG_REPORT = 0xE6;
constexpr uint8_t OPCODE_RULE_VIOLATION = 0xE7;
constexpr uint8_t OPCODE_DEBUG_REPORT = 0xE8;
constexpr uint8_t OPCODE_QUEST_LOG = 0xF0;
constexpr uint8_t OPCODE_QUEST_LINE = 0xF1;
constexpr uint8_t OPCODE_ANSWER_MODAL_DIALOG = 0xF9;

constexpr uint8_t BUG_CATEGORY_OTHER = 3;
constexpr uint8_t VIP_GROUP_ADD = 1;
constexpr uint8_t VIP_GROUP_EDIT = 2;
constexpr uint8_t VIP_GROUP_REMOVE = 3;
constexpr size_t MAX_VIP_GROUPS = 255;

} // namespace

void Game::addVip(const std::string& name)
{
    if (!canPerformGameAction() || name.empty())
        return;
    const auto msg = make(OPCODE_ADD_VIP);
    msg->addString(name);
    sendAction(msg);
}

void Game::removeVip(uint32_t playerId)
{
    if (!canPerformGameAction() || m_vips.erase(playerId) == 0)
        return;
    const auto msg = make(OPCODE_REMOVE_VIP);
    msg->addU32(playerId);
    sendAction(msg);
}

void Game::editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    if (!canPerformGameAction())
        return;
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end())
        return;
    const bool sent = feature(Qln::FeatureVipDetails);
    // A one-byte count cannot carry them; the edit is refused whole.
    if (sent && feature(Qln::FeatureVipGroups) && groupIds.size() > MAX_VIP_GROUPS) {
        g_logger.error("Game::editVip: {} groups given, at most {} can be sent", groupIds.size(), MAX_VIP_GROUPS);
        return;
    }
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
    if (!canPerformGameAction() || kind < VIP_GROUP_ADD || kind > VIP_GROUP_REMOVE)
        return;
    const auto msg = make(OPCODE_EDIT_VIP_GROUPS);
    msg->addU8(kind);
    if (kind != VIP_GROUP_ADD)
        msg->addU8(groupId);
    if (kind != VIP_GROUP_REMOVE)
        msg->addString(name);
    sendAction(msg);
}

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!canPerformGameAction() || !item)
        return;
    const auto msg = make(OPCODE_INSPECT_NPC_TRADE);
    msg->addU16(static_cast<uint16_t>(item->getId()));
    addCount(*msg, static_cast<uint16_t>(item->getCount()));
    sendAction(msg);
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!canPerformGameAction() || !item)
        return;
    m_protocolGame->sendBuyItem(static_cast<uint16_t>(item->getId()), static_cast<uint8_t>(item->getCountOrSubType()),
                                amount, ignoreCapacity, buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    if (!canPerformGameAction() || !item)
        return;
    const auto msg = make(OPCODE_SELL);
    msg->addU16(static_cast<uint16_t>(item->getId()));
    msg->addU8(static_cast<uint8_t>(item->getSubType()));
    if (feature(Qln::FeaturePlayerGoodsU16))
        msg->addU16(amount);
    else
        msg->addU8(static_cast<uint8_t>(amount));
    msg->addU8(ignoreEquipped ? 1 : 0);
    sendAction(msg);
}

void Game::closeNpcTrade()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_CLOSE_NPC_TRADE));
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if (!canPerformGameAction() || !item || !creature)
        return;
    const auto msg = make(OPCODE_REQUEST_TRADE);
    addPosition(*msg, item->getPosition());
    msg->addU16(static_cast<uint16_t>(item->getId()));
    msg->addU8(static_cast<uint8_t>(item->getStackPos()));
    msg->addU32(creature->getId());
    sendAction(msg);
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_INSPECT_TRADE);
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(index);
    sendAction(msg);
}

void Game::acceptTrade()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_ACCEPT_TRADE));
}

void Game::rejectTrade()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_REJECT_TRADE));
}

void Game::editText(uint32_t id, const std::string& text)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_EDIT_TEXT);
    msg->addU32(id);
    msg->addString(text);
    sendAction(msg);
}

void Game::editList(uint32_t id, uint8_t doorId, const std::string& text)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_EDIT_LIST);
    msg->addU8(doorId);
    msg->addU32(id);
    msg->addString(text);
    sendAction(msg);
}

void Game::openRuleViolation(const std::string& reporter)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_OPEN_RULE_VIOLATION);
    msg->addString(reporter);
    sendAction(msg);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_CLOSE_RULE_VIOLATION);
    msg->addString(reporter);
    sendAction(msg);
}

void Game::cancelRuleViolation()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_CANCEL_RULE_VIOLATION));
}

void Game::reportBug(const std::string& comment)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_BUG_REPORT);
    if (getProtocolVersion() > 1000)
        msg->addU8(BUG_CATEGORY_OTHER);
    msg->addString(comment);
    sendAction(msg);
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_RULE_VIOLATION);
    msg->addString(target);
    msg->addU8(reason);
    msg->addU8(action);
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(statementId);
    msg->addU8(ipBanishment ? 1 : 0);
    sendAction(msg);
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    if (!m_protocolGame)
        return;
    const auto msg = make(OPCODE_DEBUG_REPORT);
    for (const std::string* text : {&a, &b, &c, &d})
        msg->addString(*text);
    sendAction(msg);
}

void Game::requestQuestLog()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_QUEST_LOG));
}

void Game::requestQuestLine(uint16_t questId)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_QUEST_LINE);
    msg->addU16(questId);
    sendAction(msg);
}

void Game::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& quests)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestTrackerQuestLog(quests);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_ANSWER_MODAL_DIALOG);
    msg->addU32(dialogId);
    msg->addU8(button);
    msg->addU8(choice);
    sendAction(msg);
}

void Game::sendGmTeleport(const Position& position)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_GM_TELEPORT);
    addPosition(*msg, position);
    sendAction(msg);
}
