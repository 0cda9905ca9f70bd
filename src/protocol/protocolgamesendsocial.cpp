// The messages between players and to the staff: the VIP list, trade with NPCs and players,
// texts, rule violations and reports, quests, dialogs and the game master's teleport.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/clientmessage.h"
#include "protocol/protocolgame.h"

namespace {

using clientmessage::addCount;
using clientmessage::addPosition;
using clientmessage::addThing;
using clientmessage::clientAtLeast;
using clientmessage::countFits;
using clientmessage::make;

constexpr uint8_t VIP_GROUP_ADD = 1;
constexpr uint8_t VIP_GROUP_REMOVE = 3;
constexpr uint8_t BUG_CATEGORY_OTHER = 3;
// Above this protocol a bug report names its category.
constexpr uint16_t BUG_CATEGORY_VERSION = 1000;
// From this client on the quest tracker request names each quest.
constexpr uint16_t TRACKER_QUEST_NAMES_VERSION = 1410;

OutputMessagePtr withString(ClientOpcode opcode, std::string_view text)
{
    auto msg = make(opcode);
    msg->addString(text);
    return msg;
}

// An amount of goods: two bytes with FeaturePlayerGoodsU16, else one.
void addGoodsAmount(OutputMessage& msg, uint16_t amount)
{
    // Without the feature, amounts are cast to one byte, so 300 arrives as 44.
    if (feature(Qln::FeaturePlayerGoodsU16))
        msg.addU16(amount);
    else
        msg.addU8(static_cast<uint8_t>(amount));
}

} // namespace

void ProtocolGame::sendAddVip(std::string_view name) { send(withString(ClientOpcode::AddVip, name)); }

void ProtocolGame::sendRemoveVip(uint32_t playerId)
{
    const auto msg = make(ClientOpcode::RemoveVip);
    msg->addU32(playerId);
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    // groups gates both the count check and the list. Without FeatureVipGroups, groupIds is
    // ignored and a long list does not stop the message.
    const bool groups = feature(Qln::FeatureVipGroups);
    if (groups && !countFits(groupIds.size(), "ProtocolGame::sendEditVip"))
        return;
    const auto msg = make(ClientOpcode::EditVip);
    msg->addU32(playerId);
    msg->addString(description);
    msg->addU32(iconId);
    msg->addU8(notifyLogin ? 1 : 0);
    if (groups) {
        msg->addU8(static_cast<uint8_t>(groupIds.size()));
        for (const uint8_t id : groupIds)
            msg->addU8(id);
    }
    send(msg);
}

void ProtocolGame::sendEditVipGroups(uint8_t kind, uint8_t groupId, std::string_view name)
{
    const auto msg = make(ClientOpcode::EditVipGroups);
    msg->addU8(kind);
    // Kind VIP_GROUP_ADD sends no group id, and VIP_GROUP_REMOVE sends no name. Any other kind
    // sends both, group id first.
    if (kind != VIP_GROUP_ADD)
        msg->addU8(groupId);
    if (kind != VIP_GROUP_REMOVE)
        msg->addString(name);
    send(msg);
}

