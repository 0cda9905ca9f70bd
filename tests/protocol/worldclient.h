#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/creature.h"
#include "game/item.h"
#include "gameserver/world.h"
#include "map/map.h"
#include "map/tile.h"

// What the client's map holds of the generated island, against what the world holds.
namespace worldclient {

// The items the client holds on the square, bottom up, without the creatures.
inline std::vector<uint16_t> clientItems(const Position& pos)
{
    std::vector<uint16_t> ids;
    if (const TilePtr& tile = g_map.getTile(pos))
        for (const ThingPtr& thing : tile->getThings())
            if (thing->isItem())
                ids.push_back(uint16_t(thing->getId()));
    return ids;
}

// Every square in the player's view, and every creature in it, as the world has them.
inline void expectClientMatches(const gameserver::World& world)
{
    using gameserver::World;
    const Position centre = world.playerPosition();
    EXPECT_EQ(g_map.getCentralPosition(), centre);
    for (int x = centre.x - World::LEFT; x <= centre.x + World::RIGHT; ++x)
        for (int y = centre.y - World::TOP; y <= centre.y + World::BOTTOM; ++y)
            ASSERT_EQ(clientItems({x, y, 7}), world.itemsAt({x, y, 7})) << Position(x, y, 7).toString();
    for (size_t i = 0; i < world.creatureCount(); ++i) {
        const Position pos = world.creaturePosition(i);
        if (!g_map.isAwareOfPosition(pos))
            continue;
        const CreaturePtr creature = g_map.getCreatureById(world.creatureId(i));
        ASSERT_TRUE(creature) << i;
        EXPECT_EQ(creature->getPosition(), pos) << i;
        const TilePtr& tile = g_map.getTile(pos);
        ASSERT_TRUE(tile);
        EXPECT_GE(tile->getThingStackPos(creature), 0) << "on its tile";
    }
}

} // namespace worldclient
