#include "api/clientapibinder.h"

#include "game/container.h"

void clientapi::registerContainer()
{
    // The container's own names follow here as its script API is built.
    Class<Container, LuaObject>();
}
