#include "api/clientapibinder.h"

#include "game/paperdoll.h"

void clientapi::registerPaperdoll()
{
    // The paperdoll's own names follow here as its script API is built.
    Class<Paperdoll, LuaObject>();
}
