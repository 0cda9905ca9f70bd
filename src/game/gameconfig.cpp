#include "game/gameconfig.h"

GameConfig g_gameConfig;
