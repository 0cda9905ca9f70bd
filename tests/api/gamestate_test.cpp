// The g_game state that reaches scripts as tables: the VIP list and the game-master actions.
#include "api/clientapitest.h"

namespace {

// Each test changes the global g_game, so TearDown empties the VIP list and the action list before
// the base fixture's own teardown runs.
class GameStateApi : public ClientApiTest
{
protected:
    void TearDown() override
    {
        g_game.clearVips();
        g_game.setGMActions({});
        ClientApiTest::TearDown();
    }
};

TEST_F(GameStateApi, VipsArriveByIdAsSixValueLists)
{
    g_game.addVip(7, {"Alice", 1, "guild friend", 3, true, {2, 4}});
    // 0xF0000001 is 4026531841, the decimal key the script reads back, so an id above 2^31 has to
    // arrive as a table key unchanged.
    g_game.addVip(0xF0000001, {"Bob", 0, "", 0, false, {}});
    run("local v = g_game.getVips() __a = v[7] __b = v[4026531841]");
    EXPECT_EQ(eval<std::string>("table.concat({__a[1], __a[2], __a[3], __a[4], tostring(__a[5])}, ',')"),
              "Alice,1,guild friend,3,true");
    EXPECT_EQ(eval<std::string>("table.concat(__a[6], ',')"), "2,4");
    EXPECT_EQ(eval<std::string>("table.concat({__b[1], __b[2], __b[3], __b[4], tostring(__b[5]), #__b[6]}, ',')"),
              "Bob,0,,0,false,0");
    EXPECT_EQ(eval<int>("#__a"), 6);
}

TEST_F(GameStateApi, GameMasterActions)
{
    // False here because TearDown left the action list empty, and setting two actions makes isGM
    // true.
    EXPECT_FALSE(eval<bool>("g_game.isGM()"));
    g_game.setGMActions({1, 200});
    EXPECT_TRUE(eval<bool>("g_game.isGM()"));
    EXPECT_EQ(eval<std::string>("table.concat(g_game.getGMActions(), ',')"), "1,200");
}

} // namespace
