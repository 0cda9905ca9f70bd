/*
 * Builds and sends the client's requests to the game server. Each sender starts a new
 * OutputMessage holding only its opcode through message(), appends fields in wire order with
 * widths chosen by client version and feature flags, then hands it to send. List senders check
 * countFits first and send nothing when a list is too long for its one-byte count, and sendTalk
 * likewise drops text that is empty or too long. The house auction and quick loot senders switch
 * on an action byte to choose which fields follow, and write only the opcode and that byte for
 * values they do not list.
 */
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "game/game.h"
#include "game/thingtypelookup.h"
#include "net/outputmessage.h"
#include "protocol/protocolgame.h"

namespace {

// True when the client version is at or above version.
bool client(int version) { return g_game.getClientVersion() >= version; }

// Client opcodes.
constexpr uint8_t OPCODE_LOGOUT = 0x14;
constexpr uint8_t OPCODE_PARTY_ANALYZER = 0x2B;
constexpr uint8_t OPCODE_EQUIP_ITEM = 0x77;
constexpr uint8_t OPCODE_BUY_ITEM = 0x7A;
constexpr uint8_t OPCODE_USE_ITEM = 0x82;
constexpr uint8_t OPCODE_USE_ITEM_WITH = 0x83;
constexpr uint8_t OPCODE_USE_ON_CREATURE = 0x84;
constexpr uint8_t OPCODE_QUICK_LOOT = 0x90;
constexpr uint8_t OPCODE_TALK = 0x96;
constexpr uint8_t OPCODE_FIGHT_MODES = 0xA0;
constexpr uint8_t OPCODE_HOUSE_AUCTION = 0xAD;
constexpr uint8_t OPCODE_HIGHSCORE = 0xB1;
constexpr uint8_t OPCODE_TRACKER_QUEST_LOG = 0xD0;
constexpr uint8_t OPCODE_CHANGE_OUTFIT = 0xD3;
constexpr uint8_t OPCODE_REWARD_DAILY = 0xDA;
constexpr uint8_t OPCODE_EDIT_VIP = 0xDE;
constexpr uint8_t OPCODE_BROWSE_MARKET = 0xF5;
constexpr uint8_t OPCODE_TRANSACTION_HISTORY = 0xFE;

constexpr size_t MAX_TALK_LENGTH = 255;
// Counts sent as one byte.
constexpr size_t MAX_COUNT = 255;

// Creates a new message for each call, so no state is shared between requests.
OutputMessagePtr message(uint8_t opcode)
{
    auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
    return msg;
}

// x and y are narrowed to u16 before writing; z is passed as it is.
void addPosition(OutputMessage& msg, const Position& pos)
{
    msg.addPosition(static_cast<uint16_t>(pos.x), static_cast<uint16_t>(pos.y), pos.z);
}

// A one-byte count cannot say more than 255, and its entries would still all be written, so
// the server would read the surplus as further messages: such a list is refused whole.
bool countFits(size_t count, std::string_view function)
{
    // For example, 255 entries pass and 256 are refused, with an error logged under the caller's
    // name.
    if (count <= MAX_COUNT)
        return true;
    g_logger.logFunc(Fw::LogError, fmt::format("{} entries given, at most {} can be sent", count, MAX_COUNT), function);
    return false;
}

// An id with no known thing type counts as having no classification; sendBrowseMarket uses this to
// decide whether to write a tier byte.
bool hasClassification(uint16_t itemId)
{
    const ThingType* type = findThingType(itemId, ThingCategoryItem);
    return type && type->getClassification() > 0;
}

} // namespace

void ProtocolGame::sendLogout() { send(message(OPCODE_LOGOUT)); }

// Uses the same opcode as sendEquipItemId but writes a tier byte after the id instead of a count.
void ProtocolGame::sendEquipItem(uint16_t itemId, uint8_t tier)
{
    const auto msg = message(OPCODE_EQUIP_ITEM);
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg);
}

void ProtocolGame::sendEquipItemId(uint16_t itemId, uint16_t countOrSubType)
{
    const auto msg = message(OPCODE_EQUIP_ITEM);
    msg->addU16(itemId);
    // Without FeatureCountU16 the count is narrowed to one byte; for example, 300 is sent as 44.
    if (feature(Qln::FeatureCountU16))
        msg->addU16(countOrSubType);
    else
        msg->addU8(static_cast<uint8_t>(countOrSubType));
    send(msg);
}

