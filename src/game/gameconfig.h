#pragma once

#include <cstdint>

// Game-wide constants of the world and its drawing, with their built-in defaults.
class GameConfig
{
public:
    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; } // highest floor index

private:
    uint8_t m_spriteSize = 32; // pixels per tile side
    uint8_t m_mapMaxZ = 15;
};

extern GameConfig g_gameConfig;
