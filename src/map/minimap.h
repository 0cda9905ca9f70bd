#pragma once

#include <memory>
#include <vector>

#include "game/position.h"

class Tile;
using TilePtr = std::shared_ptr<Tile>;

// Stand-in for the minimap until it is built: it records the tiles the map tells it about, in
// order, so that tests can check when the map writes through. Logic task only.
class Minimap
{
public:
    struct Update
    {
        Position position;
        // Null when the map told it the position holds no tile.
        TilePtr tile;
    };

    void updateTile(const Position& position, const TilePtr& tile) { m_updates.push_back({position, tile}); }

    const std::vector<Update>& getUpdates() const { return m_updates; }
    void clearUpdates() { m_updates.clear(); }

private:
    std::vector<Update> m_updates;
};

extern Minimap g_minimap;
