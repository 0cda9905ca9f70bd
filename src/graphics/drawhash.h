#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "graphics/drawpool.h"
#include "graphics/hash.h"

// Frame-hash steps shared by the pools and their manager.
namespace drawhash {

// Where a rectangle is and how large it is.
inline void combineRect(uint64_t& hash, const Rect& r)
{
    ghash::combine(hash, ghash::ofPoint(r.left(), r.top()));
    ghash::combine(hash, ghash::ofPoint(r.width(), r.height()));
}

// Joins a hash to the frame hash without the test for a repeat.
inline void combineFrame(DrawHashController& controller, uint64_t hash)
{
    uint64_t frameHash = controller.currentFrameHash.load(std::memory_order_relaxed);
    ghash::combine(frameHash, hash);
    controller.currentFrameHash.store(frameHash, std::memory_order_relaxed);
}

} // namespace drawhash
