/*
 * Checks the chat messages: talk, text messages, edit texts and lists, channels, rule violations
 * and tutorial hints, with the fields each carries under a client version and feature set. use()
 * switches the version and features, builds a new protocol and records the chat events again.
 * eventsOf feeds a body with the sentinel and returns its events without the sentinel's. Modes are
 * written as client values and turned into wire bytes by code(), and floatingTexts() reads the
 * texts a message leaves on the map. Errors are checked by feeding the sentinel behind a bad
 * message and expecting no event at all.
 */
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "game/animatedtext.h"
#include "protocol/protocoltest.h"

using gameserver::ItemRecord;
using gameserver::MessageBuilder;

class ChatMessages : public ProtocolTest
{
protected:
    // Every test starts at client 1000 with no features, the version most mode rows use.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        use(1000, {});
    }

    void use(uint16_t client, std::initializer_list<Qln::GameFeature> features)
    {
        useClient(client, features);
        newProtocol();
        record({"onTalk", "onTextMessage", "onEditText", "onEditList", "onChannelList", "onOpenChannel",
                "onOpenPrivateChannel", "onRuleViolationChannel", "onRuleViolationRemove", "onRuleViolationCancel",
                "onRuleViolationLock", "onOpenOwnPrivateChannel", "onCloseChannel", "onTutorialHint",
                "onChannelEvent"});
    }

    // The events of the body fed with the sentinel, the sentinel's taken off.
    std::vector<std::string> eventsOf(const std::string& body)
    {
        clearEvents();
        feedWithSentinel(body);
        std::vector<std::string> log = events();
        // The sentinel is parsed after the body, so its event is the last one.
        if (!log.empty())
            log.pop_back();
        return log;
    }

    // Maps a client mode to the byte this version sends; 255 marks a mode with no byte in the
    // version, which the tests assert against before building a message.
    static uint8_t code(uint8_t mode) { return ProtocolGame::translateMessageModeToServer(mode); }

    // The floating texts on the map as "text/colour index".
    static std::vector<std::string> floatingTexts()
    {
        // Runs pending draw tasks first, so texts added through the dispatcher are on the map
        // before it is read.
        g_drawDispatcher.poll();
        std::vector<std::string> out;
        // Each text's colour is compared with all 256 palette indices and the first match is kept,
        // giving entries such as "30/2". A text whose colour matches no index is left out.
        for (const AnimatedTextPtr& text : g_map.getAnimatedTexts())
            for (int color = 0; color < 256; ++color)
                if (text->getColor() == Color::fromPaletteIndex(color, 1.f)) {
                    out.push_back(text->getText() + "/" + std::to_string(color));
                    break;
                }
        return out;
    }

    const Position m_pos{300, 400, 6};
    // How m_pos appears in event text.
    static constexpr const char* POS = "{x=300, y=400, z=6}";
};

// The three field groups of talk, for every mode in them, each under a version whose table has
// the mode.
TEST_F(ChatMessages, TalkModeGroups)
{
    // What follows the mode byte: a position, a u16 channel id, a u32 that is read and dropped, or
    // nothing. The event shows the channel (0 outside a channel) and the position or nil.
    enum Group
    {
        AtPosition,
        InChannel,
        Plain,
        Ignored32,
    };
    struct Row
    {
        uint16_t client;
        uint8_t mode;
        Group group;
    };
    std::vector<Row> rows;
    for (const uint8_t mode : {1, 2, 3, 9, 11, 34, 35})
        rows.push_back({1000, mode, AtPosition});
    // Each mode is tried under a version whose table has it: 43 and 44 at 800, and 51 and 56 at
    // 1098.
    for (const uint8_t mode : {43, 44})
        rows.push_back({800, mode, AtPosition});
    for (const uint8_t mode : {51, 56})
        rows.push_back({1098, mode, AtPosition});
    for (const uint8_t mode : {6, 7, 8, 13})
        rows.push_back({1000, mode, InChannel});
    for (const uint8_t mode : {4, 5, 10, 12, 14})
        rows.push_back({1000, mode, Plain});
    for (const uint8_t mode : {48, 49})
        rows.push_back({800, mode, Plain});
    rows.push_back({800, 47, Ignored32});
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("client {} mode {}", row.client, row.mode));
        use(row.client, {});
        // A mode the version cannot encode would leave the row testing nothing.
        ASSERT_NE(code(row.mode), 255);
        MessageBuilder b;
        b.u8(0xAA).string("bob").u8(code(row.mode));
        std::string where = "0, nil";
        switch (row.group) {
        case AtPosition:
            b.position(m_pos);
            where = std::string("0, ") + POS;
            break;
        case InChannel:
            b.u16(9);
            where = "9, nil";
            break;
        case Ignored32: b.u32(0xFFFFFFFF); break;
        case Plain: break;
        }
        b.string("hi");
        // Expected: the name, level 0, the mode, the text, and then the channel and position from
        // the group.
        EXPECT_EQ(eventsOf(b.bytes()),
                  std::vector<std::string>{fmt::format(R"(onTalk("bob", 0, {}, "hi", {}))", row.mode, where)});
    }
}

