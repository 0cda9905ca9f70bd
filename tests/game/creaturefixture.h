#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "thingfixture.h"

// Where the walking tests put the player.
inline const Position START(100, 100, 7);

// Creatures over the thing fixture: a typing icon to load, script handlers that log their
// arguments ("onWalk 10,10,7 11,10,7"), and a ground of speed 100 where it is asked for.
class CreatureTest : public PoolThingTest
{
protected:
    void SetUp() override
    {
        PoolThingTest::SetUp();
        writeFile("images/game/console/typing.png", fixtures::pngOf(8, {255, 255, 255, 255}));
        g_game.setServerBeat(50);
        run(R"(
            function show(v)
                if type(v) == 'table' then
                    if v.x then return v.x .. ',' .. v.y .. ',' .. v.z end
                    if v.type then return 'look' .. v.type end
                end
                return tostring(v)
            end
            function logger(name)
                return function(self, ...)
                    local parts = {name}
                    for i = 1, select('#', ...) do parts[#parts + 1] = show(select(i, ...)) end
                    log[#log + 1] = table.concat(parts, ' ')
                end
            end
        )");
    }

    void TearDown() override
    {
        // Pending creature events (step ends, squares, disappearances) hold their creatures:
        // let them run, also those that emptying the map and a finished step schedule.
        g_game.setAttackingCreature(nullptr);
        g_game.setFollowingCreature(nullptr);
        g_map.clean();
        for (int round = 0; round < 3; ++round) {
            drainDispatcher();
            advance(5000);
        }
        drainDispatcher();
        g_game.setServerBeat(50);
        Creature::setSpeedFormula(0, 0, 0);
        PoolThingTest::TearDown();
    }

    // A creature of that kind showing the look type, bound to the script global `name`.
    template<typename T = Creature>
    std::shared_ptr<T> make(uint16_t lookType = PLAIN_OUTFIT, const std::string& name = "c")
    {
        auto creature = std::make_shared<T>();
        Outfit outfit;
        outfit.type = lookType;
        creature->setOutfit(outfit, false);
        bind(name, creature);
        return creature;
    }

    // Handlers on the script global that log each event with its arguments.
    void watch(const std::string& name, const std::vector<std::string>& events)
    {
        for (const std::string& event : events)
            run(name + "." + event + " = logger('" + event + "')");
    }

    // A tile with a ground of speed 100.
    void ground(const Position& pos) { g_map.addThing(Item::create(GROUND), pos); }
};
