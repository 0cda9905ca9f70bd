#pragma once

// Declares the script classes of the game's map objects and decorations with their bases, so
// that the game can hand them to scripts (events push them). Their names come with the client
// script API. Call after g_lua.init.
void registerGameClasses();
