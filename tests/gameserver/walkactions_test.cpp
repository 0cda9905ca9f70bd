// The movement actions against the loopback server: steps, turns, the stop, paths, the map
// range, the gate, and the step timer that a forced step starts.
#include <gtest/gtest.h>

#include "actiontable.h"
#include "game/creature.h"
#include "support/logexpect.h"

namespace {

// Uses ActionTable unchanged.
class WalkActions : public ActionTable
{ };

using Qln::Direction;

} // namespace

// A walk sends its step, fires onWalk and onForceWalk with the direction number, and returns true.
// An invalid direction returns false and sends nothing. A forced invalid step fires onForceWalk(8)
// and also sends nothing. Only the four straight turns have opcodes, so turning north-east sends
// nothing.
TEST_F(WalkActions, StepsTurnsAndTheStop)
{
    bool walked = false;
    std::vector<Row> rows = {
        {"walk north",
         [&] { walked = g_game.walk(Qln::North); },
         {opcode(ClientOpcode::WalkNorth)},
         {"onWalk(0)", "onForceWalk(0)"}},
        {"walk invalid", [&] { walked = g_game.walk(Qln::InvalidDirection); }, {}},
        {"forced invalid", [] { g_game.forceWalk(Qln::InvalidDirection); }, {}, {"onForceWalk(8)"}},
        {"stop", [] { g_game.stop(); }, {opcode(ClientOpcode::Stop)}},
        {"turn north-east", [] { g_game.turn(Qln::NorthEast); }, {}},
        {"turn invalid", [] { g_game.turn(Qln::InvalidDirection); }, {}},
    };
    // Every direction's own step and turn.
    const ClientOpcode steps[] = {ClientOpcode::WalkNorth,     ClientOpcode::WalkEast,      ClientOpcode::WalkSouth,
                                  ClientOpcode::WalkWest,      ClientOpcode::WalkNorthEast, ClientOpcode::WalkSouthEast,
                                  ClientOpcode::WalkSouthWest, ClientOpcode::WalkNorthWest};
    const ClientOpcode turns[] = {ClientOpcode::TurnNorth, ClientOpcode::TurnEast, ClientOpcode::TurnSouth,
                                  ClientOpcode::TurnWest};
    // The directions 0 to 7 follow the order of steps: North, East, South, West, then NE, SE, SW,
    // NW.
    for (int d = 0; d < 8; ++d)
        rows.push_back({"forced step",
                        [d] { g_game.forceWalk(Direction(d)); },
                        {opcode(steps[d])},
                        {fmt::format("onForceWalk({})", d)}});
    for (int d = 0; d < 4; ++d)
        rows.push_back({"turn", [d] { g_game.turn(Direction(d)); }, {opcode(turns[d])}});
    // The first two rows run alone, so that walked can be checked after each of them.
    expectRows(1098, {}, {rows[0]});
    EXPECT_TRUE(walked);
    expectRows(1098, {}, {rows[1]});
    EXPECT_FALSE(walked) << "the invalid direction is refused";
    expectRows(1098, {}, std::vector<Row>(rows.begin() + 2, rows.end()));
}

TEST_F(WalkActions, Paths)
{
    // 127 steps fit the path, and 128 are refused.
    const std::vector<Direction> longest(127, Qln::East);
    const std::vector<Direction> tooLong(128, Qln::East);
    expectRows(
        1098, {},
        {
            // Each direction in the server's numbering; an invalid one inside the path is 0.
            {"codes",
             [] {
                 // The count 4 comes first, then North 3, SouthEast 8, West 5, with the invalid
                 // direction as 0. The event lists the same steps with keys from 1 and the
                 // client's numbers, where invalid is 8.
                 g_game.autoWalk({Qln::North, Qln::SouthEast, Qln::West, Qln::InvalidDirection}, Position(5, 5, 7));
             },
             {op(ClientOpcode::AutoWalk).u8(4).u8(3).u8(8).u8(5).u8(0).bytes()},
             {"onAutoWalk(object, {1=0, 2=5, 3=3, 4=8})"}},
            {"all eight",
             [] {
                 // The server's codes are North 3, East 1, South 7, West 5, NE 2, SE 8, SW 6, NW
                 // 4.
                 g_game.autoWalk({Qln::North, Qln::East, Qln::South, Qln::West, Qln::NorthEast, Qln::SouthEast,
                                  Qln::SouthWest, Qln::NorthWest},
                                 Position(5, 5, 7));
             },
             {op(ClientOpcode::AutoWalk).u8(8).u8(3).u8(1).u8(7).u8(5).u8(2).u8(8).u8(6).u8(4).bytes()},
             {"onAutoWalk(object, {1=0, 2=1, 3=2, 4=3, 5=4, 6=5, 7=6, 8=7})"}},
            {"empty", [] { g_game.autoWalk({}, Position(5, 5, 7)); }, {}},
        });
    // The Lua handler is removed, and the long path is still sent without it.
    run("g_game.onAutoWalk = nil");
    const auto sent = sentBy([&] { g_game.autoWalk(longest, Position(5, 5, 7)); });
    ASSERT_EQ(sent.size(), 1u);
    // 129 bytes are the opcode, the count byte and 127 steps.
    EXPECT_EQ(sent[0].size(), 129u);
    // The count 0x7F (127) is followed by East's code 1.
    EXPECT_EQ(sent[0].substr(0, 3), opcode(ClientOpcode::AutoWalk) + "\x7F\x01");

    LogExpectation log;
    log.expect(Fw::LogError, "Auto walk path too great");
    EXPECT_TRUE(sentBy([&] { g_game.autoWalk(tooLong, Position(5, 5, 7)); }).empty());
    log.check();
}

