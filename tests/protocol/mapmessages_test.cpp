#include <string>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/creature.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/statictext.h"
#include "map/minimap.h"
#include "map/tile.h"
#include "protocol/protocoltest.h"
#include "support/logexpect.h"

using gameserver::CreatureRecord;
using gameserver::ItemRecord;
using gameserver::MessageBuilder;

namespace {

std::string marker(int skip) { return MessageBuilder().u16(uint16_t(0xFF00 | skip)).bytes(); }
std::string u8(int value) { return std::string(1, char(value)); }

// One floor of an area: an item on the first and on the last position, the others skipped.
// The item's id tells the floors of one description apart.
std::string floorBytes(uint16_t itemId, int positions)
{
    MessageBuilder b;
    b.item(ItemRecord{.id = itemId}).u16(uint16_t(0xFF00 | (positions - 2)));
    b.item(ItemRecord{.id = itemId}).u16(0xFF00);
    return b.bytes();
}

uint16_t topItem(const Position& pos)
{
    const TilePtr& tile = g_map.getTile(pos);
    if (!tile || tile->getThings().empty())
        return 0;
    return uint16_t(tile->getThings().back()->getId());
}

CreatureRecord creatureRecord(uint32_t id, const std::string& name)
{
    CreatureRecord creature;
    creature.id = id;
    creature.name = name;
    creature.outfit.lookType = 1;
    return creature;
}

} // namespace

class MapMessages : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000);
        g_map.resetAwareRange(); // 8, 6, 9, 7: an 18 x 14 area
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_clock.freeze(false);
        ProtocolTest::TearDown();
    }

    // An area in the floors' order, floor k carrying item PLAIN + k.
    static std::string area(const std::vector<int>& floors, int width, int height)
    {
        std::string bytes;
        for (size_t k = 0; k < floors.size(); ++k)
            bytes += floorBytes(uint16_t(PLAIN + k), width * height);
        return bytes;
    }

    // Each floor holds its item on the first and the last position of the rectangle at
    // (x, y) shifted by viewerZ - floor, and nothing in between.
    static void expectArea(const std::vector<int>& floors, int x, int y, int viewerZ, int width, int height)
    {
        for (size_t k = 0; k < floors.size(); ++k) {
            const int f = floors[k];
            const int off = viewerZ - f;
            SCOPED_TRACE(fmt::format("floor {}", f));
            const Position first(x + off, y + off, uint8_t(f));
            const Position last(x + off + width - 1, y + off + height - 1, uint8_t(f));
            EXPECT_EQ(topItem(first), PLAIN + k) << first.toString();
            EXPECT_EQ(topItem(last), PLAIN + k) << last.toString();
            const Position second =
                width > 1 ? Position(first.x + 1, first.y, first.z) : Position(first.x, first.y + 1, first.z);
            if (width * height > 2) {
                EXPECT_EQ(topItem(second), 0);
            }
        }
    }

    // A full description at a surface position whose every position is empty: eight markers
    // of 256 positions cover the eight floors of 252.
    void describeEmpty(const Position& pos = Position(100, 100, 7))
    {
        feed(opcode(ServerOpcode::MapDescription) + at(pos.x, pos.y, pos.z) + std::string(16, '\xFF'));
        g_dispatcher.poll();
        clearEvents();
    }
};

