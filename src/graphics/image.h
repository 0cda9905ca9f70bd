#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// A CPU-side pixel buffer, rows top to bottom; 4 bytes per pixel are red, green, blue, alpha.
class Image
{
public:
    explicit Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);

    // Reads a PNG/APNG file (".png" is appended when missing) and returns its default image;
    // null, with the reason logged, when it cannot be read or decoded.
    static ImagePtr load(std::string file);
    // Decodes PNG bytes; null when they are not a valid PNG.
    static ImagePtr loadPNG(std::string_view data);
    // Like loadPNG, but throws stdext::exception with the reason.
    static ImagePtr decodePNG(std::string_view data);
    // Writes the image (4 bytes per pixel) as a PNG; throws stdext::exception on failure.
    void savePNG(const std::string& fileName);
    std::vector<uint8_t> encodePNG() const;

    static ImagePtr fromQRCode(const std::string& code, int border);

    void setPixel(int x, int y, const Color& color);
    void overwriteMask(const Color& maskColor);
    bool nextMipmap();
    void flipVertically();

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const uint8_t* getPixelData() const { return m_pixels.data(); }
    size_t getPixelCount() const { return size_t(m_size.area()); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    bool hasTransparentPixel() const { return m_transparent; }
    void setTransparentPixel(bool transparent) { m_transparent = transparent; }

private:
    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparent = false;
};
