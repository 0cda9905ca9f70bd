#include "api/clientapibinder.h"

#include "game/missile.h"

void clientapi::registerMissile()
{
    // The missile's own names follow here as its script API is built.
    Class<Missile, Thing>()
        .staticFn("create", makeNew<Missile>());
}
