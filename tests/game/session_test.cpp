// The game session's state, driven by its process calls: opening containers over old ones,
// resetting the session, and ping answers without a ping in flight.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/logger.h"
#include "game/container.h"
#include "game/game.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "thingfixture.h"

namespace {

class SessionTest : public ThingTest
{
protected:
    void SetUp() override
    {
        ThingTest::SetUp();
        ASSERT_TRUE(loadFixture());
        run(R"(
            g_game = g_game or {}
            function g_game.onPingBack(ping) log[#log + 1] = 'ping ' .. ping end
            function watchContainer(c, tag)
                c.onOpen = function(self, previous)
                    log[#log + 1] = 'open ' .. tag .. ' ' .. (previous and previous.tag or 'nil')
                end
                c.onClose = function(self) log[#log + 1] = 'close ' .. tag end
                c.tag = tag
            end
        )");
    }

    void TearDown() override
    {
        g_game.resetGameStates();
        run("g_game.onPingBack = nil");
        ThingTest::TearDown();
    }

    // Opens container `id` with two items, its object tagged and watched from onOpen on.
    ContainerPtr open(int id, const std::string& tag)
    {
        // The handlers go on through the script fields, which only the object can carry: open,
        // tag, then report the open again under the tag.
        const std::vector<ItemPtr> items{Item::create(PLAIN), Item::create(STACKABLE)};
        run("function Container.onOpen(self, previous) watchContainer(self, '" + tag + "') " +
            "self:onOpen(previous) end");
        g_game.processOpenContainer(id, Item::create(PLAIN), "bag", 8, false, items, true, false, 2, 0);
        run("Container.onOpen = nil");
        return g_game.getContainer(id);
    }
};

TEST_F(SessionTest, OpeningOverAnOpenContainerClosesTheOldOne)
{
    const auto first = open(1, "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(eventLog(), std::vector<std::string>{"open first nil"});
    EXPECT_EQ(first->getItemsCount(), 2);
    EXPECT_EQ(first->getItem(1)->getPosition(), Position(0xFFFF, 0x41, 1));

    clearLog();
    const auto second = open(1, "second");
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"open second first", "close first"}));
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(second->isClosed());
    EXPECT_EQ(g_game.getContainer(1), second);
}

TEST_F(SessionTest, ResetClosesContainersAndClearsTheSession)
{
    const auto first = open(0, "a");
    const auto second = open(4, "b");
    const auto player = std::make_shared<LocalPlayer>();
    g_game.setLocalPlayer(player);
    const auto coins = Item::create(STACKABLE);
    coins->setCount(5);
    first->onAddItem(coins, 0);
    const auto held = static_cast<uint32_t>(first->getItem(2)->getCount());
    EXPECT_EQ(player->getInventoryCount(STACKABLE, 0), 5u + held) << "the open containers count, a stack by its items";
    EXPECT_EQ(player->getInventoryCount(PLAIN, 0), 2u) << "one in each container";

    g_game.addVip(7, Game::Vip{"friend"});
    g_game.startStepTimer();

    clearLog();
    g_game.resetGameStates();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"close a", "close b"}));
    EXPECT_TRUE(g_game.getVips().empty()) << "the VIP list belongs to the session";
    EXPECT_FALSE(g_game.isStepTimerRunning());
    EXPECT_TRUE(first->isClosed());
    EXPECT_TRUE(second->isClosed());
    EXPECT_TRUE(g_game.getContainers().empty());
    EXPECT_EQ(g_game.getLocalPlayer(), nullptr);
    EXPECT_EQ(g_game.getPing(), -1);
    EXPECT_FALSE(g_game.isOnline());
}

// An answer without a ping in flight is logged and not counted: the count of answers never
// runs ahead of the pings sent, which would stop every later ping of the session.
TEST_F(SessionTest, UnexpectedPingAnswersAreLoggedAndNotCounted)
{
    for (int answer = 0; answer < 2; ++answer)
        EXPECT_EQ(errorsOf([] { g_game.processPingBack(); }),
                  std::vector<std::string>{"got an invalid ping from server"});
    EXPECT_EQ(g_game.getPing(), -1);
    EXPECT_TRUE(eventLog().empty()) << "no onPingBack";
    // The cycle goes on: the next ping is scheduled and, without a protocol, sends nothing.
    advance(1000);
    poll();
    EXPECT_EQ(g_game.getPing(), -1);
}

} // namespace
