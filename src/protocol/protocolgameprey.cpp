/*
 * Decodes the server's prey and imbuement messages and hands each one to the Lua g_game table as a
 * named event. parsePreyData reads a slot byte and a state byte, then a body that depends on the
 * state, and every known state ends with the trailer from readTrailer, whose width follows the
 * client version. Imbuement windows and scrolls share readImbuement, readImbuements and
 * readNeededItems, so a layout change there affects both. Prey states and window types that are
 * not known go to skipUnknownLayout. Every reader consumes the message strictly in wire order, so
 * a field must still be read even when its value is dropped.
 */
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "game/game.h"
#include "game/item.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "game/thingtypelookup.h"
#include "protocol/protocolgame.h"
#include "protocol/serveropcodes.h"
#include "script/luavaluecasts.h"

namespace {

// The state byte that follows the slot byte in a prey message; parsePreyData switches on it to
// pick the body layout.
enum PreySlotState : uint8_t
{
    PREY_LOCKED = 0,
    PREY_INACTIVE = 1,
    PREY_ACTIVE = 2,
    PREY_SELECTION = 3,
    PREY_SELECTION_CHANGE_MONSTER = 4,
    PREY_LIST_SELECTION = 5,
    PREY_WILDCARD_SELECTION = 6,
};

// The window type byte, which is only sent from IMBUEMENT_GROUP_INDEX_VERSION on; older clients
// are always handled as IMBUEMENT_WINDOW_ITEM.
enum ImbuementWindowType : uint8_t
{
    IMBUEMENT_WINDOW_OPEN = 0,
    IMBUEMENT_WINDOW_ITEM = 1,
    IMBUEMENT_WINDOW_SCROLL = 2,
};

// The reroll trailer is a u32 and a byte from this client on, a u16 below.
constexpr int PREY_TRAILER_VERSION = 1150;
// Compared against the protocol version rather than the client version; from it on, the reroll
// price carries two forwarded bytes and then u32, u32, u8 and u8, which are read and dropped.
constexpr int PREY_PRICE_EXTRAS_PROTOCOL = 1230;
// From this client on the imbuement window names its type and imbuements carry a group index.
constexpr int IMBUEMENT_GROUP_INDEX_VERSION = 1510;
// Any other value of a slot's flag byte means the slot is empty and has no body to read.
constexpr uint8_t IMBUEMENT_SLOT_FILLED = 1;
// Grouped clients send no success rate, so every imbuement read for them reports this value.
constexpr uint8_t FULL_SUCCESS_RATE = 100;
// The bytes of one needed item: a u16 id and a u16 count.
constexpr int NEEDED_ITEM_SIZE = 4;

// True when the client version is at or above version; for example, with client 1150 both
// client(1150) and client(1100) hold, but client(1230) does not.
bool client(int version) { return g_game.getClientVersion() >= version; }

// On older clients time holds a u16 widened to u32 and byte stays 0, so the Lua events always get
// both arguments.
struct PreyTrailer
{
    uint32_t time = 0;
    uint8_t byte = 0;
};

// The trailer is 5 bytes from PREY_TRAILER_VERSION on and 2 bytes below it; for example, client
// 1100 reads 2 bytes and client 1200 reads 5.
PreyTrailer readTrailer(InputMessage& msg)
{
    PreyTrailer trailer;
    if (client(PREY_TRAILER_VERSION)) {
        trailer.time = msg.getU32();
        trailer.byte = msg.getU8();
    } else {
        trailer.time = msg.getU16();
    }
    return trailer;
}

// A u16 count followed by that many u16 race ids; a count of 0 gives an empty list and reads
// nothing more.
std::vector<uint16_t> readRaceIds(InputMessage& msg)
{
    std::vector<uint16_t> races;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i)
        races.push_back(msg.getU16());
    return races;
}

// Builds an item of the given id with its count set; imbuement sources and needed items both use
// it.
ItemPtr countedItem(uint16_t id, uint16_t count)
{
    ItemPtr item = Item::create(id);
    item->setCount(count);
    return item;
}

