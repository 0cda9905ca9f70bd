/*
 * Checks Matrix3's cached hash, multiply, transpose and orthographic projection, the ghash
 * helpers, and TextureMatrices, which hands out one shared matrix index per texture size and
 * orientation. apply multiplies a point the way the shader does, treating stored row r as column
 * r, so the mapping from pixels to clip or texture coordinates can be checked on the CPU.
 */
#include <gtest/gtest.h>

#include "graphics/hash.h"
#include "graphics/matrix.h"
#include "graphics/texturematrices.h"

namespace {

// What the shader computes: the stored rows act as columns.
std::pair<float, float> apply(const Matrix3& m, float x, float y)
{
    // Row 2 holds the translation: the point is (x, y, 1) times the stored matrix.
    return {m(0, 0) * x + m(1, 0) * y + m(2, 0), m(0, 1) * x + m(1, 1) * y + m(2, 1)};
}

} // namespace

TEST(Matrix3, HashIdentifiesValuesWithSignlessZero)
{
    Matrix3 a(1, 0, 0, 0, 1, 0, 0, 0, 1);
    // -0.f equals 0.f as a float but differs in its bits; the hash must treat the two as the same
    // value.
    Matrix3 b(1, -0.f, 0, 0, 1, 0, 0, 0, 1);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.hash, Matrix3::identity().hash);
    Matrix3 c(1, 0, 0, 0, 1, 0, 0, 0, 2);
    EXPECT_NE(a.hash, c.hash);
    // Order matters: the fold runs over storage order.
    EXPECT_NE(Matrix3(1, 2, 0, 0, 0, 0, 0, 0, 0).hash, Matrix3(2, 1, 0, 0, 0, 0, 0, 0, 0).hash);

    uint64_t seed = 0;
    ghash::combine(seed, ghash::ofFloat(1.f));
    // Pins combine's arithmetic on a zero seed, so a change to the fold shows up here.
    EXPECT_EQ(seed, ghash::ofFloat(1.f) + 0x9e3779b9ULL);
    // FNV-1a of the single byte 'a' is a published test vector.
    const uint8_t letter = 'a';
    EXPECT_EQ(ghash::fnv1a(&letter, 1), 0xaf63dc4c8601ec8cULL);
}

TEST(Matrix3, MultiplyAndTransposeKeepTheirHash)
{
    const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix3 product = multiply(a, Matrix3::identity());
    EXPECT_EQ(product.hash, a.hash);
    const Matrix3 t = transpose(a);
    EXPECT_EQ(t(0, 1), 4.f);
    EXPECT_EQ(t(2, 0), 3.f);
    EXPECT_EQ(transpose(t).hash, a.hash);
    const Matrix3 squared = multiply(a, a);
    // Row 0 of a times column 0 is 1*1 + 2*4 + 3*7 = 30; entry (2,2) is 7*3 + 8*6 + 9*9 = 150.
    EXPECT_EQ(squared(0, 0), 30.f);
    EXPECT_EQ(squared(2, 2), 150.f);
    Matrix3 written = a;
    written(1, 1) = 0;
    // The hash is recomputed by updateHash after the write through operator() and before the
    // comparison.
    updateHash(written);
    EXPECT_NE(written.hash, a.hash);
}

TEST(Matrix3, OrthographicMapsPixelsToClipSpace)
{
    const Matrix3 m = Matrix3::orthographic(200, 100);
    // Pixel (0,0), the top-left corner, lands at clip (-1, 1) and y grows downward; (100, 25) in a
    // 200x100 target is x = 0 and y = 0.5.
    EXPECT_EQ(apply(m, 0, 0), std::pair(-1.f, 1.f));
    EXPECT_EQ(apply(m, 200, 100), std::pair(1.f, -1.f));
    EXPECT_EQ(apply(m, 100, 25), std::pair(0.f, 0.5f));
}

TEST(TextureMatrices, SharedPerSizeAndOrientation)
{
    TextureMatrices registry;
    const uint16_t a = registry.getMatrixIndex({32, 16}, false);
    EXPECT_EQ(registry.getMatrixIndex({32, 16}, false), a);
    const uint16_t flipped = registry.getMatrixIndex({32, 16}, true);
    const uint16_t other = registry.getMatrixIndex({16, 32}, false);
    EXPECT_NE(flipped, a);
    EXPECT_NE(other, a);

    // The matrix maps pixels to 0..1 texture coordinates: 16/32 = 0.5 and 4/16 = 0.25; the flipped
    // matrix mirrors y, so 0.25 becomes 0.75.
    EXPECT_EQ(apply(*registry.get(a), 16, 4), std::pair(0.5f, 0.25f));
    EXPECT_EQ(apply(*registry.get(flipped), 16, 4), std::pair(0.5f, 0.75f));
    // An index that was never handed out gives null.
    EXPECT_EQ(registry.get(999), nullptr);
}
