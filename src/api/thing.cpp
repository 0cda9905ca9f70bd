/*
 * Gives scripts the methods of every map object through Thing, registered with AttachableObject as
 * its base so names bound for that base also answer on a thing. Each script name calls the Thing
 * member of the same spelling. The names fall into setters for id, shader, position, mark,
 * animation, highlight and scale; lookups for tile, stack position and priority, market and NPC
 * sale data, mean price and parent container; and a long run of yes-or-no kind and flag tests.
 */
#include "api/clientapibinder.h"

#include "assets/thingtype.h"
#include "game/container.h"
#include "game/thing.h"
#include "map/tile.h"

// The names of every map object. setId, setPosition, getId, getPosition, the kind tests,
// isContainer and getExactSize are virtual: the object's own class answers them.
void clientapi::registerThing()
{
    // No create is registered here, so scripts reach things through other calls, such as a tile's
    // getThing or getTopThing, and never construct one from this table.
    Class<Thing, AttachableObject>()
        .member("setId", &Thing::setId)
        .member("setShader", &Thing::setShader)
        .member("setPosition", &Thing::setPosition)
        .member("setMarked", &Thing::setMarked)
        .member("setAnimate", &Thing::setAnimate)
        .member("isMarked", &Thing::isMarked)
        .member("getId", &Thing::getId)
        .member("getTile", &Thing::getTile)
        .member("getPosition", &Thing::getPosition)
        .member("getStackPos", &Thing::getStackPos)
        .member("getMarketData", &Thing::getMarketData)
        .member("getNpcSaleData", &Thing::getNpcSaleData)
        .member("getMeanPrice", &Thing::getMeanPrice)
        .member("getStackPriority", &Thing::getStackPriority)
        .member("getParentContainer", &Thing::getParentContainer)
        .member("isItem", &Thing::isItem)
        .member("isMonster", &Thing::isMonster)
        .member("isNpc", &Thing::isNpc)
        .member("isCreature", &Thing::isCreature)
        .member("isEffect", &Thing::isEffect)
        .member("isMissile", &Thing::isMissile)
        .member("isPlayer", &Thing::isPlayer)
        .member("isLocalPlayer", &Thing::isLocalPlayer)
        .member("isGround", &Thing::isGround)
        .member("isGroundBorder", &Thing::isGroundBorder)
        .member("isOnBottom", &Thing::isOnBottom)
        .member("isOnTop", &Thing::isOnTop)
        .member("isContainer", &Thing::isContainer)
        .member("isForceUse", &Thing::isForceUse)
        .member("isMultiUse", &Thing::isMultiUse)
        .member("isRotateable", &Thing::isRotateable)
        .member("isNotMoveable", &Thing::isNotMoveable)
        .member("isPickupable", &Thing::isPickupable)
        .member("isIgnoreLook", &Thing::isIgnoreLook)
        .member("isStackable", &Thing::isStackable)
        .member("isHookSouth", &Thing::isHookSouth)
        .member("isTranslucent", &Thing::isTranslucent)
        .member("isFullGround", &Thing::isFullGround)
        .member("isMarketable", &Thing::isMarketable)
        .member("isUsable", &Thing::isUsable)
        .member("isWrapable", &Thing::isWrapable)
        .member("isUnwrapable", &Thing::isUnwrapable)
        .member("isTopEffect", &Thing::isTopEffect)
        .member("isLyingCorpse", &Thing::isLyingCorpse)
        .member("getDefaultAction", &Thing::getDefaultAction)
        .member("getClassification", &Thing::getClassification)
        .member("setHighlight", &Thing::setHighlight)
        .member("isHighlighted", &Thing::isHighlighted)
        .member("getExactSize", &Thing::getExactSize)
        .member("getScaleFactor", &Thing::getScaleFactor)
        .member("setScaleFactor", &Thing::setScaleFactor)
        .member("canAnimate", &Thing::canAnimate)
        .member("isAmmo", &Thing::isAmmo)
        // Both read their own type flags (expire stop, wear out), not the ammunition flag.
        .member("hasExpireStop", &Thing::hasExpireStop)
        .member("hasWearout", &Thing::hasWearout);
}
