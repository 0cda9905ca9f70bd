#include <gtest/gtest.h>

#include <vector>

#include "assets/typearena.h"

// The arena counts its allocations without atomic operations while a load runs. The types
// below span several blocks and are released before, during and after the end of their load,
// in an order unlike their allocation's: the address sanitizer reports an arena that goes
// while a type still lives in it, the leak sanitizer one that never goes.
TEST(TypeArena, LivesUntilItsLoadAndEveryTypeHaveGone)
{
    enum class Release
    {
        DuringTheLoad,
        AfterTheLoad,
        LastOneAfterTheLoad
    };
    for (const Release release : {Release::DuringTheLoad, Release::AfterTheLoad, Release::LastOneAfterTheLoad}) {
        SCOPED_TRACE(static_cast<int>(release));
        std::vector<ThingTypePtr> types;
        {
            const ThingTypeLoad load;
            for (int i = 0; i < 3000; ++i)
                types.push_back(load.newType());
            // Every other type goes while the load still runs.
            for (size_t i = 0; i < types.size(); i += 2)
                types[i].reset();
            if (release == Release::DuringTheLoad)
                types.clear();
        }
        for (const ThingTypePtr& type : types) {
            if (type) {
                EXPECT_TRUE(type->isNull()) << "a live type reads as it was made";
            }
        }
        if (release == Release::LastOneAfterTheLoad) {
            const ThingTypePtr last = types[1];
            types.clear();
            EXPECT_EQ(last->getId(), 0);
        }
        while (!types.empty())
            types.pop_back();
    }
}

TEST(TypeArena, LoadWithoutTypes) { const ThingTypeLoad load; }
