/*
 * Checks how server messages about magic effects, missiles, animated text and world light change
 * the client's map, for each client version and game feature. Each client set up here gets a small
 * thing file with one item, one creature, 14 effects and 10 missiles, and then a new protocol. A
 * test can therefore switch version or features part-way through by calling useEffects again.
 * Tests feed messages with feedWithSentinel, read the map back through effectsAt and missilesOf,
 * and clean the map between cases.
 */
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "game/animatedtext.h"
#include "game/effect.h"
#include "game/missile.h"
#include "map/mapview.h"
#include "map/tile.h"
#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

// Effect ids 1 to 14 and missile ids 1 to 10 exist.
class EffectMessages : public ProtocolTest
{
protected:
    // Highest valid effect id. Ids start at 1, so an effect id of 15 is rejected below.
    static constexpr int EFFECTS = 14;
    // Highest valid missile id, so missile id 11 is logged as invalid below.
    static constexpr int MISSILES = 10;

    void SetUp() override
    {
        ProtocolTest::SetUp();
        // Floating effects stay on for every test here. g_map is a shared global, so TearDown
        // turns them off again before the base teardown.
        g_map.setFloatingEffect(true);
        // Client 1098 with no features is the default until a test calls useEffects itself.
        useEffects(1098, {});
    }

    void TearDown() override
    {
        g_map.setFloatingEffect(false);
        ProtocolTest::TearDown();
    }

    // The order is client, then a fresh thing table, then the file, then a new protocol. A later
    // call replaces everything an earlier one set up, including the features.
    void useEffects(uint16_t version, std::initializer_list<Qln::GameFeature> features)
    {
        useClient(version, features);
        g_things.init();
        fixtures::DatFile file;
        // Item and creature get one empty record each. The effect and missile record counts decide
        // which ids the parser accepts.
        file.records[ThingCategoryItem] = {fixtures::DatRecord{}};
        file.records[ThingCategoryCreature] = {fixtures::DatRecord{}};
        file.records[ThingCategoryEffect] = std::vector<fixtures::DatRecord>(EFFECTS);
        file.records[ThingCategoryMissile] = std::vector<fixtures::DatRecord>(MISSILES);
        // An ASSERT in a void helper only returns from the helper; the calling test keeps running
        // after a failed load.
        ASSERT_TRUE(loadDat(file));
        newProtocol();
    }

    static std::vector<int> effectsAt(const Position& pos)
    {
        std::vector<int> ids;
        // A position with no tile gives an empty list, just like a tile with no effects.
        if (const TilePtr& tile = g_map.getTile(pos))
            for (const EffectPtr& effect : tile->getEffects())
                ids.push_back(int(effect->getId()));
        return ids;
    }

    // Missiles of the floor as (id, x, y, delta x sign, delta y sign).
    static std::vector<std::vector<int>> missilesOf(uint8_t z)
    {
        // Turns a delta component into -1, 0 or 1, so 2 gives 1 and -3 gives -1. Tests then check
        // the direction without the exact offsets.
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        std::vector<std::vector<int>> out;
        for (const MissilePtr& missile : g_map.getFloorMissiles(z))
            out.push_back({int(missile->getId()), missile->getPosition().x, missile->getPosition().y,
                           sign(missile->getDelta().x), sign(missile->getDelta().y)});
        return out;
    }

    // Every test places things at x 100, y 200 on floor 7, which is the floor that missilesOf(7)
    // reads.
    const Position m_pos{100, 200, 7};
};

TEST_F(EffectMessages, OneEffectBelowProtocol1203)
{
    // Up to client 750 the server counts effects from 0.
    for (const auto& [client, expected] : {std::pair{750, 13}, std::pair{751, 12}}) {
        // Names the client in any failure inside the loop.
        SCOPED_TRACE(client);
        // Cleaning before each client keeps the previous effect off the tile, so the list holds
        // exactly one id.
        g_map.clean();
        useEffects(uint16_t(client), {});
        // At client 750 the byte 12 becomes id 13 (counted from 0, plus one). At 751 the same byte
        // stays 12.
        feedWithSentinel(MessageBuilder().u8(0x83).position(m_pos).u8(12).bytes());
        EXPECT_EQ(effectsAt(m_pos), std::vector<int>{expected});
    }
    // A u16 id with FeatureEffectU16; an invalid id places nothing.
    g_map.clean();
    useEffects(1098, {Qln::FeatureEffectU16});
    LogExpectation log;
    // 15 is one over EFFECTS, so the second effect is rejected and only 14 remains on the tile.
    log.expect(Fw::LogError, "invalid effect id 15");
    feedWithSentinel(MessageBuilder().u8(0x83).position(m_pos).u16(14).u8(0x83).position(m_pos).u16(15).bytes());
    EXPECT_EQ(effectsAt(m_pos), std::vector<int>{14});
}

