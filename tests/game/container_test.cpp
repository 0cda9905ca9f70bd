// Containers: the event sequences of adding, updating and removing items on a page, paged
// containers counting items beyond the page, and the slots the page cannot show.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/logger.h"
#include "game/container.h"
#include "game/item.h"
#include "thingfixture.h"

namespace {

// Fixture whose global Lua hooks turn each container event into a log line, so each test compares
// the exact sequence of size, add, update and remove calls.
class ContainerTest : public ThingTest
{
protected:
    void SetUp() override
    {
        ThingTest::SetUp();
        // An ASSERT in SetUp ends the setup at once, so no test body runs on a fixture that failed
        // to load.
        ASSERT_TRUE(loadFixture());
        // named falls back to 'nil' because concatenating a nil value raises a Lua error; the
        // update hook logs the new item before the old one.
        run(R"(
            function named(v)
                if v == nil then return 'nil' end
                return tostring(v.name)
            end
            function watchContainer(c)
                c.onSizeChange = function(self, size) log[#log + 1] = 'size ' .. size end
                c.onAddItem = function(self, i, item) log[#log + 1] = 'add ' .. i .. ' ' .. named(item) end
                c.onUpdateItem = function(self, i, item, old) log[#log + 1] = 'update ' .. i .. ' ' .. named(item) .. ' ' .. named(old) end
                c.onRemoveItem = function(self, i, item) log[#log + 1] = 'remove ' .. i .. ' ' .. named(item) end
            end
        )");
    }

    // An item told apart in the log by its tooltip.
    ItemPtr item(const std::string& name)
    {
        auto made = Item::create(PLAIN);
        made->setTooltip(name);
        // The item goes through a temporary global so its script-side name field can be set, and
        // the global is cleared so later scripts cannot reach it by that name.
        bind("named_item", made);
        run("named_item.name = '" + name + "'; named_item = nil");
        return made;
    }

    // Container 3 of that capacity holding the named items, watched, as the global `c`.
    ContainerPtr make(uint8_t capacity, const std::vector<std::string>& names, bool paged, uint16_t size,
                      uint16_t first = 0)
    {
        // Each onAddItem below counts one more item, so the size starts at size minus the names:
        // make(3, {a, b, c}, true, 10) starts at 7 and ends at 10.
        auto container = std::make_shared<Container>(3, capacity, "bag", Item::create(PLAIN), false, true, paged,
                                                     static_cast<uint16_t>(size - names.size()), first);
        // Items go to consecutive slots from first, so they keep the given order.
        for (const std::string& name : names)
            container->onAddItem(item(name), first + container->getItemsCount());
        bind("c", container);
        run("watchContainer(c)");
        // The log is cleared so the adds that built the container don't show in the test.
        clearLog();
        return container;
    }

    std::vector<std::string> tooltips(const Container& container)
    {
        std::vector<std::string> names;
        for (const ItemPtr& held : container.getItems())
            names.push_back(held->getTooltip());
        return names;
    }
};

// Capacity 3 with all three slots filled: the shifted-out c is removed before n is inserted, and
// the size dips to 9 before reaching 11, one more than at the start.
TEST_F(ContainerTest, AnAddToAFullPageDropsTheLastItemFirst)
{
    const auto container = make(3, {"a", "b", "c"}, true, 10);
    container->onAddItem(item("n"), 1);
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"size 9", "remove 2 c", "size 11", "add 1 n"}));
    EXPECT_EQ(tooltips(*container), (std::vector<std::string>{"a", "n", "b"}));
    EXPECT_EQ(container->getSize(), 11);
    // After the shift each item's position carries its new slot index as z.
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(container->getItem(index)->getPosition(), Position(0xFFFF, 0x43, index));
}

// Slot 3 equals the capacity, so it lies past the page: the size grows from 10 to 11 and the two
// held items stay as they are.
TEST_F(ContainerTest, AnAddBeyondThePageOnlyCounts)
{
    const auto container = make(3, {"a", "b"}, true, 10);
    container->onAddItem(item("n"), 3);
    EXPECT_EQ(eventLog(), std::vector<std::string>{"size 11"});
    EXPECT_EQ(container->getItemsCount(), 2);
}

// Removing slot 0 with d given as the next item appends d first, so the page stays at three items
// while the size goes 10, 11, 9.
TEST_F(ContainerTest, ARemovalWithALastItemKeepsThePageFull)
{
    const auto container = make(3, {"a", "b", "c"}, true, 10);
    container->onRemoveItem(0, item("d"));
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"size 11", "add 2 d", "size 9", "remove 0 a"}));
    EXPECT_EQ(tooltips(*container), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(container->getSize(), 9);

    clearLog();
    container->onRemoveItem(5, nullptr);
    EXPECT_EQ(eventLog(), std::vector<std::string>{"size 8"}) << "beyond the page only counts";
}

// Non-paged, capacity 5 with three items: the update replaces b in place and logs new then old.
TEST_F(ContainerTest, UpdateAndItemAccess)
{
    const auto container = make(5, {"a", "b", "c"}, false, 3);
    container->onUpdateItem(1, item("x"));
    EXPECT_EQ(eventLog(), std::vector<std::string>{"update 1 x b"});
    EXPECT_EQ(container->getItem(1)->getPosition(), Position(0xFFFF, 0x43, 1));
    // getItem is bounded on both sides: -1 and 3, the item count, give null.
    EXPECT_EQ(container->getItem(-1), nullptr);
    EXPECT_EQ(container->getItem(3), nullptr);
    EXPECT_NE(container->getItem(2), nullptr);
}

// Slots outside the held items log "slot not found" and change nothing: updates and removals
// as the server may send them, adds the page cannot show, and a removal beyond the page of an
// empty paged container, whose 16-bit size would otherwise wrap to 65535.
TEST_F(ContainerTest, SlotsOutsideTheItemsChangeNothing)
{
    struct Case
    {
        const char* name;
        bool paged;
        uint16_t size;
        std::function<void(Container&)> act;
    };
    // Only the update before the page uses a paged container; the rest are non-paged with size 3,
    // so any change would show in the size.
    const Case cases[] = {
        {"update past the items", false, 3, [this](Container& c) { c.onUpdateItem(5, item("x")); }},
        {"update before the page", true, 3, [this](Container& c) { c.onUpdateItem(-1, item("x")); }},
        {"remove past the items", false, 3, [](Container& c) { c.onRemoveItem(3, nullptr); }},
        {"remove before the page", false, 3, [](Container& c) { c.onRemoveItem(-1, nullptr); }},
        {"add past the items", false, 3, [this](Container& c) { c.onAddItem(item("x"), 4); }},
        {"add before the page", false, 3, [this](Container& c) { c.onAddItem(item("x"), -1); }},
    };
    // Each case builds a fresh container, so one case's mistake cannot hide another's.
    for (const Case& test : cases) {
        const auto container = make(5, {"a", "b", "c"}, test.paged, test.size);
        EXPECT_EQ(errorsOf([&] { test.act(*container); }), std::vector<std::string>{"slot not found"}) << test.name;
        EXPECT_TRUE(eventLog().empty()) << test.name;
        EXPECT_EQ(tooltips(*container), (std::vector<std::string>{"a", "b", "c"})) << test.name;
        EXPECT_EQ(container->getSize(), test.size) << test.name;
    }

    const auto empty = make(5, {}, true, 0);
    EXPECT_EQ(errorsOf([&] { empty->onRemoveItem(7, nullptr); }), std::vector<std::string>{"slot not found"});
    EXPECT_EQ(empty->getSize(), 0);
    EXPECT_TRUE(eventLog().empty());
}

} // namespace