TEST_F(ChatMessages, TalkWithAnUnknownModeThrows)
{
    record({"onChangeWorldTime"});
    // At client 1000 none of these bytes maps to a mode, and the error names the raw byte. The
    // empty event list shows that the sentinel after it was not parsed.
    for (const uint8_t byte : {0, 43, 255}) {
        SCOPED_TRACE(int(byte));
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogError, fmt::format("ProtocolGame::parseTalk: unknown message mode {}", byte));
        feed(MessageBuilder().u8(0xAA).string("bob").u8(byte).string("hi").bytes() + gameserver::sentinel());
        log.check();
        EXPECT_TRUE(events().empty());
    }
}

TEST_F(ChatMessages, TalkStatementLevelAndNames)
{
    // The statement id with FeatureMessageStatement; from 1281 a non-zero one brings one more byte.
    use(1281, {Qln::FeatureMessageStatement, Qln::FeatureMessageLevel, Qln::FeatureFormatNames});
    // The layout at 1281 with these features is: u32 statement, name, one more byte only when the
    // statement is non-zero, u16 level, mode, text. The name comes out as "Old Sam".
    const auto talk = [this](uint32_t statement, bool extra) {
        MessageBuilder b;
        b.u8(0xAA).u32(statement).string("old sam");
        if (extra)
            b.u8(1);
        b.u16(77).u8(code(4)).string("x");
        return eventsOf(b.bytes());
    };
    EXPECT_EQ(talk(0, false), std::vector<std::string>{R"(onTalk("Old Sam", 77, 4, "x", 0, nil))"});
    EXPECT_EQ(talk(5, true), std::vector<std::string>{R"(onTalk("Old Sam", 77, 4, "x", 0, nil))"});
    // At 1280, without FeatureMessageLevel, there is no level field, so the event shows 0, and no
    // extra byte follows even for statement 5.
    use(1280, {Qln::FeatureMessageStatement, Qln::FeatureFormatNames});
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xAA).u32(5).string("old sam").u8(code(4)).string("x").bytes()),
              std::vector<std::string>{R"(onTalk("Old Sam", 0, 4, "x", 0, nil))"});

    // Names are formatted for talk and the private channel only.
    EXPECT_EQ(
        eventsOf(MessageBuilder()
                     .u8(0xAD)
                     .string("old sam")
                     .u8(0xB2)
                     .u16(3)
                     .string("old sam")
                     .u8(0xF3)
                     .u16(4)
                     .string("old sam")
                     .u8(2)
                     .bytes()),
        (std::vector<std::string>{R"(onOpenPrivateChannel("Old Sam"))", R"(onOpenOwnPrivateChannel(3, "old sam"))",
                                  R"(onChannelEvent(4, "old sam", 2))"}));
}

