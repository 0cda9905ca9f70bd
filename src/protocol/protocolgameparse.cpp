#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>

#include <fmt/format.h>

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
constexpr uint8_t OPCODE_ENTER_GAME = 0x0F;
// The ping answer is 0x1D, or 0x1E with feature 24 (which makes 0x1D the server's own ping).
constexpr uint8_t OPCODE_PING = 0x1D;
constexpr uint8_t OPCODE_PING_EXTENDED = 0x1E;
constexpr auto FEATURE_PING_OPCODES = static_cast<Qln::GameFeature>(24);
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
        while (!msg.eof()) {
            opcode = msg.getU8();
            const int64_t start = steadyMicros();
            const auto endTiming = [&] { g_stats.addTiming(opcodeSite(uint8_t(opcode)), steadyMicros() - start); };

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

    // A plain file in the current directory, as the record of broken messages has always been.
    if (std::FILE* file = std::fopen("packet.log", "a")) {
        const std::string record =
            fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), "
                        "prev: 0x{:02X} ({:d}), error: {}\nBytes: {}\n",
                        unread, readPos, protocolVersion, opcode, opcode, prevOpcode, prevOpcode, what, bytes);
        std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
    }
}

bool ProtocolGame::parseOpcode(uint8_t opcode, const InputMessagePtr& msg)
{
    switch (opcode) {
    case OPCODE_ENTER_GAME:
        g_game.processEnterGame();
        if (!m_gameInitialized) {
            m_gameInitialized = true;
            g_game.processGameStart();
        }
        return true;
    case OPCODE_PING:
    case OPCODE_PING_EXTENDED:
        if ((opcode == OPCODE_PING_EXTENDED) != g_game.getFeature(FEATURE_PING_OPCODES))
            return false;
        g_game.processPingBack();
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
    default:
        return false;
    }
}
