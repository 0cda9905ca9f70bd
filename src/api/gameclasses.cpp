/*
 * Sets up the game's script API for tests by forwarding to registerClientLuaFunctions.
 */
#include "api/gameclasses.h"

#include "api/clientapi.h"

void registerGameClasses() { registerClientLuaFunctions(); }
