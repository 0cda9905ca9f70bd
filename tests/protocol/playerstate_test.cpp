/*
 * Tests the player-state messages: each test feeds a message body followed by the fixture's
 * sentinel world-time message, then compares the events raised on recorded global and object
 * handlers, and sometimes the resulting game or player state. The PlayerState fixture adds two
 * helpers. eventsOf turns one fed body into the list of events it raised. use switches the client
 * version and builds a fresh protocol before a body is fed. The table test checks message layouts
 * per version and feature; the remaining tests cover repeated messages, unchanged modes, the
 * screenshot handler table, basic player data and cancel target.
 */
#include <string>
#include <vector>

#include "game/creature.h"
#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

class PlayerState : public ProtocolTest
{
protected:
    // The event the sentinel body raises; the same text appears in the parse-loop tests as the
    // last event of a message fed with the sentinel.
    static constexpr const char* SENTINEL_EVENT = "onChangeWorldTime(23, 59)";

    // The events of the body fed with the sentinel, the sentinel's taken off.
    std::vector<std::string> eventsOf(const std::string& body)
    {
        // Events left from earlier feeds would otherwise be counted as this body's.
        clearEvents();
        feedWithSentinel(body);
        std::vector<std::string> log = events();
        // Drops the last event, which is the sentinel's when the body parses to its end; an empty
        // log is returned as it is.
        if (!log.empty())
            log.pop_back();
        return log;
    }

    void use(uint16_t client, std::initializer_list<Qln::GameFeature> features)
    {
        useClient(client, features);
        newProtocol();
        // The first message of a 1405-or-later session has one leading byte skipped, so a lone
        // zero byte is fed first and the body under test is never the first message.
        if (client >= 1405)
            feed(std::string(1, '\0'));
    }
};

