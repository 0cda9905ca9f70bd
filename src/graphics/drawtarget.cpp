/*
 * Forwards the adds made by fonts and particles either to g_drawPool or to the pool current on the
 * calling thread; with no current pool they do nothing. atlasRegion hands out a texture's atlas
 * region only once the region is marked ready.
 */
#include "graphics/drawtarget.h"

#include "graphics/drawpoolmanager.h"
#include "graphics/textureatlas.h"

namespace drawtarget {

void addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color)
{
    g_drawPool.addTexturedRect(dest, texture, src, color);
}

void addFilledRect(const Rect& dest, const Color& color) { g_drawPool.addFilledRect(dest, color); }

void setCompositionModeOnce(int mode)
{
    // The int is cast directly to CompositionMode. The true argument applies the mode to the next
    // add only.
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setCompositionMode(static_cast<CompositionMode>(mode), true);
}

void repaintForeground() { g_drawPool.repaint(DrawPoolType::FOREGROUND_UI); }

void addCoords(const Color& color, const std::shared_ptr<Texture>& texture, const std::shared_ptr<CoordsBuffer>& coords,
               const AtlasRegion* region)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->add(color, texture, DrawMethod{}, coords, region);
}

const AtlasRegion* atlasRegion(const std::shared_ptr<Texture>& texture)
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? atlasRegion(*pool, texture) : nullptr;
}

// Null when the pool has no atlas, the texture is null, the texture has no region of that atlas
// type, or the region's ready flag, read with acquire, is still false.
const AtlasRegion* atlasRegion(const DrawPool& pool, const std::shared_ptr<Texture>& texture)
{
    if (!pool.getAtlas() || !texture)
        return nullptr;
    const AtlasRegion* region = texture->getAtlasRegion(pool.getAtlas()->getType());
    return region && region->ready.load(std::memory_order_acquire) ? region : nullptr;
}

} // namespace drawtarget