TEST_F(MapMessages, DescriptionsReadTheirFloorsInOrderAndShifted)
{
    struct Case
    {
        const char* name;
        std::string head; // opcode and fields before the area
        Position pos;
        uint8_t surfaceLimit;
        std::vector<int> floors;
    };
    const std::vector<Case> cases = {
        {"surface", opcode(ServerOpcode::MapDescription) + at(100, 100, 7), {100, 100, 7}, 7, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"underground", opcode(ServerOpcode::MapDescription) + at(100, 100, 9), {100, 100, 9}, 7, {7, 8, 9, 10, 11}},
        {"surface limit 10",
         opcode(ServerOpcode::MapDescription) + at(100, 100, 7),
         {100, 100, 7},
         10,
         {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"deepest floor", opcode(ServerOpcode::MapDescription) + at(100, 100, 14), {100, 100, 14}, 7, {12, 13, 14, 15}},
        {"one floor", opcode(ServerOpcode::FloorDescription) + at(100, 100, 7) + u8(6), {100, 100, 7}, 7, {6}},
        {"the viewer's floor", opcode(ServerOpcode::FloorDescription) + at(100, 100, 9) + u8(9), {100, 100, 9}, 7, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.setSurfaceFloorLimit(c.surfaceLimit);
        feedWithSentinel(c.head + area(c.floors, 18, 14));
        expectArea(c.floors, c.pos.x - 8, c.pos.y - 6, c.pos.z, 18, 14);
    }
    // Floor 7 of the surface case starts at (92, 94), floor 6 at (93, 95).
    g_map.clean();
    g_map.setSurfaceFloorLimit(7);
    feedWithSentinel(opcode(ServerOpcode::MapDescription) + at(100, 100, 7) + area({7, 6, 5, 4, 3, 2, 1, 0}, 18, 14));
    EXPECT_EQ(topItem({92, 94, 7}), PLAIN);
    EXPECT_EQ(topItem({93, 95, 6}), PLAIN + 1);
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
}

TEST_F(MapMessages, SkipCountsCarryAcrossFloorsButNotIntoTheNextMessage)
{
    // Floor 7 has 252 positions: its first tile skips 255, so floor 6 starts at its fifth.
    std::string body =
        opcode(ServerOpcode::MapDescription) + at(100, 100, 7) + MessageBuilder().u16(PLAIN).bytes() + marker(255);
    body += MessageBuilder().u16(PLAIN).bytes() + std::string(14, '\xFF');
    feedWithSentinel(body);
    EXPECT_EQ(topItem({92, 94, 7}), PLAIN);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(topItem({93, 95 + j, 6}), 0);
    EXPECT_EQ(topItem({93, 99, 6}), PLAIN);

    // A floor description leaves a skip over at its end; the next one starts afresh.
    feedWithSentinel(opcode(ServerOpcode::FloorDescription) + at(100, 100, 7) + u8(5) +
                     MessageBuilder().u16(PLAIN).bytes() + marker(255) + opcode(ServerOpcode::FloorDescription) +
                     at(100, 100, 7) + u8(4) + MessageBuilder().u16(STACKABLE).u8(1).bytes() + marker(255));
    EXPECT_EQ(topItem({94, 96, 5}), PLAIN);
    EXPECT_EQ(topItem({95, 97, 4}), STACKABLE);
}

// The skipped squares of a floor without tiles are passed over at once, yet cleaned as ever
// once a square of the floor was described, and whenever a speech text may lie on them.
TEST_F(MapMessages, SkippedSquaresOfAFloorWithoutTilesAreCleanedWhenItMatters)
{
    expectLog(Fw::LogWarning, "Unknown speak type: 0");
    g_minimap.clean();
    // Floor 6 of a one-floor description: its first square gets an item, the rest is skipped.
    feedWithSentinel(opcode(ServerOpcode::FloorDescription) + at(100, 100, 7) + u8(6) +
                     MessageBuilder().u16(PLAIN).bytes() + marker(255));
    EXPECT_EQ(topItem({93, 95, 6}), PLAIN);
    EXPECT_EQ(g_minimap.getTile({94, 95, 6}).flags, MinimapTileNotPathable | MinimapTileNotWalkable)
        << "a skipped square of the block the first square made";

    const auto text = std::make_shared<StaticText>();
    ASSERT_TRUE(text->addMessage("someone", 0, "hello"));
    const Position spoken(94, 96, 5);
    g_map.addStaticText(text, spoken);
    g_drawDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    describeEmpty();
    g_drawDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty()) << "floor 5 holds no tile, but the text lay on a skipped square";
}

TEST_F(MapMessages, TileEntriesAndTheirLimits)
{
    const auto tile = [](int things, bool environment, bool end) {
        MessageBuilder b;
        b.u8(0x69).position(Position(100, 100, 7));
        if (environment)
            b.u16(0x0007);
        for (int i = 0; i < things; ++i)
            b.u16(PLAIN);
        if (end)
            b.u16(0xFF00);
        return b.bytes();
    };
    const std::string line = "ProtocolGame::setTileDescription: too many things, pos=100,100,7, stackpos=";
    {
        // 12 things: the twelfth (stack position 11) is beyond max-things.
        LogExpectation log;
        log.expect(Fw::LogError, line + "11");
        feedWithSentinel(tile(12, false, true));
    }
    {
        // The environment word takes stack position 0: the same things reach 12.
        useClient(1098, {Qln::FeatureEnvironmentWord});
        newProtocol();
        LogExpectation log;
        log.expect(Fw::LogError, line + "11");
        log.expect(Fw::LogError, line + "12");
        feedWithSentinel(tile(12, true, true));
        EXPECT_EQ(topItem({100, 100, 7}), PLAIN);
    }
    useClient(1098, {});
    newProtocol();
    {
        // 256 entries and the marker: a whole tile.
        LogExpectation log;
        log.expect(Fw::LogError, "too many things", 256 - 11);
        feedWithSentinel(tile(256, false, true));
    }
    {
        // A 257th entry cannot be placed: the message ends there, the tiles read stay.
        LogExpectation log;
        log.expect(Fw::LogError, "too many things", 256 - 11);
        log.expect(Fw::LogError, "ProtocolGame::setTileDescription: no end marker after 256 entries, pos=100,100,7");
        record({"onChangeWorldTime"});
        clearEvents();
        feed(tile(257, false, true) + gameserver::sentinel());
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(topItem({100, 100, 7}), PLAIN);
    }
}

TEST_F(MapMessages, StepsReadTheNewEdge)
{
    struct Case
    {
        uint8_t opcode;
        Position moved;
        int x, y, width, height; // the slice on the viewer's floor
    };
    const std::vector<Case> cases = {
        {0x65, {100, 99, 7}, 92, 93, 18, 1},
        {0x66, {101, 100, 7}, 110, 94, 1, 14},
        {0x67, {100, 101, 7}, 92, 108, 18, 1},
        {0x68, {99, 100, 7}, 91, 94, 1, 14},
    };
    const std::vector<int> floors = {7, 6, 5, 4, 3, 2, 1, 0};
    for (const bool withPosition : {false, true}) {
        useClient(1098, withPosition ? std::initializer_list<Qln::GameFeature>{Qln::FeatureMovePositions}
                                     : std::initializer_list<Qln::GameFeature>{});
        newProtocol();
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("0x{:02X}{}", c.opcode, withPosition ? " with its position" : ""));
            g_map.clean();
            describeEmpty();
            record({"onTeleport"});
            // With FeatureMovePositions the start comes from the message, not from the map's
            // centre.
            const std::string start = withPosition ? at(100, 100, 7) : "";
            if (withPosition)
                g_map.setCentralPosition({50, 50, 7});
            feedWithSentinel(u8(c.opcode) + start + area(floors, c.width, c.height));
            expectArea(floors, c.x, c.y, 7, c.width, c.height);
            EXPECT_EQ(g_map.getCentralPosition(), c.moved);
            EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"}) << "a step raises nothing";
        }
    }
}

