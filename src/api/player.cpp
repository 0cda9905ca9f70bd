#include "api/clientapibinder.h"

#include "game/creature.h"

void clientapi::registerPlayer()
{
    // No names of its own: its objects answer through the base chain.
    bareClass<Player, Creature>();
}
