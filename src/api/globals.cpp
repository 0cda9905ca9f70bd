/*
 * Makes three position and outfit-colour helpers into global script functions.
 */
#include "api/clientapibinder.h"

#include "game/outfitcolors.h"
#include "game/position.h"

void clientapi::registerGlobals()
{
    globalFn("getOutfitColor", getOutfitColor);
    globalFn("getAngleFromPos", getAngleFromPos);
    globalFn("getDirectionFromPos", getDirectionFromPos);
}