void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                               bool buyWithBackpack)
{
    const auto msg = message(OPCODE_BUY_ITEM);
    msg->addU16(itemId);
    msg->addU8(subType);
    // Without FeaturePlayerGoodsU16 the amount is narrowed to one byte; for example, 300 is sent
    // as 44.
    if (feature(Qln::FeaturePlayerGoodsU16))
        msg->addU16(amount);
    else
        msg->addU8(static_cast<uint8_t>(amount));
    msg->addU8(ignoreCapacity ? 1 : 0);
    msg->addU8(buyWithBackpack ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendUseItem(const Position& pos, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const auto msg = message(OPCODE_USE_ITEM);
    addPosition(*msg, pos);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU8(index);
    send(msg);
}

// The source position, item and stack position come first, then the target's position, thing id
// and stack position.
void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPos, uint16_t toThingId, uint8_t toStackPos)
{
    const auto msg = message(OPCODE_USE_ITEM_WITH);
    addPosition(*msg, fromPos);
    msg->addU16(itemId);
    msg->addU8(fromStackPos);
    addPosition(*msg, toPos);
    msg->addU16(toThingId);
    msg->addU8(toStackPos);
    send(msg);
}

void ProtocolGame::sendUseOnCreature(const Position& pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = message(OPCODE_USE_ON_CREATURE);
    addPosition(*msg, pos);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendTalk(uint8_t mode, uint16_t channelId, std::string_view receiver, std::string_view text)
{
    if (text.empty())
        return;
    // Empty text is dropped silently; text of more than 255 bytes is dropped with an error logged.
    if (text.size() > MAX_TALK_LENGTH) {
        g_logger.traceError("message too large");
        return;
    }
    const auto msg = message(OPCODE_TALK);
    // The translated mode is written, but the switch below tests the untranslated mode value.
    msg->addU8(translateMessageModeToServer(mode));
    // Modes 5, 15 and 48 add the receiver name and modes 6, 7, 8 and 13 add the channel id; any
    // other mode writes only the mode and the text.
    switch (mode) {
    case 5:
    case 15:
    case 48: msg->addString(receiver); break;
    case 6:
    case 7:
    case 8:
    case 13: msg->addU16(channelId); break;
    default: break;
    }
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    const auto msg = message(OPCODE_FIGHT_MODES);
    msg->addU8(fightMode);
    msg->addU8(chaseMode);
    msg->addU8(safeFight ? 1 : 0);
    // The PvP mode byte is written only with FeaturePvpMode, so the message is one byte shorter
    // without it.
    if (feature(Qln::FeaturePvpMode))
        msg->addU8(pvpMode);
    send(msg);
}

void ProtocolGame::sendPartyAnalyzerAction(uint8_t action)
{
    const auto msg = message(OPCODE_PARTY_ANALYZER);
    msg->addU8(action);
    send(msg);
}

void ProtocolGame::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& quests)
{
    if (!countFits(quests.size(), "ProtocolGame::sendRequestTrackerQuestLog"))
        return;
    const auto msg = message(OPCODE_TRACKER_QUEST_LOG);
    msg->addU8(static_cast<uint8_t>(quests.size()));
    // The map is ordered, so quests are written in ascending id order; names follow each id only
    // from client 1410 on.
    for (const auto& [id, name] : quests) {
        msg->addU16(id);
        if (client(1410))
            msg->addString(name);
    }
    send(msg);
}

void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const auto msg = message(OPCODE_CHANGE_OUTFIT);
    // From client 1281 on the outfit opens with a zero byte and has another zero byte before the
    // wings block.
    if (client(1281))
        msg->addU8(0);
    if (feature(Qln::FeatureLookTypeU16))
        msg->addU16(outfit.type);
    else
        msg->addU8(static_cast<uint8_t>(outfit.type));
    msg->addU8(outfit.head);
    msg->addU8(outfit.body);
    msg->addU8(outfit.legs);
    msg->addU8(outfit.feet);
    if (feature(Qln::FeatureAddons))
        msg->addU8(outfit.addons);
    if (feature(Qln::FeatureMounts)) {
        msg->addU16(outfit.mount);
        // From client 1281 on, four zero bytes follow the mount id.
        if (client(1281))
            msg->addPaddingBytes(4, 0);
    }
    // From client 1334 on a byte of 1 is written when a mount is set and 0 otherwise; this depends
    // only on the version, not on FeatureMounts.
    if (client(1334))
        msg->addU8(outfit.mount > 0 ? 1 : 0);
    if (feature(Qln::FeatureFamiliars))
        msg->addU16(outfit.familiar);
    if (client(1281))
        msg->addU8(0);
    if (feature(Qln::FeatureWingsAuras)) {
        msg->addU16(outfit.wings);
        msg->addU16(outfit.auras);
        msg->addU16(outfit.effects);
        msg->addString(outfit.shader);
    }
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    const bool groups = feature(Qln::FeatureVipGroups);
    // The group count is checked only with FeatureVipGroups; without it groupIds is not written at
    // all.
    if (groups && !countFits(groupIds.size(), "ProtocolGame::sendEditVip"))
        return;
    const auto msg = message(OPCODE_EDIT_VIP);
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

void ProtocolGame::sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t timestamp, uint64_t bidValue,
                                              std::string_view name)
{
    const auto msg = message(OPCODE_HOUSE_AUCTION);
    msg->addU8(type);
    // Type 0 sends only a name; types 1 to 3 send the house id with different fields after it;
    // types 4 to 7 send only the house id.
    switch (type) {
    case 0: msg->addString(name); break;
    case 1:
        msg->addU32(houseId);
        msg->addU64(bidValue);
        break;
    case 2:
        msg->addU32(houseId);
        msg->addU32(timestamp);
        break;
    case 3:
        msg->addU32(houseId);
        msg->addU32(timestamp);
        msg->addString(name);
        msg->addU64(bidValue);
        break;
    case 4:
    case 5:
    case 6:
    case 7: msg->addU32(houseId); break;
    default: break;
    }
    send(msg);
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    const auto msg = message(OPCODE_TRANSACTION_HISTORY);
    // From client 1097 on the page is a u32 and the page size a u8, so an entriesPerPage of 300
    // goes out as 44; before, the page is a u16 and the page size a u32.
    if (client(1097)) {
        msg->addU32(page);
        msg->addU8(static_cast<uint8_t>(entriesPerPage));
    } else {
        msg->addU16(static_cast<uint16_t>(page));
        msg->addU32(entriesPerPage);
    }
    send(msg);
}

