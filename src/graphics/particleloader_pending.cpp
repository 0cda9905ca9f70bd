/*
 * Stands in every particle reader with one that throws the same error, so creating an effect or
 * importing a file fails with a clear message.
 */
#include "core/stdext/exception.h"
#include "graphics/particleaffector.h"
#include "graphics/particleeffect.h"
#include "graphics/particleemitter.h"
#include "graphics/particlemanager.h"
#include "graphics/particlesystem.h"
#include "graphics/particletype.h"

namespace {
[[noreturn]] void pending() { throw stdext::exception("particle descriptions cannot be read yet"); }
} // namespace

void ParticleType::load(const std::shared_ptr<WYMLNode>&) { pending(); }
void ParticleAffector::load(const std::shared_ptr<WYMLNode>&) { pending(); }
void GravityAffector::load(const std::shared_ptr<WYMLNode>&) { pending(); }
void AttractionAffector::load(const std::shared_ptr<WYMLNode>&) { pending(); }
void ParticleEmitter::load(const std::shared_ptr<WYMLNode>&) { pending(); }
void ParticleSystem::load(const std::shared_ptr<WYMLNode>&) { pending(); }
void ParticleEffectType::load(const std::shared_ptr<WYMLNode>&) { pending(); }
// The missing-type check still runs first, so a null type keeps its own message.
void ParticleEffect::load(const ParticleEffectTypePtr& type)
{
    if (!type)
        throw stdext::exception("effect type not found");
    pending();
}
// pending never returns, so no value is needed; the throw reaches the caller directly instead of
// becoming a false return.
bool ParticleManager::importParticle(std::string) { pending(); }
