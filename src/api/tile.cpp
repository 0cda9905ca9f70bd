/*
 * Gives scripts the methods of a map tile, with AttachableObject as its base. The names cover
 * editing the stack (clean, addThing, removeThing) and reading it: things, items, creatures,
 * ground, stack positions, and the top thing picked for look, use, move or multi-use. They also
 * cover walk, path, cover, view and shoot tests, selection, and the text, timer and fill set on
 * the tile.
 */
#include "api/clientapibinder.h"

#include "game/creature.h"
#include "game/item.h"
#include "map/tile.h"

// isCovered and isCompletelyCovered are registered twice, the second time after isSelected,
// with the same operations: scripts written for either place find them.
void clientapi::registerTile()
{
    // No create is registered: scripts get tiles from the map, for instance through a map widget's
    // getTile.
    Class<Tile, AttachableObject>()
        .member("clean", &Tile::clean)
        .member("addThing", &Tile::addThing)
        .member("getThing", &Tile::getThing)
        .member("getThings", &Tile::getThings)
        .member("getItems", &Tile::getItems)
        .member("getThingStackPos", &Tile::getThingStackPos)
        .member("getThingCount", &Tile::getThingCount)
        .member("getTopThing", &Tile::getTopThing)
        .member("removeThing", &Tile::removeThing)
        .member("getTopLookThing", &Tile::getTopLookThing)
        .member("getTopUseThing", &Tile::getTopUseThing)
        .member("getTopCreature", &Tile::getTopCreature)
        .member("getTopMoveThing", &Tile::getTopMoveThing)
        .member("getTopMultiUseThing", &Tile::getTopMultiUseThing)
        .member("getPosition", &Tile::getPosition)
        .member("getCreatures", &Tile::getCreatures)
        .member("getGround", &Tile::getGround)
        .member("isWalkable", &Tile::isWalkable)
        .member("hasElevation", &Tile::hasElevation)
        .member("hasFloorChange", &Tile::hasFloorChange)
        .member("isCovered", &Tile::isCovered)
        .member("isCompletelyCovered", &Tile::isCompletelyCovered)
        .member("isFullGround", &Tile::isFullGround)
        .member("isFullyOpaque", &Tile::isFullyOpaque)
        .member("isLookPossible", &Tile::isLookPossible)
        .member("isEmpty", &Tile::isEmpty)
        .member("isClickable", &Tile::isClickable)
        .member("isPathable", &Tile::isPathable)
        .member("hasCreatures", &Tile::hasCreatures)
        .member("select", &Tile::select)
        .member("unselect", &Tile::unselect)
        .member("isSelected", &Tile::isSelected)
        .member("isCovered", &Tile::isCovered)
        .member("isCompletelyCovered", &Tile::isCompletelyCovered)
        .member("setText", &Tile::setText)
        .member("getText", &Tile::getText)
        // Times above 300000 ms are refused with a warning.
        .member("setTimer", &Tile::setTimer)
        .member("getTimer", &Tile::getTimer)
        .member("setFill", &Tile::setFill)
        .member("canShoot", &Tile::canShoot);
}
