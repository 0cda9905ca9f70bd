/*
 * Decodes the server's outfit window, quest, VIP, automap, item info and modal dialog messages,
 * passing most of them to Lua g_game events and a few to g_game methods. The layout changes by
 * client version through client() and by feature flags through feature(), and each parser reads
 * fields strictly in wire order, consuming and dropping the ones it does not forward. Small
 * helpers cover the shapes that repeat: an id with a name, a mode byte with an optional u32, and
 * the leading field of quest tracker entries. VIP names may be capitalised by formatVipName before
 * they are stored and passed to Lua.
 */
#include <string>
#include <tuple>
#include <vector>

#include "core/logger.h"
#include "game/game.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "protocol/protocolgame.h"
#include "protocol/serveropcodes.h"
#include "script/luavaluecasts.h"

namespace {

// True when the client version is at or above version.
bool client(int version) { return g_game.getClientVersion() >= version; }

// The kind byte of a quest tracker message: QUEST_TRACKER_MISSION updates one mission and
// QUEST_TRACKER_ALL lists every tracked mission.
constexpr uint8_t QUEST_TRACKER_MISSION = 0;
constexpr uint8_t QUEST_TRACKER_ALL = 1;
// A mode of 1 is the only one that carries a trailing u32.
constexpr uint8_t OUTFIT_MODE_WITH_VALUE = 1;
// The number of look lists always handed to processOpenOutfitWindow, which stay empty when
// FeatureWingsAuras is off.
constexpr int LOOK_LISTS = 4;
constexpr auto QUEST_TRACKER_OPCODE = static_cast<uint8_t>(ServerOpcode::QuestTracker);

using NamedId = Game::NamedId;

// With FeatureFormatNames the first letter of the name and every letter after a blank upper-cased.
std::string formatVipName(std::string name)
{
    // Only ASCII lowercase letters change; for example, "john doe" becomes "John Doe", while
    // digits and other bytes are left as they are.
    if (!feature(Qln::FeatureFormatNames))
        return name;
    for (size_t i = 0; i < name.size(); ++i)
        if ((i == 0 || name[i - 1] == ' ') && name[i] >= 'a' && name[i] <= 'z')
            name[i] = static_cast<char>(name[i] - 'a' + 'A');
    return name;
}

// A u16 id followed by its name string.
NamedId readNamedId(InputMessage& msg)
{
    const uint16_t id = msg.getU16();
    return {id, msg.getString()};
}

// The low byte of the u16 that quest tracker entries carry first from client 1410; 0 before.
uint8_t readTrackerFirstField(InputMessage& msg) { return client(1410) ? static_cast<uint8_t>(msg.getU16()) : 0; }

// A mode byte, followed by a u32 that is dropped when the mode is 1.
uint8_t readMode(InputMessage& msg)
{
    // For example, mode 0 consumes one byte and mode 1 consumes five.
    const uint8_t mode = msg.getU8();
    if (mode == OUTFIT_MODE_WITH_VALUE)
        msg.getU32();
    return mode;
}

} // namespace

