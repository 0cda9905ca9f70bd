/*
 * Adds UIParticles, a widget registered with UIWidget as its base, which holds particle effects
 * that a script adds, replaces or clears.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "ui/uiparticles.h"

void fwapi::registerParticleWidgetClass()
{
    Class<UIParticles, UIWidget>()
        .staticFn("create", [] { return std::make_shared<UIParticles>(); })
        .member("addEffect", &UIParticles::addEffect)
        .member("setEffect", &UIParticles::setEffect)
        .member("clearEffects", &UIParticles::clearEffects);
}