// Indexes 0 to 2 map to the three names; any higher index, such as 5, gives "Unknown" instead of
// reading past the array.
std::string imbuementGroupName(uint8_t index)
{
    static const char* const names[] = {"Basic", "Intricate", "Powerful"};
    return index < std::size(names) ? names[index] : "Unknown";
}

// Grouped clients send a group index byte in place of the group string and omit the premium byte,
// the success rate and the protection cost, which then take false, FULL_SUCCESS_RATE and 0. The
// read order below is the wire order and must not be rearranged.
Imbuement readImbuement(InputMessage& msg)
{
    const bool grouped = client(IMBUEMENT_GROUP_INDEX_VERSION);
    Imbuement imbuement;
    imbuement.id = static_cast<int32_t>(msg.getU32());
    imbuement.name = msg.getString();
    imbuement.description = msg.getString();
    if (grouped) {
        imbuement.groupIndex = msg.getU8();
        imbuement.group = imbuementGroupName(imbuement.groupIndex);
    } else {
        imbuement.group = msg.getString();
    }
    imbuement.imageId = msg.getU16();
    imbuement.duration = static_cast<int32_t>(msg.getU32());
    imbuement.premiumOnly = grouped ? false : msg.getU8() != 0;
    // Each source is a u16 id, a description string and a u16 count; the id and description are
    // held in locals because the count comes after the string on the wire.
    const uint8_t sources = msg.getU8();
    for (int i = 0; i < sources; ++i) {
        const uint16_t id = msg.getU16();
        std::string description = msg.getString();
        const uint16_t count = msg.getU16();
        imbuement.sources.push_back({countedItem(id, count), std::move(description)});
    }
    imbuement.cost = static_cast<int32_t>(msg.getU32());
    imbuement.successRate = grouped ? FULL_SUCCESS_RATE : msg.getU8();
    imbuement.protectionCost = grouped ? 0 : static_cast<int32_t>(msg.getU32());
    return imbuement;
}

// A u16 count followed by that many imbuements in the layout that readImbuement expects.
std::vector<Imbuement> readImbuements(InputMessage& msg)
{
    std::vector<Imbuement> imbuements;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i)
        imbuements.push_back(readImbuement(msg));
    return imbuements;
}

// A u32 count, checked against the unread bytes before anything is read or reserved.
std::vector<ItemPtr> readNeededItems(InputMessage& msg)
{
    const uint32_t count = msg.getU32();
    // The product is taken in 64 bits because a u32 count near its maximum, multiplied by 4, would
    // overflow 32 bits; for example, a count of 1000 needs 4000 unread bytes.
    msg.checkRead(int64_t(count) * NEEDED_ITEM_SIZE);
    std::vector<ItemPtr> items;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        // The id is read into a local first because the order in which function arguments are
        // evaluated is unspecified, so two getU16 calls in one argument list could swap id and
        // count.
        items.push_back(countedItem(id, msg.getU16()));
    }
    return items;
}

} // namespace

