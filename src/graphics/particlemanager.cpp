/*
 * Keeps the registered types and the list of running effects; createEffect adds an effect only
 * once it has loaded, and poll advances and prunes that list each logic pass.
 */
#include "graphics/particlemanager.h"

#include <algorithm>

#include "core/logger.h"

ParticleManager g_particles;

ParticleEffectPtr ParticleManager::createEffect(std::string_view name)
{
    try {
        // An unknown name passes null, which makes ParticleEffect::load throw "effect type not
        // found" into the handler below.
        const auto it = m_effectsTypes.find(std::string(name));
        auto effect = std::make_shared<ParticleEffect>();
        effect->load(it != m_effectsTypes.end() ? it->second : nullptr);
        // Reached only after a successful load, so a failed effect is never left in the running
        // list.
        m_effects.push_back(effect);
        return effect;
    } catch (const std::exception& e) {
        g_logger.error("failed to create effect '{}': {}", name, e.what());
        return nullptr;
    }
}

// Erases every entry holding this pointer; an effect that is not in the list leaves it unchanged.
void ParticleManager::removeEffect(const ParticleEffectPtr& effect) { std::erase(m_effects, effect); }

void ParticleManager::poll()
{
    // An effect whose last system finished goes on the pass after.
    std::erase_if(m_effects, [](const ParticleEffectPtr& effect) { return effect->systems.empty(); });
    for (const ParticleEffectPtr& effect : m_effects) {
        auto& systems = effect->systems;
        // Finished systems are dropped before the rest update, so an effect left with none is
        // erased by the test above on the next poll.
        std::erase_if(systems, [](const ParticleSystemPtr& system) { return system->finished; });
        for (const ParticleSystemPtr& system : systems)
            system->update();
    }
}

void ParticleManager::terminate()
{
    m_effects.clear();
    m_effectsTypes.clear();
    m_particleTypes.clear();
}

ParticleTypePtr ParticleManager::getParticleType(std::string_view name) const
{
    const auto it = m_particleTypes.find(std::string(name));
    // Null when no type has the name; emitter loading turns that into an error.
    return it != m_particleTypes.end() ? it->second : nullptr;
}
