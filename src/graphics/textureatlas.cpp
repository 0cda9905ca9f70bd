/*
 * Packs textures into layers whose positions AtlasLayout decides. It owns one frame buffer per
 * layer, made by makeLayer whenever the layout adds a layer. addTexture records a region keyed by
 * the texture's OpenGL id and hands the texture a pointer to that region. The pixels reach the
 * layer only at flush, which first grows the layer's storage through coverPending. Group 1 holds
 * smooth textures, each drawn with a border around its region; group 0 holds the rest.
 */
#include "graphics/textureatlas.h"

#include <algorithm>

#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/painter.h"

// Each atlas takes the smaller of its requested side and this bound at construction, so a later
// change does not resize atlases that already exist.
int TextureAtlas::s_maxAtlasSize = 8192;

TextureAtlas::TextureAtlas(int type, int size, bool prepareLinearGroup)
    : m_type(type), m_layout(std::min(size, s_maxAtlasSize), std::min(size, s_maxAtlasSize),
                             [this](int group) { return makeLayer(group); })
{
    // Group 0 always gets a first layer here; group 1 gets one here only when prepareLinearGroup
    // is set.
    m_layout.addLayer(0);
    if (prepareLinearGroup)
        m_layout.addLayer(1);
}

TextureAtlas::~TextureAtlas() = default;

Texture* TextureAtlas::makeLayer(int group)
{
    auto frameBuffer = std::make_unique<FrameBuffer>();
    frameBuffer->setResetPainterOnBind(true);
    // Not cleared on bind, so the copies already in the layer survive each flush.
    frameBuffer->setClearOnBind(false);
    frameBuffer->setSmooth(group == 1);
    // The pointer is owned by the frame buffer kept in m_layers and lives as long as that layer.
    Texture* texture = frameBuffer->ensureTexture().get();
    m_layers[group].push_back(std::move(frameBuffer));
    return texture;
}

Size TextureAtlas::getLayerStorage(int group, int layer) const
{
    const FrameBuffer& frameBuffer = *m_layers[group][layer];
    // A layer without storage yet reports 0x0.
    return frameBuffer.isValid() ? frameBuffer.getSize() : Size(0, 0);
}

void TextureAtlas::coverPending(int g, int layer)
{
    // The smooth group's border widens the area each region needs.
    const int e = g == 1 ? AtlasLayout::SMOOTH_BORDER : 0;
    int right = 0, bottom = 0;
    for (const AtlasRegion* region : m_layout.group(g).pendingRegions[layer]) {
        right = std::max(right, region->x + region->width + e);
        bottom = std::max(bottom, region->y + region->height + e);
    }
    const Size held = getLayerStorage(g, layer);
    if (right <= held.width() && bottom <= held.height())
        return;

    // Doubles from at least 256 until the needed side is covered, capped at the full side. From 0
    // with 300 needed this gives 512; from 512 with 1500 needed, 2048.
    const auto grow = [](int side, int needed, int full) {
        side = std::max(side, MIN_LAYER_STORAGE);
        while (side < needed)
            side *= 2;
        return std::min(side, full);
    };
    const Size storage(grow(held.width(), right, m_layout.width()), grow(held.height(), bottom, m_layout.height()));
    FrameBuffer& frameBuffer = *m_layers[g][layer];
    // If reallocation fails, the old storage is kept and the flush still draws into it.
    if (!frameBuffer.reallocate(storage))
        return;
    // The new storage is empty: everything copied in before is copied again by this flush.
    if (held.width() > 0) {
        const Texture* layerTexture = frameBuffer.getTexture().get();
        auto& pending = m_layout.group(g).pendingRegions[layer];
        m_layout.forEachRegion([&](AtlasRegion& region) {
            if (region.layerTexture == layerTexture && region.ready.load(std::memory_order_relaxed))
                pending.push_back(&region);
        });
    }
}

bool TextureAtlas::canAdd(const Texture& texture) const
{
    // Smoothing picks the group the layout checks for room.
    return m_layout.canAdd(texture.getSize(), texture.isSmooth());
}

bool TextureAtlas::addTexture(const TexturePtr& texture)
{
    // Regions are keyed by OpenGL id: a texture must be uploaded before it is placed.
    if (!texture || texture->getGlId() == 0)
        return false;
    AtlasRegion* region =
        m_layout.add(texture->getGlId(), texture->getSize(), texture->isSmooth(), texture->getMatrixIndex());
    if (!region)
        return false;
    // The slot is this atlas's type, so one texture can sit in both atlas types at once.
    texture->setAtlasRegion(m_type, region);
    return true;
}

void TextureAtlas::removeTexture(uint32_t textureId, bool smooth) { m_layout.remove(textureId, smooth ? 1 : 0); }

void TextureAtlas::flush()
{
    // One coordinate buffer is reused for every region and cleared before each rectangle.
    static CoordsBuffer s_coords;
    for (int g = 0; g < AtlasLayout::GROUPS; ++g) {
        auto& group = m_layout.group(g);
        for (int layer = 0; layer < group.layers; ++layer) {
            auto& pending = group.pendingRegions[layer];
            if (pending.empty())
                continue;
            // Storage is grown before the bind so that the bound layer covers every pending
            // region.
            coverPending(g, layer);
            FrameBuffer& frameBuffer = *m_layers[g][layer];
            // If the bind fails, the pending regions stay queued for the next flush.
            if (!frameBuffer.bind())
                continue;
            // Blending is off so copied texels, transparent ones included, replace what was there.
            g_painter->setBlend(false);
            const int e = g == 1 ? AtlasLayout::SMOOTH_BORDER : 0;
            for (AtlasRegion* region : pending) {
                const int x = region->x, y = region->y, w = region->width, h = region->height;
                // The region and its border are clipped and cleared to transparent, so old content
                // there is gone before the copy.
                g_painter->setClipRect(Rect::fromEdges(x - e, y - e, x + w + e - 1, y + h + e - 1));
                QLN_GL(glClearColor(0, 0, 0, 0));
                QLN_GL(glClear(GL_COLOR_BUFFER_BIT));
                g_painter->setTexture(region->textureId, region->textureMatrixIndex);
                // A smooth region is first drawn over its whole bordered rectangle, with texture
                // coordinates reaching past the texture's edges; the exact copy below then
                // overwrites the interior.
                if (g == 1) {
                    s_coords.clear();
                    s_coords.addRect(Rect::fromEdges(x - e, y - e, x + w + e - 1, y + h + e - 1),
                                     Rect::fromEdges(-2, -2, w + 1, h + 1));
                    g_painter->drawCoords(s_coords, DrawMode::TriangleStrip);
                }
                s_coords.clear();
                s_coords.addRect(Rect(x, y, w, h), Rect(0, 0, w, h));
                g_painter->drawCoords(s_coords, DrawMode::TriangleStrip);
                // Marks the copy as present in the layer; coverPending queues ready regions again
                // after the storage grows.
                region->ready = true;
            }
            // The clip belongs to the layer's resolution; leave none behind.
            g_painter->setClipRect(Rect());
            g_painter->setBlend(true);
            pending.clear();
            frameBuffer.release();
        }
    }
}
