#pragma once

#include <cstdint>

#include "graphics/drawpool.h"

// Calls fn(order, object) for every object of the pool that holds vertices, draw order by draw
// order and in the order added.
template<typename Fn> void forEachDrawnObject(const DrawPool& pool, Fn&& fn)
{
    for (int order = 0; order < DRAW_ORDERS; ++order)
        for (const DrawPool::DrawObject& object : pool.getObjects(static_cast<uint8_t>(order)))
            if (object.coords)
                fn(order, object);
}
