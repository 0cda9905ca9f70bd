/*
 * Builds running effects from their types and draws an effect by drawing each of its particle
 * systems in turn.
 */
#include "graphics/particleeffect.h"

#include "core/stdext/exception.h"

std::shared_ptr<ParticleEffect> ParticleEffectType::create()
{
    auto effect = std::make_shared<ParticleEffect>();
    effect->load(std::static_pointer_cast<ParticleEffectType>(shared_from_this()));
    return effect;
}

void ParticleEffect::render() const
{
    for (const ParticleSystemPtr& system : systems)
        system->render();
}