// Messages whose length and event follow the version and the features, one row each.
TEST_F(PlayerState, LayoutsAndEvents)
{
    struct Row
    {
        const char* name;
        uint16_t client;
        std::vector<Qln::GameFeature> features;
        std::string body;
        std::vector<std::string> events;
    };
    const auto b = [] { return MessageBuilder(); };
    // Each body starts with its opcode. The trailing fields follow the version or feature:
    // "blessings 1200" carries an extra u8 that shows up as the second argument of the global
    // event only.
    const std::vector<Row> rows = {
        {"blessings 1199",
         1199,
         {},
         b().u8(0x9C).u16(5).bytes(),
         {"player.onBlessingsChange(5, 0)", "onBlessingsChange(5, 0)"}},
        {"blessings 1200",
         1200,
         {},
         b().u8(0x9C).u16(5).u8(2).bytes(),
         {"player.onBlessingsChange(5, 0)", "onBlessingsChange(5, 2)"}},
        {"states u8", 1098, {}, b().u8(0xA2).u8(0x81).bytes(), {"player.onStatesChange(129, 0)"}},
        {"states u16",
         1098,
         {Qln::FeaturePlayerStatesU16},
         b().u8(0xA2).u16(0x8001).bytes(),
         {"player.onStatesChange(32769, 0)"}},
        {"states 1404", 1404, {}, b().u8(0xA2).u32(0x80000001).bytes(), {"player.onStatesChange(2147483649, 0)"}},
        {"states 1404 + 108",
         1404,
         {Qln::FeaturePlayerStatesExtra},
         b().u8(0xA2).u32(4).u8(9).bytes(),
         {"player.onStatesChange(4, 0)"}},
        {"states 1405", 1405, {}, b().u8(0xA2).u64(1ULL << 40).bytes(), {"player.onStatesChange(1099511627776, 0)"}},
        {"states 1405 + 108",
         1405,
         {Qln::FeaturePlayerStatesExtra},
         b().u8(0xA2).u64(8).u8(9).bytes(),
         {"player.onStatesChange(8, 0)"}},
        {"spell cooldown u8", 1098, {}, b().u8(0xA4).u8(7).u32(1500).bytes(), {"onSpellCooldown(7, 1500)"}},
        {"spell cooldown u16",
         1098,
         {Qln::FeatureSpellIdsU16},
         b().u8(0xA4).u16(700).u32(1500).bytes(),
         {"onSpellCooldown(700, 1500)"}},
        {"group cooldown", 1098, {}, b().u8(0xA5).u8(2).u32(4000).bytes(), {"onSpellGroupCooldown(2, 4000)"}},
        {"multi-use cooldown", 1098, {}, b().u8(0xA6).u32(1000).bytes(), {"onMultiUseCooldown(1000)"}},
        {"modes",
         1098,
         {},
         b().u8(0xA7).u8(1).u8(2).u8(1).bytes(),
         {"onFightModeChange(1)", "onChaseModeChange(2)", "onSafeFightChange(true)", "onPVPModeChange(0)"}},
        {"modes with PvP",
         1098,
         {Qln::FeaturePvpMode},
         b().u8(0xA7).u8(0).u8(0).u8(0).u8(3).bytes(),
         {"onFightModeChange(0)", "onChaseModeChange(0)", "onSafeFightChange(false)", "onPVPModeChange(3)"}},
        {"resource type 31", 1098, {}, b().u8(0xEE).u8(31).u32(77).bytes(), {"onResourcesBalanceChange(77, 0, 31)"}},
        {"resource type 0",
         1098,
         {},
         b().u8(0xEE).u8(0).u64(1ULL << 33).bytes(),
         {"onResourcesBalanceChange(8589934592, 0, 0)"}},
        {"resource type 34", 1098, {}, b().u8(0xEE).u8(34).u64(9).bytes(), {"onResourcesBalanceChange(9, 0, 34)"}},
        {"ignored u32", 1098, {}, b().u8(0x9D).u32(1).bytes(), {}},
        {"ignored byte list 1096", 1096, {}, b().u8(0x9E).u8(2).u8(1).u8(2).u8(3).bytes(), {}},
        {"ignored byte list 1097", 1097, {}, b().u8(0x9E).u8(2).u8(1).u8(2).bytes(), {}},
        {"ignored u8", 1098, {}, b().u8(0xA8).u8(1).bytes(), {}},
        // Without an action possible the gates hold back both events.
        {"unjustified points",
         1098,
         {Qln::FeatureUnjustifiedPoints},
         b().u8(0xB7).raw(std::string(7, '\x01')).bytes(),
         {}},
        {"open PvP situations", 1098, {}, b().u8(0xB8).u8(3).bytes(), {}},
        {"cancel target", 1098, {}, b().u8(0xA3).bytes(), {}},
        {"cancel target with sequence", 1098, {Qln::FeatureAttackSequence}, b().u8(0xA3).u32(7).bytes(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Features are enabled one by one after use, so each row starts from a fresh protocol with
        // no features from an earlier row.
        use(row.client, {});
        for (const Qln::GameFeature f : row.features)
            enable(f);
        // A fresh local player per row keeps blessings and states set by an earlier row from
        // hiding a change.
        m_player = std::make_shared<LocalPlayer>();
        g_game.setLocalPlayer(m_player);
        m_protocol->setLocalPlayer(m_player);
        // The prefix tells the player's own events apart from the global ones, as in
        // "player.onBlessingsChange(5, 0)" against "onBlessingsChange(5, 2)".
        recordObject(m_player, {"onBlessingsChange", "onStatesChange"}, "player.");
        record({"onBlessingsChange", "onSpellCooldown", "onSpellGroupCooldown", "onMultiUseCooldown",
                "onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange",
                "onResourcesBalanceChange", "onUnjustifiedPointsChange", "onOpenPvpSituationsChange",
                "onAttackingCreatureChange"});
        EXPECT_EQ(eventsOf(row.body), row.events);
    }
}

TEST_F(PlayerState, BlessingsTwice)
{
    record({"onBlessingsChange"});
    recordObject(m_player, {"onBlessingsChange"}, "player.");
    const std::string message = MessageBuilder().u8(0x9C).u16(3).bytes();
    // The player's event is expected once, while the global event is expected for both messages.
    EXPECT_EQ(eventsOf(message + message),
              (std::vector<std::string>{"player.onBlessingsChange(3, 0)", "onBlessingsChange(3, 0)",
                                        "onBlessingsChange(3, 0)"}));
    EXPECT_EQ(m_player->getBlessings(), 3);
}

TEST_F(PlayerState, ModesRaiseAllFourEvenWhenUnchanged)
{
    record({"onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange"});
    const std::string message = MessageBuilder().u8(0xA7).u8(2).u8(1).u8(0).bytes();
    // The first feed sets the modes, so the second feed carries values equal to the current ones.
    eventsOf(message);
    EXPECT_EQ(eventsOf(message).size(), 4u);
    EXPECT_EQ(g_game.getFightMode(), 2);
    EXPECT_EQ(g_game.getChaseMode(), 1);
    EXPECT_FALSE(g_game.isSafeFight());
}

TEST_F(PlayerState, ScreenshotIsRaisedOnTheLocalPlayerTable)
{
    // A g_game handler is defined too, so a call there would add an extra event to the list below.
    run("g_game.onTakeScreenshot = function() __record('g_game.onTakeScreenshot') end");
    record({"onTakeScreenshot"}, "LocalPlayer");
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0x75).u8(4).bytes()), std::vector<std::string>{"onTakeScreenshot(4)"});
}

