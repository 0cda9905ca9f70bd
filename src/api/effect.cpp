#include "api/clientapibinder.h"

#include "game/effect.h"

void clientapi::registerEffect()
{
    Class<Effect, Thing>()
        .staticFn("create", makeNew<Effect>())
        // An id that names no effect type keeps the old id.
        .member("setId", &Effect::setId);
}
