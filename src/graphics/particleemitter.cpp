/*
 * Turns elapsed time into bursts of new particles for one emitter. Each fixed step adds to the
 * emitter's clock, ends it once its duration past the delay has run out, and otherwise spawns
 * every burst that has come due since the last call. Each particle draws its life, speed,
 * acceleration and size from the ranges of the emitter's particle type, and is appended to the
 * system's particle list.
 */
#include "graphics/particleemitter.h"

#include <cmath>
#include <cstdint>

#include "graphics/particlerandom.h"
#include "graphics/particlesystem.h"

void ParticleEmitter::update(float dt, ParticleSystem& system)
{
    elapsedTime += dt;
    // The end is checked before activation, so with delay 1 and duration 2 the emitter finishes
    // once its clock reaches 3.
    if (duration > 0 && elapsedTime >= duration + delay) {
        finished = true;
        return;
    }
    // Once active, the clock only grows, so elapsedTime stays above delay and the burst number
    // below is never negative.
    if (!active) {
        if (elapsedTime <= delay)
            return;
        active = true;
    }

    const ParticleType& type = *particleType;
    // Computed wide and clamped: a long-running emitter must not overflow the burst number.
    const double bursts = std::floor((static_cast<double>(elapsedTime) - delay) * burstRate);
    // Stopping one short of INT32_MAX keeps lastBurst + 1 in range; once the clamp is reached,
    // currentBurst is past it and no further bursts are made.
    const int32_t lastBurst = bursts >= INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(bursts);
    // Bursts are numbered from the moment of activation. With burstRate 2 the first active step
    // gives floor(small * 2) = 0, so burst 0 fires at once; at 1.3 seconds after the delay
    // floor(2.6) = 2, and bursts 1 and 2 follow.
    for (int burst = currentBurst; burst <= lastBurst; ++burst) {
        const float radius = randomRange(type.minPositionRadius, type.maxPositionRadius);
        const float angle = randomRange(type.minPositionAngle, type.maxPositionAngle);
        // The offset is cut to whole units before the emitter's position is added, so 2.7 becomes
        // 2 and -2.7 becomes -2; every particle of a burst shares this spawn point.
        const PointF spawn(static_cast<float>(static_cast<int>(std::cos(angle) * radius) + position.x),
                           static_cast<float>(static_cast<int>(std::sin(angle) * radius) + position.y));

        for (int i = 0; i < burstCount; ++i) {
            auto particle = std::make_shared<Particle>();
            particle->position = spawn;
            particle->duration = randomRange(type.minDuration, type.maxDuration);

            const float speed = randomRange(type.minVelocity, type.maxVelocity);
            const float speedAngle = randomRange(type.minVelocityAngle, type.maxVelocityAngle);
            particle->velocity = {std::cos(speedAngle) * speed, std::sin(speedAngle) * speed};

            const float accel = randomRange(type.minAcceleration, type.maxAcceleration);
            const float accelAngle = randomRange(type.minAccelerationAngle, type.maxAccelerationAngle);
            particle->acceleration = {std::cos(accelAngle) * accel, std::sin(accelAngle) * accel};

            const float m = randomRange(type.minSizeMultiplier, type.maxSizeMultiplier);
            // Sizes are at most 4096 and the multiplier at most 100 when read, so the products fit
            // an int.
            particle->startSize = {static_cast<int>(type.startSize.width() * m),
                                   static_cast<int>(type.startSize.height() * m)};
            particle->finalSize = {static_cast<int>(type.finalSize.width() * m),
                                   static_cast<int>(type.finalSize.height() * m)};

            particle->colors = type.colors;
            particle->colorsStops = type.colorsStops;
            particle->compositionMode = type.compositionMode;
            particle->texture = type.texture;
            particle->animatedTexture = type.animatedTexture;
            particle->ignorePhysicsAfter = type.ignorePhysicsAfter;
            system.particles.push_back(std::move(particle));
        }
    }
    // Records where the next call resumes, so no burst is made twice.
    currentBurst = lastBurst + 1;
}
