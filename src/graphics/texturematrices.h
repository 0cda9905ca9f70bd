#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/geometry.h"
#include "graphics/matrix.h"

// The process-wide registry of texture matrices: one matrix per (size, upside down) that maps
// pixel coordinates to texture coordinates. Indices are stable; matrices never move.
class TextureMatrices
{
public:
    uint16_t getMatrixIndex(const Size& size, bool upsideDown);
    // Null for an index that was never handed out.
    const Matrix3* get(uint16_t index) const;
    void clear();

    static Matrix3 build(const Size& size, bool upsideDown);

private:
    struct KeyHash
    {
        size_t operator()(uint64_t key) const;
    };

    mutable std::mutex m_mutex;
    absl::flat_hash_map<uint64_t, uint16_t, KeyHash> m_indexByKey;
    std::vector<std::unique_ptr<Matrix3>> m_matrices;
};

extern TextureMatrices g_textureMatrices;
