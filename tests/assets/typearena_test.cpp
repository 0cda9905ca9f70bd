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

// A type's part is destroyed once when it is replaced and when its holder goes, in the arena
// (where nothing is freed) as on the heap; the address sanitizer reports a part freed from
// the wrong place.
TEST(TypeArena, PartsGoWithTheirHolder)
{
    struct Counted
    {
        explicit Counted(int& destroyed) : destroyed(destroyed) { }
        ~Counted() { ++destroyed; }
        int& destroyed;
    };
    TypeArena* arena = TypeArena::beginLoad();
    for (TypeArena* where : {arena, static_cast<TypeArena*>(nullptr)}) {
        SCOPED_TRACE(where ? "arena" : "heap");
        int destroyed = 0;
        {
            TypePart<Counted> part;
            EXPECT_FALSE(part);
            Counted& first = part.make(where, destroyed);
            EXPECT_EQ(part.get(), &first);
            part.make(where, destroyed);
            EXPECT_EQ(destroyed, 1);
            EXPECT_TRUE(part);
        }
        EXPECT_EQ(destroyed, 2);
    }
    arena->endLoad();
}