// Reads the current outfit, then the lists of outfits, mounts and familiars plus four look lists,
// each only when its feature is on, and passes them all to processOpenOutfitWindow.
void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const Outfit current = getOutfit(message, true);
    if (client(1281)) {
        // From client 1281 on, a current outfit with no mount is followed by four extra bytes; a
        // u16 follows in every case, and all of these are dropped.
        if (current.mount == 0) {
            for (int i = 0; i < 4; ++i)
                msg.getU8();
        }
        msg.getU16();
    }

    std::vector<Game::OutfitWindowEntry> outfits;
    if (feature(Qln::FeatureOutfitNames)) {
        // The count is a u16 from client 1281 on and a u8 before.
        const int count = client(1281) ? msg.getU16() : msg.getU8();
        for (int i = 0; i < count; ++i) {
            Game::OutfitWindowEntry entry;
            entry.id = msg.getU16();
            entry.name = msg.getString();
            entry.addons = msg.getU8();
            if (client(1281))
                entry.mode = readMode(msg);
            outfits.push_back(std::move(entry));
        }
    } else {
        // Without FeatureOutfitNames the server sends a range of look types instead of a list; for
        // example, first 128 and last 134 give seven unnamed entries, and a first above last gives
        // none.
        const bool wide = feature(Qln::FeatureLookTypeU16);
        const int first = wide ? msg.getU16() : msg.getU8();
        const int last = wide ? msg.getU16() : msg.getU8();
        // An int, so that a last look type of 65535 ends the loop.
        for (int lookType = first; lookType <= last; ++lookType)
            outfits.push_back({static_cast<uint16_t>(lookType), {}, 0, 0});
    }

    std::vector<Game::OutfitWindowEntry> mounts;
    if (feature(Qln::FeatureMounts)) {
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i) {
            Game::OutfitWindowEntry entry;
            entry.id = msg.getU16();
            entry.name = msg.getString();
            if (client(1281))
                entry.mode = readMode(msg);
            mounts.push_back(std::move(entry));
        }
    }

    // Each familiar's mode is read and dropped, because only its id and name are forwarded.
    std::vector<NamedId> familiars;
    if (feature(Qln::FeatureFamiliars)) {
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i) {
            familiars.push_back(readNamedId(msg));
            readMode(msg);
        }
    }

    // Three bytes between the familiars and the look lists are read and dropped from client 1281
    // on.
    if (client(1281)) {
        for (int i = 0; i < 3; ++i)
            msg.getU8();
    }

    std::vector<std::vector<NamedId>> lookLists(LOOK_LISTS);
    if (feature(Qln::FeatureWingsAuras)) {
        for (std::vector<NamedId>& list : lookLists) {
            const uint8_t count = msg.getU8();
            for (int i = 0; i < count; ++i)
                list.push_back(readNamedId(msg));
        }
    }

    g_game.processOpenOutfitWindow(current, outfits, mounts, familiars, lookLists);
}

void ProtocolGame::parseQuestTracker(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // Only QUEST_TRACKER_ALL and QUEST_TRACKER_MISSION have a known body.
    const uint8_t kind = msg.getU8();
    if (kind == QUEST_TRACKER_ALL) {
        // The remaining slot count comes before the entry count and is forwarded to Lua with the
        // entries.
        const uint8_t remainingSlots = msg.getU8();
        const uint8_t count = msg.getU8();
        std::vector<std::tuple<uint8_t, uint16_t, std::string, std::string, std::string>> entries;
        for (int i = 0; i < count; ++i) {
            const uint8_t first = readTrackerFirstField(msg);
            const uint16_t missionId = msg.getU16();
            std::string a = msg.getString();
            std::string b = msg.getString();
            std::string c = msg.getString();
            entries.emplace_back(first, missionId, std::move(a), std::move(b), std::move(c));
        }
        g_lua.callGlobalField("g_game", "onQuestTracker", remainingSlots, entries);
        return;
    }
    if (kind == QUEST_TRACKER_MISSION) {
        const uint8_t first = readTrackerFirstField(msg);
        const uint16_t missionId = msg.getU16();
        // Before client 1410 a mission update has no leading string, so a reaches Lua empty while
        // b and c are still read.
        const std::string a = client(1410) ? msg.getString() : std::string();
        const std::string b = msg.getString();
        const std::string c = msg.getString();
        g_lua.callGlobalField("g_game", "onUpdateQuestTracker", first, missionId, a, b, c);
        return;
    }
    // A kind this client does not know: its layout is unknown, so the rest of the message
    // cannot be read as further opcodes.
    g_logger.warning("Unhandled opcode 0x{:02X} ({}) of kind {} with {} unread bytes; the rest of the message is "
                     "dropped",
                     QUEST_TRACKER_OPCODE, QUEST_TRACKER_OPCODE, kind, msg.getUnreadSize());
    // Moves the read position to the header position plus the message size, so the caller finds no
    // unread bytes left.
    msg.setReadPos(static_cast<uint16_t>(msg.getHeaderPos() + msg.getMessageSize()));
}

// A name and outfit followed by a u8 count of items, each read with getItem.
void ProtocolGame::parseKillTracker(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const std::string name = msg.getString();
    const Outfit outfit = getOutfit(message, false);
    const uint8_t count = msg.getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(message));
    g_lua.callGlobalField("g_game", "onKillTracker", name, outfit, items);
}

// Stores the VIP in g_game and then raises onAddVip; the description, icon and notify fields keep
// their defaults when FeatureVipDetails is off.
void ProtocolGame::parseAddVip(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint32_t id = msg.getU32();
    Game::Vip vip;
    vip.name = formatVipName(msg.getString());
    if (feature(Qln::FeatureVipDetails)) {
        vip.description = msg.getString();
        vip.icon = msg.getU32();
        vip.notify = msg.getU8() != 0;
    }
    // The status byte comes after the details and before the group list.
    vip.status = msg.getU8();
    if (feature(Qln::FeatureVipGroups)) {
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i)
            vip.groups.push_back(msg.getU8());
    }
    g_game.addVip(id, vip);
    g_lua.callGlobalField("g_game", "onAddVip", id, vip.name, vip.status, vip.description, vip.icon, vip.notify,
                          vip.groups);
}

