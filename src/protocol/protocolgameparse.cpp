/*
 * Turns each server message into calls on the game: parseMessage reads opcodes in a loop, offers
 * each one first to a Lua "onOpcode" hook, and otherwise passes it to parseOpcode, which looks it
 * up in a 256-slot table of parsers built once by opcodeParsers. Some table entries choose between
 * two parsers by a feature flag or the client version, and others just read and drop a fixed
 * number of bytes. Every opcode's time is added to its own statistics site. An opcode with no
 * parser, or a layout a parser cannot handle, drops the rest of the message with a warning. Any
 * exception ends the message and is logged by reportParseError, with the read position and a dump
 * of the unread bytes.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/stats.h"
#include "core/stdext/exception.h"
#include "game/game.h"
#include "net/packetlog.h"
#include "protocol/protocolgame.h"
#include "protocol/serveropcodes.h"
#include "script/luavaluecasts.h"

namespace {

// Opcodes up to this value never trigger game start in parseMessage; the first opcode above it
// does, once, when the login-pending feature is off.
constexpr int LAST_SESSION_OPCODE = 0x32;
// Length of the hex dump in the warning for an unhandled opcode or an unknown layout; each byte
// takes three characters, so the dump is at most 96 characters.
constexpr int UNHANDLED_DUMP_BYTES = 32;
// Length of the hex dump in an exception report, which is written both to the logger and to the
// packet log.
constexpr int ERROR_DUMP_BYTES = 255;

// Opcodes 0x86 and 0x87 belong to the forge from this client on.
constexpr int CLIENT_FORGE_OPCODES = 1281;
// Opcode 0x84 removes an effect from this client on, and shows a floating text below it.
constexpr int CLIENT_REMOVE_EFFECT = 1320;
// Opcode 0xB1 carries the highscores from this client on.
constexpr int CLIENT_HIGHSCORES = 1310;

// The enum value narrowed to a byte, the same form parseOpcode uses to index the table.
constexpr size_t op(ServerOpcode opcode) { return static_cast<uint8_t>(opcode); }

// The table's entries for parsers that take the message alone.
template<auto Parser> void callParser(ProtocolGame& protocol, const InputMessagePtr& msg) { (protocol.*Parser)(msg); }

// The statistics site of each opcode ("100 (0x64)"), registered on first use so that timing
// an opcode costs no formatting.
const Stats::Site& opcodeSite(uint8_t opcode)
{
    // One slot per byte value, and a null slot means the site is not registered yet. The name is
    // formatted only on an opcode's first timing, so an opcode seen a thousand times is formatted
    // once.
    static std::array<const Stats::Site*, 256> sites{};
    const Stats::Site*& site = sites[opcode];
    if (!site)
        site = g_stats.site(Stats::KIND_SERVER_MESSAGE, fmt::format("{} (0x{:02X})", opcode, opcode));
    return *site;
}

// steady_clock is monotonic, so a change to the wall clock cannot make an opcode's timing negative
// or inflate it.
int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An opcode as "0xXX (n)"; "none" for the -1 of a message's first opcode, which has no
// previous one.
std::string opcodeText(int opcode)
{
    // For example, 100 gives "0x64 (100)" and -1 gives "none".
    return opcode < 0 ? std::string("none") : fmt::format("0x{:02X} ({:d})", opcode, opcode);
}

// The next min(unread, limit) bytes as "XX " each, without moving the read position.
std::string unreadBytes(InputMessage& msg, int limit)
{
    // The clamp to zero covers a negative unread size. With 10 bytes unread and a limit of 32, ten
    // bytes are dumped, which is 30 characters.
    const int count = std::max(0, std::min(msg.getUnreadSize(), limit));
    std::string text;
    text.reserve(size_t(count) * 3);
    const uint8_t* bytes = msg.data(msg.getReadPos());
    // The second bound stops the dump at the end of the fixed buffer, even when the message's size
    // claims more unread bytes than the buffer holds.
    for (int i = 0; i < count && msg.getReadPos() + i < int(InputMessage::BUFFER_MAXSIZE); ++i)
        fmt::format_to(std::back_inserter(text), "{:02X} ", bytes[i]);
    return text;
}

} // namespace

// Reads opcodes until the message is empty. Each parser must consume exactly its own body, because
// the byte after it is read as the next opcode; a parser that reads one byte too few or too many
// shifts every opcode after it.
void ProtocolGame::parseMessage(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // Declared outside the try so that every catch handler can name the opcode that failed and the
    // one before it. The value -1 means none yet.
    int opcode = -1;
    int prevOpcode = -1;
    const auto report = [&](std::string_view what) { reportParseError(msg, opcode, prevOpcode, what); };
    try {
        // Each opcode's time runs from the end of the one before: one clock reading an opcode.
        int64_t start = steadyMicros();
        while (!msg.eof()) {
            opcode = msg.getU8();
            // Charges the time since start to this opcode's site and moves start forward. The
            // timing therefore covers the game-start check, the Lua hook and the parser together.
            const auto endTiming = [&] {
                const int64_t end = steadyMicros();
                g_stats.addTiming(opcodeSite(uint8_t(opcode)), end - start);
                start = end;
            };

            // m_gameInitialized makes this run only once per connection. With the login-pending
            // feature on, this path is skipped entirely.
            if (!g_game.getFeature(Qln::FeatureLoginPending) && !m_gameInitialized && opcode > LAST_SESSION_OPCODE) {
                g_game.processGameStart();
                m_gameInitialized = true;
            }

            // Saves the position just after the opcode. A hook that reads from the message but
            // does not claim the opcode is rewound to here, so the C++ parser still sees the whole
            // body.
            const uint16_t readPos = msg.getReadPos();
            // rets counts the values the hook left on the Lua stack. Only the top one decides
            // whether the hook claimed the opcode, and all of them are popped so the stack stays
            // balanced.
            const int rets = luaCallLuaField("onOpcode", opcode, message);
            bool handledByScript = false;
            if (rets > 0) {
                handledByScript = g_lua.toBoolean(-1);
                g_lua.pop(rets);
            }
            // A claimed opcode is not rewound, so the hook must have read its whole body itself.
            // prevOpcode is also not updated on this path.
            if (handledByScript) {
                endTiming();
                continue;
            }
            msg.setReadPos(readPos);

            // With no parser, the body's length is unknown, so the read position jumps to the
            // message's end. That ends the loop, and every opcode after this one in the message is
            // lost.
            if (!parseOpcode(uint8_t(opcode), message)) {
                g_logger.warning("Unhandled opcode {} with {} unread bytes; previous opcode: {}; next bytes: {}",
                                 opcodeText(opcode), msg.getUnreadSize(), opcodeText(prevOpcode),
                                 unreadBytes(msg, UNHANDLED_DUMP_BYTES));
                msg.setReadPos(static_cast<uint16_t>(msg.getHeaderPos() + msg.getMessageSize()));
            }
            // prevOpcode is updated only after a parser returns. In an exception report it
            // therefore names the last opcode that finished.
            prevOpcode = opcode;
            endTiming();
        }
    } catch (const stdext::exception& e) {
        // All three handlers report and return normally. The rest of the message is dropped, and
        // no exception reaches the caller.
        report(e.what());
    } catch (const std::exception& e) {
        // Faults outside the framework's family (a bad feature number, memory, model code)
        // end this message the same way: nothing leaves the loop for the connection layer.
        report(e.what());
    } catch (...) {
        // Handles a thrown value of any other type, which carries no message text.
        report("unknown exception");
    }
}

// The cast is needed only because unreadBytes takes a non-const message; unreadBytes reads through
// a data pointer and does not move the read position.
void ProtocolGame::reportParseError(const InputMessage& constMsg, int opcode, int prevOpcode, std::string_view what)
{
    InputMessage& msg = const_cast<InputMessage&>(constMsg);
    // The position and the unread count are captured once, so the logger line and the packet-log
    // line report the same values.
    const int unread = msg.getUnreadSize();
    const int readPos = msg.getReadPos();
    const std::string bytes = unreadBytes(msg, ERROR_DUMP_BYTES);
    const int protocolVersion = g_game.getProtocolVersion();
    const std::string current = opcodeText(opcode), previous = opcodeText(prevOpcode);
    g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: {}, "
                   "prev opcode: {}, protocol: {}): {}\nNext unread bytes: {}\n",
                   msg.getMessageSize(), unread, readPos, current, previous, protocolVersion, what, bytes);

    packetlog::append(fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: {}, prev: {}, "
                                  "error: {}\nBytes: {}\n",
                                  unread, readPos, protocolVersion, current, previous, what, bytes));
}

// Used when a parser recognises the opcode but not the variant given by kind. As with an unhandled
// opcode, the read position jumps to the message's end, so any later opcodes in the message are
// dropped too.
void ProtocolGame::skipUnknownLayout(InputMessage& msg, uint8_t opcode, int kind)
{
    g_logger.warning("Unhandled opcode 0x{:02X} ({}) kind {} with {} unread bytes; next bytes: {}", opcode, opcode,
                     kind, msg.getUnreadSize(), unreadBytes(msg, UNHANDLED_DUMP_BYTES));
    msg.setReadPos(static_cast<uint16_t>(msg.getHeaderPos() + msg.getMessageSize()));
}

// Slots that are never assigned stay null because of the value-initialising {}, and parseOpcode
// reports those opcodes as unhandled. If two enum names share one value, the later assignment
// wins.
ProtocolGame::OpcodeParsers ProtocolGame::opcodeParsers()
{
    OpcodeParsers t{};
    // One wire opcode with two meanings: with the login-pending feature it announces a pending
    // game, and otherwise it is the login itself.
    t[op(ServerOpcode::LoginOrPending)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        if (g_game.getFeature(Qln::FeatureLoginPending))
            p.parsePendingGame(msg);
        else
            p.parseLogin(msg);
    };
    t[op(ServerOpcode::GmActions)] = callParser<&ProtocolGame::parseGMActions>;
    t[op(ServerOpcode::EnterGame)] = callParser<&ProtocolGame::parseEnterGame>;
    t[op(ServerOpcode::UpdateNeeded)] = callParser<&ProtocolGame::parseUpdateNeeded>;
    t[op(ServerOpcode::LoginError)] = callParser<&ProtocolGame::parseLoginError>;
    t[op(ServerOpcode::LoginAdvice)] = callParser<&ProtocolGame::parseLoginAdvice>;
    t[op(ServerOpcode::LoginWait)] = callParser<&ProtocolGame::parseLoginWait>;
    t[op(ServerOpcode::LoginSuccess)] = callParser<&ProtocolGame::parseLogin>;
    t[op(ServerOpcode::SessionEnd)] = callParser<&ProtocolGame::parseSessionEnd>;
    // Two bytes are read and dropped, so the next opcode starts in the right place.
    t[op(ServerOpcode::IgnoredPair)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        msg->getU8();
        msg->getU8();
    };
    t[op(ServerOpcode::BugReportPermission)] = callParser<&ProtocolGame::parseBugReportPermission>;
    // The feature swaps the two: the server's own ping and the answer to the client's.
    t[op(ServerOpcode::Ping)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        // The feature is read at call time, not when the table is built, so a feature set after
        // the table exists still takes effect.
        if (g_game.getFeature(Qln::FeaturePingOpcodes))
            p.parsePing(msg);
        else
            p.parsePingBack(msg);
    };
    t[op(ServerOpcode::PingExtended)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        if (g_game.getFeature(Qln::FeaturePingOpcodes))
            p.parsePingBack(msg);
        else
            p.parsePing(msg);
    };
    t[op(ServerOpcode::Challenge)] = callParser<&ProtocolGame::parseChallenge>;
    t[op(ServerOpcode::Death)] = callParser<&ProtocolGame::parseDeath>;
    t[op(ServerOpcode::SupplyStash)] = callParser<&ProtocolGame::parseSupplyStash>;
    t[op(ServerOpcode::SupplyStashAvailable)] = callParser<&ProtocolGame::parseSupplyStashAvailable>;
    t[op(ServerOpcode::PartyAnalyzer)] = callParser<&ProtocolGame::parsePartyAnalyzer>;
    t[op(ServerOpcode::Extended)] = callParser<&ProtocolGame::parseExtendedOpcode>;
    t[op(ServerOpcode::ServerError)] = callParser<&ProtocolGame::parseServerError>;
    t[op(ServerOpcode::AttachedEffect)] = callParser<&ProtocolGame::parseAttachedEffect>;
    t[op(ServerOpcode::DetachEffect)] = callParser<&ProtocolGame::parseDetachEffect>;
    t[op(ServerOpcode::CreatureShader)] = callParser<&ProtocolGame::parseCreatureShader>;
    t[op(ServerOpcode::MapShader)] = callParser<&ProtocolGame::parseMapShader>;
    t[op(ServerOpcode::CreatureTyping)] = callParser<&ProtocolGame::parseCreatureTyping>;
    t[op(ServerOpcode::AttachPaperdoll)] = callParser<&ProtocolGame::parseAttachPaperdoll>;
    t[op(ServerOpcode::DetachPaperdoll)] = callParser<&ProtocolGame::parseDetachPaperdoll>;
    t[op(ServerOpcode::FeatureFlags)] = callParser<&ProtocolGame::parseFeatureFlags>;
    // The opcode value is passed so that skipMessage can handle several opcodes. Opcodes 0x61 and
    // 0xBB have their own skip methods instead.
    t[op(ServerOpcode::Skipped5C)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0x5C, msg); };
    t[op(ServerOpcode::ImbuementTracker)] = callParser<&ProtocolGame::parseImbuementTracker>;
    t[op(ServerOpcode::PassiveData)] = callParser<&ProtocolGame::parsePassiveData>;
    t[op(ServerOpcode::Skipped61)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage61(msg); };
    t[op(ServerOpcode::BosstiarySlots)] = callParser<&ProtocolGame::parseBosstiarySlots>;
    t[op(ServerOpcode::Skipped63)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0x63, msg); };
    t[op(ServerOpcode::OpenContainer)] = callParser<&ProtocolGame::parseOpenContainer>;
    t[op(ServerOpcode::CloseContainer)] = callParser<&ProtocolGame::parseCloseContainer>;
    t[op(ServerOpcode::ContainerAddItem)] = callParser<&ProtocolGame::parseContainerAddItem>;
    t[op(ServerOpcode::ContainerUpdateItem)] = callParser<&ProtocolGame::parseContainerUpdateItem>;
    t[op(ServerOpcode::ContainerRemoveItem)] = callParser<&ProtocolGame::parseContainerRemoveItem>;
    t[op(ServerOpcode::SendBosstiary)] = callParser<&ProtocolGame::parseSendBosstiary>;
    t[op(ServerOpcode::TakeScreenshot)] = callParser<&ProtocolGame::parseTakeScreenshot>;
    t[op(ServerOpcode::ItemDetail)] = callParser<&ProtocolGame::parseItemDetail>;
    t[op(ServerOpcode::SetInventoryItem)] = callParser<&ProtocolGame::parseSetInventoryItem>;
    t[op(ServerOpcode::ClearInventoryItem)] = callParser<&ProtocolGame::parseClearInventoryItem>;
    t[op(ServerOpcode::OpenNpcTrade)] = callParser<&ProtocolGame::parseOpenNpcTrade>;
    t[op(ServerOpcode::PlayerGoods)] = callParser<&ProtocolGame::parsePlayerGoods>;
    t[op(ServerOpcode::CloseNpcTrade)] = callParser<&ProtocolGame::parseCloseNpcTrade>;
    t[op(ServerOpcode::OwnTrade)] = callParser<&ProtocolGame::parseOwnTrade>;
    t[op(ServerOpcode::CounterTrade)] = callParser<&ProtocolGame::parseCounterTrade>;
    t[op(ServerOpcode::CloseTrade)] = callParser<&ProtocolGame::parseCloseTrade>;
    t[op(ServerOpcode::WorldLight)] = callParser<&ProtocolGame::parseWorldLight>;
    t[op(ServerOpcode::MagicEffects)] = callParser<&ProtocolGame::parseMagicEffects>;
    t[op(ServerOpcode::RemoveMagicEffectOrAnimatedText)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        // The version is compared on every call. For example, client 1320 calls
        // parseRemoveMagicEffect, while 1310 calls parseAnimatedText.
        if (g_game.getClientVersion() >= CLIENT_REMOVE_EFFECT)
            p.parseRemoveMagicEffect(msg);
        else
            p.parseAnimatedText(msg);
    };
    t[op(ServerOpcode::DistanceMissile)] = callParser<&ProtocolGame::parseDistanceMissile>;
    t[op(ServerOpcode::ForgeDataOrCreatureMark)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        // For example, 1281 and above read forge data here, while 1280 reads a creature mark.
        if (g_game.getClientVersion() >= CLIENT_FORGE_OPCODES)
            p.parseForgeData(msg);
        else
            p.parseCreatureMark(msg);
    };
    t[op(ServerOpcode::OpenForgeOrTrappers)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        if (g_game.getClientVersion() >= CLIENT_FORGE_OPCODES)
            p.parseOpenForge(msg);
        else
            p.parseTrappers(msg);
    };
    t[op(ServerOpcode::ForgeHistory)] = callParser<&ProtocolGame::parseForgeHistory>;
    t[op(ServerOpcode::CloseForgeWindows)] = callParser<&ProtocolGame::parseCloseForgeWindows>;
    // Below 1281 this entry reads nothing but still exists. The opcode therefore counts as
    // handled, and the following opcodes in the message are parsed normally.
    t[op(ServerOpcode::ForgeResult)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        // Below 1281 the opcode has no body.
        if (g_game.getClientVersion() >= CLIENT_FORGE_OPCODES)
            p.parseForgeResult(msg);
    };
    t[op(ServerOpcode::CreatureData)] = callParser<&ProtocolGame::parseCreatureData>;
    t[op(ServerOpcode::CreatureHealth)] = callParser<&ProtocolGame::parseCreatureHealth>;
    t[op(ServerOpcode::CreatureLight)] = callParser<&ProtocolGame::parseCreatureLight>;
    t[op(ServerOpcode::CreatureOutfit)] = callParser<&ProtocolGame::parseCreatureOutfit>;
    t[op(ServerOpcode::CreatureSpeed)] = callParser<&ProtocolGame::parseCreatureSpeed>;
    t[op(ServerOpcode::CreatureSkulls)] = callParser<&ProtocolGame::parseCreatureSkulls>;
    t[op(ServerOpcode::CreatureShields)] = callParser<&ProtocolGame::parseCreatureShields>;
    t[op(ServerOpcode::CreatureUnpass)] = callParser<&ProtocolGame::parseCreatureUnpass>;
    t[op(ServerOpcode::CreatureSquare)] = callParser<&ProtocolGame::parseCreatureSquare>;
    t[op(ServerOpcode::PlayerHelpers)] = callParser<&ProtocolGame::parsePlayerHelpers>;
    t[op(ServerOpcode::CreatureType)] = callParser<&ProtocolGame::parseCreatureType>;
    t[op(ServerOpcode::EditText)] = callParser<&ProtocolGame::parseEditText>;
    t[op(ServerOpcode::EditList)] = callParser<&ProtocolGame::parseEditList>;
    t[op(ServerOpcode::Skipped98)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0x98, msg); };
    t[op(ServerOpcode::BlessDialog)] = callParser<&ProtocolGame::parseBlessDialog>;
    t[op(ServerOpcode::Blessings)] = callParser<&ProtocolGame::parseBlessings>;
    // Four bytes are read and dropped.
    t[op(ServerOpcode::IgnoredU32)] = [](ProtocolGame& p, const InputMessagePtr& msg) { msg->getU32(); };
    t[op(ServerOpcode::IgnoredByteList)] = callParser<&ProtocolGame::parseIgnoredByteList>;
    t[op(ServerOpcode::BasicPlayerData)] = callParser<&ProtocolGame::parseBasicPlayerData>;
    t[op(ServerOpcode::PlayerStats)] = callParser<&ProtocolGame::parsePlayerStats>;
    t[op(ServerOpcode::PlayerSkills)] = callParser<&ProtocolGame::parsePlayerSkills>;
    t[op(ServerOpcode::PlayerStates)] = callParser<&ProtocolGame::parsePlayerStates>;
    t[op(ServerOpcode::CancelTarget)] = callParser<&ProtocolGame::parseCancelTarget>;
    t[op(ServerOpcode::SpellCooldown)] = callParser<&ProtocolGame::parseSpellCooldown>;
    t[op(ServerOpcode::SpellGroupCooldown)] = callParser<&ProtocolGame::parseSpellGroupCooldown>;
    t[op(ServerOpcode::MultiUseCooldown)] = callParser<&ProtocolGame::parseMultiUseCooldown>;
    t[op(ServerOpcode::PlayerModes)] = callParser<&ProtocolGame::parsePlayerModes>;
    // One byte is read and dropped.
    t[op(ServerOpcode::IgnoredByte)] = [](ProtocolGame& p, const InputMessagePtr& msg) { msg->getU8(); };
    t[op(ServerOpcode::RestingAreaState)] = callParser<&ProtocolGame::parseRestingAreaState>;
    t[op(ServerOpcode::Talk)] = callParser<&ProtocolGame::parseTalk>;
    t[op(ServerOpcode::ChannelList)] = callParser<&ProtocolGame::parseChannelList>;
    t[op(ServerOpcode::OpenChannel)] = callParser<&ProtocolGame::parseOpenChannel>;
    t[op(ServerOpcode::OpenPrivateChannel)] = callParser<&ProtocolGame::parseOpenPrivateChannel>;
    t[op(ServerOpcode::RuleViolationChannel)] = callParser<&ProtocolGame::parseRuleViolationChannel>;
    t[op(ServerOpcode::RuleViolationRemove)] = callParser<&ProtocolGame::parseRuleViolationRemove>;
    t[op(ServerOpcode::RuleViolationCancel)] = callParser<&ProtocolGame::parseRuleViolationCancel>;
    t[op(ServerOpcode::HighscoresOrRuleViolationLock)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        // For example, 1310 and above parse highscores, while 1300 parses a rule-violation lock.
        if (g_game.getClientVersion() >= CLIENT_HIGHSCORES)
            p.parseHighscores(msg);
        else
            p.parseRuleViolationLock(msg);
    };
    t[op(ServerOpcode::OpenOwnPrivateChannel)] = callParser<&ProtocolGame::parseOpenOwnPrivateChannel>;
    t[op(ServerOpcode::CloseChannel)] = callParser<&ProtocolGame::parseCloseChannel>;
    t[op(ServerOpcode::TextMessage)] = callParser<&ProtocolGame::parseTextMessage>;
    t[op(ServerOpcode::UnjustifiedPoints)] = callParser<&ProtocolGame::parseUnjustifiedPoints>;
    t[op(ServerOpcode::OpenPvpSituations)] = callParser<&ProtocolGame::parseOpenPvpSituations>;
    t[op(ServerOpcode::CyclopediaTracker)] = callParser<&ProtocolGame::parseCyclopediaTracker>;
    t[op(ServerOpcode::SkippedBA)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xBA, msg); };
    t[op(ServerOpcode::SkippedBB)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessageBB(msg); };
    t[op(ServerOpcode::BossCooldown)] = callParser<&ProtocolGame::parseBossCooldown>;
    t[op(ServerOpcode::QuickLootContainers)] = callParser<&ProtocolGame::parseQuickLootContainers>;
    t[op(ServerOpcode::MonkData)] = callParser<&ProtocolGame::parseMonkData>;
    t[op(ServerOpcode::SkippedC3)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xC3, msg); };
    t[op(ServerOpcode::SkippedC4)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xC4, msg); };
    t[op(ServerOpcode::SkippedC6)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xC6, msg); };
    t[op(ServerOpcode::SkippedC7)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xC7, msg); };
    t[op(ServerOpcode::OpenOutfitWindow)] = callParser<&ProtocolGame::parseOpenOutfitWindow>;
    t[op(ServerOpcode::ImpactTracker)] = callParser<&ProtocolGame::parseImpactTracker>;
    t[op(ServerOpcode::SkippedCD)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xCD, msg); };
    t[op(ServerOpcode::SupplyTracker)] = callParser<&ProtocolGame::parseSupplyTracker>;
    t[op(ServerOpcode::LootStats)] = callParser<&ProtocolGame::parseLootStats>;
    t[op(ServerOpcode::QuestTracker)] = callParser<&ProtocolGame::parseQuestTracker>;
    t[op(ServerOpcode::KillTracker)] = callParser<&ProtocolGame::parseKillTracker>;
    t[op(ServerOpcode::AddVip)] = callParser<&ProtocolGame::parseAddVip>;
    t[op(ServerOpcode::VipState)] = callParser<&ProtocolGame::parseVipState>;
    t[op(ServerOpcode::VipGroups)] = callParser<&ProtocolGame::parseVipGroups>;
    t[op(ServerOpcode::BestiaryRaces)] = callParser<&ProtocolGame::parseBestiaryRaces>;
    t[op(ServerOpcode::BestiaryOverview)] = callParser<&ProtocolGame::parseBestiaryOverview>;
    t[op(ServerOpcode::BestiaryMonsterData)] = callParser<&ProtocolGame::parseBestiaryMonsterData>;
    t[op(ServerOpcode::BestiaryCharmsData)] = callParser<&ProtocolGame::parseBestiaryCharmsData>;
    // Two bytes are read and dropped.
    t[op(ServerOpcode::IgnoredU16)] = [](ProtocolGame& p, const InputMessagePtr& msg) { msg->getU16(); };
    t[op(ServerOpcode::CyclopediaCharacterInfo)] = callParser<&ProtocolGame::parseCyclopediaCharacterInfo>;
    t[op(ServerOpcode::TutorialHint)] = callParser<&ProtocolGame::parseTutorialHint>;
    t[op(ServerOpcode::AutomapFlag)] = callParser<&ProtocolGame::parseAutomapFlag>;
    t[op(ServerOpcode::DailyRewardCollectionState)] = callParser<&ProtocolGame::parseDailyRewardCollectionState>;
    t[op(ServerOpcode::CoinBalance)] = callParser<&ProtocolGame::parseCoinBalance>;
    t[op(ServerOpcode::StoreError)] = callParser<&ProtocolGame::parseStoreError>;
    t[op(ServerOpcode::SkippedE1)] = [](ProtocolGame& p, const InputMessagePtr& msg) { p.skipMessage(0xE1, msg); };
    t[op(ServerOpcode::RewardWall)] = callParser<&ProtocolGame::parseRewardWall>;
    t[op(ServerOpcode::DailyReward)] = callParser<&ProtocolGame::parseDailyReward>;
    t[op(ServerOpcode::RewardHistory)] = callParser<&ProtocolGame::parseRewardHistory>;
    t[op(ServerOpcode::PreyFreeRerolls)] = callParser<&ProtocolGame::parsePreyFreeRerolls>;
    t[op(ServerOpcode::PreyTimeLeft)] = callParser<&ProtocolGame::parsePreyTimeLeft>;
    t[op(ServerOpcode::PreyData)] = callParser<&ProtocolGame::parsePreyData>;
    t[op(ServerOpcode::PreyRerollPrice)] = callParser<&ProtocolGame::parsePreyRerollPrice>;
    t[op(ServerOpcode::StoreOfferDescriptions)] = callParser<&ProtocolGame::parseStoreOfferDescriptions>;
    t[op(ServerOpcode::ImbuementWindow)] = callParser<&ProtocolGame::parseImbuementWindow>;
    t[op(ServerOpcode::CloseImbuementWindow)] = callParser<&ProtocolGame::parseCloseImbuementWindow>;
    t[op(ServerOpcode::ResourceBalance)] = callParser<&ProtocolGame::parseResourceBalance>;
    t[op(ServerOpcode::MapAwareRange)] = callParser<&ProtocolGame::parseMapChangeAwareRange>;
    t[op(ServerOpcode::FloorDescription)] = callParser<&ProtocolGame::parseFloorDescription>;
    t[op(ServerOpcode::MapDescription)] = callParser<&ProtocolGame::parseMapDescription>;
    t[op(ServerOpcode::MapMoveNorth)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        // The four map-move entries share one parser and differ only in the direction they bind.
        p.parseMapMove(msg, Qln::North);
    };
    t[op(ServerOpcode::MapMoveEast)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        p.parseMapMove(msg, Qln::East);
    };
    t[op(ServerOpcode::MapMoveSouth)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        p.parseMapMove(msg, Qln::South);
    };
    t[op(ServerOpcode::MapMoveWest)] = [](ProtocolGame& p, const InputMessagePtr& msg) {
        p.parseMapMove(msg, Qln::West);
    };
    t[op(ServerOpcode::UpdateTile)] = callParser<&ProtocolGame::parseUpdateTile>;
    t[op(ServerOpcode::TileAddThing)] = callParser<&ProtocolGame::parseTileAddThing>;
    t[op(ServerOpcode::TileTransformThing)] = callParser<&ProtocolGame::parseTileTransformThing>;
    t[op(ServerOpcode::TileRemoveThing)] = callParser<&ProtocolGame::parseTileRemoveThing>;
    t[op(ServerOpcode::CreatureMove)] = callParser<&ProtocolGame::parseCreatureMove>;
    t[op(ServerOpcode::CancelWalk)] = callParser<&ProtocolGame::parseCancelWalk>;
    t[op(ServerOpcode::WalkWait)] = callParser<&ProtocolGame::parseWalkWait>;
    t[op(ServerOpcode::FloorChangeUp)] = callParser<&ProtocolGame::parseFloorChangeUp>;
    t[op(ServerOpcode::FloorChangeDown)] = callParser<&ProtocolGame::parseFloorChangeDown>;
    t[op(ServerOpcode::WorldTime)] = callParser<&ProtocolGame::parseWorldTime>;
    t[op(ServerOpcode::QuestLog)] = callParser<&ProtocolGame::parseQuestLog>;
    t[op(ServerOpcode::QuestLine)] = callParser<&ProtocolGame::parseQuestLine>;
    t[op(ServerOpcode::StoreCoinUpdate)] = callParser<&ProtocolGame::parseStoreCoinUpdate>;
    t[op(ServerOpcode::ChannelEvent)] = callParser<&ProtocolGame::parseChannelEvent>;
    t[op(ServerOpcode::ItemInfo)] = callParser<&ProtocolGame::parseItemInfo>;
    t[op(ServerOpcode::PlayerInventory)] = callParser<&ProtocolGame::parsePlayerInventory>;
    t[op(ServerOpcode::MarketEnter)] = callParser<&ProtocolGame::parseMarketEnter>;
    t[op(ServerOpcode::MarketDetail)] = callParser<&ProtocolGame::parseMarketDetail>;
    t[op(ServerOpcode::MarketBrowse)] = callParser<&ProtocolGame::parseMarketBrowse>;
    t[op(ServerOpcode::ModalDialog)] = callParser<&ProtocolGame::parseModalDialog>;
    t[op(ServerOpcode::StoreGetCategories)] = callParser<&ProtocolGame::parseStoreGetCategories>;
    t[op(ServerOpcode::StoreOffers)] = callParser<&ProtocolGame::parseStoreOffers>;
    t[op(ServerOpcode::StoreTransactionHistory)] = callParser<&ProtocolGame::parseStoreTransactionHistory>;
    t[op(ServerOpcode::StoreCompletePurchase)] = callParser<&ProtocolGame::parseStoreCompletePurchase>;
    return t;
}

// The static table is built on the first call and reused for the rest of the program. For that
// reason every version or feature choice must sit inside an entry, where it is checked on each
// call.
bool ProtocolGame::parseOpcode(uint8_t opcode, const InputMessagePtr& msg)
{
    static const OpcodeParsers parsers = opcodeParsers();
    // An empty slot returns false, and parseMessage then drops the rest of the message.
    const OpcodeParser parse = parsers[opcode];
    if (!parse)
        return false;
    parse(*this, msg);
    return true;
}
