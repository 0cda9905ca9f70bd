#include "api/clientapibinder.h"

#include "game/thing.h"

void clientapi::registerThing()
{
    // The thing's own names follow here as its script API is built.
    Class<Thing, AttachableObject>();
}
