/*
 * Keeps track of free space and placed regions for the two filter groups of a texture atlas. add
 * first reuses a given-up region of exactly the same size. Otherwise it takes the first free
 * rectangle, in order of area, that fits both sides, splits off the leftover parts, and adds a
 * layer when nothing fits. Free rectangles are indexed twice, in one ordered set and in sets keyed
 * by area; insertFree and eraseFree keep the two in step. Each placed region waits in its layer's
 * pending list until its pixels are copied. remove takes it off every pending list and keeps it
 * for reuse.
 */
#include "graphics/atlaslayout.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include <fmt/format.h>

bool AtlasFreeRect::operator<(const AtlasFreeRect& o) const
{
    // Within a layer, area comes before position, so smaller rectangles sort first.
    return std::tuple(layer, area(), y, x, width) < std::tuple(o.layer, o.area(), o.y, o.x, o.width);
}

AtlasLayout::AtlasLayout(int width, int height, LayerFactory layerFactory)
    : m_width(width), m_height(height), m_layerFactory(std::move(layerFactory))
{ }

bool AtlasLayout::canAdd(const Size& textureSize, bool smooth, int atlasWidth, int atlasHeight)
{
    // A linear texture counts its 2-pixel border on each side: a 30x30 texture takes up 34x34.
    const int border = smooth ? 2 * SMOOTH_BORDER : 0;
    const int w = textureSize.width() + border;
    const int h = textureSize.height() + border;
    if (w < 8 || h < 8 || w > atlasWidth || h > atlasHeight)
        return false;
    const float atlasArea = static_cast<float>(int64_t(atlasWidth) * atlasHeight);
    // Example: a 2048x2048 atlas gives a limit of 1,468,006 pixels, so a 1200x1200 texture is
    // admitted but a 1300x1300 one is not.
    const auto limit = static_cast<int64_t>(atlasArea * MAX_AREA_FRACTION);
    return int64_t(w) * h <= limit;
}

void AtlasLayout::insertFree(Group& group, const AtlasFreeRect& rect)
{
    group.freeRects.insert(rect);
    group.freeRectsByArea[rect.area()].insert(rect);
}

void AtlasLayout::eraseFree(Group& group, const AtlasFreeRect& rect)
{
    group.freeRects.erase(rect);
    auto it = group.freeRectsByArea.find(rect.area());
    if (it == group.freeRectsByArea.end())
        return;
    it->second.erase(rect);
    if (it->second.empty())
        group.freeRectsByArea.erase(it);
}

void AtlasLayout::addLayer(int g)
{
    Group& group = m_groups[g];
    // The new layer's index is the old layer count. Its pending list and layer texture are
    // appended at that same index, which add relies on when it indexes by region->layer.
    const int layer = group.layers++;
    group.pendingRegions.emplace_back();
    m_layerTextures[g].push_back(m_layerFactory ? m_layerFactory(g) : nullptr);
    insertFree(group, {0, 0, m_width, m_height, layer});
}

AtlasRegion* AtlasLayout::find(uint32_t textureId) const
{
    auto it = m_regionsByTexture.find(textureId);
    return it == m_regionsByTexture.end() ? nullptr : it->second.get();
}