TEST_F(MapMessages, FloorChanges)
{
    struct Case
    {
        const char* name;
        uint8_t opcode;
        int z;
        std::vector<int> floors;
        Position centre;
    };
    const std::vector<Case> cases = {
        {"up to the surface", 0xBE, 8, {5, 4, 3, 2, 1, 0}, {101, 101, 7}},
        {"up underground", 0xBE, 10, {7}, {101, 101, 9}},
        {"up above the surface", 0xBE, 7, {}, {101, 101, 6}},
        {"down to the underground floor", 0xBF, 1, {2, 3, 4}, {99, 99, 2}},
        {"down underground", 0xBF, 7, {10}, {99, 99, 8}},
        {"down to the deepest floor", 0xBF, 14, {}, {99, 99, 15}},
    };
    for (const bool withPosition : {false, true}) {
        useClient(1098, withPosition ? std::initializer_list<Qln::GameFeature>{Qln::FeatureMovePositions}
                                     : std::initializer_list<Qln::GameFeature>{});
        newProtocol();
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.name, withPosition ? " with its position" : ""));
            g_map.clean();
            g_map.setCentralPosition(withPosition ? Position(50, 50, 3) : Position(100, 100, uint8_t(c.z)));
            record({"onTeleport", "onChangeWorldTime"});
            clearEvents();
            feed(u8(c.opcode) + (withPosition ? at(100, 100, c.z) : "") + area(c.floors, 18, 14) +
                 gameserver::sentinel());
            expectArea(c.floors, 92, 94, c.z, 18, 14);
            EXPECT_EQ(g_map.getCentralPosition(), c.centre);
            const int dx = c.opcode == 0xBE ? 1 : -1;
            EXPECT_EQ(events(), (std::vector<std::string>{
                                    fmt::format("onTeleport(object, {{x={}, y={}, z={}}}, {{x=100, y=100, z={}}})",
                                                100 + dx, 100 + dx, c.centre.z, c.centre.z),
                                    "onChangeWorldTime(23, 59)"}));
        }
    }
}