TEST_F(EffectMessages, EffectListFromProtocol1203)
{
    // From 1203 the bytes after the position form a list of typed entries that ends at a zero
    // type.
    useEffects(1203, {});
    // 3, 5; 4, 9, 1, -1; 0.
    feedWithSentinel(MessageBuilder().u8(0x83).position(m_pos).raw("\x03\x05\x04\x09\x01\xFF").u8(0).bytes());
    EXPECT_EQ(effectsAt(m_pos), std::vector<int>{5});
    // The second byte pair of entry 4, 1 and 0xFF, is read as offsets 1 and -1, which gives delta
    // signs (1, -1).
    EXPECT_EQ(missilesOf(7), (std::vector<std::vector<int>>{{9, 100, 200, 1, -1}}));

    // Entry types 1 and 2 never move the position; 5 flies towards it; 6, 7 and 8 and above
    // are read and skipped.
    g_map.clean();
    MessageBuilder list;
    list.u8(0x83).position(m_pos);
    list.u8(1).u8(9).u8(2).u8(9).u8(3).u8(2);
    // The offsets 0xFE and 3 are -2 and 3. Because entry 5 flies towards m_pos, the expected signs
    // are (1, -1), the reverse of the offsets.
    list.u8(5).u8(4).u8(0xFE).u8(3);
    // Entries 6, 7 and 8 and their operands leave nothing on the map. The entry 4 after them, with
    // id 7 and offsets 0 and 1, gives the second missile.
    list.u8(6).u8(1).u16(2).u8(7).u8(1).u8(2).u16(3).u8(8).u8(200).u8(4).u8(7).u8(0).u8(1);
    list.u8(0);
    feedWithSentinel(list.bytes());
    // Only the effect from entry 3 lands; the two entries with value 9 do not.
    EXPECT_EQ(effectsAt(m_pos), std::vector<int>{2});
    EXPECT_EQ(missilesOf(7), (std::vector<std::vector<int>>{{4, 100, 200, 1, -1}, {7, 100, 200, 0, 1}}));

    // An invalid first id is logged once and the entries after it are placed; FeatureEffectListU16
    // makes the ids two bytes.
    g_map.clean();
    useEffects(1203, {Qln::FeatureEffectListU16});
    LogExpectation log;
    log.expect(Fw::LogError, "invalid effect id 0");
    log.expect(Fw::LogError, "invalid missile id 11");
    // Each id is a u16 here. Effect 0 and missile 11 are logged and skipped, and effect 14 and
    // missile 10 (offsets 0, 1) that follow them are still placed.
    feedWithSentinel(MessageBuilder()
                         .u8(0x83)
                         .position(m_pos)
                         .u8(3)
                         .u16(0)
                         .u8(4)
                         .u16(11)
                         .u8(1)
                         .u8(1)
                         .u8(3)
                         .u16(14)
                         .u8(4)
                         .u16(10)
                         .u8(0)
                         .u8(1)
                         .u8(0)
                         .bytes());
    EXPECT_EQ(effectsAt(m_pos), std::vector<int>{14});
    EXPECT_EQ(missilesOf(7), (std::vector<std::vector<int>>{{10, 100, 200, 0, 1}}));
}

TEST_F(EffectMessages, RemoveEffectOrAnimatedTextSplitsAt1320)
{
    useEffects(1319, {});
    // At 1319 opcode 0x84 is an animated text: the position, a colour byte of 30, then the text.
    feedWithSentinel(MessageBuilder().u8(0x84).position(m_pos).u8(30).string("+12").bytes());
    // The map takes floating texts on the draw task.
    g_drawDispatcher.poll();
    // The text only shows up after the draw dispatcher is polled.
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "+12");
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getPosition(), m_pos);

    g_map.clean();
    // From 1320 the same opcode removes a magic effect. Type 3 is not expected to warn; type 0 is.
    useEffects(1320, {});
    {
        LogExpectation log;
        log.expect(Fw::LogWarning, "[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type 0");
        feedWithSentinel(MessageBuilder().u8(0x84).position(m_pos).u8(3).u8(0x84).position(m_pos).u8(0).bytes());
    }
    // From 1320, opcode 0x84 no longer produces animated text.
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    // With FeatureEffectListU16 the type is read as a u16, so 300 reaches the same warning.
    useEffects(1320, {Qln::FeatureEffectListU16});
    LogExpectation log;
    log.expect(Fw::LogWarning, "Invalid effectId type 300");
    feedWithSentinel(MessageBuilder().u8(0x84).position(m_pos).u16(300).bytes());
}

