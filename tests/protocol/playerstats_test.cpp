/*
 * Tests how the statistics message (0xA0) and the skills message (0xA1) are parsed under different
 * client versions and feature sets. The fixture builds each message's bytes from a Stats value or
 * from fixed skill formulas, using the version and features that are active when it is called. It
 * feeds the bytes through the played-packet path and then checks either the LocalPlayer getters or
 * the recorded Lua event lines. use() replaces both the protocol and m_player, so it has to come
 * before watch(): handlers installed on the old player would never see the new one.
 */
#include <map>
#include <string>
#include <vector>

#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

// The statistics and skills messages, written here from every value they can carry; the fields
// a version or feature set does not carry are left out as the server leaves them out.
class PlayerStats : public ProtocolTest
{
protected:
    // The defaults are the values the tests expect back. Free capacity 12345 reads back as 123
    // from 773 on, and total capacity 250000 reads back as 2500. The rates expected from 1097 on
    // are 100 to 140.
    struct Stats
    {
        uint32_t health = 150, maxHealth = 200;
        uint32_t freeCapacity = 12345;
        uint32_t totalCapacity = 250000;
        uint64_t experience = 4200;
        uint16_t level = 8;
        uint8_t levelPercent = 40;
        double rateDouble = 1.5;
        std::vector<uint16_t> rates = {100, 110, 120, 130, 140};
        uint32_t mana = 30, maxMana = 35;
        uint8_t magicLevel = 3, baseMagicLevel = 2, magicLevelPercent = 60;
        uint8_t soul = 100;
        uint16_t stamina = 2520, baseSpeed = 220, regeneration = 5, training = 600, boost = 0;
        uint32_t manaShield = 7, maxManaShield = 9;
    };

    // True from version v upward. The layouts below switch at 1097 and 1281.
    static bool client(int v) { return g_game.getClientVersion() >= v; }
    // Writes a u32 when wideFeature is on and a truncated u16 otherwise. For example, 70000 would
    // go out as 4464.
    static void wide(MessageBuilder& b, Qln::GameFeature wideFeature, uint32_t v)
    {
        feature(wideFeature) ? b.u32(v) : b.u16(uint16_t(v));
    }

    // Writes the fields in the exact order the parser reads them, and leaves out whatever the
    // active version and features do not carry. A message built before a feature is enabled
    // therefore no longer matches.
    static std::string statsMessage(const Stats& s)
    {
        MessageBuilder b;
        b.u8(0xA0);
        wide(b, Qln::FeatureDoubleHealth, s.health);
        wide(b, Qln::FeatureDoubleHealth, s.maxHealth);
        wide(b, Qln::FeatureDoubleFreeCapacity, s.freeCapacity);
        // From 1281 the message no longer carries total capacity. A feature flag alone does not
        // bring it back.
        if (!client(1281) && feature(Qln::FeatureTotalCapacity))
            b.u32(s.totalCapacity);
        feature(Qln::FeatureDoubleExperience) ? b.u64(s.experience) : b.u32(uint32_t(s.experience));
        feature(Qln::FeatureDoubleLevel) ? b.u16(s.level) : b.u8(uint8_t(s.level));
        b.u8(s.levelPercent);
        // Before 1097 the rate is one double. From 1097 it is five u16 rates, and from 1281
        // rates[1] is left out, which is why the 1281 events skip index 1.
        if (feature(Qln::FeatureExperienceBonus)) {
            if (!client(1097)) {
                b.doubleValue(s.rateDouble);
            } else {
                b.u16(s.rates[0]);
                if (!client(1281))
                    b.u16(s.rates[1]);
                b.u16(s.rates[2]).u16(s.rates[3]).u16(s.rates[4]);
            }
        }
        wide(b, Qln::FeatureDoubleHealth, s.mana);
        wide(b, Qln::FeatureDoubleHealth, s.maxMana);
        // From 1281 the magic level block leaves this message. skillsMessage then carries it ahead
        // of the skills.
        if (!client(1281)) {
            b.u8(s.magicLevel);
            if (feature(Qln::FeatureSkillsBase))
                b.u8(s.baseMagicLevel);
            b.u8(s.magicLevelPercent);
        }
        if (feature(Qln::FeatureSoul))
            b.u8(s.soul);
        if (feature(Qln::FeatureStamina))
            b.u16(s.stamina);
        if (feature(Qln::FeatureSkillsBase))
            b.u16(s.baseSpeed);
        if (feature(Qln::FeatureRegenerationTime))
            b.u16(s.regeneration);
        if (feature(Qln::FeatureOfflineTrainingTime))
            b.u16(s.training);
        // From 1097 a u16 boost is followed by one zero byte.
        if (client(1097))
            b.u16(s.boost).u8(0);
        // Only from 1281 do the mana shield values follow. At older versions they stay 0 and raise
        // no event.
        if (client(1281)) {
            wide(b, Qln::FeatureDoubleHealth, s.manaShield);
            wide(b, Qln::FeatureDoubleHealth, s.maxManaShield);
        }
        return b.bytes();
    }

