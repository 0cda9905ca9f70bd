#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/error.hpp>

#include "core/configmanager.h"
#include "core/stats.h"
#include "game/redraw.h"
#include "net/packetlog.h"
#include "protocol/protocoltest.h"
#include "support/tempdir.h"

using gameserver::MessageBuilder;

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

} // namespace

class ParseLoop : public ProtocolTest
{
protected:
    std::string packetLog() { return readRealFile(m_root.path() / "packet.log"); }
};

// A server message changes the world outside the dispatcher: the map side looks again.
TEST_F(ParseLoop, AMessageMarksTheMapSideChanged)
{
    redraw::beginFrame();
    ASSERT_FALSE(redraw::isChanged());
    feedWithSentinel("");
    EXPECT_TRUE(redraw::isChanged());
}

TEST_F(ParseLoop, EmptyBodyRecordsNothing)
{
    record({"onChangeWorldTime", "onGameStart"});
    g_stats.clear(Stats::KIND_SERVER_MESSAGE);
    LogExpectation log;
    feed("");
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(g_stats.get(Stats::KIND_SERVER_MESSAGE, 10, false), "");
    EXPECT_FALSE(std::filesystem::exists("packet.log"));
    EXPECT_EQ(m_protocol->getPacketsReceived(), 1u);
}

TEST_F(ParseLoop, CutShortMessageIsReportedAndTheNextOneParses)
{
    record({"onChangeWorldTime"});
    LogExpectation log;
    // Two world times, the second without its minute.
    feed(MessageBuilder().worldTime(1, 2).u8(0xEF).u8(5).bytes());
    // A played body starts at the header room's end (8 at 1098): the failed read is at 13.
    log.expect(Fw::LogError,
               "ProtocolGame parse message exception (5 bytes, 0 unread at pos 13"
               ", last opcode: 0xEF (239), prev opcode: 0xEF (239), protocol: 1098): InputMessage eof reached\n"
               "Next unread bytes: \n");
    log.check();
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(1, 2)"});
    const std::string record = packetLog();
    EXPECT_EQ(record, "[EXCEPTION] 0 unread bytes at pos: 13"
                      ", protocol: 1098, current: 0xEF (239), prev: 0xEF (239), error: InputMessage eof reached\n"
                      "Bytes: \n");

    clearEvents();
    feedWithSentinel("");
    EXPECT_EQ(packetLog(), record) << "one record per failed message";
}

TEST_F(ParseLoop, UnwritablePacketLogOnlyLogs)
{
    // A folder of that name cannot be opened for appending.
    std::filesystem::create_directory("packet.log");
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    feed(bytes({0xEF, 23}));
    log.check();
    EXPECT_TRUE(std::filesystem::is_directory("packet.log"));
    feedWithSentinel("");
}

// Sessions whose every message fails to parse: "packet.log" takes whole records up to its
// limit, counting what an earlier run left there, then nothing more, with one warning.
TEST_F(ParseLoop, PacketLogStopsAtItsLimit)
{
    struct Case
    {
        const char* name;
        std::string config;
        uint64_t limit;
        std::string earlier; // the file before the sessions; none when empty
    };
    const Case cases[] = {
        {"a new file fills up", "[net]\npacket-log-max = 4096\n", 4096, ""},
        {"a file an earlier run filled past the limit", "[net]\npacket-log-max = 4096\n", 4096, std::string(5000, 'x')},
        {"a file an earlier run left near the limit", "[net]\npacket-log-max = 4096\n", 4096, std::string(3500, 'x')},
        {"the default limit", "", packetlog::DEFAULT_MAX, std::string(packetlog::DEFAULT_MAX - 100, 'x')},
        {"0: no record", "[net]\npacket-log-max = 0\n", 0, ""},
    };
    // A world time without its minute, as each message below is.
    // The message's first opcode fails: no opcode came before it.
    const std::string record = "[EXCEPTION] 0 unread bytes at pos: 10, protocol: 1098, current: 0xEF (239), prev: "
                               "none, error: InputMessage eof reached\nBytes: \n";
    struct ResetConfig
    {
        ~ResetConfig() { g_configs.readConfigIniText("", "config.ini"); }
    } reset;
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A working directory of its own: a file found full stays so for the process.
        const std::string dir = fmt::format("run{}", folder++);
        std::filesystem::create_directory(m_root.path() / dir);
        std::filesystem::current_path(m_root.path() / dir);
        if (!c.earlier.empty())
            m_root.write(dir + "/packet.log", c.earlier);
        g_configs.readConfigIniText(c.config, "config.ini");
        LogExpectation log;
        log.expect(Fw::LogError, "InputMessage eof reached", 80);
        if (c.limit > 0)
            log.expect(Fw::LogWarning, fmt::format("has reached its limit of {} ([net] packet-log-max)", c.limit));
        // Two sessions: the second finds the file full as the first left it.
        for (int session = 0; session < 2; ++session) {
            newProtocol();
            for (int i = 0; i < 40; ++i)
                feed(bytes({0xEF, 23}));
        }
        log.check();
        if (c.limit == 0) {
            EXPECT_FALSE(std::filesystem::exists("packet.log"));
            continue;
        }
        const std::string file = readRealFile("packet.log");
        ASSERT_EQ(file.substr(0, c.earlier.size()), c.earlier);
        const std::string added = file.substr(c.earlier.size());
        if (c.earlier.size() + record.size() > c.limit) {
            EXPECT_EQ(added.size(), 0u);
            continue;
        }
        EXPECT_LE(file.size(), c.limit);
        EXPECT_GT(file.size() + record.size(), c.limit) << "filled to within a record of the limit";
        std::string whole;
        while (whole.size() < added.size())
            whole += record;
        EXPECT_EQ(added, whole) << "whole records only";
    }
}

