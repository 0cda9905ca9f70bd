/*
 * Gives scripts the AttachedEffect class: a static create that hands back whatever
 * g_attachedEffects.getInstance yields for an id and thing category, and members that set an
 * effect's drawing, timing, motion, light and direction. Every member is bound straight to the
 * method of the same name, so the range rules stated below are those methods' own rules applied to
 * script arguments.
 */
#include "api/clientapibinder.h"

#include "assets/thingtype.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/position.h"

// Directions above 7 are stored as 7 by every setter that takes one; speeds and opacities are
// hundredths in 8 bits, so negative values and NaN read 0 and values past 2.55 read 2.55.
void clientapi::registerAttachedEffect()
{
    // The step that registers g_attachedEffects runs earlier in registerClientLuaFunctions, so the
    // manager's table is in place when this class is declared; create passes the id and category
    // on unchecked and returns the manager's result unchanged.
    Class<AttachedEffect, LuaObject>()
        .staticFn("create",
                  [](uint16_t id, ThingCategory category) { return g_attachedEffects.getInstance(id, category); })
        .member("clone", &AttachedEffect::clone)
        .member("getId", &AttachedEffect::getId)
        .member("getSpeed", &AttachedEffect::getSpeed)
        .member("setOnTop", &AttachedEffect::setOnTop)
        .member("setSpeed", &AttachedEffect::setSpeed)
        .member("setDisableWalkAnimation", &AttachedEffect::setDisableWalkAnimation)
        .member("setOpacity", &AttachedEffect::setOpacity)
        .member("setDuration", &AttachedEffect::setDuration)
        .member("getDuration", &AttachedEffect::getDuration)
        .member("setHideOwner", &AttachedEffect::setHideOwner)
        .member("setLoop", &AttachedEffect::setLoop)
        .member("setPermanent", &AttachedEffect::setPermanent)
        .member("isPermanent", &AttachedEffect::isPermanent)
        .member("setTransform", &AttachedEffect::setTransform)
        .member("setOffset", &AttachedEffect::setOffset)
        .member("setDirOffset", &AttachedEffect::setDirOffset)
        .member("setOnTopByDir", &AttachedEffect::setOnTopByDir)
        .member("setShader", &AttachedEffect::setShader)
        .member("setSize", &AttachedEffect::setSize)
        .member("canDrawOnUI", &AttachedEffect::canDrawOnUI)
        .member("setCanDrawOnUI", &AttachedEffect::setCanDrawOnUI)
        // nil adds nothing.
        .member("attachEffect", &AttachedEffect::attachEffect)
        .member("setDrawOrder", &AttachedEffect::setDrawOrder)
        .member("setLight", &AttachedEffect::setLight)
        .member("setBounce", &AttachedEffect::setBounce)
        .member("setPulse", &AttachedEffect::setPulse)
        .member("setFade", &AttachedEffect::setFade)
        .member("setFollowOwner", &AttachedEffect::setFollowOwner)
        .member("isFollowingOwner", &AttachedEffect::isFollowingOwner)
        .member("setDirection", &AttachedEffect::setDirection)
        .member("getDirection", &AttachedEffect::getDirection)
        .member("move", &AttachedEffect::move);
}
