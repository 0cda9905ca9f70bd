#include "api/clientapibinder.h"

#include "game/creature.h"

void clientapi::registerMonster()
{
    // No names of its own: its objects answer through the base chain.
    bareClass<Monster, Creature>();
}
