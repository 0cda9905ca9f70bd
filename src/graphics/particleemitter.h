#pragma once

#include <cstdint>
#include <memory>

#include "core/geometry.h"
#include "graphics/particletype.h"

class ParticleSystem;
class WYMLNode;

// Spawns bursts of particles of one type into its system: after `delay` seconds, `burstRate`
// bursts of `burstCount` particles per second, for `duration` seconds (endless when 0 or less).
class ParticleEmitter
{
public:
    void load(const std::shared_ptr<WYMLNode>& node);
    void update(float elapsedTime, ParticleSystem& system);

    Point position;
    float duration = -1.f;
    float delay = 0.f;
    float elapsedTime = 0.f;
    float burstRate = 1.f;
    int32_t currentBurst = 0;
    int32_t burstCount = 32;
    bool finished = false;
    bool active = false;
    ParticleTypePtr particleType;
};

using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