void ProtocolGame::sendInspectNpcTrade(uint16_t itemId, uint16_t count)
{
    const auto msg = make(ClientOpcode::InspectNpcTrade);
    msg->addU16(itemId);
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                               bool buyWithBackpack)
{
    const auto msg = make(ClientOpcode::BuyItem);
    msg->addU16(itemId);
    msg->addU8(subType);
    // The amount's width follows addGoodsAmount, and the two flag bytes come after it. The same
    // applies in sendSellItem.
    addGoodsAmount(*msg, amount);
    msg->addU8(ignoreCapacity ? 1 : 0);
    msg->addU8(buyWithBackpack ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped)
{
    const auto msg = make(ClientOpcode::SellItem);
    msg->addU16(itemId);
    msg->addU8(subType);
    addGoodsAmount(*msg, amount);
    msg->addU8(ignoreEquipped ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendCloseNpcTrade() { send(make(ClientOpcode::CloseNpcTrade)); }

void ProtocolGame::sendRequestTrade(const Position& pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = make(ClientOpcode::RequestTrade);
    addThing(*msg, pos, itemId, stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, uint8_t index)
{
    const auto msg = make(ClientOpcode::InspectTrade);
    // The first byte picks the side of the trade as 1 or 0, and the item index within that side
    // follows it.
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendAcceptTrade() { send(make(ClientOpcode::AcceptTrade)); }

void ProtocolGame::sendRejectTrade() { send(make(ClientOpcode::RejectTrade)); }

void ProtocolGame::sendEditText(uint32_t id, std::string_view text)
{
    const auto msg = make(ClientOpcode::EditText);
    msg->addU32(id);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendEditList(uint32_t id, uint8_t doorId, std::string_view text)
{
    const auto msg = make(ClientOpcode::EditList);
    // doorId is written before id, the reverse of the argument order.
    msg->addU8(doorId);
    msg->addU32(id);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendOpenRuleViolation(std::string_view reporter)
{
    send(withString(ClientOpcode::OpenRuleViolation, reporter));
}

void ProtocolGame::sendCloseRuleViolation(std::string_view reporter)
{
    send(withString(ClientOpcode::CloseRuleViolation, reporter));
}

void ProtocolGame::sendCancelRuleViolation() { send(make(ClientOpcode::CancelRuleViolation)); }

void ProtocolGame::sendBugReport(std::string_view comment)
{
    const auto msg = make(ClientOpcode::BugReport);
    // This check uses the protocol version, not the client version used elsewhere in these
    // messages. Version 1000 itself sends no category byte.
    if (g_game.getProtocolVersion() > BUG_CATEGORY_VERSION)
        msg->addU8(BUG_CATEGORY_OTHER);
    msg->addString(comment);
    send(msg);
}

void ProtocolGame::sendRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment,
                                     std::string_view statement, uint16_t statementId, bool ipBanishment)
{
    const auto msg = make(ClientOpcode::RuleViolation);
    msg->addString(target);
    msg->addU8(reason);
    msg->addU8(action);
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(statementId);
    msg->addU8(ipBanishment ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendDebugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    const auto msg = make(ClientOpcode::DebugReport);
    // The four strings are sent in the order a, b, c, d.
    for (const std::string_view text : {a, b, c, d})
        msg->addString(text);
    send(msg);
}

void ProtocolGame::sendRequestQuestLog() { send(make(ClientOpcode::QuestLog)); }

void ProtocolGame::sendRequestQuestLine(uint16_t questId)
{
    const auto msg = make(ClientOpcode::QuestLine);
    msg->addU16(questId);
    send(msg);
}

void ProtocolGame::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& quests)
{
    // If countFits refuses, nothing is sent. Otherwise the quest count goes as one byte.
    if (!countFits(quests.size(), "ProtocolGame::sendRequestTrackerQuestLog"))
        return;
    const auto msg = make(ClientOpcode::TrackerQuestLog);
    msg->addU8(static_cast<uint8_t>(quests.size()));
    // Map order gives ascending quest ids. The name is added only from TRACKER_QUEST_NAMES_VERSION
    // on, checked for each entry.
    for (const auto& [id, name] : quests) {
        msg->addU16(id);
        if (clientAtLeast(TRACKER_QUEST_NAMES_VERSION))
            msg->addString(name);
    }
    send(msg);
}

void ProtocolGame::sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    const auto msg = make(ClientOpcode::AnswerModalDialog);
    msg->addU32(dialogId);
    msg->addU8(button);
    msg->addU8(choice);
    send(msg);
}

void ProtocolGame::sendGmTeleport(const Position& pos)
{
    const auto msg = make(ClientOpcode::GmTeleport);
    // The message is the opcode and the target position, in addPosition's layout.
    addPosition(*msg, pos);
    send(msg);
}
