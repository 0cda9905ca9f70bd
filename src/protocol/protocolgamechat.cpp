// What the player reads: talk, channels, private channels, the rule-violation channel of older
// servers, server text messages with their floating numbers, books and lists to edit, tutorial
// hints and channel events. Every parser reads its whole message before its event.
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/animatedtext.h"
#include "game/game.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "map/map.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True when the client version stored in g_game is at or above the given number. The parsers use
// it to decide which optional fields are on the wire, so a wrong answer shifts every read after
// it.
bool client(int version) { return g_game.getClientVersion() >= version; }

constexpr int CLIENT_EDIT_TEXT_ITEM = 1010;
constexpr int CLIENT_RULE_VIOLATION_IGNORED = 1200;
constexpr int CLIENT_NEW_LAYOUTS = 1281;
constexpr int CLIENT_TEXT_VALUE_U64 = 1332;

// These are the modes after translateMessageModeFromServer, not the raw byte. parseTalk and
// parseTextMessage switch on them to learn which fields sit between the mode and the text.
enum MessageMode : uint8_t
{
    ModeSay = 1,
    ModeWhisper = 2,
    ModeYell = 3,
    ModePrivateFrom = 4,
    ModePrivateTo = 5,
    ModeChannelManagement = 6,
    ModeChannel = 7,
    ModeChannelHighlight = 8,
    ModeSpell = 9,
    ModeNpcFrom = 10,
    ModeNpcTo = 11,
    ModeGamemasterBroadcast = 12,
    ModeGamemasterChannel = 13,
    ModeGamemasterPrivateFrom = 14,
    ModeDamageDealed = 21,
    ModeDamageReceived = 22,
    ModeHeal = 23,
    ModeExp = 24,
    ModeDamageOthers = 25,
    ModeHealOthers = 26,
    ModeExpOthers = 27,
    ModeGuild = 31,
    ModePartyManagement = 32,
    ModeParty = 33,
    ModeBarkLow = 34,
    ModeBarkLoud = 35,
    ModeMana = 41,
    ModeMonsterYell = 43,
    ModeMonsterSay = 44,
    ModeRVRChannel = 47,
    ModeRVRAnswer = 48,
    ModeRVRContinue = 49,
    ModeNpcFromStartBlock = 51,
    ModePotion = 56,
    ModeInvalid = 255,
};

// Floating numbers of one text message, put on the map after the whole message is read.
struct FloatingText
{
    // Held as 64 bits so that wide experience values fit; u32 values widen into it without loss.
    uint64_t value;
    uint8_t color;
};