TEST_F(ChatMessages, TextMessageGroups)
{
    struct Row
    {
        const char* name;
        uint16_t client;
        uint8_t mode;
        std::string fields;
        std::vector<std::string> floating;
    };
    // Each row's fields start at m_pos; the value and colour bytes after it are what the floating
    // texts show as value/colour.
    const auto pos = [this] { return MessageBuilder().position(m_pos); };
    std::vector<Row> rows;
    // These modes carry two pairs of u32 value and u8 colour. A first value of 0 adds no floating
    // text, while the second value is still shown.
    for (const uint8_t mode : {21, 22, 25}) {
        rows.push_back({"two values, the first 0", 1000, mode, pos().u32(0).u8(1).u32(30).u8(2).bytes(), {"30/2"}});
        rows.push_back({"two values", 1000, mode, pos().u32(7).u8(1).u32(30).u8(2).bytes(), {"7/1", "30/2"}});
    }
    // One pair, shown even when the value is 0.
    for (const uint8_t mode : {23, 26, 41})
        rows.push_back({"one value, also 0", 1000, mode, pos().u32(0).u8(5).bytes(), {"0/5"}});
    // The value is a u32 at 1331 and a u64 from 1332; 4294967296 is 2^32, which fits only the
    // wider field.
    for (const uint8_t mode : {24, 27}) {
        rows.push_back({"u32 value", 1331, mode, pos().u32(12).u8(3).bytes(), {"12/3"}});
        rows.push_back({"u64 value", 1332, mode, pos().u64(4294967296ULL).u8(3).bytes(), {"4294967296/3"}});
    }
    // Channel modes carry a u16 channel id and mode 17 carries nothing; neither puts text on the
    // map.
    for (const uint8_t mode : {6, 31, 32, 33})
        rows.push_back({"channel", 1000, mode, MessageBuilder().u16(8).bytes(), {}});
    rows.push_back({"plain", 1000, 17, "", {}});
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{} mode {} client {}", row.name, row.mode, row.client));
        // Clears the map so each row sees only its own floating texts.
        g_map.clean();
        use(row.client, {});
        ASSERT_NE(code(row.mode), 255);
        EXPECT_EQ(eventsOf(MessageBuilder().u8(0xB4).u8(code(row.mode)).raw(row.fields).string("txt").bytes()),
                  std::vector<std::string>{fmt::format(R"(onTextMessage({}, "txt"))", row.mode)});
        EXPECT_EQ(floatingTexts(), row.floating);
    }
    // An empty text reads nothing more.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xB4).u8(code(6)).u16(1).string("").bytes()),
              std::vector<std::string>{R"(onTextMessage(6, ""))"});
}

// Talk and text messages may come from no square (the invalid position): scripts get nil. Any
// other square off the map ends the message before anything of it shows.
TEST_F(ChatMessages, TalkAndTextFromNoSquare)
{
    const auto talk = [](const Position& pos) {
        return MessageBuilder().u8(0xAA).string("bob").u8(code(1)).position(pos).string("hi").bytes();
    };
    // Mode 21 with value 7 in colour 1 and value 0, so a shown text would read "7/1".
    const auto damage = [](const Position& pos) {
        return MessageBuilder().u8(0xB4).u8(code(21)).position(pos).u32(7).u8(1).u32(0).u8(0).string("txt").bytes();
    };
    EXPECT_EQ(eventsOf(talk(Position())), std::vector<std::string>{R"(onTalk("bob", 0, 1, "hi", 0, nil))"});
    EXPECT_EQ(eventsOf(damage(Position())), std::vector<std::string>{R"(onTextMessage(21, "txt"))"});
    // Runs pending draw tasks and clears the map, so the off-map loop starts with no floating
    // text.
    g_drawDispatcher.poll();
    g_map.clean();

    record({"onChangeWorldTime"});
    // z 16, z 255 and x 65535 are all off the map, unlike the default invalid position used above.
    for (const Position& offMap : {Position(300, 400, 16), Position(300, 400, 255), Position(65535, 400, 6)}) {
        SCOPED_TRACE(offMap.toString());
        for (const std::string& body : {talk(offMap), damage(offMap)}) {
            clearEvents();
            LogExpectation log;
            log.expect(Fw::LogError, fmt::format("position {} is not on the map", offMap));
            feed(body + gameserver::sentinel());
            log.check();
            EXPECT_TRUE(events().empty());
            EXPECT_TRUE(floatingTexts().empty());
        }
    }
}

