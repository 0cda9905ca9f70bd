#include "map/minimap.h"

Minimap g_minimap;
