#pragma once

#include <cstdint>
#include <vector>

#include "game/light.h"
#include "script/luaobject.h"

// Stand-in for the light view until it is built: it only collects the point lights things add.
class LightView : public LuaObject
{
public:
    struct Source
    {
        uint8_t intensity = 0;
        uint8_t color = 0;
        int32_t x = 0; // pixels
        int32_t y = 0;
        float opacity = 1.f;
    };

    // A point light at pixel (x, y) of the map's draw space.
    void addLightSource(int x, int y, const Light& light, float opacity = 1.f)
    {
        m_sources.push_back(Source{light.intensity, light.color, x, y, opacity});
    }
    void clearLights() { m_sources.clear(); }
    const std::vector<Source>& getSources() const { return m_sources; }

private:
    std::vector<Source> m_sources;
};
