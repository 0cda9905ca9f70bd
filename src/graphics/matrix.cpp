/*
 * Builds 3x3 row-major float matrices and keeps each one's hash of its nine values current,
 * because equality compares hashes only. The constructor, multiply and transpose each recompute
 * the hash after writing values. Any code that writes elements through operator() must call
 * updateHash afterwards.
 */
#include "graphics/matrix.h"

#include "graphics/hash.h"

Matrix3::Matrix3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
    : m{a, b, c, d, e, f, g, h, i}
{
    updateHash();
}

void Matrix3::updateHash()
{
    uint64_t seed = 0;
    for (float v : m)
        ghash::combine(seed, ghash::ofFloat(v));
    hash = seed;
}

const Matrix3& Matrix3::identity()
{
    static const Matrix3 s_identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
    return s_identity;
}

Matrix3 Matrix3::orthographic(int width, int height)
{
    // Stored rows act as shader columns, so x' = 2x/width − 1 and y' = 1 − 2y/height; with width
    // 800, pixel 0 maps to −1 and 800 maps to 1.
    return Matrix3(2.f / width, 0.f, 0.f, 0.f, -2.f / height, 0.f, -1.f, 1.f, 1.f);
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            float sum = 0.f;
            for (int k = 0; k < 3; ++k)
                sum += a(row, k) * b(k, col);
            r(row, col) = sum;
        }
    r.updateHash();
    return r;
}

Matrix3 transpose(const Matrix3& a)
{
    Matrix3 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r(row, col) = a(col, row);
    r.updateHash();
    return r;
}
