/*
 * Decodes analyzer, tracker, stash and related server messages, reading fields in wire order from
 * the InputMessage and handing the results to the local player or to Lua handlers on g_game
 * through callGlobalField. Several layouts depend on the client or protocol version, checked
 * through client() or getProtocolVersion(), and every field must be consumed in order or the
 * fields after it misalign. skipMessage reads and discards the bodies of opcodes whose contents
 * are unused, with skipBossEntry and skipBytes covering the variable parts. parsePartyAnalyzer
 * keeps m_lastPartyAnalyzerTime between calls to limit how often its event fires.
 */
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/logger.h"
#include "game/game.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "game/thingtypelookup.h"
#include "protocol/protocolgame.h"
#include "protocol/serveropcodes.h"
#include "script/luavaluecasts.h"

namespace {

// Version gates: below protocol 1410 the supply stash ends with an extra u16, from protocol 1220
// the stash flag is followed by a second byte, from client 1332 each quick-loot entry has a third
// u16, and from client 1281 each 0xCD entry carries tier data instead of a u32.
constexpr int SUPPLY_STASH_TRAILER_PROTOCOL = 1410;
constexpr int SUPPLY_STASH_FLAG_PROTOCOL = 1220;
constexpr int QUICK_LOOT_THIRD_VALUE_VERSION = 1332;
constexpr int ITEM_TIERS_VERSION = 1281;
// The party analyzer raises its event once per this many milliseconds at most.
constexpr int64_t PARTY_ANALYZER_INTERVAL_MS = 999;

// Subtype byte that opens a MonkData message; each known subtype carries one byte, and any other
// value is logged and skipped by layout.
enum MonkDataType : uint8_t
{
    MONK_HARMONY = 0,
    MONK_SERENE = 1,
    MONK_UNUSED = 2,
};

// Only these impact types carry extra fields: type 1 adds a byte, type 2 adds a byte and then a
// string; any other type carries just the u32 value.
enum ImpactTrackerType : uint8_t
{
    IMPACT_WITH_BYTE = 1,
    IMPACT_WITH_TEXT = 2,
};

// True when the client version is at least the given one; with client 1332, client(1281) is true
// and client(1410) is false.
bool client(int version) { return g_game.getClientVersion() >= version; }

// A count of zero or less reads nothing.
void skipBytes(InputMessage& msg, int count)
{
    for (int i = 0; i < count; ++i)
        msg.getU8();
}

// 0xC7: one entry after its u32 and u8, by its state byte.
void skipBossEntry(InputMessage& msg)
{
    msg.getU32();
    msg.getU8();
    // The state byte picks one of the layouts below; states 1 and above 4 carry no further fields.
    const uint8_t state = msg.getU8();
    // A byte that, when non-zero, is followed by two more.
    const auto flaggedPair = [&msg] {
        const uint8_t flag = msg.getU8();
        if (flag != 0)
            skipBytes(msg, 2);
        return flag;
    };
    switch (state) {
    case 0: {
        // The name only signals presence: when it is empty the u32 and u64 after the two bytes are
        // absent, and a non-zero flag adds another u64 only when the name is non-empty.
        const bool named = !msg.getStringView().empty();
        const uint8_t flag = msg.getU8();
        msg.getU8();
        if (named) {
            msg.getU32();
            msg.getU64();
            if (flag != 0)
                msg.getU64();
        }
        break;
    }
    case 2:
        msg.getStringView();
        msg.getU32();
        flaggedPair();
        break;
    case 3: {
        msg.getStringView();
        msg.getU32();
        // The first flag is kept because a non-zero value adds one trailing byte at the very end
        // of this entry.
        const uint8_t first = flaggedPair();
        msg.getU32();
        msg.getStringView();
        msg.getU8();
        msg.getU64();
        flaggedPair();
        if (first != 0)
            msg.getU8();
        break;
    }
    case 4:
        msg.getStringView();
        msg.getU32();
        // A non-zero byte is followed by a u8, u8, u32, u8 run; zero is followed by a single u32.
        if (msg.getU8() != 0) {
            msg.getU8();
            msg.getU8();
            msg.getU32();
            msg.getU8();
        } else {
            msg.getU32();
        }
        break;
    default: break;
    }
}

} // namespace

