#include "map/tile.h"

#include <algorithm>

#include "assets/thingtype.h"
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
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->getThingType();
        if (!type)
            continue;
        if (type->isHookSouth())
            m_flags |= HookSouth;
        if (type->isHookEast())
            m_flags |= HookEast;
    }
}
