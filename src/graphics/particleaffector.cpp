/*
 * Times particle affectors and changes particles' velocities. update counts elapsed time, switches
 * the affector on once that time passes delay, and marks it finished after duration plus delay
 * unless duration is negative. updateParticle does nothing while the affector is inactive.
 */
#include "graphics/particleaffector.h"

#include <cmath>

#include "graphics/particle.h"

void ParticleAffector::update(float dt)
{
    if (duration >= 0 && elapsedTime >= duration + delay) {
        finished = true;
        return;
    }
    // The check runs before dt is added, so activation lags the delay by one step.
    if (!active && delay < elapsedTime)
        active = true;
    elapsedTime += dt;
}

void GravityAffector::updateParticle(Particle& particle, float dt)
{
    if (!active)
        return;
    particle.velocity.x += std::cos(angle) * dt * gravity;
    particle.velocity.y += std::sin(angle) * dt * gravity;
}

void AttractionAffector::updateParticle(Particle& particle, float dt)
{
    if (!active)
        return;
    // Velocities count y upwards, positions downwards.
    const float dx = position.x - particle.position.x;
    const float dy = particle.position.y - position.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance == 0)
        return;

    const float sign = repelish ? -1.f : 1.f;
    const float vx = particle.velocity.x + dx / distance * acceleration * dt * sign;
    const float vy = particle.velocity.y + dy / distance * acceleration * dt * sign;
    // Damping is reduction percent per second: reduction 50 at dt 0.1 removes 5% of the velocity.
    particle.velocity.x = vx - vx * reduction / 100.f * dt;
    particle.velocity.y = vy - vy * reduction / 100.f * dt;
}
