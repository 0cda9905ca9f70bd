/*
 * Runs one particle system on the global clock in fixed steps, then asks for the foreground to be
 * repainted.
 */
#include "graphics/particlesystem.h"

#include <cmath>

#include "core/clock.h"
#include "graphics/drawtarget.h"

ParticleSystem::ParticleSystem() : lastUpdateTime(g_clock.seconds()) { }

void ParticleSystem::update()
{
    const float now = g_clock.seconds();
    const float elapsed = now - lastUpdateTime;
    // Fewer than STEP seconds: nothing happens and the time keeps adding up for the next call.
    if (elapsed < STEP)
        return;

    // Checked only when a step is due; a system with neither particles nor emitters ends, and poll
    // removes it on its next pass.
    if (particles.empty() && emitters.empty()) {
        finished = true;
        return;
    }

    // Keeps the unused remainder: with 0.04 s elapsed, two steps of 0.0166 run and 0.0068 s
    // carries over.
    lastUpdateTime = now - std::fmod(elapsed, STEP);
    const int steps = static_cast<int>(std::floor(elapsed / STEP));
    for (int i = 0; i < steps; ++i)
        step(STEP);

    drawtarget::repaintForeground();
}

// Finished items are removed before the rest update, so anything that finishes during this step
// goes on the next one. Particles an emitter adds now are moved by the affectors and updated in
// the same step.
void ParticleSystem::step(float dt)
{
    // Emitters may append particles; index loops keep working while the lists grow.
    std::erase_if(emitters, [](const ParticleEmitterPtr& e) { return e->finished; });
    for (size_t i = 0; i < emitters.size(); ++i)
        emitters[i]->update(dt, *this);

    std::erase_if(affectors, [](const ParticleAffectorPtr& a) { return a->finished; });
    // Affectors advance their own clocks before acting on particles.
    for (const ParticleAffectorPtr& affector : affectors)
        affector->update(dt);

    std::erase_if(particles, [](const ParticlePtr& p) { return p->finished; });
    for (const ParticlePtr& particle : particles) {
        for (const ParticleAffectorPtr& affector : affectors)
            affector->updateParticle(*particle, dt);
        particle->update(dt);
    }
}

void ParticleSystem::render() const
{
    for (const ParticlePtr& particle : particles)
        particle->render();
}
