#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "core/logger.h"
#include "core/stats.h"
#include "core/stdext/exception.h"
#include "game/game.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

constexpr auto FEATURE_LOGIN_PENDING = static_cast<Qln::GameFeature>(35);
constexpr int LAST_SESSION_OPCODE = 0x32;
constexpr int UNHANDLED_DUMP_BYTES = 32;
constexpr int ERROR_DUMP_BYTES = 255;

// Server opcodes.
constexpr uint8_t OPCODE_LOGIN_OR_PENDING = 0x0A;
constexpr uint8_t OPCODE_GM_ACTIONS = 0x0B;
constexpr uint8_t OPCODE_ENTER_GAME = 0x0F;
constexpr uint8_t OPCODE_UPDATE_NEEDED = 0x11;
constexpr uint8_t OPCODE_LOGIN_ERROR = 0x14;
constexpr uint8_t OPCODE_LOGIN_ADVICE = 0x15;
constexpr uint8_t OPCODE_LOGIN_WAIT = 0x16;
constexpr uint8_t OPCODE_LOGIN_SUCCESS = 0x17;
constexpr uint8_t OPCODE_SESSION_END = 0x18;
constexpr uint8_t OPCODE_IGNORED_PAIR = 0x19;
constexpr uint8_t OPCODE_BUG_REPORT_PERMISSION = 0x1A;
// The ping answer is 0x1D, or 0x1E with feature 24 (which makes 0x1D the server's own ping).
constexpr uint8_t OPCODE_PING = 0x1D;
constexpr uint8_t OPCODE_PING_EXTENDED = 0x1E;
constexpr auto FEATURE_PING_OPCODES = static_cast<Qln::GameFeature>(24);
constexpr uint8_t OPCODE_CHALLENGE = 0x1F;
constexpr uint8_t OPCODE_DEATH = 0x28;
constexpr uint8_t OPCODE_EXTENDED = 0x32;
constexpr uint8_t OPCODE_SERVER_ERROR = 0xED;
constexpr uint8_t OPCODE_MAP_AWARE_RANGE = 0x33;
constexpr uint8_t OPCODE_FLOOR_DESCRIPTION = 0x4B;
constexpr uint8_t OPCODE_MAP_DESCRIPTION = 0x64;
constexpr uint8_t OPCODE_MAP_MOVE_NORTH = 0x65;
constexpr uint8_t OPCODE_MAP_MOVE_EAST = 0x66;
constexpr uint8_t OPCODE_MAP_MOVE_SOUTH = 0x67;
constexpr uint8_t OPCODE_MAP_MOVE_WEST = 0x68;
constexpr uint8_t OPCODE_UPDATE_TILE = 0x69;
constexpr uint8_t OPCODE_TILE_ADD_THING = 0x6A;
constexpr uint8_t OPCODE_TILE_TRANSFORM_THING = 0x6B;
constexpr uint8_t OPCODE_TILE_REMOVE_THING = 0x6C;
constexpr uint8_t OPCODE_CREATURE_MOVE = 0x6D;
constexpr uint8_t OPCODE_CANCEL_WALK = 0xB5;
constexpr uint8_t OPCODE_WALK_WAIT = 0xB6;
constexpr uint8_t OPCODE_FLOOR_CHANGE_UP = 0xBE;
constexpr uint8_t OPCODE_FLOOR_CHANGE_DOWN = 0xBF;
constexpr uint8_t OPCODE_WORLD_TIME = 0xEF;
// Opcodes 0x86 and 0x87 belong to the forge from this client on.
constexpr int CLIENT_FORGE_OPCODES = 1281;
// Opcode 0x84 removes an effect from this client on, and shows a floating text below it.
constexpr int CLIENT_REMOVE_EFFECT = 1320;
// Opcode 0xB1 carries the highscores from this client on.
constexpr int CLIENT_HIGHSCORES = 1310;