    // Skills 0 to 7 at level 10 + skill, base 20 + skill, the percent field as given.
    static std::string skillsMessage(uint16_t percent = 5099, const std::string& tail = "")
    {
        // From 1281 the message opens with a magic level block: level 12, base 11, a zero u16,
        // then the percent. Each skill then writes its level, its base when FeatureSkillsBase is
        // on, and its percent. From 1281 the percent is a zero u16 plus the u16 given; before that
        // it is one byte. The default 5099 becomes 50 from 1281, and below 1281 it is cut to 235
        // by the byte cast.
        MessageBuilder b;
        b.u8(0xA1);
        if (client(1281))
            b.u16(12).u16(11).u16(0).u16(percent);
        for (int skill = 0; skill < 8; ++skill) {
            feature(Qln::FeatureDoubleSkills) ? b.u16(uint16_t(10 + skill)) : b.u8(uint8_t(10 + skill));
            if (feature(Qln::FeatureSkillsBase))
                feature(Qln::FeatureBaseSkillU16) ? b.u16(uint16_t(20 + skill)) : b.u8(uint8_t(20 + skill));
            if (client(1281))
                b.u16(0).u16(percent);
            else
                b.u8(uint8_t(percent));
        }
        // The tail carries whatever the version or features add after the eight regular skills,
        // such as additional, forge or combat-summary data.
        return b.bytes() + tail;
    }

    // The additional and forge skills: level 100 + skill, base 200 + skill.
    static std::string levelsAndBases(std::initializer_list<int> skills)
    {
        // Each skill gets a u16 level and a u16 base, with no percent. That is why the test
        // expects a percent of 0 for these skills.
        MessageBuilder b;
        for (const int skill : skills)
            b.u16(uint16_t(100 + skill)).u16(uint16_t(200 + skill));
        return b.bytes();
    }

    // feedWithSentinel has already checked that the last line is the sentinel's onChangeWorldTime.
    // Dropping it leaves only the message's own events.
    std::vector<std::string> eventsOf(const std::string& body)
    {
        clearEvents();
        feedWithSentinel(body);
        std::vector<std::string> log = events();
        log.pop_back();
        return log;
    }

    // newProtocol() hands the current m_player to the fresh protocol. The new player therefore has
    // to be set on g_game and on the protocol afterwards, so that both parse into the same object.
    void use(uint16_t version, std::initializer_list<Qln::GameFeature> features)
    {
        useClient(version, features);
        newProtocol();
        m_player = std::make_shared<LocalPlayer>();
        g_game.setLocalPlayer(m_player);
        m_protocol->setLocalPlayer(m_player);
    }

    // Installs the handlers on the player that is current now. A later use() creates a new player,
    // and that player has no handlers.
    void watch(std::initializer_list<std::string> fields) { recordObject(m_player, fields); }
};

