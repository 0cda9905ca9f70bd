#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/geometry.h"

class Texture;

// Where one texture sits in an atlas layer. Builder threads read `ready`, `x`, `y` and
// `layerTexture`; `ready` turns true only once the pixels were copied into the layer.
struct AtlasRegion
{
    uint32_t textureId = 0; // OpenGL id of the texture held
    int16_t x = 0, y = 0;   // top-left corner of the texture itself, border excluded
    uint8_t layer = 0;
    int16_t width = 0, height = 0;
    uint16_t textureMatrixIndex = 0;
    Texture* layerTexture = nullptr;
    std::atomic<bool> ready{false};
};

struct AtlasFreeRect
{
    int x = 0, y = 0, width = 0, height = 0, layer = 0;

    int64_t area() const { return int64_t(width) * height; }
    bool operator==(const AtlasFreeRect&) const = default;
    // Layer, then area, then y, then x.
    bool operator<(const AtlasFreeRect& o) const;
};

// The bookkeeping of a texture atlas, free of OpenGL: admission, best-fit placement with
// splits, and reuse of given-up regions by exact size. Two filter groups: 0 nearest, 1 linear
// (linear textures carry a 2-pixel border on each side).
class AtlasLayout
{
public:
    static constexpr int GROUPS = 2;
    static constexpr int SMOOTH_BORDER = 2;
    static constexpr float MAX_AREA_FRACTION = 0.35f;

    struct Group
    {
        int layers = 0;
        std::vector<std::vector<AtlasRegion*>> pendingRegions; // per layer
        std::set<AtlasFreeRect> freeRects;
        std::map<int64_t, std::set<AtlasFreeRect>> freeRectsByArea;
        absl::flat_hash_map<uint64_t, std::vector<std::unique_ptr<AtlasRegion>>> inactiveRegions;
    };
    // Called when a layer is added to a group; returns the layer's texture.
    using LayerFactory = std::function<Texture*(int group)>;

    AtlasLayout(int width, int height, LayerFactory layerFactory = {});

    static bool canAdd(const Size& textureSize, bool smooth, int atlasWidth, int atlasHeight);
    bool canAdd(const Size& textureSize, bool smooth) const { return canAdd(textureSize, smooth, m_width, m_height); }

    // Null when the texture is not admitted. The region stays owned by the layout.
    AtlasRegion* add(uint32_t textureId, const Size& textureSize, bool smooth, uint16_t matrixIndex);
    void remove(uint32_t textureId, int group);
    void addLayer(int group);

    AtlasRegion* find(uint32_t textureId) const;
    Group& group(int g) { return m_groups[g]; }
    const Group& group(int g) const { return m_groups[g]; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t cachedCount() const { return m_regionsByTexture.size(); }
    // Every region that holds a texture, in no particular order.
    template<typename F> void forEachRegion(F&& f) const
    {
        for (const auto& entry : m_regionsByTexture)
            f(*entry.second);
    }
    std::string getStats() const;

private:
    static uint64_t sizeKey(int width, int height) { return uint64_t(uint32_t(width)) << 32 | uint32_t(height); }
    void insertFree(Group& group, const AtlasFreeRect& rect);
    void eraseFree(Group& group, const AtlasFreeRect& rect);

    int m_width, m_height;
    LayerFactory m_layerFactory;
    std::vector<Texture*> m_layerTextures[GROUPS];
    Group m_groups[GROUPS];
    absl::flat_hash_map<uint32_t, std::unique_ptr<AtlasRegion>> m_regionsByTexture;
};