void ProtocolGame::parseVipState(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint32_t id = msg.getU32();
    // Without FeatureLoginPending no status byte is sent, and status 1 is used.
    const uint8_t status = feature(Qln::FeatureLoginPending) ? msg.getU8() : 1;
    g_game.processVipStateChange(id, status);
}

void ProtocolGame::parseVipGroups(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // Without FeatureVipGroups this opcode carries only a u32 id, which is handed to
    // processVipStateChange with status 0.
    if (!feature(Qln::FeatureVipGroups)) {
        g_game.processVipStateChange(msg.getU32(), 0);
        return;
    }
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<uint8_t, std::string, bool>> groups;
    for (int i = 0; i < count; ++i) {
        const uint8_t id = msg.getU8();
        std::string name = msg.getString();
        const bool editable = msg.getU8() != 0;
        groups.emplace_back(id, std::move(name), editable);
    }
    // A trailing byte after the group list is forwarded as the last argument.
    const uint8_t last = msg.getU8();
    g_lua.callGlobalField("g_game", "onVipGroupChange", groups, last);
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // An automap mark may name no square: its scripts take nil for it.
    const Position pos = getPositionOrNone(message);
    const uint8_t icon = msg.getU8();
    const std::string description = msg.getString();
    // The short-circuit matters: without FeatureAutomapRemove the remove byte is not on the wire,
    // so it must not be read.
    const bool remove = feature(Qln::FeatureAutomapRemove) && msg.getU8() != 0;
    g_lua.callGlobalField("g_game", remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", pos, icon, description);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // A u16 count of quests, each an id, a name and a completed byte.
    const uint16_t count = msg.getU16();
    std::vector<std::tuple<uint16_t, std::string, bool>> quests;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        std::string name = msg.getString();
        const bool completed = msg.getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    g_lua.callGlobalField("g_game", "onQuestLog", quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint16_t questId = msg.getU16();
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<std::string, std::string, uint16_t>> missions;
    for (int i = 0; i < count; ++i) {
        // Before client 1200 missions carry no id and 0 is used; note that the tuple puts the id
        // last although it comes first on the wire.
        const uint16_t missionId = client(1200) ? msg.getU16() : 0;
        std::string name = msg.getString();
        std::string description = msg.getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    g_lua.callGlobalField("g_game", "onQuestLine", questId, missions);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<ItemPtr, std::string>> entries;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        // The count is a u16 with FeatureCountU16 and a u8 otherwise.
        const uint16_t countOrSubType = feature(Qln::FeatureCountU16) ? msg.getU16() : msg.getU8();
        std::string description = msg.getString();
        ItemPtr item = Item::create(id);
        item->setCount(countOrSubType);
        entries.emplace_back(std::move(item), std::move(description));
    }
    g_lua.callGlobalField("g_game", "onItemInfo", entries);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint32_t id = msg.getU32();
    const std::string title = msg.getString();
    const std::string text = msg.getString();
    using Choice = std::tuple<uint8_t, std::string>;
    // Buttons and choices share this shape: a u8 count, then per entry a label string and an id
    // byte, stored with the id first.
    const auto readChoices = [&msg] {
        std::vector<Choice> choices;
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i) {
            std::string label = msg.getString();
            const uint8_t choiceId = msg.getU8();
            choices.emplace_back(choiceId, std::move(label));
        }
        return choices;
    };
    const std::vector<Choice> buttons = readChoices();
    const std::vector<Choice> choices = readChoices();
    // Two single bytes follow the choices; which is forwarded first depends on the client version
    // below.
    const uint8_t a = msg.getU8();
    const uint8_t b = msg.getU8();
    const bool priority = msg.getU8() != 0;
    // From client 971 on the two bytes are forwarded in reverse order; for example, bytes 1 then 2
    // reach Lua as 1, 2 before 971 and as 2, 1 from 971 on.
    const bool swapped = client(971);
    g_lua.callGlobalField("g_game", "onModalDialog", id, title, text, buttons, swapped ? b : a, swapped ? a : b,
                          choices, priority);
}
