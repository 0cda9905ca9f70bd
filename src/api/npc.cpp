#include "api/clientapibinder.h"

#include "game/creature.h"

void clientapi::registerNpc()
{
    // No names of its own: its objects answer through the base chain.
    bareClass<Npc, Creature>();
}