TEST_F(EffectMessages, Missiles)
{
    // The target is two squares east and one north of m_pos, so the missile's delta signs are (1,
    // -1).
    const Position to{102, 199, 7};
    {
        LogExpectation log;
        log.expect(Fw::LogError, "invalid missile id 0");
        feedWithSentinel(MessageBuilder()
                             .u8(0x85)
                             .position(m_pos)
                             .position(to)
                             .u8(3)
                             .u8(0x85)
                             .position(m_pos)
                             .position(to)
                             .u8(0)
                             .bytes());
    }
    // The id-0 missile is logged and dropped; only missile 3 remains.
    EXPECT_EQ(missilesOf(7), (std::vector<std::vector<int>>{{3, 100, 200, 1, -1}}));
    g_map.clean();
    useEffects(1098, {Qln::FeatureMissileU16});
    // Swapping source and target flips the signs to (-1, 1). The u16 id 10 is the highest valid
    // missile.
    feedWithSentinel(MessageBuilder().u8(0x85).position(to).position(m_pos).u16(10).bytes());
    EXPECT_EQ(missilesOf(7), (std::vector<std::vector<int>>{{10, 102, 199, -1, 1}}));

    // A path of any length from the wire: the distance saturates at 255 squares.
    g_map.clean();
    // From x 100 to x 8290 is 8190 squares, which is expected to be capped at 255.
    // FeatureMissileU16 is still on, hence the u16 id.
    feedWithSentinel(MessageBuilder().u8(0x85).position(m_pos).position({8290, 200, 7}).u16(1).bytes());
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_EQ(g_map.getFloorMissiles(7)[0]->getDistance(), 255);

    // FeatureMissileIgnored: a kind, and a u16 for kinds 0 to 2; nothing is placed.
    g_map.clean();
    useEffects(1098, {Qln::FeatureMissileIgnored});
    // No positions are sent. Kind 3 carries no u16, while kinds 0 and 2 carry one, and all three
    // messages must be read in step.
    feedWithSentinel(MessageBuilder().u8(0x85).u8(3).u8(0x85).u8(0).u16(1).u8(0x85).u8(2).u16(1).bytes());
    EXPECT_TRUE(missilesOf(7).empty());
}

TEST_F(EffectMessages, WorldLight)
{
    // Records onWorldLightChange calls so that events() lists them.
    record({"onWorldLightChange"});
    // The old light is intensity 10 and colour 215, and it appears as the event's second argument.
    g_map.setLight({10, 215});
    const auto first = std::make_shared<MapView>();
    g_map.addMapView(first);
    // The body is the intensity (40) followed by the colour (200).
    feedWithSentinel(MessageBuilder().u8(0x82).u8(40).u8(200).bytes());
    EXPECT_EQ(events(),
              (std::vector<std::string>{"onWorldLightChange({color=200, intensity=40}, {color=215, intensity=10})",
                                        "onChangeWorldTime(23, 59)"}));
    EXPECT_EQ(g_map.getLight(), (Light{40, 200}));
    EXPECT_EQ(first->getLightIntensity(), 40);
    EXPECT_TRUE(first->isLightViewEnabled()) << "dark enough for the light view";

    // The same light again: no event, and every view still takes it.
    const auto second = std::make_shared<MapView>();
    g_map.addMapView(second);
    // The second view has not taken intensity 40 yet, so the checks below show that a repeated
    // light still reaches it.
    ASSERT_NE(second->getLightIntensity(), 40);
    clearEvents();
    feedWithSentinel(MessageBuilder().u8(0x82).u8(40).u8(200).bytes());
    // An unchanged light raises no onWorldLightChange, only the world-time event.
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"});
    EXPECT_EQ(first->getLightIntensity(), 40);
    EXPECT_EQ(second->getLightIntensity(), 40);
    // Both views are removed so the shared map holds no views after this test.
    g_map.removeMapView(first);
    g_map.removeMapView(second);
}
