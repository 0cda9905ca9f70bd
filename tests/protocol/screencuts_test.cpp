/*
 * Feeds each listed message cut short at every byte and expects an end-of-input error and no
 * recorded event each time. Every case sets its own version and features, and every cut gets a
 * fresh protocol so nothing half-read carries over. The clock is frozen and stepped by one second
 * per cut, so events that depend on elapsed time still have the chance to fire.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/screenmessages.h"
#include "protocol/protocoltest.h"

// A character-information, prey, imbuing, analyzer, forge, reward or bosstiary message cut
// short at any byte raises none of its events: the read past the end is reported and nothing
// is handed on half-read.
class ScreenMessageCuts : public ProtocolTest
{ };

TEST_F(ScreenMessageCuts, MessagesCutAtAnyByteRaiseNothing)
{
    // One message to cut: the client version, the features to enable, the opcode byte and a
    // fixture body.
    struct Case
    {
        uint16_t version;
        std::vector<Qln::GameFeature> features;
        uint8_t opcode;
        std::string body;
    };
    const std::vector<Case> cases = {
        {1098, {Qln::FeatureExtendedCharacterData}, 0xDA, fixtures::cyclopediaGeneralStats(true)},
        {1332,
         {Qln::FeatureAdditionalSkills, Qln::FeatureLeechSkills, Qln::FeatureForgeSkills},
         0xDA,
         fixtures::cyclopediaCombatStats(6, 4)},
        {1098, {}, 0xDA, fixtures::cyclopediaItemSummary()},
        {1098, {}, 0xDA, fixtures::cyclopediaAppearances()},
        {1098, {}, 0xDA, fixtures::cyclopediaStoreSummary()},
        {1098, {}, 0xDA, fixtures::cyclopediaOffenceStats(false)},
        {1098, {}, 0xDA, fixtures::cyclopediaDefenceStats(false)},
        {1098, {}, 0xDA, fixtures::cyclopediaMiscStats(false)},
        {1150, {}, 0xE8, fixtures::preyActive(true)},
        {1098, {}, 0x5D, fixtures::imbuementTracker()},
        {1098, {}, 0x2B, fixtures::partyAnalyzer()},
        {1316, {Qln::FeatureForgeGrades, Qln::FeatureForgeConvergence}, 0x86, fixtures::forgeData()},
        {1098, {}, 0xE4, fixtures::dailyReward(2)},
        {1098, {}, 0x62, fixtures::bosstiarySlots()},
        {1310, {}, 0xB1, fixtures::highscores(2)},
    };
    // Every event any case could raise is recorded, so an event raised by the wrong parser is
    // caught as well.
    const std::initializer_list<std::string> fields = {"onParseCyclopediaCharacterGeneralStats",
                                                       "onParseCyclopediaCharacterCombatStats",
                                                       "onUpdateCyclopediaCharacterItemSummary",
                                                       "onParseCyclopediaCharacterAppearances",
                                                       "onParseCyclopediaStoreSummary",
                                                       "onCyclopediaCharacterOffenceStats",
                                                       "onCyclopediaCharacterDefenceStats",
                                                       "onCyclopediaCharacterMiscStats",
                                                       "onPreyActive",
                                                       "onUpdateImbuementTracker",
                                                       "onPartyAnalyzer",
                                                       "forgeData",
                                                       "onDailyReward",
                                                       "onParseBosstiarySlots",
                                                       "onProcessHighscores"};
    // Freezing the clock lets `setMicros` below fix the time for each cut.
    g_clock.freeze(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("0x{:02X} at {}", c.opcode, c.version));
        useClient(c.version, {});
        for (const Qln::GameFeature feature : c.features)
            enable(feature);
        // The opcode byte and body as one string; each cut takes a prefix of this.
        const std::string full = std::string(1, char(c.opcode)) + c.body;
        // Cuts run from 1 to one short of the full length: every prefix keeps at least the opcode
        // byte and lacks at least the last byte.
        for (size_t cut = 1; cut < full.size(); ++cut) {
            // A fresh protocol per cut, so state left by the previous prefix cannot affect this
            // one.
            newProtocol();
            // For versions 1405 and above, a single zero byte is fed as its own message before the
            // prefix.
            if (c.version >= 1405)
                feed(std::string(1, '\0'));
            record(fields);
            // Clears anything raised while the protocol was set up or while the zero byte was fed.
            clearEvents();
            // The party analyzer raises whenever more than a second has passed since the last.
            g_clock.setMicros(int64_t(10 + cut) * 1'000'000);
            LogExpectation log;
            log.expect(Fw::LogError, "InputMessage eof reached");
            // The prefix goes to `feed` with no sentinel, so only the cut message is read.
            feed(full.substr(0, cut));
            log.check();
            EXPECT_TRUE(events().empty()) << "cut at " << cut;
        }
    }
    // Unfreezing lets later tests use a running clock again.
    g_clock.freeze(false);
}
