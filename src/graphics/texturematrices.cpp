/*
 * Hands out stable 16-bit indices for matrices that map pixel coordinates to texture coordinates,
 * one per size and orientation, all guarded by one mutex. getMatrixIndex packs size and
 * orientation into a 64-bit key and returns the existing index, or builds the matrix and appends
 * it behind a unique_ptr. That way pointers from get stay valid while the vector grows. clear
 * empties both containers, after which old indices make get return null.
 */
#include "graphics/texturematrices.h"

#include "graphics/hash.h"

TextureMatrices g_textureMatrices;

size_t TextureMatrices::KeyHash::operator()(uint64_t key) const { return ghash::ofInt(key); }

namespace {

uint64_t keyOf(const Size& size, bool upsideDown)
{
    // Bit 0 holds the orientation, bits 1 to 32 the width, and the bits from 33 up the height. For
    // 32x16 upside down, the key is 1 | (32 << 1) | (16 << 33).
    return (upsideDown ? 1ULL : 0ULL) | (static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 1) |
           (static_cast<uint64_t>(static_cast<uint32_t>(size.height())) << 33);
}

} // namespace

Matrix3 TextureMatrices::build(const Size& size, bool upsideDown)
{
    // For 64x32, w is 1/64 and h is 1/32. The upside-down form puts -h where the upright one has
    // h, and 1 in place of one of its zeros.
    const float w = 1.f / static_cast<float>(size.width());
    const float h = 1.f / static_cast<float>(size.height());
    if (upsideDown)
        return Matrix3(w, 0, 0, 0, -h, 0, 0, 1, 1);
    return Matrix3(w, 0, 0, 0, h, 0, 0, 0, 1);
}

uint16_t TextureMatrices::getMatrixIndex(const Size& size, bool upsideDown)
{
    const uint64_t key = keyOf(size, upsideDown);
    std::lock_guard lock(m_mutex);
    if (auto it = m_indexByKey.find(key); it != m_indexByKey.end())
        return it->second;
    // The index is the matrix's position in m_matrices. Entries are only appended, except by
    // clear, so earlier indices stay valid.
    const auto index = static_cast<uint16_t>(m_matrices.size());
    m_matrices.push_back(std::make_unique<Matrix3>(build(size, upsideDown)));
    m_indexByKey.emplace(key, index);
    return index;
}

const Matrix3* TextureMatrices::get(uint16_t index) const
{
    std::lock_guard lock(m_mutex);
    // An index past the end, such as one handed out before clear, yields null.
    return index < m_matrices.size() ? m_matrices[index].get() : nullptr;
}

void TextureMatrices::clear()
{
    std::lock_guard lock(m_mutex);
    m_indexByKey.clear();
    m_matrices.clear();
}