// From 773 the free capacity on the wire is divided by 100, so 12345 reads back as 123. Total
// capacity 250000 gives 2500, but only at 1280 with the feature on. At 1281 it is not sent and
// stays 0.
TEST_F(PlayerStats, CapacitiesByVersion)
{
    struct Case
    {
        uint16_t client;
        std::vector<Qln::GameFeature> features;
        uint32_t free;
        uint32_t total;
    };
    for (const Case& c :
         {Case{772, {}, 12345, 0}, Case{773, {}, 123, 0}, Case{1280, {Qln::FeatureTotalCapacity}, 123, 2500},
          Case{1281, {Qln::FeatureTotalCapacity}, 123, 0}}) {
        SCOPED_TRACE(c.client);
        use(c.client, {});
        for (const Qln::GameFeature f : c.features)
            enable(f);
        // The message is built after the features are enabled, so its layout matches the parser's.
        // Health and mana reading back correctly shows that the capacity fields took exactly their
        // width.
        feedWithSentinel(statsMessage({}));
        EXPECT_EQ(m_player->getFreeCapacity(), c.free);
        EXPECT_EQ(m_player->getTotalCapacity(), c.total);
        EXPECT_EQ(m_player->getHealth(), 150u);
        EXPECT_EQ(m_player->getMana(), 30u);
    }
}

