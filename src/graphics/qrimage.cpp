/*
 * Turns text into an opaque black-and-white RGBA image with one pixel per QR module and a white
 * margin of `border` pixels on each side. Any exception from encoding is logged, and the function
 * returns null.
 */
#include "graphics/image.h"

#include <algorithm>

#include <qrcodegen/qrcodegen.hpp>

#include "core/logger.h"

ImagePtr Image::fromQRCode(const std::string& code, int border)
{
    try {
        const auto qr = qrcodegen::QrCode::encodeText(code.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        border = std::max(0, border);
        const int modules = qr.getSize();
        // A 21-module symbol with border 4 gives a 21 + 2·4 = 29 pixel square. A negative border
        // has already been clamped to 0, so the side is never smaller than the symbol.
        const int side = modules + 2 * border;
        auto image = std::make_shared<Image>(Size(side, side), 4);
        uint8_t* p = image->getPixelData();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x, p += 4) {
                const bool dark = qr.getModule(x - border, y - border); // false outside the symbol
                p[0] = p[1] = p[2] = dark ? 0 : 255;
                p[3] = 255;
            }
        }
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to encode qr-code: '{}': {}", code, e.what());
        return nullptr;
    }
}
