/*
 * Drives the creature-update opcodes through the protocol parser by feeding built messages, then
 * checks the raised events and the state of a creature registered in g_map. Every feed goes
 * through feedWithSentinel, whose trailing message raises onChangeWorldTime(23, 59); seeing that
 * event last shows the bytes before it were consumed exactly. The fixture's addCreature registers
 * a creature under KNOWN, and MISSING is never added. A message for MISSING therefore makes the
 * parser log "could not get creature with id" while still reading the message's fields. Tests with
 * a version-dependent layout call useClient and then newProtocol before feeding.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/creature.h"
#include "game/paperdoll.h"
#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

class CreatureUpdates : public ProtocolTest
{
protected:
    // Id that addCreature registers in the map, so lookups by the parser succeed.
    static constexpr uint32_t KNOWN = 0x40000010;
    // Id that no test registers, so every lookup for it fails and exercises the missing-creature
    // path.
    static constexpr uint32_t MISSING = 0x40000099;

    // Creates a creature with the given id and adds it to g_map, where the parser finds it by id.
    // It returns the pointer so a test can inspect what the messages changed.
    CreaturePtr addCreature(uint32_t id)
    {
        const auto creature = std::make_shared<Creature>();
        creature->setId(id);
        g_map.addCreature(creature);
        return creature;
    }
};

// Every message of the common rule: a missing creature consumes the message and raises
// nothing; a known one raises its event once on a change and nothing when the value is the
// same again.
TEST_F(CreatureUpdates, CommonRuleTable)
{
    // One opcode's case: the bytes after the id, the events of a first and a second identical
    // feed, and optional state assertions.
    struct Row
    {
        uint8_t opcode;
        // The fields after the creature id.
        std::string fields;
        // Events expected from the first feed to the known creature, not counting the sentinel's
        // event.
        std::vector<std::string> events;
        // Events expected when the same message is fed again. An empty list means a repeated value
        // raises nothing, while 0x94 raises onPlayerHelpersUpdate(7) both times.
        std::vector<std::string> again;
        // Runs after both feeds; nullptr skips the state check.
        std::function<void(const CreaturePtr&)> check;
    };
    // Encodes through MessageBuilder so the byte order matches what the parser reads from other
    // builder fields.
    const auto u16 = [](uint16_t v) { return MessageBuilder().u16(v).bytes(); };
    const auto str = [](const std::string& s) { return MessageBuilder().string(s).bytes(); };
    gameserver::OutfitRecord look;
    look.lookType = 2;
    look.head = 5;
    const std::vector<Row> rows = {
        {0x34, u16(1), {}, {}, [](const CreaturePtr& c) { EXPECT_EQ(c->getAttachedEffects().size(), 2u); }},
        {0x35, u16(1), {}, {}, [](const CreaturePtr& c) { EXPECT_TRUE(c->getAttachedEffects().empty()); }},
        {0x36, str("none"), {}, {}, nullptr},
        {0x38, "\x01", {}, {}, [](const CreaturePtr& c) { EXPECT_TRUE(c->getTyping()); }},
        {0x86,
         "\x05",
         {},
         {},
         [](const CreaturePtr& c) {
             // After two 0x86 feeds with palette index 5, the timed square is shown in that
             // colour.
             EXPECT_TRUE(c->isTimedSquareVisible());
             EXPECT_EQ(c->getTimedSquareColor(), Color::fromPaletteIndex(5));
         }},
        {0x8C, "\x32", {"onHealthPercentChange(50, 100)"}, {}, nullptr},
        {0x8D,
         "\x07\x09",
         {},
         {},
         [](const CreaturePtr& c) {
             // The two bytes "\x07\x09" are read as intensity 7 and then colour 9.
             EXPECT_EQ(c->getLight().intensity, 7);
             EXPECT_EQ(c->getLight().color, 9);
         }},
        {0x8F, u16(300) + u16(250), {"onSpeedChange(250, 0)", "onBaseSpeedChange(300, 0)"}, {}, nullptr},
        {0x90, "\x02", {"onSkullChange(2)"}, {}, nullptr},
        {0x91, "\x03", {"onShieldChange(3)"}, {}, nullptr},
        {0x92, std::string("\x00", 1), {}, {}, [](const CreaturePtr& c) { EXPECT_TRUE(c->isPassable()); }},
        {0x93,
         std::string("\x00\x00", 2),
         {},
         {},
         [](const CreaturePtr& c) {
             EXPECT_TRUE(c->isStaticSquareVisible());
             EXPECT_EQ(c->getStaticSquareColor(), Color::fromPaletteIndex(1));
         }},
        {0x94, u16(7), {"onPlayerHelpersUpdate(7)"}, {"onPlayerHelpersUpdate(7)"}, nullptr},
        {0x95, "\x02", {"onTypeChange(2)"}, {}, nullptr},
    };
    // Parser name that each opcode puts into its missing-creature debug line, used to build the
    // exact expected text.
    const std::map<uint8_t, const char*> parsers = {
        {0x34, "parseAttachedEffect"},  {0x35, "parseDetachEffect"},   {0x36, "parseCreatureShader"},
        {0x38, "parseCreatureTyping"},  {0x86, "parseCreatureMark"},   {0x8C, "parseCreatureHealth"},
        {0x8D, "parseCreatureLight"},   {0x8F, "parseCreatureSpeed"},  {0x90, "parseCreatureSkulls"},
        {0x91, "parseCreatureShields"}, {0x92, "parseCreatureUnpass"}, {0x93, "parseCreatureSquare"},
        {0x94, "parsePlayerHelpers"},   {0x95, "parseCreatureType"},
    };
    // Registers effect id 1 so that the u16(1) in 0x34 and 0x35 resolves. Row 0x34 expects two
    // attached effects after its two feeds. The registration is cleared at the end so later tests
    // do not see it.
    g_attachedEffects.registerByThing(1, "one", 1, ThingCategoryEffect);
    // Collects debug lines. Each take() returns what was gathered, and calling it before a feed
    // discards older lines.
    LogTap debug;
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("0x{:02X}", row.opcode));
        // Rebuilds the map for every row so state left by one opcode cannot make another row's
        // value look unchanged.
        g_map.clean();
        const CreaturePtr creature = addCreature(KNOWN);
        // Health 100 makes row 0x8C's value of 50 a change, raising onHealthPercentChange(50, 100)
        // with the new value first. Passable false lets row 0x92's zero byte show as a switch to
        // passable.
        creature->setHealthPercent(100);
        creature->setPassable(false);
        // Detaching needs something to detach; row 0x35 then expects the effect list to be empty.
        if (row.opcode == 0x35)
            creature->attachEffect(g_attachedEffects.getById(1));
        // Records the creature's own callbacks; onPlayerHelpersUpdate is recorded separately as a
        // global event.
        recordObject(creature, {"onHealthPercentChange", "onSpeedChange", "onBaseSpeedChange", "onSkullChange",
                                "onShieldChange", "onTypeChange", "onOutfitChange"});
        record({"onPlayerHelpersUpdate"});
        const std::string withSentinel = "onChangeWorldTime(23, 59)";

        clearEvents();
        debug.take();
        // Only the sentinel's event may follow this message, which shows the fields were skipped
        // over even though the creature is missing.
        feedWithSentinel(MessageBuilder().u8(row.opcode).u32(MISSING).raw(row.fields).bytes());
        EXPECT_EQ(events(), std::vector<std::string>{withSentinel}) << "missing creature";
        EXPECT_EQ(debug.take(),
                  std::vector<std::string>{fmt::format("ProtocolGame::{}: could not get creature with id {}",
                                                       parsers.at(row.opcode), MISSING)});

        debug.take();
        // Feeds the same message twice, first against row.events and then against row.again, each
        // followed by the sentinel's event.
        for (const auto* expected : {&row.events, &row.again}) {
            clearEvents();
            feedWithSentinel(MessageBuilder().u8(row.opcode).u32(KNOWN).raw(row.fields).bytes());
            std::vector<std::string> wanted = *expected;
            wanted.push_back(withSentinel);
            EXPECT_EQ(events(), wanted);
        }
        if (row.check)
            row.check(creature);
        // Neither feed to the known creature may log a lookup failure.
        EXPECT_TRUE(debug.take().empty()) << "a known creature logs nothing";
    }
    g_attachedEffects.clear();
}

TEST_F(CreatureUpdates, OutfitIsSetOnTheKnownCreature)
{
    enable(Qln::FeatureLookTypeU16);
    const CreaturePtr creature = addCreature(KNOWN);
    gameserver::OutfitRecord look;
    look.lookType = 2;
    look.head = 5;
    // Sends the outfit to MISSING before KNOWN in one feed; the known creature receives type 2 and
    // head 5 only if the first outfit's bytes were read fully.
    feedWithSentinel(MessageBuilder().u8(0x8E).u32(MISSING).outfit(look).u8(0x8E).u32(KNOWN).outfit(look).bytes());
    EXPECT_EQ(creature->getOutfit().type, 2);
    EXPECT_EQ(creature->getOutfit().head, 5);
}

TEST_F(CreatureUpdates, SpeedCarriesTheBaseSpeedFrom1059)
{
    const CreaturePtr creature = addCreature(KNOWN);
    recordObject(creature, {"onSpeedChange", "onBaseSpeedChange"});
    // Up to 1058, 0x8F carries only the speed. The old speed in onSpeedChange(180, 0) is 0, and
    // the base speed stays 0.
    useClient(1058, {});
    newProtocol();
    clearEvents();
    // Six bytes after the opcode.
    feedWithSentinel(MessageBuilder().u8(0x8F).u32(KNOWN).u16(180).bytes());
    EXPECT_EQ(events(), (std::vector<std::string>{"onSpeedChange(180, 0)", "onChangeWorldTime(23, 59)"}));
    EXPECT_EQ(creature->getBaseSpeed(), 0);

    useClient(1059, {});
    newProtocol();
    clearEvents();
    // From 1059 the base speed comes first and the speed second: 300 and 190 give
    // onSpeedChange(190, 180) and onBaseSpeedChange(300, 0).
    feedWithSentinel(MessageBuilder().u8(0x8F).u32(KNOWN).u16(300).u16(190).bytes());
    EXPECT_EQ(events(), (std::vector<std::string>{"onSpeedChange(190, 180)", "onBaseSpeedChange(300, 0)",
                                                  "onChangeWorldTime(23, 59)"}));
    // A base speed of 0 is never applied.
    clearEvents();
    // Speed 190 matches the current value, so it raises nothing, and the zero base speed leaves
    // 300 in place.
    feedWithSentinel(MessageBuilder().u8(0x8F).u32(KNOWN).u16(0).u16(190).bytes());
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"});
    EXPECT_EQ(creature->getBaseSpeed(), 300);
}

TEST_F(CreatureUpdates, SquaresByVersionAndKind)
{
    const CreaturePtr creature = addCreature(KNOWN);
    // At 1075, 0x93 carries only a colour byte.
    useClient(1075, {});
    newProtocol();
    // No kind byte: always a timed square, also for colour 0 and 255.
    feedWithSentinel(MessageBuilder().u8(0x93).u32(KNOWN).u8(0).bytes());
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_FALSE(creature->isStaticSquareVisible());

    // From 1076 a kind byte comes before the colour: kind 0 sets the static square and colour 255
    // hides it, while kind 2 shows the timed square.
    useClient(1076, {});
    newProtocol();
    // Hiding the timed square first lets the kind-0 feed prove that it does not show the timed
    // square.
    creature->hideTimedSquare();
    feedWithSentinel(MessageBuilder().u8(0x93).u32(KNOWN).u8(0).u8(7).bytes());
    EXPECT_TRUE(creature->isStaticSquareVisible());
    EXPECT_EQ(creature->getStaticSquareColor(), Color::fromPaletteIndex(7));
    EXPECT_FALSE(creature->isTimedSquareVisible());
    feedWithSentinel(MessageBuilder().u8(0x93).u32(KNOWN).u8(0).u8(255).bytes());
    EXPECT_FALSE(creature->isStaticSquareVisible());
    feedWithSentinel(MessageBuilder().u8(0x93).u32(KNOWN).u8(2).u8(255).bytes());
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_FALSE(creature->isStaticSquareVisible());
}

TEST_F(CreatureUpdates, CreatureDataSubTypes)
{
    const CreaturePtr creature = addCreature(KNOWN);
    LogTap debug;
    // Vocation bytes of a missing creature are read all the same.
    for (const uint8_t kind : {11, 12, 13}) {
        SCOPED_TRACE(int(kind));
        // Sub-types 11, 12 and 13 each read one value byte. Feeding the kind as the value lets the
        // vocation be compared with the kind directly.
        feedWithSentinel(MessageBuilder().u8(0x8B).u32(MISSING).u8(kind).u8(4).bytes());
        EXPECT_EQ(debug.take(), std::vector<std::string>{fmt::format(
                                    "ProtocolGame::parseCreatureData: could not get creature with id {}", MISSING)});
        feedWithSentinel(MessageBuilder().u8(0x8B).u32(KNOWN).u8(kind).u8(kind).bytes());
        EXPECT_EQ(creature->getVocation(), kind);
    }
    // Icons: the known creature's are replaced; a missing creature's list is dropped.
    const auto icons = MessageBuilder().u8(2).u8(1).u8(2).u16(3).u8(4).u8(5).u16(6).bytes();
    debug.take();
    feedWithSentinel(MessageBuilder().u8(0x8B).u32(MISSING).u8(14).raw(icons).bytes());
    EXPECT_EQ(debug.take().front(),
              fmt::format("ProtocolGame::parseCreatureData: could not get creature with id {}", MISSING));
    feedWithSentinel(MessageBuilder().u8(0x8B).u32(KNOWN).u8(14).raw(icons).bytes());
    ASSERT_EQ(creature->getIcons().size(), 2u);
    EXPECT_EQ(creature->getIcons()[1].count, 6);
    // Other sub-types carry nothing.
    feedWithSentinel(MessageBuilder().u8(0x8B).u32(KNOWN).u8(9).bytes());
    // Sub-type 0: a whole creature record with its kind.
    gameserver::CreatureRecord record;
    // The record carries KNOWN, so direction 1 lands on the known creature even though the outer
    // id is MISSING.
    record.kind = 0x63;
    record.id = KNOWN;
    record.direction = 1;
    feedWithSentinel(MessageBuilder().u8(0x8B).u32(MISSING).u8(0).creature(record).bytes());
    EXPECT_EQ(creature->getDirection(), 1);
}

TEST_F(CreatureUpdates, TrappersReadEveryIdEvenWhenTooMany)
{
    addCreature(KNOWN);
    MessageBuilder nine;
    // Nine ids after the count. Index 4 is KNOWN and the rest are distinct missing ids.
    nine.u8(0x87).u8(9);
    for (int i = 0; i < 9; ++i)
        nine.u32(i == 4 ? KNOWN : MISSING + i);
    LogExpectation log;
    // A count of nine raises this error, yet every id is still looked up. Each of the eight
    // missing ids logs its own line, and the known one logs nothing.
    log.expect(Fw::LogError, "ProtocolGame::parseTrappers: too many trappers");
    LogTap debug;
    feedWithSentinel(nine.bytes());
    log.check();
    std::vector<std::string> missing;
    for (int i = 0; i < 9; ++i)
        if (i != 4)
            missing.push_back(
                fmt::format("ProtocolGame::parseTrappers: could not get creature with id {}", MISSING + i));
    EXPECT_EQ(debug.take(), missing);
    // Counts of 0 and 1 right after show the stream stays aligned.
    feedWithSentinel(MessageBuilder().u8(0x87).u8(0).u8(0x87).u8(1).u32(KNOWN).bytes());
}

TEST_F(CreatureUpdates, Paperdolls)
{
    useClient(1098, {});
    newProtocol();
    g_paperdolls.registerPaperdoll(1, 1);
    g_paperdolls.registerPaperdoll(2, 1);
    g_paperdolls.registerPaperdoll(3, 1);
    const CreaturePtr creature = addCreature(KNOWN);
    // Builds one 0x3C message that attaches the given paperdoll id with the given priority to a
    // creature.
    const auto attach = [](uint32_t id, uint16_t paperdoll, uint8_t priority) {
        return MessageBuilder().u8(0x3C).u32(id).paperdoll({paperdoll, priority, 0, 0, 0, 0, 0, ""}).bytes();
    };
    // Twice the same id attaches it once.
    feedWithSentinel(attach(KNOWN, 1, 3) + attach(KNOWN, 1, 3) + attach(KNOWN, 2, 4) + attach(KNOWN, 3, 3));
    // Paperdoll 1 is sent twice but counted once, leaving 1, 2 and 3.
    ASSERT_EQ(creature->getPaperdolls().size(), 3u);

    {
        LogExpectation log;
        // The attach and the detach to MISSING each log one error, and both messages are consumed.
        log.expect(Fw::LogError, fmt::format("could not get creature with id {}", MISSING), 2);
        feedWithSentinel(attach(MISSING, 1, 3) + MessageBuilder().u8(0x3D).u32(MISSING).u8(0).u16(1).bytes());
    }

    // Mode 1 takes the low byte of the value as the priority: both of priority 3 go, each
    // telling its onDetach with the creature.
    run("detached = {}");
    for (const PaperdollPtr& paperdoll : creature->getPaperdolls()) {
        // Gives each attached paperdoll an onDetach that appends its own id to the Lua table
        // detached.
        g_lua.pushSharedObject(paperdoll);
        g_lua.setGlobal("__p");
        run(fmt::format("__p.onDetach = function(self, owner) detached[#detached + 1] = {} end", paperdoll->getId()));
    }
    // 0x0203 has low byte 3, so paperdolls 1 and 3, both of priority 3, are detached in that
    // order, and 2 (priority 4) stays.
    feedWithSentinel(MessageBuilder().u8(0x3D).u32(KNOWN).u8(1).u16(0x0203).bytes());
    EXPECT_EQ(eval<std::vector<int>>("detached"), (std::vector<int>{1, 3}));
    ASSERT_EQ(creature->getPaperdolls().size(), 1u);
    EXPECT_EQ(creature->getPaperdolls()[0]->getId(), 2);
    // Mode 0 detaches by id.
    feedWithSentinel(MessageBuilder().u8(0x3D).u32(KNOWN).u8(0).u16(2).bytes());
    EXPECT_TRUE(creature->getPaperdolls().empty());
    // Clears the registered paperdolls so later tests start without them.
    g_paperdolls.clear();
}

TEST_F(CreatureUpdates, MapShaderWithoutAViewIsReadAndIgnored)
{
    // With no map view the shader name is read and dropped; the sentinel check shows its bytes
    // were consumed.
    ASSERT_TRUE(g_map.getMapViews().empty());
    feedWithSentinel(MessageBuilder().u8(0x37).string("fog").bytes());
}