// The statistics site of each opcode ("100 (0x64)"), registered on first use so that timing
// an opcode costs no formatting.
const Stats::Site& opcodeSite(uint8_t opcode)
{
    static std::array<const Stats::Site*, 256> sites{};
    const Stats::Site*& site = sites[opcode];
    if (!site)
        site = g_stats.site(Stats::KIND_SERVER_MESSAGE, fmt::format("{} (0x{:02X})", opcode, opcode));
    return *site;
}

int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The next min(unread, limit) bytes as "XX " each, without moving the read position.
std::string unreadBytes(InputMessage& msg, int limit)
{
    const int count = std::max(0, std::min(msg.getUnreadSize(), limit));
    std::string text;
    text.reserve(size_t(count) * 3);
    const uint8_t* bytes = msg.data(msg.getReadPos());
    for (int i = 0; i < count && msg.getReadPos() + i < int(InputMessage::BUFFER_MAXSIZE); ++i)
        fmt::format_to(std::back_inserter(text), "{:02X} ", bytes[i]);
    return text;
}

} // namespace

void ProtocolGame::parseMessage(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    int opcode = -1;
    int prevOpcode = -1;
    const auto report = [&](std::string_view what) {
        reportParseError(msg, opcode, prevOpcode, what);
    };
    try {
        // Each opcode's time runs from the end of the one before: one clock reading an opcode.
        int64_t start = steadyMicros();
        while (!msg.eof()) {
            opcode = msg.getU8();
            const auto endTiming = [&] {
                const int64_t end = steadyMicros();
                g_stats.addTiming(opcodeSite(uint8_t(opcode)), end - start);
                start = end;
            };

            if (!g_game.getFeature(FEATURE_LOGIN_PENDING) && !m_gameInitialized && opcode > LAST_SESSION_OPCODE) {
                g_game.processGameStart();
                m_gameInitialized = true;
            }

            const uint16_t readPos = msg.getReadPos();
            const int rets = luaCallLuaField("onOpcode", opcode, message);
            bool handledByScript = false;
            if (rets > 0) {
                handledByScript = g_lua.toBoolean(-1);
                g_lua.pop(rets);
            }
            if (handledByScript) {
                endTiming();
                continue;
            }
            msg.setReadPos(readPos);

            if (!parseOpcode(uint8_t(opcode), message)) {
                g_logger.warning("Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); "
                                 "next bytes: {}",
                                 opcode, opcode, msg.getUnreadSize(), prevOpcode, prevOpcode,
                                 unreadBytes(msg, UNHANDLED_DUMP_BYTES));
                msg.setReadPos(static_cast<uint16_t>(msg.getHeaderPos() + msg.getMessageSize()));
            }
            prevOpcode = opcode;
            endTiming();
        }
    } catch (const stdext::exception& e) {
        report(e.what());
    } catch (const std::exception& e) {
        // Faults outside the framework's family (a bad feature number, memory, model code)
        // end this message the same way: nothing leaves the loop for the connection layer.
        report(e.what());
    } catch (...) {
        report("unknown exception");
    }
}

void ProtocolGame::reportParseError(const InputMessage& constMsg, int opcode, int prevOpcode, std::string_view what)
{
    InputMessage& msg = const_cast<InputMessage&>(constMsg);
    const int unread = msg.getUnreadSize();
    const int readPos = msg.getReadPos();
    const std::string bytes = unreadBytes(msg, ERROR_DUMP_BYTES);
    const int protocolVersion = g_game.getProtocolVersion();
    g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), "
                   "prev opcode: 0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n",
                   msg.getMessageSize(), unread, readPos, opcode, opcode, prevOpcode, prevOpcode, protocolVersion, what,
                   bytes);

    // "packet.log" in the working directory: players attach it when they report a broken message.
    if (std::FILE* file = std::fopen("packet.log", "a")) {
        const std::string record =
            fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), "
                        "prev: 0x{:02X} ({:d}), error: {}\nBytes: {}\n",
                        unread, readPos, protocolVersion, opcode, opcode, prevOpcode, prevOpcode, what, bytes);
        std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
    }
}

