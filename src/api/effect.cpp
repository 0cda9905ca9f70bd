#include "api/clientapibinder.h"

#include "game/effect.h"

void clientapi::registerEffect()
{
    // The effect's own names follow here as its script API is built.
    Class<Effect, Thing>()
        .staticFn("create", makeNew<Effect>());
}
