/*
 * Registers the Paperdoll class for scripts, with LuaObject as its base. Each bound name calls the
 * Paperdoll member of the same name on the object it is called on. The names fall into groups:
 * identity and clone, draw settings (speed, opacity, shader, size, priority, on-top), addons, the
 * four outfit-part colours with their getters, and on-foot settings whose mounted counterparts
 * carry Mount in their names. No create function is bound here.
 */
#include "api/clientapibinder.h"

#include "game/outfit.h"
#include "game/paperdoll.h"

// A paperdoll has four direction entries on foot and four mounted: the per-direction setters
// ignore directions above 3. Speeds and opacities are hundredths in 8 bits (0 to 2.55).
void clientapi::registerPaperdoll()
{
    // Of the bound names, only clone, getId, getSpeed, canDrawOnUI, hasAddon and the four
    // get*Color calls hand a value back. Offsets, opacity, shader, size, priority and the mount
    // settings can only be written through these names.
    Class<Paperdoll, LuaObject>()
        .member("clone", &Paperdoll::clone)
        .member("getId", &Paperdoll::getId)
        .member("getSpeed", &Paperdoll::getSpeed)
        .member("setOnTop", &Paperdoll::setOnTop)
        .member("setSpeed", &Paperdoll::setSpeed)
        .member("setOpacity", &Paperdoll::setOpacity)
        .member("setOffset", &Paperdoll::setOffset)
        .member("setDirOffset", &Paperdoll::setDirOffset)
        .member("setOnTopByDir", &Paperdoll::setOnTopByDir)
        .member("setShader", &Paperdoll::setShader)
        .member("setSizeFactor", &Paperdoll::setSizeFactor)
        .member("setPriority", &Paperdoll::setPriority)
        .member("canDrawOnUI", &Paperdoll::canDrawOnUI)
        .member("setCanDrawOnUI", &Paperdoll::setCanDrawOnUI)
        .member("setOnlyAddon", &Paperdoll::setOnlyAddon)
        .member("setAddons", &Paperdoll::setAddons)
        // A number (1 or 0), not a boolean.
        .member("hasAddon", &Paperdoll::hasAddon)
        .member("setAddon", &Paperdoll::setAddon)
        .member("removeAddon", &Paperdoll::removeAddon)
        .member("reset", &Paperdoll::reset)
        .member("setColor", &Paperdoll::setColor)
        .member("setHeadColor", &Paperdoll::setHeadColor)
        .member("setBodyColor", &Paperdoll::setBodyColor)
        .member("setLegsColor", &Paperdoll::setLegsColor)
        .member("setFeetColor", &Paperdoll::setFeetColor)
        .member("getHeadColor", &Paperdoll::getHeadColor)
        .member("getBodyColor", &Paperdoll::getBodyColor)
        .member("getLegsColor", &Paperdoll::getLegsColor)
        .member("getFeetColor", &Paperdoll::getFeetColor)
        .member("setColorByOutfit", &Paperdoll::setColorByOutfit)
        .member("setMountOffset", &Paperdoll::setMountOffset)
        .member("setMountOnTopByDir", &Paperdoll::setMountOnTopByDir)
        .member("setMountDirOffset", &Paperdoll::setMountDirOffset)
        .member("setUseMountPattern", &Paperdoll::setUseMountPattern)
        .member("setShowOnMount", &Paperdoll::setShowOnMount);
}
