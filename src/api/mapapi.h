#pragma once

// Registers the script tables g_map and g_minimap, in that order, each name in the API's
// order. The client registration calls it right after g_spriteAppearances.
void registerMapApi();
