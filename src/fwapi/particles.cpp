/*
 * Binds the particle manager, g_particles, which imports particle definitions and lists effect
 * types. Also binds the ParticleEffectType class.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "graphics/particleeffect.h"
#include "graphics/particlemanager.h"

// getEffectsTypes pushes a new table on every call: scripts may change theirs freely.
void fwapi::registerParticles()
{
    Singleton("g_particles")
        .fn("importParticle", &ParticleManager::importParticle, &g_particles)
        .fn("getEffectsTypes", &ParticleManager::getEffectsTypes, &g_particles)
        .fn("terminate", &ParticleManager::terminate, &g_particles);
}

void fwapi::registerParticleClasses()
{
    // Besides create, only reading members are bound, so scripts cannot set a type's name or
    // description.
    Class<ParticleEffectType>()
        .staticFn("create", [] { return std::make_shared<ParticleEffectType>(); })
        .member("getName", &ParticleEffectType::getName)
        .member("getDescription", &ParticleEffectType::getDescription);
}