// Collects count pairs of item id and u32 amount and hands the whole vector to onSupplyStashEnter;
// older protocols add a trailing u16 that is read only to stay aligned.
void ProtocolGame::parseSupplyStash(const InputMessagePtr& msg)
{
    std::vector<std::tuple<uint16_t, uint32_t>> entries;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        // The id gets its own statement because the evaluation order of emplace_back arguments is
        // unspecified, and the u16 must be read before the u32.
        entries.emplace_back(itemId, msg->getU32());
    }
    if (g_game.getProtocolVersion() < SUPPLY_STASH_TRAILER_PROTOCOL)
        msg->getU16();
    g_lua.callGlobalField("g_game", "onSupplyStashEnter", entries);
}

void ProtocolGame::parseSupplyStashAvailable(const InputMessagePtr& msg)
{
    // On newer protocols both bytes are consumed but only the first decides availability; with no
    // local player the value is read and dropped.
    const bool available = msg->getU8() != 0;
    if (g_game.getProtocolVersion() >= SUPPLY_STASH_FLAG_PROTOCOL)
        msg->getU8();
    if (m_localPlayer)
        m_localPlayer->setSupplyStashAvailable(available);
}

void ProtocolGame::parsePartyAnalyzer(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const int64_t now = g_clock.millis();
    // Each message is read in full so the stream stays aligned, but entries are kept only when
    // more than the interval has passed; with the last event at 10000 ms, a message at 10999 is
    // dropped (999 is not greater than 999) and one at 11000 is raised.
    const bool raise = now - m_lastPartyAnalyzerTime > PARTY_ANALYZER_INTERVAL_MS;
    const uint32_t startTime = msg.getU32();
    const uint32_t leaderId = msg.getU32();
    const uint8_t priceType = msg.getU8();
    std::vector<PartyMemberStats> members;
    const uint8_t memberCount = msg.getU8();
    for (int i = 0; i < memberCount; ++i) {
        PartyMemberStats member;
        member.memberID = static_cast<int32_t>(msg.getU32());
        member.highlight = msg.getU8();
        member.loot = msg.getU64();
        member.supply = msg.getU64();
        member.damage = msg.getU64();
        member.healing = msg.getU64();
        if (raise)
            members.push_back(member);
    }
    std::vector<PartyMemberName> names;
    // A zero byte means no name list follows.
    if (msg.getU8() != 0) {
        const uint8_t nameCount = msg.getU8();
        for (int i = 0; i < nameCount; ++i) {
            PartyMemberName name;
            name.memberID = static_cast<int32_t>(msg.getU32());
            name.memberName = msg.getString();
            if (raise)
                names.push_back(std::move(name));
        }
    }
    if (!raise)
        return;
    // The time is updated only when the event fires, so dropped messages do not push the next
    // event further out.
    m_lastPartyAnalyzerTime = now;
    g_lua.callGlobalField("g_game", "onPartyAnalyzer", startTime, leaderId, priceType, members, names);
}

// Each entry is a feature byte and a state byte; non-zero enables and zero disables, and a feature
// listed twice ends with its last state.
void ProtocolGame::parseFeatureFlags(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const auto feature = static_cast<Qln::GameFeature>(msg->getU8());
        if (msg->getU8() != 0)
            g_game.enableFeature(feature);
        else
            g_game.disableFeature(feature);
    }
}

void ProtocolGame::parsePassiveData(const InputMessagePtr& msg)
{
    msg->getU8();
    // The leading byte is ignored; kind 0 goes to Lua, kind 1 carries two bytes that are
    // discarded, and any other kind is handed with this opcode to skipUnknownLayout.
    const uint8_t kind = msg->getU8();
    if (kind == 0) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        const bool flag = msg->getU8() != 0;
        g_lua.callGlobalField("g_game", "onPassiveData", first, second, flag);
    } else if (kind == 1) {
        msg->getU8();
        msg->getU8();
    } else {
        skipUnknownLayout(*msg, static_cast<uint8_t>(ServerOpcode::PassiveData), kind);
    }
}

void ProtocolGame::parseRestingAreaState(const InputMessagePtr& msg)
{
    const uint8_t zone = msg->getU8();
    const uint8_t state = msg->getU8();
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onRestingAreaState", zone, state, text);
}

