/*
 * Checks the CPU-side Image operations: construction with or without a pixel buffer, bounded
 * per-pixel writes, mask recolouring, mipmap halving, row flipping, QR-code rendering, and PNG
 * save and load through the data directory. Each test builds a small image with known bytes and
 * compares the whole pixel vector, laid out row by row with bpp bytes per pixel. The file tests
 * use TempDataDir so that paths like "/saved.png" resolve inside a temporary directory. The
 * logging tests clear the logger history first, so logged() sees only this test's messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <qrcodegen/qrcodegen.hpp>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "graphics/image.h"
#include "support/datadir.h"
#include "support/logcheck.h"
#include "support/printers.h"

namespace {

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(Image, ConstructorCopiesPixelsOverZeros)
{
    const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    const Image image(Size(2, 1), 3, px);
    EXPECT_EQ(image.getPixels(), (Bytes{1, 2, 3, 4, 5, 6}));
    // Without a pixel pointer the buffer is width*height*bpp zero bytes: 2*2*4 = 16.
    EXPECT_EQ(Image(Size(2, 2), 4).getPixels(), Bytes(16, 0));
}

TEST(Image, SetPixelWritesInsideOnly)
{
    Image image(Size(2, 2), 4);
    image.setPixel(1, 1, Color(10, 20, 30, 40));
    // A three-component Color stores alpha 255, which shows up below as the fourth byte of pixel
    // 0.
    image.setPixel(0, 0, Color(1, 2, 3));
    const Bytes before = image.getPixels();
    // Each of these coordinates is at or past an edge, or negative; setPixel must ignore all of
    // them and leave the buffer byte for byte unchanged.
    for (const auto& [x, y] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {5, 5}})
        image.setPixel(x, y, Color(99, 99, 99, 99));
    EXPECT_EQ(before, (Bytes{1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 40}));
    EXPECT_EQ(image.getPixels(), before);
}

TEST(Image, OverwriteMaskKeepsOnlyTheMaskColour)
{
    const uint8_t px[] = {1, 2, 3, 4, 1, 2, 3, 5, 1, 2, 3, 4};
    Image image(Size(3, 1), 4, px);
    // Pixels equal to the mask colour in all four channels become opaque white and every other
    // pixel becomes clear black; the middle pixel differs only in alpha, 5 against 4.
    image.overwriteMask(Color(1, 2, 3, 4));
    EXPECT_EQ(image.getPixels(), (Bytes{255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}));
}

TEST(Image, NextMipmapAveragesVisiblePixels)
{
    // One 2x2 block: two visible pixels, one faint (alpha 15) and one clear.
    const uint8_t px[] = {100, 0, 50, 255, 200, 100, 0, 101, 7, 7, 7, 15, 9, 9, 9, 0};
    Image image(Size(2, 2), 4, px);
    ASSERT_TRUE(image.nextMipmap());
    EXPECT_EQ(image.getSize(), Size(1, 1));
    // Colour channels average only the visible pixels, leaving out the faint and the clear one:
    // red (100+200)/2 = 150, green (0+100)/2 = 50, blue (50+0)/2 = 25; alpha averages all four,
    // (255+101+15+0)/4 = 92.
    EXPECT_EQ(image.getPixels(), (Bytes{150, 50, 25, (255 + 101 + 15) / 4}));
    // A 1x1 image cannot shrink, so nextMipmap returns false and must leave the pixels as they
    // were.
    EXPECT_FALSE(image.nextMipmap()) << "1x1 is the last level";
    EXPECT_EQ(image.getPixels(), (Bytes{150, 50, 25, 92}));

    const uint8_t clear[16] = {};
    Image invisible(Size(2, 2), 4, clear);
    ASSERT_TRUE(invisible.nextMipmap());
    // With no visible pixel the colour average has nothing to divide by, and the result must still
    // be all zero.
    EXPECT_EQ(invisible.getPixels(), (Bytes{0, 0, 0, 0}));

    Image line(Size(4, 1), 4);
    ASSERT_TRUE(line.nextMipmap());
    EXPECT_EQ(line.getSize(), Size(2, 1));
    // A 4x1 line halves only its width; the height stays at 1.
    EXPECT_EQ(line.getPixels(), Bytes(8, 255));

    Image odd(Size(5, 3), 4);
    ASSERT_TRUE(odd.nextMipmap());
    // Odd sizes round down, so 5x3 halves to 2x1.
    EXPECT_EQ(odd.getSize(), Size(2, 1));
}

TEST(Image, FlipVerticallySwapsRows)
{
    const uint8_t px[] = {1, 1, 2, 2, 3, 3};
    Image image(Size(1, 3), 2, px);
    image.flipVertically();
    // Each row holds one 2-byte pixel; the first and last rows swap and the middle row stays put.
    EXPECT_EQ(image.getPixels(), (Bytes{3, 3, 2, 2, 1, 1}));
}

TEST(Image, QRCodeWithBorder)
{
    const std::string text = "https://example.org/quillon?id=42";
    // A border of 2 modules on every side makes the side the QR size plus 4, with one pixel per
    // module.
    const auto image = Image::fromQRCode(text, 2);
    ASSERT_TRUE(image);
    // Encoding the same text with qrcodegen at medium error correction gives the reference grid
    // the image must match module for module.
    const auto qr = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int side = qr.getSize() + 4;
    ASSERT_EQ(image->getSize(), Size(side, side));
    ASSERT_EQ(image->getBpp(), 4);
    const auto& px = image->getPixels();
    int dark = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const uint8_t* p = &px[(size_t(y) * side + x) * 4];
            // getModule returns false outside the grid, so the border pixels, where x-2 or y-2
            // falls outside it, are expected white.
            const bool isDark = qr.getModule(x - 2, y - 2);
            ASSERT_EQ(p[0], isDark ? 0 : 255) << x << "," << y;
            ASSERT_EQ(p[3], 255);
            dark += isDark;
        }
    }
    EXPECT_GT(dark, 0);
    EXPECT_EQ(px[0], 255) << "the border is white";
}

TEST(Image, QRCodeTooLongIsLogged)
{
    g_logger.clearHistory();
    // 8000 characters exceed any QR capacity, so encoding fails: fromQRCode returns null and logs
    // the error prefix checked next.
    EXPECT_EQ(Image::fromQRCode(std::string(8000, 'x'), 1), nullptr);
    EXPECT_TRUE(logged(Fw::LogError, "Failed to encode qr-code: '"));
}

TEST(Image, SaveAndLoadFiles)
{
    TempDataDir dir;
    Image image(Size(3, 2), 4);
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, Color(uint8_t(i * 40), uint8_t(255 - i), 7, uint8_t(i ? 255 : 0)));
    image.savePNG("/saved.png");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "saved.png"));

    // Both names must load the same file; the test expects load to add the .png extension when the
    // name has none.
    for (const std::string name : {"/saved.png", "/saved"}) {
        const auto loaded = Image::load(name);
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(loaded->getPixels(), image.getPixels());
        EXPECT_TRUE(loaded->hasTransparentPixel());
    }

    // Saving into a directory that does not exist must throw stdext::exception.
    EXPECT_THROW(image.savePNG("/missing/x.png"), stdext::exception);
}

TEST(Image, LoadFailuresAreLoggedAndGiveNull)
{
    TempDataDir dir;
    // A valid PNG signature followed by junk, so the failure comes from decoding and not from a
    // missing file.
    dir.write("bad.png", "\x89PNG\r\n\x1a\nnot really");
    g_logger.clearHistory();
    EXPECT_EQ(Image::load("/bad.png"), nullptr);
    EXPECT_TRUE(logged(Fw::LogError, "unable to load image '/bad.png': "));
    EXPECT_EQ(Image::load("/absent"), nullptr);
    // The logged path for "/absent" carries the .png extension that load added.
    EXPECT_TRUE(logged(Fw::LogError, "unable to load image '/absent.png': "));
}
