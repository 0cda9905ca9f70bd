#include "map/tile.h"

#include <algorithm>

#include "assets/thingtype.h"
#include "game/creature.h"
#include "game/gameconfig.h"
#include "game/thing.h"

void Tile::addThing(const ThingPtr& thing)
{
    if (!thing)
        return;
    if (thing->isEffect()) {
        m_effects.push_back(thing);
        thing->setPosition(m_position);
        thing->onAppear();
        return;
    }
    const int priority = thing->getStackPriority();
    const auto at = std::find_if(m_things.begin(), m_things.end(),
                                 [priority](const ThingPtr& other) { return other->getStackPriority() > priority; });
    m_things.insert(at, thing);
    thing->setPosition(m_position);
    renumber();
    updateFlags();
    if (thing->isCreature())
        thing->onAppear();
}

bool Tile::removeThing(const ThingPtr& thing)
{
    auto& list = thing && thing->isEffect() ? m_effects : m_things;
    const auto it = std::find(list.begin(), list.end(), thing);
    if (it == list.end())
        return false;
    list.erase(it);
    thing->setStackPos(-1);
    renumber();
    updateFlags();
    if (thing->isCreature())
        thing->onDisappear();
    return true;
}

bool Tile::hasThing(const ThingPtr& thing) const
{
    return std::find(m_things.begin(), m_things.end(), thing) != m_things.end() ||
           std::find(m_effects.begin(), m_effects.end(), thing) != m_effects.end();
}

void Tile::renumber()
{
    for (size_t i = 0; i < m_things.size(); ++i)
        m_things[i]->setStackPos(static_cast<int8_t>(std::min<size_t>(i, 127)));
}

void Tile::updateFlags()
{
    m_flags = 0;
    for (const ThingPtr& thing : m_things)
        setThingFlag(thing);
    if (!m_walkingCreatures.empty())
        m_flags |= HasCreature;
}

void Tile::setThingFlag(const ThingPtr& thing)
{
    if (!thing)
        return;
    if (thing->isCreature()) {
        m_flags |= HasCreature;
        return;
    }
    const ThingType* type = thing->getThingType();
    if (!type)
        return;
    if (type->isHookSouth())
        m_flags |= HookSouth;
    if (type->isHookEast())
        m_flags |= HookEast;
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    m_walkingCreatures.push_back(creature);
    setThingFlag(creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    updateFlags();
}

uint16_t Tile::getGroundSpeed() const
{
    for (const ThingPtr& thing : m_things)
        if (thing->isGround())
            if (const ThingType* type = thing->getThingType())
                return type->getGroundSpeed();
    return 0;
}

uint8_t Tile::getDrawElevation() const
{
    int elevation = 0;
    for (const ThingPtr& thing : m_things)
        if (const ThingType* type = thing->getThingType(); type && !thing->isCreature())
            elevation += type->getElevation();
    return static_cast<uint8_t>(std::min<int>(elevation, g_gameConfig.getTileMaxElevation()));
}
