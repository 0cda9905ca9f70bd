#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/attachableobject.h"
#include "game/position.h"

class Creature;
class Thing;
using CreaturePtr = std::shared_ptr<Creature>;
using ThingPtr = std::shared_ptr<Thing>;

// Stand-in for the map's tile until the map is built: one square with its thing stack, ordered
// by stack priority, its effects, the creatures walking onto it and the flags of its things.
// Putting a creature on it or taking one off calls the creature's onAppear (onDisappear).
// Logic task only.
class Tile : public AttachableObject
{
public:
    enum Flag : uint32_t
    {
        HookSouth = 1 << 0,
        HookEast = 1 << 1,
        // A creature stands on it or is drawn walking onto it.
        HasCreature = 1 << 2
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
    // Adds the flags of one thing (a creature walking onto the tile).
    void setThingFlag(const ThingPtr& thing);

    // The creatures drawn sliding onto this square, in arrival order.
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }

    // The ground speed of the first ground thing, 0 without one.
    uint16_t getGroundSpeed() const;
    // The elevation of the things in pixels, at most the configured tile maximum.
    uint8_t getDrawElevation() const;
    // A shot from here over the distance: needs no more than the distance to be positive
    // until the map knows sight lines.
    bool canShoot(int distance) const { return distance > 0; }

private:
    void renumber();

    Position m_position;
    std::vector<ThingPtr> m_things;
    std::vector<ThingPtr> m_effects;
    std::vector<CreaturePtr> m_walkingCreatures;
    uint32_t m_flags = 0;
};

using TilePtr = std::shared_ptr<Tile>;