void ProtocolGame::sendBrowseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    const auto msg = message(OPCODE_BROWSE_MARKET);
    // From client 1251 on a browse id comes first, the item id follows only when nonzero, and a
    // tier byte is added only for browse id 3 with a classified item; older clients send just the
    // u16 item id.
    if (client(1251)) {
        msg->addU8(browseId);
        if (itemId != 0) {
            msg->addU16(itemId);
            if (browseId == 3 && hasClassification(itemId))
                msg->addU8(tier);
        }
    } else {
        msg->addU16(itemId);
    }
    send(msg);
}

void ProtocolGame::sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    // Entries go out in ascending id order because the map is ordered, each as a u16 id and a u8
    // count.
    if (!countFits(items.size(), "ProtocolGame::sendRequestGetRewardDaily"))
        return;
    const auto msg = message(OPCODE_REWARD_DAILY);
    msg->addU8(bonusShrine);
    msg->addU8(static_cast<uint8_t>(items.size()));
    for (const auto& [id, count] : items) {
        msg->addU16(id);
        msg->addU8(count);
    }
    send(msg);
}

// Every field is written unconditionally in this order, whatever the client version.
void ProtocolGame::sendRequestHighscore(uint8_t action, uint8_t category, uint32_t vocation, std::string_view world,
                                        uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage)
{
    const auto msg = message(OPCODE_HIGHSCORE);
    msg->addU8(action);
    msg->addU8(category);
    msg->addU32(vocation);
    msg->addString(world);
    msg->addU8(worldType);
    msg->addU8(battlEye);
    msg->addU16(page);
    msg->addU8(entriesPerPage);
    send(msg);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& pos, uint16_t itemId,
                                              uint8_t stackPos, bool useMainAsFallback)
{
    const auto msg = message(OPCODE_QUICK_LOOT);
    msg->addU8(action);
    // Actions 0 and 4 send a category and a full item location, actions 1, 2, 5 and 6 send only
    // the category, and action 3 sends the fallback flag.
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addPosition(*msg, pos);
        msg->addU16(itemId);
        msg->addU8(stackPos);
        break;
    case 1:
    case 2:
    case 5:
    case 6: msg->addU8(category); break;
    case 3: msg->addU8(useMainAsFallback ? 1 : 0); break;
    default: break;
    }
    send(msg);
}
