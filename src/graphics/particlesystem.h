#pragma once

#include <memory>
#include <vector>

#include "graphics/particle.h"
#include "graphics/particleaffector.h"
#include "graphics/particleemitter.h"

class WYMLNode;

// Emitters, affectors and the particles they make, advanced in fixed steps of STEP seconds of
// the clock; what is left of the elapsed time carries to the next update.
class ParticleSystem : public std::enable_shared_from_this<ParticleSystem>
{
public:
    static constexpr float STEP = 0.0166f;

    ParticleSystem();

    void load(const std::shared_ptr<WYMLNode>& node);
    void update();
    void render() const;

    bool finished = false;
    float lastUpdateTime;
    std::vector<ParticlePtr> particles;
    std::vector<ParticleEmitterPtr> emitters;
    std::vector<ParticleAffectorPtr> affectors;

private:
    void step(float dt);
};

using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
