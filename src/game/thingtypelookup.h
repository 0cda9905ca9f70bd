#pragma once

#include <cstdint>

#include "assets/thinganimator.h"
#include "assets/thingtypemanager.h"

// The loaded thing type of that id and category, or null (an id past the table, an empty slot
// or a category of 4 or more). Logs nothing: map objects ask this every frame.
inline ThingType* findThingType(uint32_t id, uint8_t category)
{
    if (category >= ThingLastCategory)
        return nullptr;
    const ThingTypeList& list = g_things.getThingTypes(static_cast<ThingCategory>(category));
    if (id >= list.size() || !list[id] || list[id]->isNull())
        return nullptr;
    return list[id].get();
}

// Whether the id names a slot of the category's table (id 0 excluded).
inline bool isThingIdInTable(uint32_t id, uint8_t category)
{
    return category < ThingLastCategory && id > 0 && id < g_things.getThingTypes(static_cast<ThingCategory>(category)).size();
}

// The animator that plays a thing's frames: the moving group's, else the only group's.
inline ThingAnimator* frameAnimator(const ThingType& type)
{
    return type.getAnimator() ? type.getAnimator() : type.getIdleAnimator();
}