void ProtocolGame::skipUnknownLayout(InputMessage& msg, uint8_t opcode, int kind)
{
    g_logger.warning("Unhandled opcode 0x{:02X} ({}) kind {} with {} unread bytes; next bytes: {}", opcode, opcode, kind,
                     msg.getUnreadSize(), unreadBytes(msg, UNHANDLED_DUMP_BYTES));
    msg.setReadPos(static_cast<uint16_t>(msg.getHeaderPos() + msg.getMessageSize()));
}

bool ProtocolGame::hasItemClassification(uint16_t itemId)
{
    const ThingTypeList& types = g_things.getThingTypes(ThingCategoryItem);
    return itemId < types.size() && types[itemId] && !types[itemId]->isNull() && types[itemId]->getClassification() != 0;
}

bool ProtocolGame::parseOpcode(uint8_t opcode, const InputMessagePtr& msg)
{
    switch (opcode) {
    case OPCODE_LOGIN_OR_PENDING:
        if (g_game.getFeature(FEATURE_LOGIN_PENDING))
            parsePendingGame(msg);
        else
            parseLogin(msg);
        return true;
    case OPCODE_GM_ACTIONS:
        parseGMActions(msg);
        return true;
    case OPCODE_ENTER_GAME:
        parseEnterGame(msg);
        return true;
    case OPCODE_UPDATE_NEEDED:
        parseUpdateNeeded(msg);
        return true;
    case OPCODE_LOGIN_ERROR:
        parseLoginError(msg);
        return true;
    case OPCODE_LOGIN_ADVICE:
        parseLoginAdvice(msg);
        return true;
    case OPCODE_LOGIN_WAIT:
        parseLoginWait(msg);
        return true;
    case OPCODE_LOGIN_SUCCESS:
        parseLogin(msg);
        return true;
    case OPCODE_SESSION_END:
        parseSessionEnd(msg);
        return true;
    case OPCODE_IGNORED_PAIR:
        msg->getU8();
        msg->getU8();
        return true;
    case OPCODE_BUG_REPORT_PERMISSION:
        parseBugReportPermission(msg);
        return true;
    case OPCODE_PING:
    case OPCODE_PING_EXTENDED:
        // Feature 24 swaps the two: the server's own ping and the answer to the client's.
        if ((opcode == OPCODE_PING_EXTENDED) == g_game.getFeature(FEATURE_PING_OPCODES))
            parsePingBack(msg);
        else
            parsePing(msg);
        return true;
    case OPCODE_CHALLENGE:
        parseChallenge(msg);
        return true;
    case OPCODE_DEATH:
        parseDeath(msg);
        return true;
    case 0x29:
        parseSupplyStash(msg);
        return true;
    case 0x2A:
        parseSupplyStashAvailable(msg);
        return true;
    case 0x2B:
        parsePartyAnalyzer(msg);
        return true;
    case OPCODE_EXTENDED:
        parseExtendedOpcode(msg);
        return true;
    case OPCODE_SERVER_ERROR:
        parseServerError(msg);
        return true;
    case 0x34:
        parseAttachedEffect(msg);
        return true;
    case 0x35:
        parseDetachEffect(msg);
        return true;
    case 0x36:
        parseCreatureShader(msg);
        return true;
    case 0x37:
        parseMapShader(msg);
        return true;
    case 0x38:
        parseCreatureTyping(msg);
        return true;
    case 0x3C:
        parseAttachPaperdoll(msg);
        return true;
    case 0x3D:
        parseDetachPaperdoll(msg);
        return true;
    case 0x43:
        parseFeatureFlags(msg);
        return true;
    case 0x5C:
        skipMessage(0x5C, msg);
        return true;
    case 0x5D:
        parseImbuementTracker(msg);
        return true;
    case 0x5E:
        parsePassiveData(msg);
        return true;
    case 0x61:
        skipMessage61(msg);
        return true;
    case 0x62:
        parseBosstiarySlots(msg);
        return true;
    case 0x63:
        skipMessage(0x63, msg);
        return true;
    case 0x6E:
        parseOpenContainer(msg);
        return true;
    case 0x6F:
        parseCloseContainer(msg);
        return true;
    case 0x70:
        parseContainerAddItem(msg);
        return true;
    case 0x71:
        parseContainerUpdateItem(msg);
        return true;
    case 0x72:
        parseContainerRemoveItem(msg);
        return true;
    case 0x73:
        parseSendBosstiary(msg);
        return true;
    case 0x75:
        parseTakeScreenshot(msg);
        return true;
    case 0x76:
        parseItemDetail(msg);
        return true;
    case 0x78:
        parseSetInventoryItem(msg);
        return true;
    case 0x79:
        parseClearInventoryItem(msg);
        return true;
    case 0x7A:
        parseOpenNpcTrade(msg);
        return true;
    case 0x7B:
        parsePlayerGoods(msg);
        return true;
    case 0x7C:
        parseCloseNpcTrade(msg);
        return true;
    case 0x7D:
        parseOwnTrade(msg);
        return true;
    case 0x7E:
        parseCounterTrade(msg);
        return true;
    case 0x7F:
        parseCloseTrade(msg);
        return true;
    case 0x82:
        parseWorldLight(msg);
        return true;
    case 0x83:
        parseMagicEffects(msg);
        return true;
    case 0x84:
        if (g_game.getClientVersion() >= CLIENT_REMOVE_EFFECT)
            parseRemoveMagicEffect(msg);
        else
            parseAnimatedText(msg);
        return true;
    case 0x85:
        parseDistanceMissile(msg);
        return true;
    case 0x86:
        if (g_game.getClientVersion() >= CLIENT_FORGE_OPCODES)
            parseForgeData(msg);
        else
            parseCreatureMark(msg);
        return true;
    case 0x87:
        if (g_game.getClientVersion() >= CLIENT_FORGE_OPCODES)
            parseOpenForge(msg);
        else
            parseTrappers(msg);
        return true;
    case 0x88:
        parseForgeHistory(msg);
        return true;
    case 0x89:
        parseCloseForgeWindows(msg);
        return true;
    case 0x8A:
        // Below 1281 the opcode has no body.
        if (g_game.getClientVersion() >= CLIENT_FORGE_OPCODES)
            parseForgeResult(msg);
        return true;
    case 0x8B:
        parseCreatureData(msg);
        return true;
    case 0x8C:
        parseCreatureHealth(msg);
        return true;
    case 0x8D:
        parseCreatureLight(msg);
        return true;
    case 0x8E:
        parseCreatureOutfit(msg);
        return true;
    case 0x8F:
        parseCreatureSpeed(msg);
        return true;
    case 0x90:
        parseCreatureSkulls(msg);
        return true;
    case 0x91:
        parseCreatureShields(msg);
        return true;
    case 0x92:
        parseCreatureUnpass(msg);
        return true;
    case 0x93:
        parseCreatureSquare(msg);
        return true;
    case 0x94:
        parsePlayerHelpers(msg);
        return true;
    case 0x95:
        parseCreatureType(msg);
        return true;
    case 0x96:
        parseEditText(msg);
        return true;
    case 0x97:
        parseEditList(msg);
        return true;
    case 0x98:
        skipMessage(0x98, msg);
        return true;
    case 0x9B:
        parseBlessDialog(msg);
        return true;
    case 0x9C:
        parseBlessings(msg);
        return true;
    case 0x9D:
        msg->getU32();
        return true;
    case 0x9E:
        parseIgnoredByteList(msg);
        return true;
    case 0x9F:
        parseBasicPlayerData(msg);
        return true;
    case 0xA0:
        parsePlayerStats(msg);
        return true;
    case 0xA1:
        parsePlayerSkills(msg);
        return true;
    case 0xA2:
        parsePlayerStates(msg);
        return true;
    case 0xA3:
        parseCancelTarget(msg);
        return true;
    case 0xA4:
        parseSpellCooldown(msg);
        return true;
    case 0xA5:
        parseSpellGroupCooldown(msg);
        return true;
    case 0xA6:
        parseMultiUseCooldown(msg);
        return true;
    case 0xA7:
        parsePlayerModes(msg);
        return true;
    case 0xA8:
        msg->getU8();
        return true;
    case 0xA9:
        parseRestingAreaState(msg);
        return true;
    case 0xAA:
        parseTalk(msg);
        return true;
    case 0xAB:
        parseChannelList(msg);
        return true;
    case 0xAC:
        parseOpenChannel(msg);
        return true;
    case 0xAD:
        parseOpenPrivateChannel(msg);
        return true;
    case 0xAE:
        parseRuleViolationChannel(msg);
        return true;
    case 0xAF:
        parseRuleViolationRemove(msg);
        return true;
    case 0xB0:
        parseRuleViolationCancel(msg);
        return true;
    case 0xB1:
        if (g_game.getClientVersion() >= CLIENT_HIGHSCORES)
            parseHighscores(msg);
        else
            parseRuleViolationLock(msg);
        return true;
    case 0xB2:
        parseOpenOwnPrivateChannel(msg);
        return true;
    case 0xB3:
        parseCloseChannel(msg);
        return true;
    case 0xB4:
        parseTextMessage(msg);
        return true;
    case 0xB7:
        parseUnjustifiedPoints(msg);
        return true;
    case 0xB8:
        parseOpenPvpSituations(msg);
        return true;
    case 0xB9:
        parseCyclopediaTracker(msg);
        return true;
    case 0xBA:
        skipMessage(0xBA, msg);
        return true;
    case 0xBB:
        skipMessageBB(msg);
        return true;
    case 0xBD:
        parseBossCooldown(msg);
        return true;
    case 0xC0:
        parseQuickLootContainers(msg);
        return true;
    case 0xC1:
        parseMonkData(msg);
        return true;
    case 0xC3:
        skipMessage(0xC3, msg);
        return true;
    case 0xC4:
        skipMessage(0xC4, msg);
        return true;
    case 0xC6:
        skipMessage(0xC6, msg);
        return true;
    case 0xC7:
        skipMessage(0xC7, msg);
        return true;
    case 0xC8:
        parseOpenOutfitWindow(msg);
        return true;
    case 0xCC:
        parseImpactTracker(msg);
        return true;
    case 0xCD:
        skipMessage(0xCD, msg);
        return true;
    case 0xCE:
        parseSupplyTracker(msg);
        return true;
    case 0xCF:
        parseLootStats(msg);
        return true;
    case 0xD0:
        parseQuestTracker(msg);
        return true;
    case 0xD1:
        parseKillTracker(msg);
        return true;
    case 0xD2:
        parseAddVip(msg);
        return true;
    case 0xD3:
        parseVipState(msg);
        return true;
    case 0xD4:
        parseVipGroups(msg);
        return true;
    case 0xD5:
        parseBestiaryRaces(msg);
        return true;
    case 0xD6:
        parseBestiaryOverview(msg);
        return true;
    case 0xD7:
        parseBestiaryMonsterData(msg);
        return true;
    case 0xD8:
        parseBestiaryCharmsData(msg);
        return true;
    case 0xD9:
        msg->getU16();
        return true;
    case 0xDA:
        parseCyclopediaCharacterInfo(msg);
        return true;
    case 0xDC:
        parseTutorialHint(msg);
        return true;
    case 0xDD:
        parseAutomapFlag(msg);
        return true;
    case 0xDE:
        parseDailyRewardCollectionState(msg);
        return true;
    case 0xDF:
        parseCoinBalance(msg);
        return true;
    case 0xE0:
        parseStoreError(msg);
        return true;
    case 0xE1:
        skipMessage(0xE1, msg);
        return true;
    case 0xE2:
        parseRewardWall(msg);
        return true;
    case 0xE4:
        parseDailyReward(msg);
        return true;
    case 0xE5:
        parseRewardHistory(msg);
        return true;
    case 0xE6:
        parsePreyFreeRerolls(msg);
        return true;
    case 0xE7:
        parsePreyTimeLeft(msg);
        return true;
    case 0xE8:
        parsePreyData(msg);
        return true;
    case 0xE9:
        parsePreyRerollPrice(msg);
        return true;
    case 0xEA:
        parseStoreOfferDescriptions(msg);
        return true;
    case 0xEB:
        parseImbuementWindow(msg);
        return true;
    case 0xEC:
        parseCloseImbuementWindow(msg);
        return true;
    case 0xEE:
        parseResourceBalance(msg);
        return true;
    case OPCODE_MAP_AWARE_RANGE:
        parseMapChangeAwareRange(msg);
        return true;
    case OPCODE_FLOOR_DESCRIPTION:
        parseFloorDescription(msg);
        return true;
    case OPCODE_MAP_DESCRIPTION:
        parseMapDescription(msg);
        return true;
    case OPCODE_MAP_MOVE_NORTH:
        parseMapMove(msg, Qln::North);
        return true;
    case OPCODE_MAP_MOVE_EAST:
        parseMapMove(msg, Qln::East);
        return true;
    case OPCODE_MAP_MOVE_SOUTH:
        parseMapMove(msg, Qln::South);
        return true;
    case OPCODE_MAP_MOVE_WEST:
        parseMapMove(msg, Qln::West);
        return true;
    case OPCODE_UPDATE_TILE:
        parseUpdateTile(msg);
        return true;
    case OPCODE_TILE_ADD_THING:
        parseTileAddThing(msg);
        return true;
    case OPCODE_TILE_TRANSFORM_THING:
        parseTileTransformThing(msg);
        return true;
    case OPCODE_TILE_REMOVE_THING:
        parseTileRemoveThing(msg);
        return true;
    case OPCODE_CREATURE_MOVE:
        parseCreatureMove(msg);
        return true;
    case OPCODE_CANCEL_WALK:
        parseCancelWalk(msg);
        return true;
    case OPCODE_WALK_WAIT:
        parseWalkWait(msg);
        return true;
    case OPCODE_FLOOR_CHANGE_UP:
        parseFloorChangeUp(msg);
        return true;
    case OPCODE_FLOOR_CHANGE_DOWN:
        parseFloorChangeDown(msg);
        return true;
    case OPCODE_WORLD_TIME:
        parseWorldTime(msg);
        return true;
    case 0xF0:
        parseQuestLog(msg);
        return true;
    case 0xF1:
        parseQuestLine(msg);
        return true;
    case 0xF2:
        parseStoreCoinUpdate(msg);
        return true;
    case 0xF3:
        parseChannelEvent(msg);
        return true;
    case 0xF4:
        parseItemInfo(msg);
        return true;
    case 0xF5:
        parsePlayerInventory(msg);
        return true;
    case 0xF6:
        parseMarketEnter(msg);
        return true;
    case 0xF8:
        parseMarketDetail(msg);
        return true;
    case 0xF9:
        parseMarketBrowse(msg);
        return true;
    case 0xFA:
        parseModalDialog(msg);
        return true;
    case 0xFB:
        parseStoreGetCategories(msg);
        return true;
    case 0xFC:
        parseStoreOffers(msg);
        return true;
    case 0xFD:
        parseStoreTransactionHistory(msg);
        return true;
    case 0xFE:
        parseStoreCompletePurchase(msg);
        return true;
    default:
        return false;
    }
}
