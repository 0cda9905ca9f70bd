/*
 * Registers UICreature as a UIWidget subclass for scripts: UICreature.create() makes one, and the
 * bound methods set or read the creature or outfit it shows, its size, facing direction and
 * centering.
 */
#include "api/clientapibinder.h"

#include "game/creature.h"
#include "gameui/uicreature.h"

void clientapi::registerUICreature()
{
    Class<UICreature, UIWidget>()
        .staticFn("create", makeNew<UICreature>())
        .member("setCreature", &UICreature::setCreature)
        .member("setOutfit", &UICreature::setOutfit)
        .member("setCreatureSize", &UICreature::setCreatureSize)
        .member("getCreature", &UICreature::getCreature)
        .member("getCreatureSize", &UICreature::getCreatureSize)
        .member("getDirection", &UICreature::getDirection)
        .member("setDirection", &UICreature::setDirection)
        .member("setCenter", &UICreature::setCenter)
        .member("isCentered", &UICreature::isCentered);
}
