#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/particleeffect.h"
#include "graphics/particletype.h"

class WYMLDocument;
using WYMLDocumentPtr = std::shared_ptr<WYMLDocument>;

// Particle and effect types by name, and the effects running on the logic task.
class ParticleManager
{
public:
    using EffectTypeMap = std::unordered_map<std::string, ParticleEffectTypePtr>;
    using ParticleTypeMap = std::unordered_map<std::string, ParticleTypePtr>;

    // Reads a particle description ("wyps"); false, with the error logged, when it fails. Types
    // stored before a failure stay.
    bool importParticle(std::string file);
    // Adds the effect and particle types of a parsed description; throws on the first error
    // (types read before it stay).
    void importParticleDocument(const WYMLDocumentPtr& doc);
    // A new effect of the named type, running until its systems finish; none when it fails.
    ParticleEffectPtr createEffect(std::string_view name);
    // Advances every running effect; called once per logic pass.
    void poll();
    void terminate();

    void addEffect(const ParticleEffectPtr& effect) { m_effects.push_back(effect); }
    void removeEffect(const ParticleEffectPtr& effect);
    void addParticleType(const ParticleTypePtr& type) { m_particleTypes[type->name] = type; }
    void addEffectType(const ParticleEffectTypePtr& type) { m_effectsTypes[type->getName()] = type; }

    ParticleTypePtr getParticleType(std::string_view name) const;
    const EffectTypeMap& getEffectsTypes() const { return m_effectsTypes; }
    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    std::vector<ParticleEffectPtr> m_effects;
    EffectTypeMap m_effectsTypes;
    ParticleTypeMap m_particleTypes;
};

extern ParticleManager g_particles;
