#pragma once

#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"

class Texture;
class AnimatedTexture;
class WYMLNode;

// How one particle looks, moves and ages: a "Particle" node of a particle description.
// Angles are held in radians; the angle defaults are the raw numbers 0 and 360, which as radians
// cover every direction.
struct ParticleType
{
    // Reads the node's keys in order; throws when the colours and stops do not pair up.
    void load(const std::shared_ptr<WYMLNode>& node);
    // Gives an empty colour list its default and checks that colours and stops pair up.
    void finishColors();

    std::string name;
    std::vector<Color> colors;
    std::vector<float> colorsStops;
    std::shared_ptr<Texture> texture;
    std::shared_ptr<AnimatedTexture> animatedTexture;
    int32_t compositionMode = 0;
    Size startSize{32, 32};
    Size finalSize{32, 32};
    float minSizeMultiplier = 1.f, maxSizeMultiplier = 1.f;
    float minPositionRadius = 0.f, maxPositionRadius = 3.f;
    float minPositionAngle = 0.f, maxPositionAngle = 360.f;
    float minVelocity = 32.f, maxVelocity = 64.f;
    float minVelocityAngle = 0.f, maxVelocityAngle = 360.f;
    float minAcceleration = 32.f, maxAcceleration = 64.f;
    float minAccelerationAngle = 0.f, maxAccelerationAngle = 360.f;
    float minDuration = 0.f, maxDuration = 10.f;
    float ignorePhysicsAfter = -1.f; // seconds; negative: physics for the whole life
};

using ParticleTypePtr = std::shared_ptr<ParticleType>;

constexpr float degreesToRadians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.f; }
