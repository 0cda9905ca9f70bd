#pragma once

#include <cstdint>

// The light a thing gives or the map has: an intensity and a colour index of the 8-bit palette.
struct Light
{
    uint8_t intensity = 0;
    uint8_t color = 215;

    bool operator==(const Light&) const = default;
};

// Where a drawn thing type adds the light it gives: the map's light view.
class LightSink
{
public:
    // A point light at pixel (x, y) of the map's draw space.
    virtual void addLightSource(int x, int y, const Light& light, float opacity) = 0;

protected:
    ~LightSink() = default;
};
