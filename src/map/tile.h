#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/attachableobject.h"
#include "game/position.h"

class Thing;
using ThingPtr = std::shared_ptr<Thing>;

// Stand-in for the map's tile until the map is built: one square with its thing stack, ordered
// by stack priority, its effects and the hook flags of its things. Logic task only.
class Tile : public AttachableObject
{
public:
    enum Flag : uint32_t
    {
        HookSouth = 1 << 0,
        HookEast = 1 << 1
    };

    explicit Tile(const Position& position) : m_position(position) {}

    bool isTile() const override { return true; }

    const Position& getPosition() const { return m_position; }

    // Places the thing by its stack priority (after the things of the same priority), numbers
    // the stack and gives the thing the tile's position; an effect joins the effect list and
    // appears.
    void addThing(const ThingPtr& thing);
    // Whether the thing was there.
    bool removeThing(const ThingPtr& thing);
    bool hasThing(const ThingPtr& thing) const;

    const std::vector<ThingPtr>& getThings() const { return m_things; }
    const std::vector<ThingPtr>& getEffects() const { return m_effects; }

    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(Flag flag) const { return (m_flags & flag) != 0; }
    void updateFlags();

private:
    void renumber();

    Position m_position;
    std::vector<ThingPtr> m_things;
    std::vector<ThingPtr> m_effects;
    uint32_t m_flags = 0;
};

using TilePtr = std::shared_ptr<Tile>;
