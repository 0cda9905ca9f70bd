// The session messages fed through the parse loop: the login answers, the gamemaster actions,
// death, the session end, the server error and the extended-opcode channel.
#include <gtest/gtest.h>

#include "game/creature.h"
#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

namespace {

// SessionMessages adds nothing to ProtocolTest; its tests pick a client with useClient, choose the
// events to capture with record and read them back through events().
class SessionMessages : public ProtocolTest
{ };

} // namespace

TEST_F(SessionMessages, GMActionsCountByVersion)
{
    struct Case
    {
        uint16_t version;
        size_t count;
    };
    // Each version reads its own number of action bytes: 849 and 840 read 23, 850 reads 20 and 839
    // reads 32.
    for (const Case c : {Case{849, 23}, Case{850, 20}, Case{840, 23}, Case{839, 32}}) {
        SCOPED_TRACE(c.version);
        useClient(c.version, {});
        record({"onGMActions"});
        clearEvents();
        std::string actions;
        // Bytes run from 1 to count, so the last stored action equals count only if the whole body
        // was read; for 850 the bytes are 1 to 20 and back() is 20.
        for (size_t i = 0; i < c.count; ++i)
            actions += char(i + 1);
        feedWithSentinel(opcode(ServerOpcode::GmActions) + actions);
        EXPECT_EQ(g_game.getGMActions().size(), c.count);
        EXPECT_EQ(g_game.getGMActions().back(), c.count);
        EXPECT_TRUE(g_game.isGM());
    }
}

TEST_F(SessionMessages, DeathTypeAndPenalty)
{
    struct Case
    {
        std::vector<Qln::GameFeature> features;
        std::string body;
        const char* event;
    };
    // Without FeatureDeathPenalty no penalty byte is read and it stays 100, while with it the byte
    // 0x32 gives 50. With FeatureDeathType the type byte comes first and only type 0 is followed
    // by a penalty byte, so type 1 keeps 100 even with both features on.
    const std::vector<Case> cases = {
        {{}, "", "onDeath(0, 100)"},
        {{Qln::FeatureDeathPenalty}, "\x32", "onDeath(0, 50)"},
        {{Qln::FeatureDeathPenalty, Qln::FeatureDeathType}, std::string("\x00\x32", 2), "onDeath(0, 50)"},
        {{Qln::FeatureDeathPenalty, Qln::FeatureDeathType}, "\x01", "onDeath(1, 100)"},
        {{Qln::FeatureDeathType}, "\x02", "onDeath(2, 100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        useClient(1098, {});
        for (const Qln::GameFeature feature : c.features)
            enable(feature);
        // Clearing the dead flag before each case makes the isDead check prove that this case's
        // message set it.
        g_game.setDead(false);
        record({"onDeath"});
        clearEvents();
        feedWithSentinel(opcode(ServerOpcode::Death) + c.body);
        EXPECT_EQ(events().front(), c.event);
        EXPECT_TRUE(g_game.isDead());
    }
    // From 1281 one more byte follows.
    useClient(1281, {Qln::FeatureDeathPenalty});
    clearEvents();
    // With FeatureDeathType off no type byte leads, so the event reports type 0 and penalty 10.
    feedWithSentinel(opcode(ServerOpcode::Death) + std::string("\x0A\x00", 2));
    EXPECT_EQ(events().front(), "onDeath(0, 10)");
}

TEST_F(SessionMessages, LoginAnswers)
{
    record({"onLogin", "onPendingGame", "onStoreInit", "onSessionEnd", "onServerError", "onLoginError", "onLoginAdvice",
            "onLoginWait", "onUpdateNeeded"});

    // 0x0A with FeatureLoginPending off is a whole login success.
    useClient(1098, {});
    // Body after 0x0A: u32 player id 77, u16 server beat 40, then three bytes, one of which turns
    // canReportBugs on.
    feedWithSentinel(MessageBuilder().u8(0x0A).u32(77).u16(40).u8(1).u8(0).u8(0).bytes());
    EXPECT_EQ(events().front(), "onLogin()");
    EXPECT_EQ(m_player->getId(), 77u);
    EXPECT_EQ(g_game.getServerBeat(), 40);
    EXPECT_TRUE(g_game.canReportBugs());

    // With FeatureLoginPending it is the pending game, answered with 0x0F.
    useClient(1098, {Qln::FeatureLoginPending});
    clearEvents();
    // The opcode alone makes up the pending message; no body follows it.
    feedWithSentinel(opcode(ServerOpcode::LoginOrPending));
    EXPECT_EQ(events().front(), "onPendingGame()");

    // The speed law, no bug reports, the store and the bytes of 1281 and
    // FeatureExtendedCharacterData.
    useClient(1281,
              {Qln::FeatureSpeedLaw, Qln::FeatureStore, Qln::FeatureExtendedCharacterData, Qln::FeatureNoBugReports});
    clearEvents();
    // At 1281 with these features three doubles for the speed formula follow the beat, then the
    // store's name and a u16 sit between byte pairs; the store event is raised before onLogin.
    feedWithSentinel(MessageBuilder()
                         .u8(0x17)
                         .u32(78)
                         .u16(50)
                         .doubleValue(1.5)
                         .doubleValue(2.5)
                         .doubleValue(-3.25)
                         .u8(0)
                         .u8(0)
                         .string("shop")
                         .u16(25)
                         .u8(0)
                         .u8(0)
                         .bytes());
    EXPECT_EQ(events()[0], "onStoreInit(\"shop\", 25)");
    EXPECT_EQ(events()[1], "onLogin()");
    EXPECT_FALSE(g_game.canReportBugs());
    EXPECT_TRUE(Creature::hasSpeedFormula());
    // Resets the static speed formula so the one set here does not carry into later tests.
    Creature::setSpeedFormula(0, 0, 0);

    useClient(1098, {});
    clearEvents();
    // Seven messages share one buffer, so each must read exactly its own body: 0x19 with two bytes
    // and 0x1A with one raise no recorded event, 0x1A's byte 1 turns bug reports on, and 0xED
    // carries a code byte before its text.
    feedWithSentinel(MessageBuilder()
                         .u8(0x18)
                         .u8(3)
                         .u8(0x19)
                         .u8(1)
                         .u8(2)
                         .u8(0x1A)
                         .u8(1)
                         .u8(0xED)
                         .u8(2)
                         .string("oops")
                         .u8(0x14)
                         .string("no")
                         .u8(0x15)
                         .string("advice")
                         .u8(0x16)
                         .string("wait")
                         .u8(9)
                         .u8(0x11)
                         .string("sig")
                         .bytes());
    // The last event, onChangeWorldTime(23, 59), follows all seven and comes from the sentinel
    // that feedWithSentinel appends.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"onSessionEnd(3)", "onServerError(2, \"oops\")", "onLoginError(\"no\")",
                                        "onLoginAdvice(\"advice\")", "onLoginWait(\"wait\", 9)",
                                        "onUpdateNeeded(\"sig\")", "onChangeWorldTime(23, 59)"}));
    EXPECT_TRUE(g_game.canReportBugs());
    feedWithSentinel(MessageBuilder().u8(0x1A).u8(0).bytes());
    EXPECT_FALSE(g_game.canReportBugs());
}