TEST_F(ChatMessages, TextMessageErrors)
{
    record({"onChangeWorldTime"});
    // 255 and a code that the version does not know (mode 255) throw with the byte received.
    for (const uint8_t byte : {255, 50}) {
        SCOPED_TRACE(int(byte));
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogError, fmt::format("ProtocolGame::parseTextMessage: unknown message mode {}", byte));
        feed(MessageBuilder().u8(0xB4).u8(byte).string("x").bytes() + gameserver::sentinel());
        log.check();
        EXPECT_TRUE(events().empty());
    }
    // A message cut short adds no floating text.
    clearEvents();
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    // The u16 9 is read as the text's length with no bytes behind it, so reading fails after both
    // values and colours are read; no floating text may remain.
    feed(MessageBuilder().u8(0xB4).u8(code(21)).position(m_pos).u32(7).u8(1).u32(30).u8(2).u16(9).bytes());
    log.check();
    EXPECT_TRUE(floatingTexts().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(ChatMessages, EditText)
{
    // Each case builds 0x96 with window id 11, then the item, then the maximum length 250, the
    // text and the writer.
    const auto edit = [](MessageBuilder& b) -> MessageBuilder& { return b.u8(0x96).u32(11); };
    const auto tail = [](MessageBuilder& b) -> MessageBuilder& { return b.u16(250).string("text").string("writer"); };
    const std::string expected = R"(onEditText(11, 100, 250, "text", "writer", ""))";
    {
        // At 1009 the item is a bare u16. With FeatureItemShaders the item layout is used instead,
        // and both cases give 100 in the event.
        use(1009, {});
        MessageBuilder b;
        tail(edit(b).u16(PLAIN));
        EXPECT_EQ(eventsOf(b.bytes()), std::vector<std::string>{expected});
    }
    {
        use(1009, {Qln::FeatureItemShaders});
        MessageBuilder b;
        tail(edit(b).item({PLAIN}));
        EXPECT_EQ(eventsOf(b.bytes()), std::vector<std::string>{expected});
    }
    {
        // At 1010 the stackable item is read with its count 3, and the event shows 101.
        use(1010, {});
        MessageBuilder b;
        tail(edit(b).item({STACKABLE, 3}));
        EXPECT_EQ(eventsOf(b.bytes()), std::vector<std::string>{R"(onEditText(11, 101, 250, "text", "writer", ""))"});
    }
    {
        // With FeatureWritableDate, a byte and a date string follow the writer, and the date is
        // the last value in the event.
        use(1281, {Qln::FeatureWritableDate});
        MessageBuilder b;
        tail(edit(b).item({PLAIN})).u8(0).string("today");
        EXPECT_EQ(eventsOf(b.bytes()),
                  std::vector<std::string>{R"(onEditText(11, 100, 250, "text", "writer", "today"))"});
    }
}

TEST_F(ChatMessages, RuleViolationsByVersion)
{
    // Below 1200, 0xAF and 0xB0 each carry a name and 0xAE carries a u16 channel. At 1200, 0xAF
    // carries two u64 and raises no recorded event.
    use(1199, {});
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xAF).string("bob").u8(0xB0).string("ann").u8(0xAE).u16(4).bytes()),
              (std::vector<std::string>{R"(onRuleViolationRemove("bob"))", R"(onRuleViolationCancel("ann"))",
                                        "onRuleViolationChannel(4)"}));
    use(1200, {});
    EXPECT_TRUE(eventsOf(MessageBuilder().u8(0xAF).u64(1).u64(2).bytes()).empty());
    use(1309, {});
    // At 1309, 0xB1 is an empty lock message.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xB1).bytes()), std::vector<std::string>{"onRuleViolationLock()"});
    // From 1310 the opcode is the highscores', which an empty body cannot hold.
    use(1310, {});
    clearEvents();
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    feed(opcode(ServerOpcode::HighscoresOrRuleViolationLock));
    log.check();
    EXPECT_TRUE(events().empty());
}

TEST_F(ChatMessages, ChannelsHintsAndLists)
{
    // A u8 count of entries, each a u16 id and a name; a count of 0 gives an empty table.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xAB).u8(2).u16(1).string("World").u16(5).string("Trade").bytes()),
              std::vector<std::string>{R"(onChannelList({1={1=1, 2="World"}, 2={1=5, 2="Trade"}}))"});
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xAB).u8(0).bytes()), std::vector<std::string>{"onChannelList({})"});
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xAC).u16(7).string("Help").bytes()),
              std::vector<std::string>{R"(onOpenChannel(7, "Help"))"});
    // With FeatureChannelPlayerList, an open channel carries two u16-counted name lists after the
    // name, and neither reaches the event.
    use(1000, {Qln::FeatureChannelPlayerList});
    EXPECT_EQ(
        eventsOf(
            MessageBuilder().u8(0xAC).u16(7).string("Help").u16(2).string("a").string("b").u16(1).string("c").bytes()),
        std::vector<std::string>{R"(onOpenChannel(7, "Help"))"});
    // Three messages in one body: 0xB3 closes channel 7, 0xDC gives hint 3, and 0x97 reads a byte
    // and then a u32 id, which the event puts first.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0xB3).u16(7).u8(0xDC).u8(3).u8(0x97).u8(1).u32(9).string("list").bytes()),
              (std::vector<std::string>{"onCloseChannel(7)", "onTutorialHint(3)", R"(onEditList(9, 1, "list"))"}));
}