TEST_F(ParseLoop, UnhandledOpcodeWarnsAndSkipsTheRestOfItsMessage)
{
    struct Case
    {
        std::string body;
        std::string warning;
    };
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += static_cast<char>(i);
    std::string manyText;
    for (int i = 0; i < 32; ++i)
        manyText += fmt::format("{:02X} ", i);
    const Case cases[] = {
        {bytes({0x01}), "Unhandled opcode 0x01 (1) with 0 unread bytes; previous opcode: none; next bytes: "},
        {bytes({0xFF, 0xEF, 23, 59}),
         "Unhandled opcode 0xFF (255) with 3 unread bytes; previous opcode: none; next bytes: EF 17 3B "},
        {bytes({0x5F}) + many,
         "Unhandled opcode 0x5F (95) with 40 unread bytes; previous opcode: none; next bytes: " + manyText},
        {bytes({0xEF, 1, 2, 0xC2, 0xEF, 23, 59}),
         "Unhandled opcode 0xC2 (194) with 3 unread bytes; previous opcode: 0xEF (239); next bytes: EF 17 3B "},
    };
    record({"onChangeWorldTime"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogWarning, c.warning);
        feed(c.body);
        log.check();
        const std::vector<std::string> seen = events();
        // Nothing after the unhandled opcode is read, the sentinel included.
        for (const std::string& event : seen)
            EXPECT_NE(event, "onChangeWorldTime(23, 59)");
        feedWithSentinel("");
    }
    EXPECT_FALSE(std::filesystem::exists("packet.log"));
}

