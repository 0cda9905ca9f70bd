/*
 * Implements the CPU-side Image: building it from a size and optional pixels, PNG decoding and
 * encoding through the APNG codec, single-pixel writes, turning a mask colour into a
 * white-on-black mask, box-filtered mipmap halving and a vertical flip.
 */
#include "graphics/image.h"

#include <algorithm>
#include <cstring>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "graphics/apngcodec.h"

Image::Image(const Size& size, int bpp, const uint8_t* pixels) : m_size(size), m_bpp(bpp)
{
    // Negative sizes count as zero, so Size(-1, -1) gives an empty buffer; 4x3 at 4 bytes per
    // pixel gives 48 bytes.
    const size_t count =
        size_t(std::max(0, size.width())) * size_t(std::max(0, size.height())) * size_t(std::max(0, bpp));
    m_pixels.assign(count, 0);
    // When pixels are given, the caller must supply at least `count` bytes.
    if (pixels && count)
        std::memcpy(m_pixels.data(), pixels, count);
}

ImagePtr Image::decodePNG(std::string_view data)
{
    ApngData apng;
    std::string error;
    if (loadApng({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, apng, &error) != 0)
        throw stdext::exception(error);
    // Only the default frame is kept, at 4 bytes per pixel.
    auto image = std::make_shared<Image>(Size(apng.width, apng.height), 4);
    image->m_pixels = std::move(apng.defaultImage);
    bool transparent = false;
    // The scan stops at the first alpha that is not 255; a fully opaque image stays marked as not
    // transparent.
    for (size_t i = 3; i < image->m_pixels.size(); i += 4) {
        if (image->m_pixels[i] != 255) {
            transparent = true;
            break;
        }
    }
    image->m_transparent = transparent;
    return image;
}

ImagePtr Image::loadPNG(std::string_view data)
{
    try {
        return decodePNG(data);
    } catch (const stdext::exception&) {
        return nullptr;
    }
}

std::vector<uint8_t> Image::encodePNG() const
{
    if (m_bpp != 4)
        throw stdext::exception("cannot save an image with {} bytes per pixel as PNG", m_bpp);
    return savePng(m_size.width(), m_size.height(), m_pixels.data());
}

void Image::setPixel(int x, int y, const Color& color)
{
    if (x < 0 || y < 0 || x >= m_size.width() || y >= m_size.height() || m_bpp <= 0)
        return;
    // For x = 2, y = 1, width 4 and 4 bytes per pixel, the offset is (2 + 4) × 4 = 24.
    const size_t offset = (size_t(x) + size_t(y) * size_t(m_size.width())) * size_t(m_bpp);
    const uint32_t rgba = color.rgba();
    const uint8_t bytes[4] = {uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24)};
    // With fewer than 4 bytes per pixel, only the packed value's low bytes are written.
    const size_t n = std::min<size_t>(size_t(m_bpp), 4);
    if (offset + n <= m_pixels.size())
        std::memcpy(&m_pixels[offset], bytes, n);
}

void Image::overwriteMask(const Color& maskColor)
{
    const uint32_t mask = maskColor.rgba();
    const uint8_t m[4] = {uint8_t(mask), uint8_t(mask >> 8), uint8_t(mask >> 16), uint8_t(mask >> 24)};
    for (size_t i = 0; i + 4 <= m_pixels.size(); i += 4) {
        // A pixel that matches all four bytes becomes 255 in every byte, and any other pixel
        // becomes 0.
        const uint8_t v = std::memcmp(&m_pixels[i], m, 4) == 0 ? 255 : 0;
        std::memset(&m_pixels[i], v, 4);
    }
}

bool Image::nextMipmap()
{
    const int w = m_size.width(), h = m_size.height();
    if (w <= 1 && h <= 1)
        return false;
    if (w <= 0 || h <= 0 || m_pixels.size() < size_t(w) * size_t(h) * 4)
        return false;
    // Odd sizes drop the last row or column: 5x3 becomes 2x1.
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<uint8_t> next(size_t(nw) * size_t(nh) * 4, 255);
    // When one side is already 1 (for example 8x1), the next level is not averaged and keeps its
    // fill of 255.
    if (w != 1 && h != 1) {
        for (int j = 0; j < nh; ++j) {
            for (int i = 0; i < nw; ++i) {
                const uint8_t* src[4] = {
                    &m_pixels[(size_t(2 * j) * w + 2 * i) * 4], &m_pixels[(size_t(2 * j) * w + 2 * i + 1) * 4],
                    &m_pixels[(size_t(2 * j + 1) * w + 2 * i) * 4], &m_pixels[(size_t(2 * j + 1) * w + 2 * i + 1) * 4]};
                uint32_t alpha = 0, sum[3] = {}, count = 0;
                for (const uint8_t* p : src) {
                    alpha += p[3];
                    // Colour is averaged only over texels with alpha above 15, while alpha
                    // averages all four. Alphas of 255, 255, 0 and 0 give alpha 127 and the colour
                    // of the two opaque texels.
                    if (p[3] > 15) {
                        ++count;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += p[c];
                    }
                }
                uint8_t* dst = &next[(size_t(j) * nw + i) * 4];
                for (int c = 0; c < 3; ++c)
                    dst[c] = count ? uint8_t(sum[c] / count) : 0;
                dst[3] = uint8_t(alpha / 4);
            }
        }
    }
    m_pixels = std::move(next);
    m_size = Size(nw, nh);
    m_bpp = 4;
    return true;
}

void Image::flipVertically()
{
    const size_t stride = size_t(std::max(0, m_size.width())) * size_t(std::max(0, m_bpp));
    const int h = m_size.height();
    // Nothing happens when the rows are empty or the buffer is shorter than the size needs.
    if (stride == 0 || m_pixels.size() < stride * size_t(std::max(0, h)))
        return;
    for (int i = 0; i < h / 2; ++i)
        std::swap_ranges(m_pixels.begin() + i * stride, m_pixels.begin() + (i + 1) * stride,
                         m_pixels.begin() + (h - 1 - i) * stride);
}