TEST_F(SessionMessages, ExtendedOpcodes)
{
    // Installs a Lua handler that records each extended opcode reaching the script side; the
    // handler is removed at the end so later tests do not call it.
    run("function ProtocolGame.onExtendedOpcode(self, opcode, buffer) __record('onExtendedOpcode', opcode, buffer) "
        "end");
    const auto extended = [](uint8_t opcode, const std::string& buffer) {
        // An extended message is opcode 0x32, the extended opcode byte and the buffer as a
        // length-prefixed string.
        return MessageBuilder().u8(0x32).u8(opcode).string(buffer).bytes();
    };

    // 0 enables sending; before it nothing leaves.
    LogExpectation log;
    // Sending before any extended opcode 0 has arrived is refused with exactly one logged error.
    log.expect(Fw::LogError, "Unable to send extended opcode 9, extended opcodes are not enabled", 1);
    m_protocol->sendExtendedOpcode(9, "x");
    log.check();
    feedWithSentinel(extended(0, "ignored"));
    EXPECT_TRUE(m_protocol->isExtendedOpcodesEnabled());

    // 247: the surface floor, clamped to the sea floor (7) and max-z (15).
    for (const auto& [buffer, floor] : std::vector<std::pair<std::string, int>>{
             {"15", 15}, {"3", 7}, {"abc", 7}, {"20", 15}, {" +9 floors", 9}, {"99999999999", 7}}) {
        SCOPED_TRACE(buffer);
        // Resetting to 0 first means a message that changed nothing fails the check.
        g_map.setSurfaceFloorLimit(0);
        feedWithSentinel(extended(247, buffer));
        EXPECT_EQ(g_map.getSurfaceFloorLimit(), floor);
    }

    // 248: exactly "1" sets the item extra data.
    for (const auto& [buffer, on] : std::vector<std::pair<std::string, bool>>{
             {"1", true}, {"", false}, {"1", true}, {"11", false}, {"1", true}, {"10", false}}) {
        SCOPED_TRACE(buffer);
        feedWithSentinel(extended(248, buffer));
        EXPECT_EQ(m_protocol->getItemExtraData(), on);
    }

    clearEvents();
    // Opcodes 1 and 250 reach the Lua handler with their buffers, the empty one included, in the
    // order they were fed.
    feedWithSentinel(extended(1, "one") + extended(250, ""));
    EXPECT_EQ(events(), (std::vector<std::string>{"onExtendedOpcode(1, \"one\")", "onExtendedOpcode(250, \"\")",
                                                  "onChangeWorldTime(23, 59)"}));
    run("ProtocolGame.onExtendedOpcode = nil");
}