// The value is drawn as its decimal digits, so 1500 shows as "1500" in the given color at pos.
void addFloatingText(const Position& pos, const FloatingText& text)
{
    g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(text.value), text.color), pos);
}

} // namespace

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // From CLIENT_EDIT_TEXT_ITEM on, or with item shaders, a full item record is read through
    // getItem and only its id is kept. Older layouts send just a u16 id.
    const uint32_t itemId =
        client(CLIENT_EDIT_TEXT_ITEM) || feature(Qln::FeatureItemShaders) ? getItem(msg)->getId() : msg->getU16();
    const uint16_t maxLength = msg->getU16();
    const std::string text = msg->getString();
    const std::string writer = msg->getString();
    // New layouts carry one more byte here. It is read and dropped only to keep the later reads
    // aligned.
    if (client(CLIENT_NEW_LAYOUTS))
        msg->getU8();
    // Without the writable-date feature no date is on the wire, and Lua gets an empty string.
    const std::string date = feature(Qln::FeatureWritableDate) ? msg->getString() : std::string();
    g_lua.callGlobalField("g_game", "onEditText", id, itemId, maxLength, text, writer, date);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    // The type is read first on the wire, but Lua receives the id before it.
    g_lua.callGlobalField("g_game", "onEditList", id, type, text);
}

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    // The statement id is present only with FeatureMessageStatement. A value of 0 stands for "not
    // sent" and also decides whether the extra byte below is read.
    const uint32_t statement = feature(Qln::FeatureMessageStatement) ? msg->getU32() : 0;
    const std::string name = Game::formatCreatureName(msg->getString());
    // The extra byte follows only when the statement is nonzero. On new layouts a zero statement
    // means no byte is read.
    if (statement != 0 && client(CLIENT_NEW_LAYOUTS))
        msg->getU8();
    const uint16_t level = feature(Qln::FeatureMessageLevel) ? msg->getU16() : 0;
    const uint8_t code = msg->getU8();
    const uint8_t mode = translateMessageModeFromServer(code);
    uint16_t channel = 0;
    Position pos;
    switch (mode) {
    case ModeSay:
    case ModeWhisper:
    case ModeYell:
    case ModeSpell:
    case ModeNpcTo:
    case ModeBarkLow:
    case ModeBarkLoud:
    case ModeMonsterYell:
    case ModeMonsterSay:
    case ModeNpcFromStartBlock:
    // Speech heard on the map carries a position. For every other mode pos keeps its default
    // value.
    case ModePotion: pos = getPositionOrNone(msg); break;
    case ModeChannelManagement:
    case ModeChannel:
    case ModeChannelHighlight:
    // Channel modes carry the u16 channel id that Lua uses to route the text; for the rest,
    // channel stays 0.
    case ModeGamemasterChannel: channel = msg->getU16(); break;
    // The rule-violation channel sends a u32 that is read only to reach the text.
    case ModeRVRChannel: msg->getU32(); break;
    case ModePrivateFrom:
    case ModePrivateTo:
    case ModeNpcFrom:
    case ModeGamemasterBroadcast:
    case ModeGamemasterPrivateFrom:
    case ModeRVRAnswer:
    case ModeRVRContinue: break;
    // An unknown mode throws before the text, since the width of the fields in between cannot be
    // known. The message reports the raw code, not the translated mode.
    default: throw stdext::exception("ProtocolGame::parseTalk: unknown message mode {}", code);
    }
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onTalk", name, level, mode, text, channel, pos);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint16_t, std::string>> channels;
    channels.reserve(count);
    // The count is a u8, so at most 255 channels are read.
    for (int i = 0; i < count; ++i) {
        // The id is read into a local first because the evaluation order of function arguments is
        // unspecified; reading both inside emplace_back could swap id and name.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    g_lua.callGlobalField("g_game", "onChannelList", channels);
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    if (feature(Qln::FeatureChannelPlayerList)) {
        // Members, then the invited: names only, not kept.
        for (int list = 0; list < 2; ++list) {
            // Each list has its own u16 count, so counts of 2 and 1 skip three strings in all.
            const uint16_t count = msg->getU16();
            for (int i = 0; i < count; ++i)
                msg->getString();
        }
    }
    g_lua.callGlobalField("g_game", "onOpenChannel", id, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onOpenPrivateChannel", Game::formatCreatureName(msg->getString()));
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onRuleViolationChannel", msg->getU16());
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    // From CLIENT_RULE_VIOLATION_IGNORED on, two u64 values take the place of the name. They are
    // consumed and no event is raised.
    if (client(CLIENT_RULE_VIOLATION_IGNORED)) {
        msg->getU64();
        msg->getU64();
        return;
    }
    g_lua.callGlobalField("g_game", "onRuleViolationRemove", msg->getString());
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onRuleViolationCancel", msg->getString());
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onRuleViolationLock");
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    g_lua.callGlobalField("g_game", "onOpenOwnPrivateChannel", id, name);
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onCloseChannel", msg->getU16());
}

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const uint8_t mode = translateMessageModeFromServer(code);
    // Both the raw code and the translated mode are logged, which makes translation mismatches
    // visible.
    g_logger.traceDebug(fmt::format("[ProtocolGame::parseTextMessage] code: {}, mode: {}", code, mode));

    Position pos;
    std::vector<FloatingText> floating;
    // wide picks a u64 over a u32. keepZero decides whether a value of 0 still produces a number
    // on the map.
    const auto readFloating = [&](bool wide, bool keepZero) {
        FloatingText text;
        text.value = wide ? msg->getU64() : msg->getU32();
        text.color = msg->getU8();
        if (keepZero || text.value != 0)
            floating.push_back(text);
    };
    switch (mode) {
    case ModeChannelManagement:
    case ModeGuild:
    case ModePartyManagement:
    // Management, guild and party texts carry a u16 channel id that is read and dropped.
    case ModeParty: msg->getU16(); break;
    case ModeDamageDealed:
    case ModeDamageReceived:
    case ModeDamageOthers:
        pos = getPositionOrNone(msg);
        // Damage carries two value/color pairs and drops zeros. With values 120 and 0, only "120"
        // appears.
        readFloating(false, false);
        readFloating(false, false);
        break;
    case ModeHeal:
    case ModeHealOthers:
    case ModeMana:
        pos = getPositionOrNone(msg);
        // Heal and mana keep zeros, so a heal of 0 still shows "0".
        readFloating(false, true);
        break;
    case ModeExp:
    case ModeExpOthers:
        pos = getPositionOrNone(msg);
        // Experience is a u64 from CLIENT_TEXT_VALUE_U64 on and a u32 before.
        readFloating(client(CLIENT_TEXT_VALUE_U64), true);
        break;
    // Only ModeInvalid throws here. Any other unlisted mode has no extra fields and falls to
    // default.
    case ModeInvalid: throw stdext::exception("ProtocolGame::parseTextMessage: unknown message mode {}", code);
    default: break;
    }
    const std::string text = msg->getString();
    // Every number in the message is placed at the same pos.
    for (const FloatingText& number : floating)
        addFloatingText(pos, number);
    g_lua.callGlobalField("g_game", "onTextMessage", mode, text);
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onTutorialHint", msg->getU8());
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    const uint8_t type = msg->getU8();
    // The event type byte goes to Lua unchanged.
    g_lua.callGlobalField("g_game", "onChannelEvent", id, name, type);
}
