/*
 * Binds AttachableObject's effect, particle-effect and widget calls as a script class on
 * LuaObject; each script name maps to the member of the same name, so scripts can attach, find,
 * detach and clear all three kinds on any object whose class derives from it.
 */
#include "api/clientapibinder.h"

#include "game/attachableobject.h"
#include "game/attachedeffect.h"
#include "ui/uiwidget.h"

// Things and tiles answer these names through their bases.
void clientapi::registerAttachableObject()
{
    // registerClientLuaFunctions runs this step right before registerThing and registerTile, as
    // its order rule asks of a base.
    Class<AttachableObject, LuaObject>()
        .member("getAttachedEffects", &AttachableObject::getAttachedEffects)
        .member("attachEffect", &AttachableObject::attachEffect)
        .member("detachEffect", &AttachableObject::detachEffect)
        .member("detachEffectById", &AttachableObject::detachEffectById)
        .member("getAttachedEffectById", &AttachableObject::getAttachedEffectById)
        .member("clearAttachedEffects", &AttachableObject::clearAttachedEffects)
        .member("attachParticleEffect", &AttachableObject::attachParticleEffect)
        .member("detachParticleEffectByName", &AttachableObject::detachParticleEffectByName)
        .member("clearAttachedParticlesEffect", &AttachableObject::clearAttachedParticlesEffect)
        .member("getAttachedWidgets", &AttachableObject::getAttachedWidgets)
        .member("attachWidget", &AttachableObject::attachWidget)
        .member("detachWidget", &AttachableObject::detachWidget)
        .member("detachWidgetById", &AttachableObject::detachWidgetById)
        .member("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
}
