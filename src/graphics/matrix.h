#pragma once

#include <array>
#include <cstdint>

// A 3x3 float matrix stored row after row, with the hash of its nine values. Matrices are
// compared by hash only. The painter uploads the stored rows as the shader's columns.
struct Matrix3
{
    std::array<float, 9> m{};
    uint64_t hash = 0;

    Matrix3() = default;
    Matrix3(float a, float b, float c, float d, float e, float f, float g, float h, float i);

    float operator()(int row, int col) const { return m[row * 3 + col]; }
    float& operator()(int row, int col) { return m[row * 3 + col]; }
    const float* data() const { return m.data(); }

    void updateHash();
    bool operator==(const Matrix3& o) const { return hash == o.hash; }

    static const Matrix3& identity();
    // The projection mapping pixel (x, y), y growing downwards, onto clip space.
    static Matrix3 orthographic(int width, int height);
};

Matrix3 multiply(const Matrix3& a, const Matrix3& b);
Matrix3 transpose(const Matrix3& a);
inline void updateHash(Matrix3& a) { a.updateHash(); }