TEST_F(ParseLoop, ScriptHandledOpcodes)
{
    record({"onChangeWorldTime"});
    run("seen = {}");
    g_lua.pushSharedObject(m_protocol);
    g_lua.setGlobal("protocol");

    // True without reading: the byte after the opcode is the next opcode.
    run(R"(function protocol.onOpcode(self, opcode, msg)
        seen[#seen + 1] = opcode
        return opcode == 0x01
    end)");
    feedWithSentinel(bytes({0x01}));
    EXPECT_EQ(eval<std::vector<int>>("seen"), (std::vector<int>{0x01, 0xEF}));

    // False after reading: the reads are undone and the parser reads the message itself.
    clearEvents();
    run(R"(function protocol.onOpcode(self, opcode, msg)
        msg:getU8(); msg:getU8()
        return false
    end)");
    feed(bytes({0xEF, 4, 5}));
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(4, 5)"});

    // A handler that reads the message itself takes it over.
    clearEvents();
    run(R"(function protocol.onOpcode(self, opcode, msg)
        if opcode ~= 0xEF then return false end
        seen = {msg:getU8(), msg:getU8()}
        return true
    end)");
    feed(bytes({0xEF, 6, 7}));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(eval<std::vector<int>>("seen"), (std::vector<int>{6, 7}));

    // A script error counts as a refusal.
    clearEvents();
    run(R"(function protocol.onOpcode(self, opcode, msg)
        msg:getU8()
        error('broken handler')
    end)");
    LogExpectation log;
    // The script layer reports each failure twice, for both world times.
    log.expect(Fw::LogError, "Lua exception: [string \"test\"]:3: broken handler", 2);
    log.expect(Fw::LogError, "protected lua call failed", 2);
    feedWithSentinel(bytes({0xEF, 8, 9}));
    log.check();
    EXPECT_EQ(events(), (std::vector<std::string>{"onChangeWorldTime(8, 9)", "onChangeWorldTime(23, 59)"}));
    run("protocol = nil");
}

TEST_F(ParseLoop, GameStartsOnceAtTheFirstOpcodeAboveTheSessionRange)
{
    record({"onGameStart", "onChangeWorldTime"});
    LogExpectation log;
    log.expect(Fw::LogWarning, "Unhandled opcode 0x0C", 1);
    feed(bytes({0x32, 0, 0, 0}));
    feed(bytes({0x0C}));
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(m_protocol->isGameInitialized());
    feed(bytes({0xEF, 1, 1, 0xEF, 2, 2}));
    feed(bytes({0xEF, 3, 3}));
    EXPECT_EQ(events(), (std::vector<std::string>{"onGameStart()", "onChangeWorldTime(1, 1)", "onChangeWorldTime(2, 2)",
                                                  "onChangeWorldTime(3, 3)"}));
    EXPECT_TRUE(m_protocol->isGameInitialized());
    EXPECT_TRUE(g_game.isOnline());

    // With FeatureLoginPending the login messages start the game.
    g_game.processGameEnd();
    newProtocol();
    enable(Qln::FeatureLoginPending);
    clearEvents();
    feed(bytes({0xEF, 4, 4}));
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(4, 4)"});
    EXPECT_FALSE(m_protocol->isGameInitialized());
}

TEST_F(ParseLoop, EveryOpcodeIsTimedUnderItsNameAndMessagesAreCounted)
{
    g_clock.freeze(true);
    g_clock.setMicros(1'000'000);
    g_stats.clear(Stats::KIND_SERVER_MESSAGE);
    g_clock.setMicros(2'000'000);
    g_lua.pushSharedObject(m_protocol);
    g_lua.setGlobal("protocol");
    // The handler spends a little time, so the opcode's total is not 0.
    run(R"(function protocol.onOpcode(self, opcode, msg)
        local start = os.clock()
        while os.clock() - start < 0.002 do end
        return opcode == 0x64
    end)");
    LogExpectation log;
    log.expect(Fw::LogWarning, "Unhandled opcode 0x01");
    feed(bytes({0x64, 0xEF, 1, 2}));
    feed(bytes({0x01}));
    log.check();
    const std::string report = g_stats.get(Stats::KIND_SERVER_MESSAGE, 10, false);
    EXPECT_NE(report.find("\n100 (0x64)|1|"), std::string::npos) << report;
    EXPECT_NE(report.find("\n239 (0xEF)|1|"), std::string::npos) << report;
    EXPECT_NE(report.find("\n1 (0x01)|1|"), std::string::npos) << report;
    EXPECT_EQ(m_protocol->getPacketsReceived(), 2u);
    EXPECT_EQ(m_protocol->getBytesReceived(), 5u);
    run("protocol = nil");
    g_clock.freeze(false);
}

TEST_F(ParseLoop, OnConnectSwitchesTheChecksumOnWithItsFeature)
{
    record({"onChangeWorldTime"});
    g_lua.pushSharedObject(m_protocol);
    g_lua.setGlobal("protocol");
    run("connected = 0; function protocol.onConnect(self) connected = connected + 1 end");
    const std::string body = gameserver::sentinel();
    // u16 size, u32 adler32 of the body, the body.
    const uint32_t adler = [&] {
        uint32_t a = 1, b = 0;
        for (const char c : body) {
            a = (a + uint8_t(c)) % 65521;
            b = (b + a) % 65521;
        }
        return b << 16 | a;
    }();
    const std::string frame = MessageBuilder().u16(uint16_t(body.size() + 4)).u32(adler).raw(body).bytes();
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());

    enable(Qln::FeatureProtocolChecksum);
    g_game.setLocalPlayer(nullptr);
    m_protocol->setLocalPlayer(m_player);
    m_protocol->getInputMessage()->reset();
    m_protocol->onConnect();
    EXPECT_EQ(eval<int>("connected"), 1);
    EXPECT_EQ(m_protocol->getLocalPlayer(), nullptr) << "copied from g_game";
    // The first read is under way: the input waits for a frame with a checksum (the size and the
    // checksum before the header room's end, 8 at 1098).
    EXPECT_EQ(m_protocol->getInputMessage()->getHeaderPos(), 8 - 6);
    EXPECT_EQ(m_protocol->receiveFrame(span), frame.size());
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"});

    // Without FeatureProtocolChecksum the same frame reads the checksum as opcodes.
    newProtocol();
    enable(Qln::FeatureProtocolChecksum, false);
    m_protocol->onConnect();
    clearEvents();
    LogExpectation log;
    log.expect(Fw::LogWarning, "Unhandled opcode");
    m_protocol->receiveFrame(span);
    EXPECT_TRUE(events().empty());
    run("protocol = nil");
}

