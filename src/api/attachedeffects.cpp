#include "api/clientapibinder.h"

#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"

void clientapi::registerAttachedEffects()
{
    // getById hands out a copy of the template; the register functions the template itself.
    Singleton("g_attachedEffects")
        .fn("getById", &AttachedEffectManager::getById, &g_attachedEffects)
        .fn("registerByThing", &AttachedEffectManager::registerByThing, &g_attachedEffects)
        .fn("registerByImage", &AttachedEffectManager::registerByImage, &g_attachedEffects)
        .fn("remove", &AttachedEffectManager::remove, &g_attachedEffects)
        .fn("clear", &AttachedEffectManager::clear, &g_attachedEffects);
}