AtlasRegion* AtlasLayout::add(uint32_t textureId, const Size& textureSize, bool smooth, uint16_t matrixIndex)
{
    if (!canAdd(textureSize, smooth))
        return nullptr;
    if (AtlasRegion* existing = find(textureId))
        return existing;

    const int g = smooth ? 1 : 0;
    Group& group = m_groups[g];
    std::unique_ptr<AtlasRegion> region;

    auto inactive = group.inactiveRegions.find(sizeKey(textureSize.width(), textureSize.height()));
    // A reused region keeps its old position, layer and layer texture; only the texture id and
    // matrix index change. Its pixels still need copying, so it goes back onto a pending list
    // below.
    if (inactive != group.inactiveRegions.end() && !inactive->second.empty()) {
        region = std::move(inactive->second.back());
        inactive->second.pop_back();
        if (inactive->second.empty())
            group.inactiveRegions.erase(inactive);
        region->textureId = textureId;
        region->textureMatrixIndex = matrixIndex;
    } else {
        const int border = g == 1 ? 2 * SMOOTH_BORDER : 0;
        const int offset = g == 1 ? SMOOTH_BORDER : 0;
        const int pw = textureSize.width() + border;
        const int ph = textureSize.height() + border;

        std::optional<AtlasFreeRect> found;
        // The search starts at the area pw*ph and goes upward. A rectangle with enough area may
        // still be too narrow or too short, so both sides are checked. Within one area, the set's
        // order tries lower layers first.
        for (auto it = group.freeRectsByArea.lower_bound(int64_t(pw) * ph); it != group.freeRectsByArea.end() && !found;
             ++it) {
            for (const AtlasFreeRect& rect : it->second) {
                if (rect.width >= pw && rect.height >= ph) {
                    found = rect;
                    break;
                }
            }
        }
        if (!found) {
            // Admission keeps every texture smaller than an empty layer, so this retry fits.
            addLayer(g);
            return add(textureId, textureSize, smooth, matrixIndex);
        }

        const AtlasFreeRect r = *found;
        eraseFree(group, r);
        // A 100x100 free rectangle holding a 30x20 placement leaves 70x20 to the right, 30x80
        // below and 70x80 diagonally. Remainders with a zero side are dropped.
        const AtlasFreeRect rest[] = {
            {r.x + pw, r.y, r.width - pw, ph, r.layer},
            {r.x, r.y + ph, pw, r.height - ph, r.layer},
            {r.x + pw, r.y + ph, r.width - pw, r.height - ph, r.layer},
        };
        for (const AtlasFreeRect& remainder : rest)
            if (remainder.width >= 1 && remainder.height >= 1)
                insertFree(group, remainder);

        region = std::make_unique<AtlasRegion>();
        region->textureId = textureId;
        // The stored corner skips the border, so for linear textures x and y point 2 pixels inside
        // the rectangle taken.
        region->x = static_cast<int16_t>(r.x + offset);
        region->y = static_cast<int16_t>(r.y + offset);
        region->layer = static_cast<uint8_t>(r.layer);
        region->width = static_cast<int16_t>(textureSize.width());
        region->height = static_cast<int16_t>(textureSize.height());
        region->textureMatrixIndex = matrixIndex;
        region->layerTexture = m_layerTextures[g][r.layer];
    }

    AtlasRegion* placed = region.get();
    group.pendingRegions[placed->layer].push_back(placed);
    // The pending list holds only a raw pointer while the map owns the region; remove clears that
    // pointer from every pending list before moving ownership elsewhere.
    m_regionsByTexture.emplace(textureId, std::move(region));
    return placed;
}

void AtlasLayout::remove(uint32_t textureId, int g)
{
    auto it = m_regionsByTexture.find(textureId);
    if (it == m_regionsByTexture.end())
        return;
    std::unique_ptr<AtlasRegion> region = std::move(it->second);
    m_regionsByTexture.erase(it);
    // The region's space never goes back to the free lists. It can only be reused by a texture of
    // identical width and height, in the group the caller names.
    region->ready = false;

    // A region given up before its copy must not be copied (nor marked ready) later.
    for (Group& each : m_groups)
        for (auto& pending : each.pendingRegions)
            std::erase(pending, region.get());
    m_groups[g].inactiveRegions[sizeKey(region->width, region->height)].push_back(std::move(region));
}

std::string AtlasLayout::getStats() const
{
    std::string text = fmt::format("size={}x{} cached={}", m_width, m_height, m_regionsByTexture.size());
    static constexpr const char* names[GROUPS] = {"nearest", "linear"};
    for (int g = 0; g < GROUPS; ++g) {
        const Group& group = m_groups[g];
        size_t pending = 0;
        for (const auto& list : group.pendingRegions)
            pending += list.size();
        // The value shown as textures counts regions still waiting in pending lists, not every
        // region placed.
        text += fmt::format(" | {}:layers={} textures={} free={} inactive={}", names[g], group.layers, pending,
                            group.freeRects.size(), group.inactiveRegions.size());
    }
    return text;
}