// A step or a floor change whose new centre would leave the map (past an edge, above floor 0,
// below the deepest floor, or from no centre at all) is a parse error: nothing of the area is
// read and the centre stays.
TEST_F(MapMessages, StepsAndFloorChangesOffTheMapEndTheirMessage)
{
    struct Case
    {
        const char* name;
        uint8_t opcode;
        Position start;
    };
    const std::vector<Case> cases = {
        {"north from row 0", 0x65, {100, 0, 7}},         {"east onto column 65535", 0x66, {65534, 100, 7}},
        {"south onto row 65535", 0x67, {100, 65534, 7}}, {"west from column 0", 0x68, {0, 100, 7}},
        {"a step from no centre", 0x66, Position()},     {"up from floor 0", 0xBE, {100, 100, 0}},
        {"up onto column 65535", 0xBE, {65534, 100, 9}}, {"down from the deepest floor", 0xBF, {100, 100, 15}},
        {"down from column 0", 0xBF, {0, 100, 9}},       {"a floor change from no centre", 0xBF, Position()},
    };
    for (const bool withPosition : {false, true}) {
        useClient(1098, withPosition ? std::initializer_list<Qln::GameFeature>{Qln::FeatureMovePositions}
                                     : std::initializer_list<Qln::GameFeature>{});
        newProtocol();
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.name, withPosition ? " with its position" : ""));
            g_map.clean();
            const Position centre = withPosition ? Position(50, 50, 7) : c.start;
            g_map.setCentralPosition(centre);
            record({"onTeleport", "onChangeWorldTime"});
            clearEvents();
            LogExpectation log;
            log.expect(Fw::LogError, "is not on the map");
            feed(u8(c.opcode) + (withPosition ? at(c.start.x, c.start.y, c.start.z) : "") + area({7, 6}, 18, 14) +
                 gameserver::sentinel());
            log.check();
            EXPECT_TRUE(events().empty());
            EXPECT_EQ(g_map.getCentralPosition(), centre);
            EXPECT_TRUE(g_map.getTiles().empty()) << "nothing of the area was read";
        }
    }
}

TEST_F(MapMessages, AwareRangeSplitsEachSideAroundTheCentre)
{
    struct Case
    {
        uint8_t width, height;
        AwareRange range;
    };
    const std::vector<Case> cases = {
        {18, 14, {8, 6, 9, 7}},
        {17, 17, {8, 8, 8, 8}},
        {1, 2, {0, 0, 0, 1}},
        // An empty side has nothing on either side of the centre.
        {0, 0, {0, 0, 0, 0}},
        {0, 5, {0, 2, 0, 2}},
    };
    record({"onMapChangeAwareRange"});
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {}", c.width, c.height));
        clearEvents();
        feedWithSentinel(opcode(ServerOpcode::MapAwareRange) + u8(c.width) + u8(c.height));
        EXPECT_EQ(g_map.getAwareRange(), c.range);
        EXPECT_EQ(events().front(), fmt::format("onMapChangeAwareRange({}, {})", c.width, c.height));
    }
}

