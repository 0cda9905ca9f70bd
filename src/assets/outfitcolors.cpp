#include "assets/outfitcolors.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int HueCount = 19;
constexpr int LevelCount = 7;
constexpr int ColorCount = HueCount * LevelCount;

// The channel as the palette stores it: truncated to a whole 8-bit step.
uint8_t toByte(float value) { return static_cast<uint8_t>(std::trunc(value * 255.f)); }

} // namespace

Color getOutfitColor(int index)
{
    if (index < 0 || index >= ColorCount)
        index = 0;
    const int hue = index % HueCount;

    // The arithmetic is single precision with the comparisons noted below, so that every
    // channel truncates to the same byte as the palette players already know (index 80 is
    // one step darker in red than exact arithmetic gives).
    if (hue == 0) {
        const float value = 1.f - (static_cast<float>(index) / HueCount) / LevelCount;
        const uint8_t grey = toByte(value);
        return Color(grey, grey, grey);
    }

    static constexpr float saturation[LevelCount] = {0.25f, 0.25f, 0.5f, 0.667f, 1.f, 1.f, 1.f};
    static constexpr float intensity[LevelCount] = {1.f, 0.75f, 0.75f, 0.75f, 1.f, 0.75f, 0.5f};
    const int level = index / HueCount;
    const float h = static_cast<float>(static_cast<double>(hue) / 18.0);
    const float s = saturation[level];
    const float i = intensity[level];
    const float m = (1.f - s) * i;
    const float d = i - m;
    const float sixH = 6.f * h;
    const double hd = h;

    float red, green, blue;
    if (hd < 1.0 / 6.0) {
        red = i;
        green = m + sixH * d;
        blue = m;
    } else if (hd < 1.0 / 3.0) {
        red = i - (sixH - 1.f) * d;
        green = i;
        blue = m;
    } else if (h < 0.5f) {
        red = m;
        green = i;
        blue = m + (sixH - 2.f) * d;
    } else if (hd < 2.0 / 3.0) {
        red = m;
        green = i - (sixH - 3.f) * d;
        blue = i;
    } else if (hd < 5.0 / 6.0) {
        red = m + (sixH - 4.f) * d;
        green = m;
        blue = i;
    } else {
        red = i;
        green = m;
        blue = i - (sixH - 5.f) * d;
    }
    return Color(toByte(red), toByte(green), toByte(blue));
}
