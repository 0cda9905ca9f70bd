#pragma once

#include <memory>

#include "core/geometry.h"
#include "graphics/particletype.h"

class Particle;
class WYMLNode;

// Changes the velocity of a system's particles while active. It waits `delay` seconds, then acts
// for `duration` seconds, or for ever when the duration is negative.
class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;
    // Reads the delay and duration ranges and draws both.
    virtual void load(const std::shared_ptr<WYMLNode>& node);
    virtual void updateParticle(Particle& particle, float elapsedTime) = 0;

    // One fixed step of the affector's own clock.
    void update(float elapsedTime);

    bool finished = false;
    bool active = false;
    float delay = 0.f;
    float duration = -1.f;
    float elapsedTime = 0.f;
};

class GravityAffector : public ParticleAffector
{
public:
    void load(const std::shared_ptr<WYMLNode>& node) override;
    void updateParticle(Particle& particle, float elapsedTime) override;

    float angle = degreesToRadians(270.f); // pulls down on screen
    float gravity = 9.8f;
};

class AttractionAffector : public ParticleAffector
{
public:
    void load(const std::shared_ptr<WYMLNode>& node) override;
    void updateParticle(Particle& particle, float elapsedTime) override;

    Point position;
    float acceleration = 32.f;
    float reduction = 0.f; // percent of the velocity lost per second
    bool repelish = false; // push away instead of pulling
};

using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