// At 1096 the double 1.5 reads back as 150, which is the value times 100. From 1097 each u16 rate
// goes to its own index.
TEST_F(PlayerStats, ExperienceRatesByVersion)
{
    struct Case
    {
        uint16_t client;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {1096, {"onExperienceRateChange(0, 150)"}},
        {1097,
         {"onExperienceRateChange(0, 100)", "onExperienceRateChange(1, 110)", "onExperienceRateChange(2, 120)",
          "onExperienceRateChange(3, 130)", "onExperienceRateChange(4, 140)"}},
        {1281,
         {"onExperienceRateChange(0, 100)", "onExperienceRateChange(2, 120)", "onExperienceRateChange(3, 130)",
          "onExperienceRateChange(4, 140)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        use(c.client, {Qln::FeatureExperienceBonus});
        watch({"onExperienceRateChange"});
        EXPECT_EQ(eventsOf(statsMessage({})), c.events);
    }
    // A double outside what the rate holds is cut to its range.
    use(1096, {Qln::FeatureExperienceBonus});
    watch({"onExperienceRateChange"});
    // Times 100, the value -2000000 lands at the rate's floor, which is what the fresh player
    // already holds, so no change event fires. The value 2000000 is clamped to 65535, the u16
    // maximum.
    Stats huge;
    huge.rateDouble = -2000000;
    EXPECT_TRUE(eventsOf(statsMessage(huge)).empty());
    huge.rateDouble = 2000000;
    EXPECT_EQ(eventsOf(statsMessage(huge)), std::vector<std::string>{"onExperienceRateChange(0, 65535)"});
}

// Fields the message does not carry pass 0, and a value that was not 0 raises its event.
TEST_F(PlayerStats, AbsentFieldsResetToZero)
{
    // With the features on, stamina and base speed are read from the message. This is the contrast
    // for the second half of the test.
    use(1098, {Qln::FeatureSoul, Qln::FeatureStamina, Qln::FeatureSkillsBase, Qln::FeatureRegenerationTime,
               Qln::FeatureOfflineTrainingTime});
    feedWithSentinel(statsMessage({}));
    EXPECT_EQ(m_player->getStamina(), 2520);
    EXPECT_EQ(m_player->getBaseSpeed(), 220);
    // use() makes a new player, so the values set here come before watch() and raise nothing. The
    // events carry the new value first and the old one second. Stamina comes before soul, which
    // follows the parser's order rather than the order in which fields appear in the message.
    use(1098, {});
    m_player->setSoul(100);
    m_player->setStamina(2520);
    m_player->setBaseSpeed(220);
    m_player->setRegenerationTime(5);
    m_player->setOfflineTrainingTime(600);
    watch({"onSoulChange", "onStaminaChange", "onBaseSpeedChange", "onRegenerationChange", "onOfflineTrainingChange"});
    const std::vector<std::string> log = eventsOf(statsMessage({}));
    EXPECT_EQ(log,
              (std::vector<std::string>{"onStaminaChange(0, 2520)", "onSoulChange(0, 100)", "onBaseSpeedChange(0, 220)",
                                        "onRegenerationChange(0, 5)", "onOfflineTrainingChange(0, 600)"}));
}

// The magic level events come before the health event even though health is written first. Total
// capacity raises nothing because FeatureTotalCapacity is off at 1098. The trailing zeros are the
// fresh player's earlier values.
TEST_F(PlayerStats, StatisticsOrderOfEvents)
{
    use(1098, {Qln::FeatureSkillsBase});
    watch({"onMagicLevelChange", "onBaseMagicLevelChange", "onHealthChange", "onFreeCapacityChange",
           "onTotalCapacityChange", "onExperienceChange", "onLevelChange", "onManaChange", "onManaShieldChange",
           "onBaseSpeedChange"});
    EXPECT_EQ(eventsOf(statsMessage({})),
              (std::vector<std::string>{"onMagicLevelChange(3, 60, 0, 0)", "onBaseMagicLevelChange(2, 0)",
                                        "onHealthChange(150, 200, 0, 0)", "onFreeCapacityChange(123, 0)",
                                        "onExperienceChange(4200, 0)", "onLevelChange(8, 40, 0, 0)",
                                        "onManaChange(30, 35, 0, 0)", "onBaseSpeedChange(220, 0)"}));
}

// From 1281 the magic level comes from the skills block, and 5099 hundredths reads back as 50.
// Skill 3 reads 10 + 3 = 13. Its base also reads 13 because the message carries no base at all
// when FeatureSkillsBase is off.
TEST_F(PlayerStats, SkillPercentInHundredthsFrom1281)
{
    use(1281, {});
    watch({"onMagicLevelChange", "onBaseMagicLevelChange"});
    EXPECT_EQ(eventsOf(skillsMessage(5099)),
              (std::vector<std::string>{"onMagicLevelChange(12, 50, 0, 0)", "onBaseMagicLevelChange(11, 0)"}));
    EXPECT_EQ(m_player->getSkillLevel(Qln::Skill(3)), 13);
    EXPECT_EQ(m_player->getSkillLevelPercent(Qln::Skill(3)), 50);
    EXPECT_EQ(m_player->getSkillBaseLevel(Qln::Skill(3)), 13);

    // At 1098 skill 7 has a u16 level of 17, a u16 base of 27, and a one-byte percent of 77 taken
    // unchanged.
    use(1098, {Qln::FeatureSkillsBase, Qln::FeatureDoubleSkills, Qln::FeatureBaseSkillU16});
    feedWithSentinel(skillsMessage(77));
    EXPECT_EQ(m_player->getSkillLevel(Qln::Skill(7)), 17);
    EXPECT_EQ(m_player->getSkillBaseLevel(Qln::Skill(7)), 27);
    EXPECT_EQ(m_player->getSkillLevelPercent(Qln::Skill(7)), 77);
}

TEST_F(PlayerStats, AdditionalAndForgeSkills)
{
    struct Case
    {
        const char* name;
        uint16_t client;
        std::vector<Qln::GameFeature> features;
        std::vector<int> skills;
        std::string tail;
    };
    // A u32 total capacity of 900 followed by a zero u32. It follows the forge skills at 1331 and
    // 1332.
    const std::string capacity = MessageBuilder().u32(900).u32(0).bytes();
    const std::vector<Case> cases = {
        {"additional skills without leech skills",
         1098,
         {Qln::FeatureAdditionalSkills},
         {8, 9, 10, 12},
         levelsAndBases({8, 9, 10, 12})},
        {"additional skills with leech skills",
         1098,
         {Qln::FeatureAdditionalSkills, Qln::FeatureLeechSkills},
         {8, 9, 10, 11, 12, 13},
         levelsAndBases({8, 9, 10, 11, 12, 13})},
        {"skills extra byte", 1098, {Qln::FeatureSkillsExtraByte}, {}, std::string(1, '\0')},
        {"forge skills at 1331",
         1331,
         {Qln::FeatureForgeSkills},
         {14, 15, 16},
         levelsAndBases({14, 15, 16}) + capacity},
        {"forge skills at 1332",
         1332,
         {Qln::FeatureForgeSkills},
         {14, 15, 16, 17},
         levelsAndBases({14, 15, 16, 17}) + capacity},
    };
    // The regular skills use percent 30. The listed skills come from the tail and must read back
    // as their own level and base, with a percent of 0. The extra-byte case only checks that its
    // single zero byte is consumed before the sentinel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.client, {});
        for (const Qln::GameFeature f : c.features)
            enable(f);
        feedWithSentinel(skillsMessage(30, c.tail));
        for (const int skill : c.skills) {
            EXPECT_EQ(m_player->getSkillLevel(Qln::Skill(skill)), 100 + skill);
            EXPECT_EQ(m_player->getSkillBaseLevel(Qln::Skill(skill)), 200 + skill);
            EXPECT_EQ(m_player->getSkillLevelPercent(Qln::Skill(skill)), 0);
        }
        if (c.client >= 1331) {
            EXPECT_EQ(m_player->getTotalCapacity(), 900u);
        }
    }
}

// The tail starts with the total capacity of 1500 and a zero u32. Next come a u16 of 12, a u16 of
// 80 with a byte of 2, and a double followed by a byte of 3 and five doubles. After those are two
// u16s, two doubles and a u16. Last come the three absorb entries, each an element byte and a
// double, and then the three forge doubles. Only the watched handlers are logged, so the other
// fields only have to be consumed at their exact widths.
TEST_F(PlayerStats, CombatSummary)
{
    use(1332, {Qln::FeatureCombatSummary});
    watch({"onFlatDamageHealingChange", "onAttackInfoChange", "onCombatAbsorbValuesChange", "onForgeBonusesChange",
           "onTotalCapacityChange"});
    MessageBuilder tail;
    tail.u32(1500).u32(0).u16(12).u16(80).u8(2).doubleValue(0.5).u8(3);
    for (int i = 0; i < 5; ++i)
        tail.doubleValue(i);
    tail.u16(30).u16(20).doubleValue(0.25).doubleValue(0.75).u16(5);
    // Element 4 twice: the later value stays.
    tail.u8(3).u8(4).doubleValue(0.1).u8(1).doubleValue(0.2).u8(4).doubleValue(0.3);
    tail.doubleValue(1).doubleValue(2).doubleValue(3);
    // Percent 0 keeps the regular skills' bytes fixed so that the tail starts at a known offset.
    const std::vector<std::string> log = eventsOf(skillsMessage(0, tail.bytes()));
    EXPECT_EQ(log, (std::vector<std::string>{"onTotalCapacityChange(1500, 0)", "onFlatDamageHealingChange(12, 0)",
                                             "onAttackInfoChange(80, 2)", "onCombatAbsorbValuesChange({1=0.2, 4=0.3})",
                                             "onForgeBonusesChange(1, 2, 3)"}));
}

// A message cut short changes no value of the player.
TEST_F(PlayerStats, CutShortMessagesChangeNothing)
{
    // Every prefix from the opcode alone up to one byte short of the full message must hit
    // end-of-message, raise no event and leave the player untouched. In other words, a message is
    // applied whole or not at all.
    use(1098, {Qln::FeatureExperienceBonus, Qln::FeatureSkillsBase});
    watch({"onHealthChange", "onExperienceRateChange", "onMagicLevelChange", "onSkillChange", "onBaseSkillChange"});
    const std::string stats = statsMessage({});
    const std::string skills = skillsMessage(40);
    for (const std::string& full : {stats, skills}) {
        // Traces the opcode, 160 or 161, so a failure names the message it came from.
        SCOPED_TRACE(int(uint8_t(full[0])));
        for (size_t cut = 1; cut < full.size(); ++cut) {
            clearEvents();
            LogExpectation log;
            log.expect(Fw::LogError, "InputMessage eof reached");
            // No sentinel is added: it would be read as part of the cut message.
            feed(full.substr(0, cut));
            log.check();
            EXPECT_TRUE(events().empty()) << "cut at " << cut;
        }
    }
    // After every cut of both messages the player still has its fresh zeros.
    EXPECT_EQ(m_player->getHealth(), 0u);
    EXPECT_EQ(m_player->getMagicLevel(), 0);
    EXPECT_EQ(m_player->getSkillLevel(Qln::Skill(0)), 0);
}