// Reads the slot and state, then the body for that state, and raises one g_game event per state
// with the slot first and the trailer's time and byte last.
void ProtocolGame::parsePreyData(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint8_t slot = msg.getU8();
    const uint8_t state = msg.getU8();
    // The monsters of a selection, as two parallel lists.
    const auto readMonsters = [&](std::vector<std::string>& names, std::vector<Outfit>& outfits) {
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i) {
            names.push_back(msg.getString());
            outfits.push_back(getOutfit(message, false));
        }
    };
    switch (state) {
    case PREY_LOCKED: {
        // Only the locked state carries an unlock byte before its trailer.
        const uint8_t unlockState = msg.getU8();
        const PreyTrailer trailer = readTrailer(msg);
        g_lua.callGlobalField("g_game", "onPreyLocked", slot, unlockState, trailer.time, trailer.byte);
        break;
    }
    case PREY_INACTIVE: {
        const PreyTrailer trailer = readTrailer(msg);
        g_lua.callGlobalField("g_game", "onPreyInactive", slot, trailer.time, trailer.byte);
        break;
    }
    case PREY_ACTIVE: {
        const std::string name = msg.getString();
        const Outfit outfit = getOutfit(message, false);
        const uint8_t bonusType = msg.getU8();
        const uint16_t bonusValue = msg.getU16();
        const uint8_t bonusGrade = msg.getU8();
        const uint16_t timeLeft = msg.getU16();
        const PreyTrailer trailer = readTrailer(msg);
        // A literal 0 sits between the trailer time and its byte, and the Lua handler's argument
        // positions depend on it.
        g_lua.callGlobalField("g_game", "onPreyActive", slot, name, outfit, bonusType, bonusValue, bonusGrade, timeLeft,
                              trailer.time, 0, trailer.byte);
        break;
    }
    case PREY_SELECTION: {
        std::vector<std::string> names;
        std::vector<Outfit> outfits;
        readMonsters(names, outfits);
        const PreyTrailer trailer = readTrailer(msg);
        g_lua.callGlobalField("g_game", "onPreySelection", slot, names, outfits, trailer.time, trailer.byte);
        break;
    }
    case PREY_SELECTION_CHANGE_MONSTER: {
        // In this state the bonus fields come before the monster list; in PREY_ACTIVE they follow
        // the name and outfit.
        const uint8_t bonusType = msg.getU8();
        const uint16_t bonusValue = msg.getU16();
        const uint8_t bonusGrade = msg.getU8();
        std::vector<std::string> names;
        std::vector<Outfit> outfits;
        readMonsters(names, outfits);
        const PreyTrailer trailer = readTrailer(msg);
        g_lua.callGlobalField("g_game", "onPreySelectionChangeMonster", slot, names, outfits, bonusType, bonusValue,
                              bonusGrade, trailer.time, trailer.byte);
        break;
    }
    case PREY_LIST_SELECTION: {
        const std::vector<uint16_t> races = readRaceIds(msg);
        const PreyTrailer trailer = readTrailer(msg);
        g_lua.callGlobalField("g_game", "onPreyListSelection", slot, races, trailer.time, trailer.byte);
        break;
    }
    case PREY_WILDCARD_SELECTION: {
        // A u8, a u16 and a u8 are read and dropped; they must still be consumed so that the race
        // list and trailer are read from the right position.
        msg.getU8();
        msg.getU16();
        msg.getU8();
        const std::vector<uint16_t> races = readRaceIds(msg);
        const PreyTrailer trailer = readTrailer(msg);
        g_lua.callGlobalField("g_game", "onPreyWildcardSelection", slot, races, trailer.time, trailer.byte);
        break;
    }
    // Any other state byte has no known body, so the opcode and state go to skipUnknownLayout and
    // no event is raised.
    default: skipUnknownLayout(msg, static_cast<uint8_t>(ServerOpcode::PreyData), state); break;
    }
}

// With FeaturePreyWildcards the body is a single u32 that is consumed and dropped, and no Lua
// event is raised; otherwise it is a slot byte and a u16 time.
void ProtocolGame::parsePreyFreeRerolls(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Qln::FeaturePreyWildcards)) {
        msg->getU32();
        return;
    }
    const uint8_t slot = msg->getU8();
    const uint16_t time = msg->getU16();
    g_lua.callGlobalField("g_game", "onPreyFreeRerolls", slot, time);
}

// A slot byte and a u16 time, forwarded unchanged.
void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint16_t time = msg->getU16();
    g_lua.callGlobalField("g_game", "onPreyTimeLeft", slot, time);
}

// Protocols below PREY_PRICE_EXTRAS_PROTOCOL send only the price, so first and second reach Lua as
// 0.
void ProtocolGame::parsePreyRerollPrice(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    uint8_t first = 0;
    uint8_t second = 0;
    if (g_game.getProtocolVersion() >= PREY_PRICE_EXTRAS_PROTOCOL) {
        first = msg->getU8();
        second = msg->getU8();
        msg->getU32();
        msg->getU32();
        msg->getU8();
        msg->getU8();
    }
    g_lua.callGlobalField("g_game", "onPreyRerollPrice", price, first, second);
}