TEST_F(MapMessages, DescriptionEventsAndTheirOrder)
{
    record({"onTeleport", "onMapKnown", "onMapDescription"});
    recordObject(m_player, {"onPositionChange"}, "player.");
    // The first description places the player; onTeleport comes at once, the two posted
    // events after the message.
    feed(opcode(ServerOpcode::MapDescription) + at(100, 100, 7) + std::string(16, '\xFF'));
    EXPECT_EQ(events(), (std::vector<std::string>{"player.onPositionChange({x=100, y=100, z=7}, nil)",
                                                  "onTeleport(object, {x=100, y=100, z=7}, nil)"}));
    EXPECT_EQ(m_player->getPosition(), Position(100, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(events().size(), 4u);
    EXPECT_EQ(events()[2], "onMapKnown()");
    EXPECT_EQ(events()[3], "onMapDescription()");

    // Known from now on: the player stays where it is, onMapKnown is not posted again.
    clearEvents();
    feed(opcode(ServerOpcode::MapDescription) + at(110, 100, 7) + std::string(16, '\xFF'));
    g_dispatcher.poll();
    // The map then puts the player, standing on no tile, back at its centre.
    EXPECT_EQ(events(), (std::vector<std::string>{"onTeleport(object, {x=110, y=100, z=7}, {x=100, y=100, z=7})",
                                                  "player.onPositionChange({x=110, y=100, z=7}, {x=100, y=100, z=7})",
                                                  "onMapDescription()"}));

    // A floor description of another floor raises nothing; of its own floor it raises
    // onTeleport before its tiles are read, so a broken tile does not hold it back.
    clearEvents();
    LogExpectation log;
    log.expect(Fw::LogError, "invalid thing id");
    feed(opcode(ServerOpcode::FloorDescription) + at(110, 100, 7) + u8(6) + std::string(2, '\xFF'));
    feed(opcode(ServerOpcode::FloorDescription) + at(111, 100, 7) + u8(7) + std::string(2, '\0'));
    g_dispatcher.poll();
    EXPECT_EQ(events(), (std::vector<std::string>{"onTeleport(object, {x=111, y=100, z=7}, {x=110, y=100, z=7})",
                                                  "player.onPositionChange({x=111, y=100, z=7}, {x=110, y=100, z=7})",
                                                  "onMapDescription()"}));
}

TEST_F(MapMessages, DescriptionsStopTheStepTimer)
{
    g_game.startStepTimer();
    g_clock.setMicros(1'000'000 + 70'123'000); // 70123 ms: 4587 in 16 bits
    describeEmpty();
    EXPECT_FALSE(g_game.isStepTimerRunning());
    EXPECT_EQ(g_game.getLastStepTime(), uint16_t(70123));
}

TEST_F(MapMessages, ThingChangesAndTheirErrors)
{
    describeEmpty();
    // Added by stack priority, or at the sent position with FeatureAddStackPosition.
    feedWithSentinel(opcode(ServerOpcode::TileAddThing) + at(100, 100, 7) + MessageBuilder().u16(PLAIN).bytes());
    feedWithSentinel(opcode(ServerOpcode::TileAddThing) + at(100, 100, 7) +
                     MessageBuilder().creature(creatureRecord(0x40000001, "rat")).bytes());
    const TilePtr tile = g_map.getTile({100, 100, 7});
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->getThings().size(), 2u);
    EXPECT_TRUE(tile->getThings()[0]->isCreature());
    useClient(1098, {Qln::FeatureAddStackPosition});
    newProtocol();
    feedWithSentinel(opcode(ServerOpcode::TileAddThing) + at(100, 100, 7) + u8(0) +
                     MessageBuilder().u16(SPLASH).u8(2).bytes());
    EXPECT_EQ(tile->getThings()[0]->getId(), SPLASH);
    useClient(1098, {});
    newProtocol();

    // [splash, rat, plain]: transform keeps the stack position; remove takes the thing off.
    feedWithSentinel(opcode(ServerOpcode::TileTransformThing) + at(100, 100, 7) + u8(2) +
                     MessageBuilder().u16(STACKABLE).u8(5).bytes());
    EXPECT_EQ(tile->getThings()[2]->getId(), STACKABLE);
    feedWithSentinel(opcode(ServerOpcode::TileRemoveThing) + at(100, 100, 7) + u8(2));
    EXPECT_EQ(tile->getThings().size(), 2u);

    struct Case
    {
        const char* name;
        std::string body;
        std::vector<std::string> logs;
    };
    const std::string nothingThere = at(100, 100, 7) + u8(9);
    const std::vector<Case> cases = {
        {"transform nothing",
         opcode(ServerOpcode::TileTransformThing) + nothingThere + MessageBuilder().u16(PLAIN).bytes(),
         {"no thing at pos:100,100,7, stackpos:9", "ProtocolGame::parseTileTransformThing: no thing"}},
        {"remove nothing",
         opcode(ServerOpcode::TileRemoveThing) + nothingThere,
         {"no thing at pos:100,100,7, stackpos:9", "ProtocolGame::parseTileRemoveThing: no thing"}},
        {"move nothing",
         opcode(ServerOpcode::CreatureMove) + nothingThere + at(101, 100, 7),
         {"no thing at pos:100,100,7, stackpos:9", "ProtocolGame::parseCreatureMove: no creature found to move"}},
        {"move an item",
         opcode(ServerOpcode::CreatureMove) + at(100, 100, 7) + u8(0) + at(101, 100, 7),
         {"ProtocolGame::parseCreatureMove: no creature found to move"}},
        // Known by id but standing on no tile.
        {"remove a creature off the map",
         opcode(ServerOpcode::TileRemoveThing) + MessageBuilder().u16(0xFFFF).u32(0x40000002).bytes(),
         {"ProtocolGame::parseTileRemoveThing: unable to remove thing"}},
        {"transform a creature off the map",
         opcode(ServerOpcode::TileTransformThing) + MessageBuilder().u16(0xFFFF).u32(0x40000002).u16(PLAIN).bytes(),
         {"got a thing with invalid stackpos", "ProtocolGame::parseTileTransformThing: unable to remove thing"}},
        {"move a creature off the map",
         opcode(ServerOpcode::CreatureMove) + MessageBuilder().u16(0xFFFF).u32(0x40000002).bytes() + at(101, 100, 7),
         {"ProtocolGame::parseCreatureMove: unable to remove creature"}},
    };
    const auto offMap = std::make_shared<Monster>();
    offMap->setId(0x40000002);
    g_map.addCreature(offMap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogExpectation log;
        for (const std::string& line : c.logs)
            log.expect(Fw::LogError, line);
        feedWithSentinel(c.body);
        log.check();
        ASSERT_EQ(tile->getThings().size(), 2u) << "nothing changed";
        EXPECT_EQ(tile->getThings()[0]->getId(), SPLASH);
        EXPECT_TRUE(tile->getThings()[1]->isCreature());
    }
}

TEST_F(MapMessages, OneTileMoveWalksTheCreature)
{
    describeEmpty();
    feedWithSentinel(opcode(ServerOpcode::TileAddThing) + at(100, 100, 7) +
                     MessageBuilder().creature(creatureRecord(0x40000001, "rat")).bytes());
    const CreaturePtr rat = g_map.getCreatureById(0x40000001);
    ASSERT_TRUE(rat);
    recordObject(rat, {"onWalk", "onAppear"}, "rat.");
    clearEvents();
    feedWithSentinel(opcode(ServerOpcode::CreatureMove) + MessageBuilder().u16(0xFFFF).u32(0x40000001).bytes() +
                     at(101, 100, 7));
    EXPECT_EQ(events().front(), "rat.onWalk({x=100, y=100, z=7}, {x=101, y=100, z=7})");
    EXPECT_TRUE(rat->isWalking());
    EXPECT_EQ(g_map.getTile({101, 100, 7})->getThings().front(), rat);

    // Two tiles away is no walk: the creature appears there.
    clearEvents();
    feedWithSentinel(opcode(ServerOpcode::CreatureMove) + MessageBuilder().u16(0xFFFF).u32(0x40000001).bytes() +
                     at(103, 100, 7));
    EXPECT_EQ(events().front(), "rat.onAppear()");
}

TEST_F(MapMessages, WalkControl)
{
    record({"onChangeWorldTime"});
    recordObject(m_player, {"onCancelWalk"}, "player.");
    feedWithSentinel(opcode(ServerOpcode::CancelWalk) + u8(2));
    EXPECT_EQ(events().front(), "player.onCancelWalk(2)");
    EXPECT_EQ(m_player->getDirection(), Qln::South);
    EXPECT_TRUE(m_player->isWalkLocked());
    // A direction beyond the eight leaves the player's own.
    clearEvents();
    feedWithSentinel(opcode(ServerOpcode::CancelWalk) + u8(9));
    EXPECT_EQ(events().front(), "player.onCancelWalk(8)");
    EXPECT_EQ(m_player->getDirection(), Qln::South);

    // The lock ends at the later of its end and now + the wait.
    m_player->unlockWalk();
    feedWithSentinel(opcode(ServerOpcode::WalkWait) + MessageBuilder().u16(1000).bytes());
    feedWithSentinel(opcode(ServerOpcode::WalkWait) + std::string("\x00\x00", 2));
    g_clock.setMicros(1'000'000 + 999'000);
    EXPECT_TRUE(m_player->isWalkLocked());
    g_clock.setMicros(1'000'000 + 1'001'000);
    EXPECT_FALSE(m_player->isWalkLocked());
}
