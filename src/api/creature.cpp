#include "api/clientapibinder.h"

#include "game/creature.h"

void clientapi::registerCreature()
{
    // The creature's own names follow here as its script API is built.
    Class<Creature, Thing>()
        .staticFn("create", makeNew<Creature>());
}