TEST_F(ParseLoop, ConnectionErrorsEndTheSession)
{
    record({"onConnectionError", "onGameEnd"});
    g_game.processGameStart();
    m_protocol->onError(asio::error::make_error_code(asio::error::connection_reset));
    const std::error_code reset = asio::error::make_error_code(asio::error::connection_reset);
    EXPECT_EQ(events(),
              (std::vector<std::string>{fmt::format("onConnectionError(\"{}\", {})", reset.message(), reset.value()),
                                        "onGameEnd()"}));
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_FALSE(g_game.isOnline());

    // The end of the stream raises no onConnectionError, and the session still ends.
    newProtocol();
    g_game.processGameStart();
    clearEvents();
    m_protocol->onError(asio::error::make_error_code(asio::error::misc_errors::eof));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);

    // Before the game has started, the end of the stream is the server refusing the login.
    newProtocol();
    clearEvents();
    m_protocol->onError(asio::error::make_error_code(asio::error::misc_errors::eof));
    EXPECT_EQ(events(), std::vector<std::string>{fmt::format("onConnectionError(\"{}\", {})",
                                                             "the server closed the connection before the game started",
                                                             int(asio::error::misc_errors::eof))});
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_FALSE(g_game.isLogging());

    // A protocol that is no longer the session's raises nothing.
    clearEvents();
    m_protocol->onError(reset);
    EXPECT_TRUE(events().empty());
}

TEST_F(ParseLoop, FirstMessageSizeMismatchEndsTheSession)
{
    record({"onChangeWorldTime", "onGameEnd"});
    enable(Qln::FeatureMessageSizeCheck);
    g_game.processGameStart();
    const std::string body = gameserver::sentinel();
    {
        LogExpectation log;
        log.expect(Fw::LogError, "invalid message size");
        feed(MessageBuilder().u16(uint16_t(body.size() + 1)).raw(body).bytes());
    }
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    // Disconnected: nothing more is parsed.
    feed(body);
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});

    // A matching size is read and the message parses; later messages carry no size.
    newProtocol();
    clearEvents();
    feedWithSentinel(MessageBuilder().u16(uint16_t(body.size())).bytes());
    clearEvents();
    feedWithSentinel("");
}

TEST_F(ParseLoop, FirstMessageFromClient1405SkipsOneByte)
{
    useClient(1405, {Qln::FeatureMessageSizeCheck});
    newProtocol();
    feedWithSentinel(bytes({0x00}));
    feedWithSentinel("");
}

// A parser that fails with an exception from outside the framework's family.
class FaultyProtocol : public ProtocolGame
{
protected:
    bool parseOpcode(uint8_t opcode, const InputMessagePtr& msg) override
    {
        if (opcode == 0x01)
            throw std::out_of_range("invalid bitset position");
        return ProtocolGame::parseOpcode(opcode, msg);
    }
};

TEST_F(ParseLoop, ForeignExceptionsAreReportedLikeParseErrors)
{
    g_lua.registerClass("FaultyProtocol", "ProtocolGame");
    m_protocol = std::make_shared<FaultyProtocol>();
    g_game.setProtocolGame(m_protocol);
    record({"onChangeWorldTime"});
    LogExpectation log;
    log.expect(Fw::LogError,
               "last opcode: 0x01 (1), prev opcode: 0xEF (239), protocol: 1098): invalid bitset position\n"
               "Next unread bytes: EF 17 3B \n");
    EXPECT_NO_THROW(feed(bytes({0xEF, 1, 2, 0x01, 0xEF, 23, 59})));
    log.check();
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(1, 2)"});
    EXPECT_NE(
        packetLog().find("current: 0x01 (1), prev: 0xEF (239), error: invalid bitset position\nBytes: EF 17 3B \n"),
        std::string::npos);
    feedWithSentinel("");
}