// Older clients send no type and no following byte, so the type defaults to IMBUEMENT_WINDOW_ITEM;
// newer ones send the type and then a byte that is dropped.
void ProtocolGame::parseImbuementWindow(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    uint8_t type = IMBUEMENT_WINDOW_ITEM;
    if (client(IMBUEMENT_GROUP_INDEX_VERSION)) {
        type = msg.getU8();
        msg.getU8();
    }
    switch (type) {
    case IMBUEMENT_WINDOW_OPEN: {
        const uint16_t itemId = msg.getU16();
        const uint32_t value = msg.getU32();
        g_lua.callGlobalField("g_game", "onOpenImbuementWindow", itemId, value);
        break;
    }
    case IMBUEMENT_WINDOW_ITEM: {
        const uint16_t itemId = msg.getU16();
        // An extra byte follows the item id only when hasItemClassification holds for that id; if
        // this check and the server disagree, every later field is read out of line.
        if (hasItemClassification(itemId))
            msg.getU8();
        const uint8_t slotCount = msg.getU8();
        // Keyed by slot index with empty slots left out, so keys may have gaps; for example, a
        // slotCount of 3 with only slot 2 filled gives one entry keyed 2. slotCount is forwarded
        // separately so scripts still know the total.
        std::map<uint8_t, std::tuple<Imbuement, uint32_t, uint32_t>> slots;
        for (int i = 0; i < slotCount; ++i) {
            if (msg.getU8() != IMBUEMENT_SLOT_FILLED)
                continue;
            Imbuement imbuement = readImbuement(msg);
            // Each filled slot ends with two u32 values after its imbuement, kept in the tuple in
            // wire order.
            const uint32_t first = msg.getU32();
            const uint32_t second = msg.getU32();
            slots.emplace(uint8_t(i), std::make_tuple(std::move(imbuement), first, second));
        }
        const std::vector<Imbuement> imbuements = readImbuements(msg);
        const std::vector<ItemPtr> neededItems = readNeededItems(msg);
        g_lua.callGlobalField("g_game", "onImbuementWindow", itemId, slotCount, slots, imbuements, neededItems);
        break;
    }
    case IMBUEMENT_WINDOW_SCROLL: {
        // Two bytes lead the scroll body and are read and dropped before the imbuement list.
        msg.getU8();
        msg.getU8();
        const std::vector<Imbuement> imbuements = readImbuements(msg);
        const std::vector<ItemPtr> neededItems = readNeededItems(msg);
        g_lua.callGlobalField("g_game", "onImbuementScroll", imbuements, neededItems);
        break;
    }
    default: skipUnknownLayout(msg, static_cast<uint8_t>(ServerOpcode::ImbuementWindow), type); break;
    }
}

// The message has no body, so nothing is read before the event.
void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseImbuementWindow");
}

// Each entry is a slot byte, an item, a slot total and then, per slot, a flag byte; a flag of 0
// means the slot is empty and has no body. Filled slots are keyed by index, so keys may have gaps.
void ProtocolGame::parseImbuementTracker(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    std::vector<ImbuementTrackerSlot> entries;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        ImbuementTrackerSlot entry;
        entry.slot = msg.getU8();
        entry.item = getItem(message);
        entry.totalSlots = msg.getU8();
        for (int index = 0; index < entry.totalSlots; ++index) {
            if (msg.getU8() == 0)
                continue;
            ImbuementTrackerEntry slot;
            slot.name = msg.getString();
            slot.iconId = msg.getU16();
            slot.duration = static_cast<int32_t>(msg.getU32());
            // Any nonzero byte counts as true.
            slot.state = msg.getU8() != 0;
            entry.slots.emplace(uint8_t(index), std::move(slot));
        }
        entries.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onUpdateImbuementTracker", entries);
}
