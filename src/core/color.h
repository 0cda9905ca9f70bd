#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// A colour with float channels in 0..1 and the same colour packed as 0xAABBGGRR
// (red in the lowest byte). A default colour is opaque white.
class Color
{
public:
    constexpr Color() = default;
    constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF)
        : m_r(r / 255.f), m_g(g / 255.f), m_b(b / 255.f), m_a(a / 255.f)
    {
        update();
    }
    constexpr explicit Color(uint32_t rgba) { setRGBA(rgba); }
    static constexpr Color fromFloats(float r, float g, float b, float a = 1.f)
    {
        Color c;
        c.m_r = r;
        c.m_g = g;
        c.m_b = b;
        c.m_a = a;
        c.update();
        return c;
    }

    // The colour read from text (see operator>>); a text that is not a colour gives opaque white.
    static Color fromString(std::string_view text);
    // Index 1..215 of the 6x6x6 colour cube, each channel scaled by `brightness`; others are transparent.
    static Color fromPaletteIndex(int index, float brightness = 1.f);

    constexpr uint8_t r() const { return static_cast<uint8_t>(m_r * 255.f); }
    constexpr uint8_t g() const { return static_cast<uint8_t>(m_g * 255.f); }
    constexpr uint8_t b() const { return static_cast<uint8_t>(m_b * 255.f); }
    constexpr uint8_t a() const { return static_cast<uint8_t>(m_a * 255.f); }
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    constexpr uint32_t rgba() const { return m_rgba; }

    constexpr void setRed(uint8_t v)
    {
        m_r = v / 255.f;
        update();
    }
    constexpr void setGreen(uint8_t v)
    {
        m_g = v / 255.f;
        update();
    }
    constexpr void setBlue(uint8_t v)
    {
        m_b = v / 255.f;
        update();
    }
    constexpr void setAlpha(uint8_t v)
    {
        m_a = v / 255.f;
        update();
    }
    constexpr void setRed(float v)
    {
        m_r = v;
        update();
    }
    constexpr void setGreen(float v)
    {
        m_g = v;
        update();
    }
    constexpr void setBlue(float v)
    {
        m_b = v;
        update();
    }
    constexpr void setAlpha(float v)
    {
        m_a = v;
        update();
    }
    constexpr void setRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF)
    {
        m_r = r / 255.f;
        m_g = g / 255.f;
        m_b = b / 255.f;
        m_a = a / 255.f;
        update();
    }
    constexpr void setRGBA(uint32_t rgba)
    {
        setRGBA(rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 24) & 0xFF);
    }

    constexpr Color opacity(float factor) const { return fromFloats(m_r, m_g, m_b, m_a * factor); }
    constexpr bool operator==(const Color& o) const { return m_rgba == o.m_rgba; }

    // Named colours of the built-in table.
    static const Color alpha, white, black, red, darkRed, green, darkGreen, blue, darkBlue, pink, darkPink, yellow,
        darkYellow, teal, darkTeal, gray, darkGray, lightGray, orange;

private:
    constexpr void update()
    {
        m_rgba = static_cast<uint32_t>(a()) << 24 | static_cast<uint32_t>(b()) << 16 | static_cast<uint32_t>(g()) << 8 |
                 static_cast<uint32_t>(r());
    }

    float m_r = 1.f, m_g = 1.f, m_b = 1.f, m_a = 1.f;
    uint32_t m_rgba = 0xFFFFFFFF;
};

// Writes "#rrggbbaa" in lower-case hexadecimal.
std::ostream& operator<<(std::ostream& out, const Color& color);

// Reads "#rrggbb", "#rrggbbaa", "rgb(r, g, b)", "rgba(r, g, b, a)", "hsl(h, s, l)", "hsla(h, s, l, a)",
// a built-in name (case-sensitive) or a CSS colour keyword or "transparent" (any case).
// On failure the colour is unchanged, the stream is back where the colour text started and failbit is set.
std::istream& operator>>(std::istream& in, Color& color);