TEST_F(PlayerState, BasicPlayerData)
{
    // The recording stays on m_player across the use calls below; only the protocol is rebuilt.
    recordObject(m_player, {"onPremiumChange", "onVocationChange", "onSpellsChange"});
    // FeaturePremiumUntil, FeatureVocationExtra and FeatureSpellIdsU16 fields and the 1281 byte.
    use(1281, {Qln::FeaturePremiumUntil, Qln::FeatureVocationExtra, Qln::FeatureSpellIdsU16});
    m_protocol->setLocalPlayer(m_player);
    // Fields in order: premium 1, premium-until 99, vocation 4, vocation extra 0, spell count 2,
    // ids 300 and 301, then the 1281 byte.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0x9F).u8(1).u32(99).u8(4).u8(0).u16(2).u16(300).u16(301).u8(0).bytes()),
              (std::vector<std::string>{"onPremiumChange(true)", "onVocationChange(4, 0)",
                                        "onSpellsChange({1=300, 2=301}, {})"}));
    // No spells: an empty list, and u8 ids without FeatureSpellIdsU16.
    use(1098, {});
    m_protocol->setLocalPlayer(m_player);
    // Premium 1 and vocation 4 equal the earlier values and raise nothing; the spell list goes
    // from {300, 301} to empty.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0x9F).u8(1).u8(4).u16(0).bytes()),
              (std::vector<std::string>{"onSpellsChange({}, {1=300, 2=301})"}));
    EXPECT_TRUE(m_player->getSpells().empty());
    // Premium 0 raises onPremiumChange(false); one spell follows with the u8 id 9.
    EXPECT_EQ(eventsOf(MessageBuilder().u8(0x9F).u8(0).u8(4).u16(1).u8(9).bytes()),
              (std::vector<std::string>{"onPremiumChange(false)", "onSpellsChange({1=9}, {})"}));
}

TEST_F(PlayerState, CancelTargetWithoutAnActionChangesNothing)
{
    record({"onAttackingCreatureChange"});
    const auto target = std::make_shared<Creature>();
    g_game.setAttackingCreature(target);
    clearEvents();
    enable(Qln::FeatureAttackSequence);
    // A sequence of 0 stands for no action, so the target set above is kept.
    eventsOf(MessageBuilder().u8(0xA3).u32(0).bytes());
    EXPECT_EQ(g_game.getAttackingCreature(), target);
    // Clears the global target set by this test.
    g_game.setAttackingCreature(nullptr);
}
