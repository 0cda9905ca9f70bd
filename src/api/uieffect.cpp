/*
 * Registers UIEffect as a UIWidget subclass: create() makes one, and its methods set the effect by
 * id or object, switch visibility and the virtual flag, clear it and read those values back.
 */
#include "api/clientapibinder.h"

#include "game/effect.h"
#include "gameui/uieffect.h"

void clientapi::registerUIEffect()
{
    Class<UIEffect, UIWidget>()
        .staticFn("create", makeNew<UIEffect>())
        .member("setEffectId", &UIEffect::setEffectId)
        .member("setEffectVisible", &UIEffect::setEffectVisible)
        .member("setEffect", &UIEffect::setEffect)
        .member("setVirtual", &UIEffect::setVirtual)
        .member("clearEffect", &UIEffect::clearEffect)
        .member("getEffectId", &UIEffect::getEffectId)
        .member("getEffect", &UIEffect::getEffect)
        .member("isVirtual", &UIEffect::isVirtual)
        .member("isEffectVisible", &UIEffect::isEffectVisible);
}