// With a creature followed, a path or a stop first sends Follow with id 0 and clears the followed
// creature. Only then is the path or the stop itself sent.
TEST_F(WalkActions, APathOrAStopCancelsTheFollowFirst)
{
    ASSERT_TRUE(session(1098, {}));
    const auto followed = std::make_shared<Monster>();
    followed->setId(0x40000010);
    g_map.addThing(followed, Position(100, 100, 7));
    for (const bool path : {true, false}) {
        SCOPED_TRACE(path ? "path" : "stop");
        ASSERT_EQ(sentBy([&] { g_game.follow(followed); }).size(), 1u);
        clearEvents();
        const auto sent = sentBy([&] {
            if (path)
                g_game.autoWalk({Qln::North}, Position(5, 5, 7));
            else
                g_game.stop();
        });
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], op(ClientOpcode::Follow).u32(0).bytes());
        // The one-step path sends the count 1 and North's code 3.
        EXPECT_EQ(sent[1],
                  path ? opcode(ClientOpcode::AutoWalk) + std::string("\x01\x03", 2) : opcode(ClientOpcode::Stop));
        EXPECT_EQ(g_game.getFollowingCreature(), nullptr);
        ASSERT_FALSE(events().empty());
        // The follow change is the first event fired, ahead of any from the action.
        EXPECT_EQ(events()[0], "onFollowingCreatureChange(nil, object)");
    }
    g_map.removeThing(followed);
}

// The map range is only sent with FeatureMapAwareRange. 10 and 11 go out as the bytes 0x0A and
// 0x0B.
TEST_F(WalkActions, TheMapRangeNeedsItsFeature)
{
    expectRows(1098, {}, {{"without 30", [] { g_game.changeMapAwareRange(10, 11); }, {}}});
    expectRows(1098, {Qln::FeatureMapAwareRange},
               {{"with FeatureMapAwareRange",
                 [] { g_game.changeMapAwareRange(10, 11); },
                 {opcode(ClientOpcode::MapAwareRange) + "\x0A\x0B"}}});
}

// Gated moves send nothing, and a refused forced step does not start the step timer.
TEST_F(WalkActions, NothingWithoutAUsableSession)
{
    ASSERT_TRUE(session(1098, {Qln::FeatureMapAwareRange}));
    EXPECT_FALSE(g_game.isStepTimerRunning());
    expectGated("walk", [] { EXPECT_FALSE(g_game.walk(Qln::North)); });
    expectGated("forced step", [] { g_game.forceWalk(Qln::North); });
    expectGated("forced invalid step", [] { g_game.forceWalk(Qln::InvalidDirection); });
    expectGated("path", [] { g_game.autoWalk({Qln::North}, Position(5, 5, 7)); });
    expectGated("turn", [] { g_game.turn(Qln::North); });
    expectGated("stop", [] { g_game.stop(); });
    expectGated("map range", [] { g_game.changeMapAwareRange(1, 1); });
    EXPECT_FALSE(g_game.isStepTimerRunning()) << "a refused step times nothing";
}

// Over checksums and XTEA the server reads the same bodies.
TEST_F(WalkActions, FramedSession)
{
    // West fires its events with 3, and South is sent as code 7 after the count 1.
    expectRows(
        1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginEncryption, Qln::FeatureMapAwareRange},
        {
            {"step", [] { g_game.walk(Qln::West); }, {opcode(ClientOpcode::WalkWest)}, {"onWalk(3)", "onForceWalk(3)"}},
            {"path",
             [] { g_game.autoWalk({Qln::South}, Position(5, 5, 7)); },
             {opcode(ClientOpcode::AutoWalk) + "\x01\x07"},
             {"onAutoWalk(object, {1=2})"}},
            {"map range", [] { g_game.changeMapAwareRange(1, 2); }, {opcode(ClientOpcode::MapAwareRange) + "\x01\x02"}},
        });
}

// A forced step while stopped starts the timer, and a map description stops it. While the timer
// runs, a forced step restarts it only when exactly one pre-walked step is pending. So the first
// stop reads 100 + 100 = 200, and the second reads only the 50 since the restart.
TEST_F(WalkActions, TheStepTimer)
{
    ASSERT_TRUE(session(1098, {}));
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    g_map.addThing(player, Position(100, 100, 7));

    // Started by a forced step while stopped; stopped by a map description.
    sentBy([] { g_game.forceWalk(Qln::North); });
    EXPECT_TRUE(g_game.isStepTimerRunning());
    advance(100);
    // Running with no pre-walked step pending: left alone.
    sentBy([] { g_game.forceWalk(Qln::North); });
    advance(100);
    g_game.stopStepTimer();
    EXPECT_EQ(g_game.getLastStepTime(), 200);

    // Running with exactly one pending: started again.
    sentBy([] { g_game.forceWalk(Qln::North); });
    advance(300);
    player->preWalk(Qln::East);
    ASSERT_EQ(player->getPreWalks().size(), 1u);
    sentBy([] { g_game.forceWalk(Qln::East); });
    advance(50);
    g_game.stopStepTimer();
    EXPECT_EQ(g_game.getLastStepTime(), 50);

    // The elapsed time is kept in 16 bits.
    sentBy([] { g_game.forceWalk(Qln::North); });
    // The 70000 ms elapsed wrap in 16 bits to 70000 − 65536 = 4464.
    advance(70000);
    g_game.stopStepTimer();
    EXPECT_EQ(g_game.getLastStepTime(), 70000 - 65536);

    sentBy([] { g_game.forceWalk(Qln::North); });
    EXPECT_TRUE(g_game.isStepTimerRunning());
    // Resetting the game state also stops a running timer.
    g_game.resetGameStates();
    EXPECT_FALSE(g_game.isStepTimerRunning());
}
