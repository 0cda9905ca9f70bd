/*
 * Registers UIMissile, a UIWidget subclass: create() makes one, and its methods set or read the
 * missile by id or object, its visibility, virtual flag and direction, and clear it.
 */
#include "api/clientapibinder.h"

#include "game/missile.h"
#include "gameui/uimissile.h"

void clientapi::registerUIMissile()
{
    Class<UIMissile, UIWidget>()
        .staticFn("create", makeNew<UIMissile>())
        .member("setMissileId", &UIMissile::setMissileId)
        .member("setMissileVisible", &UIMissile::setMissileVisible)
        .member("setMissile", &UIMissile::setMissile)
        .member("setVirtual", &UIMissile::setVirtual)
        .member("clearMissile", &UIMissile::clearMissile)
        .member("getMissileId", &UIMissile::getMissileId)
        .member("getMissile", &UIMissile::getMissile)
        .member("isVirtual", &UIMissile::isVirtual)
        .member("isMissileVisible", &UIMissile::isMissileVisible)
        .member("setDirection", &UIMissile::setDirection)
        .member("getDirection", &UIMissile::getDirection);
}
