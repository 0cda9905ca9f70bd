#include "api/clientapibinder.h"

#include "game/localplayer.h"

void clientapi::registerLocalPlayer()
{
    // The local player's own names follow here as its script API is built.
    Class<LocalPlayer, Player>();
}
