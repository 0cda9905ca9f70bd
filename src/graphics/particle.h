#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"

class Texture;
class AnimatedTexture;

// One live particle. Positions are screen pixels (y down); velocity and acceleration count y
// upwards, so a positive vertical velocity moves the particle up.
class Particle
{
public:
    // Advances the particle by `elapsedTime` seconds: colour, size, then physics.
    void update(float elapsedTime);
    // Adds the particle to the current draw pool, in the caller's translated coordinates.
    void render() const;

    std::vector<Color> colors;      // consumed from the front as the particle ages
    std::vector<float> colorsStops; // one per colour, as fractions of the life
    std::shared_ptr<Texture> texture;
    std::shared_ptr<AnimatedTexture> animatedTexture;
    PointF position;
    PointF velocity;
    PointF acceleration;
    Rect rect;
    Color color; // opaque white until the first update
    Size size;
    Size startSize;
    Size finalSize;
    float duration = -1.f; // negative: endless
    float ignorePhysicsAfter = -1.f;
    float elapsedTime = 0.f;
    int32_t compositionMode = 0;
    bool finished = false;
};

using ParticlePtr = std::shared_ptr<Particle>;
