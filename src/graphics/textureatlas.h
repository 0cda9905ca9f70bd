#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/atlaslayout.h"
#include "graphics/texture.h"

class FrameBuffer;

// Packs small textures into a few square layers (frame buffers) so that many draws can share
// one bound texture. Textures are placed on the main thread and copied into their layer by
// drawing at the next `flush`. Type 0 is the map atlas, 1 the foreground atlas.
// A layer's texture gets storage only when the first texture is copied into it, and as little
// as covers the placed textures: it grows (in powers of two) towards the full side as they
// spread, so a large configured side costs memory only once it is used.
class TextureAtlas
{
public:
    TextureAtlas(int type, int size, bool prepareLinearGroup);
    ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    bool canAdd(const Texture& texture) const;
    bool addTexture(const TexturePtr& texture);
    void removeTexture(uint32_t textureId, bool smooth);
    void flush();
    std::string getStats() const { return m_layout.getStats(); }

    int getType() const { return m_type; }
    int getWidth() const { return m_layout.width(); }
    int getHeight() const { return m_layout.height(); }
    const AtlasLayout& layout() const { return m_layout; }
    FrameBuffer* getLayer(int group, int layer) const { return m_layers[group][layer].get(); }
    // The storage a layer holds so far: none until its first texture is copied in, then the
    // powers of two that cover what was placed, up to the atlas side.
    Size getLayerStorage(int group, int layer) const;

    // The smallest side of a layer's storage.
    static constexpr int MIN_LAYER_STORAGE = 256;

    // The upper bound of every atlas side (a setting of the graphics section).
    static void setMaxAtlasSize(int size) { s_maxAtlasSize = size; }
    static int getMaxAtlasSize() { return s_maxAtlasSize; }

private:
    Texture* makeLayer(int group);
    // Grows a layer's storage to cover its pending regions; what it held is copied in again.
    void coverPending(int group, int layer);

    static int s_maxAtlasSize;
    int m_type;
    std::vector<std::unique_ptr<FrameBuffer>> m_layers[AtlasLayout::GROUPS];
    AtlasLayout m_layout;
};

using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
