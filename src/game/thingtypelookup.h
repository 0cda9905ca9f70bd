#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "assets/thinganimator.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "game/redraw.h"

// The loaded thing type of that id and category, or null (an id past the table, an empty slot
// or a category of 4 or more). Logs nothing: map objects ask this every frame.
inline ThingType* findThingType(uint32_t id, uint8_t category)
{
    if (category >= ThingLastCategory)
        return nullptr;
    // The tables are members of the one manager: their places never change, so they are asked
    // for once rather than on every lookup.
    static const std::array<const ThingTypeList*, ThingLastCategory> tables = [] {
        std::array<const ThingTypeList*, ThingLastCategory> found{};
        for (uint8_t c = 0; c < ThingLastCategory; ++c)
            found[c] = &g_things.getThingTypes(static_cast<ThingCategory>(c));
        return found;
    }();
    const ThingTypeList& list = *tables[category];
    if (id >= list.size() || !list[id] || list[id]->isNull())
        return nullptr;
    return list[id].get();
}

// Whether the item id has a loaded item type with a classification: the item has tiers, and
// the messages that name it carry its tier byte.
inline bool hasItemClassification(uint16_t itemId)
{
    const ThingType* type = findThingType(itemId, ThingCategoryItem);
    return type && type->getClassification() > 0;
}

// Whether the id names a slot of the category's table (id 0 excluded).
inline bool isThingIdInTable(uint32_t id, uint8_t category)
{
    return category < ThingLastCategory && id > 0 &&
           id < g_things.getThingTypes(static_cast<ThingCategory>(category)).size();
}

// The phase count of the type's idle animation when it has one, else the type's own.
inline int idlePhaseCount(const ThingType& type)
{
    if (const ThingAnimator* idle = type.getIdleAnimator())
        return idle->getAnimationPhases();
    return type.getAnimationPhases();
}

// The animator that plays a thing's frames: the moving group's, else the only group's.
inline ThingAnimator* frameAnimator(const ThingType& type)
{
    return type.getAnimator() ? type.getAnimator() : type.getIdleAnimator();
}

// The phase an animator shows `elapsed` ms into its cycle: the first whose running sum of
// (longer) phase durations, each divided by the speed factor, passes it. Past the total it is
// the last phase and `cycleDone` is set, for the caller to restart its timer. The map side is
// told when the phase ends.
inline int animatorPhaseAt(const ThingAnimator& animator, double speedFactor, int64_t elapsed, bool& cycleDone)
{
    const auto& durations = animator.getPhaseDurations();
    cycleDone = false;
    double sum = 0;
    for (size_t i = 0; i < durations.size(); ++i) {
        sum += std::max(durations[i].first, durations[i].second) / speedFactor;
        if (static_cast<double>(elapsed) < sum) {
            redraw::dueIn(static_cast<int64_t>(std::ceil(sum - static_cast<double>(elapsed))));
            return static_cast<int>(i);
        }
    }
    cycleDone = true;
    redraw::dueIn(0);
    return durations.empty() ? 0 : static_cast<int>(durations.size()) - 1;
}

// The phase of an always-animating creature type, in step with the clock: each of `phases`
// phases lasts (1000 / phases) / speedFactor ms.
inline int clockPhase(int phases, double speedFactor)
{
    if (phases <= 0 || speedFactor <= 0)
        return 0;
    const int phaseMillis = 1000 / phases; // whole milliseconds, as the phases are timed
    const auto frameTime = static_cast<int64_t>(phaseMillis / speedFactor);
    return redraw::clockPhase(frameTime, phases);
}