void ProtocolGame::parseQuickLootContainers(const InputMessagePtr& msg)
{
    const bool fallback = msg->getU8() != 0;
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t>> containers;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint8_t category = msg->getU8();
        const uint16_t itemId = msg->getU16();
        // Clients before QUICK_LOOT_THIRD_VALUE_VERSION send no third value, so Lua receives 0 in
        // that slot.
        const uint16_t third = client(QUICK_LOOT_THIRD_VALUE_VERSION) ? msg->getU16() : 0;
        containers.emplace_back(category, itemId, third);
    }
    g_lua.callGlobalField("g_game", "onQuickLootContainers", fallback, containers);
}

void ProtocolGame::parseMonkData(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    switch (type) {
    case MONK_HARMONY: {
        const uint8_t harmony = msg->getU8();
        if (m_localPlayer)
            m_localPlayer->setHarmony(harmony);
        break;
    }
    case MONK_SERENE: {
        const bool serene = msg->getU8() != 0;
        if (m_localPlayer)
            m_localPlayer->setSerene(serene);
        break;
    }
    // This byte is read only to keep the message aligned.
    case MONK_UNUSED: msg->getU8(); break;
    default:
        // The subtype is logged before skipUnknownLayout is given the opcode and subtype to
        // consume what follows.
        g_logger.error("Unknown MonkData subtype: {}", type);
        skipUnknownLayout(*msg, static_cast<uint8_t>(ServerOpcode::MonkData), type);
        break;
    }
}

void ProtocolGame::parseImpactTracker(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const uint32_t value = msg->getU32();
    uint8_t extra = 0;
    std::string text;
    // Types other than 1 and 2 leave extra at 0 and text empty, so Lua always gets the same four
    // arguments.
    if (type == IMPACT_WITH_BYTE || type == IMPACT_WITH_TEXT)
        extra = msg->getU8();
    if (type == IMPACT_WITH_TEXT)
        text = msg->getString();
    g_lua.callGlobalField("g_game", "onImpactTracker", type, value, extra, text);
}

void ProtocolGame::parseSupplyTracker(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    g_lua.callGlobalField("g_game", "onSupplyTracker", itemId);
}

void ProtocolGame::parseLootStats(const InputMessagePtr& msg)
{
    // The item is decoded before the name because that is their order on the wire.
    const ItemPtr item = getItem(msg);
    const std::string name = msg->getString();
    g_lua.callGlobalField("g_game", "onLootStats", item, name);
}

// Reads and discards the body of the given opcode; an opcode not listed here reads nothing.
void ProtocolGame::skipMessage(uint8_t opcode, const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    switch (opcode) {
    case 0x5C:
        msg.getU16();
        msg.getU32();
        msg.getU8();
        break;
    case 0x63: {
        // One checked step, however large the count.
        const uint32_t count = msg.getU32();
        msg.checkRead(count);
        msg.skipBytes(static_cast<uint16_t>(count));
        break;
    }
    case 0x98:
    case 0xE1:
        msg.getU32();
        msg.getU8();
        break;
    // Two counted lists: entries of a u16 and a u8, then entries of two bytes and four u16 values.
    case 0xBA: {
        const uint16_t first = msg.getU16();
        for (int i = 0; i < first; ++i) {
            msg.getU16();
            msg.getU8();
        }
        const uint8_t second = msg.getU8();
        for (int i = 0; i < second; ++i) {
            skipBytes(msg, 2);
            for (int j = 0; j < 4; ++j)
                msg.getU16();
        }
        break;
    }
    case 0xC3:
        msg.getU32();
        // A byte equal to 1 is followed by two more bytes, any other value by one.
        skipBytes(msg, msg.getU8() == 1 ? 2 : 1);
        break;
    case 0xC4: {
        msg.getU16();
        msg.getU32();
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i)
            skipBytes(msg, 2);
        break;
    }
    case 0xC6: {
        msg.getU32();
        skipBytes(msg, 7);
        msg.getU32();
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i)
            msg.getU32();
        break;
    }
    case 0xC7: {
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i)
            skipBossEntry(msg);
        break;
    }
    case 0xCD: {
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i) {
            const uint16_t itemId = msg.getU16();
            // Before ITEM_TIERS_VERSION an entry is an id and a u32; from it on, an id, a tier
            // byte only for classified items, and a u64.
            if (!client(ITEM_TIERS_VERSION)) {
                msg.getU32();
                continue;
            }
            if (hasItemClassification(itemId))
                msg.getU8();
            msg.getU64();
        }
        break;
    }
    default: break;
    }
}
