#include "api/clientapibinder.h"

#include "game/missile.h"

void clientapi::registerMissile()
{
    Class<Missile, Thing>()
        .staticFn("create", makeNew<Missile>())
        // An id that names no missile type stores 0.
        .member("setId", &Missile::setId)
        .member("setPath", &Missile::setPath);
}
