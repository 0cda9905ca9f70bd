#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/color.h"
#include "core/geometry.h"
#include "graphics/drawpool.h"
#include "graphics/matrix.h"

// Owns the five draw pools and the two texture atlases. Builder threads make a pool current
// with `preDraw` and add to it through the add operations; the main thread calls `draw` once
// per frame. Scripts see it as g_atlas.
class DrawPoolManager
{
public:
    static constexpr int POOLS = 5;

    // Creates the atlases (only with a graphics context) and the pools.
    void init(uint16_t spriteSize = 0);
    void terminate();

    // Atlas sides from the graphics settings, read by init: 0 takes the largest texture size.
    void setAtlasSizes(int16_t mapAtlasSize, int16_t foregroundAtlasSize)
    {
        m_mapAtlasSize = mapAtlasSize;
        m_foregroundAtlasSize = foregroundAtlasSize;
    }
    uint16_t getSpriteSize() const { return m_spriteSize; }

    // A pool with the settings of its type; its frame buffers only with a graphics context.
    static std::unique_ptr<DrawPool> createPool(DrawPoolType type);

    // --- builder threads ---
    void preDraw(DrawPoolType type, const std::function<void()>& first, const std::function<void()>& second,
                 const Rect& dest, const Rect& src, const Color& color);
    void preDraw(DrawPoolType type, const std::function<void()>& build)
    {
        preDraw(type, build, {}, Rect(), Rect(), Color(0, 0, 0, 0));
    }

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color());
    void addFilledRect(const Rect& dest, const Color& color = Color());
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color());
    void addBoundingRect(const Rect& dest, const Color& color = Color(), uint16_t innerLineWidth = 1);
    void rotate(float x, float y, float angle);
    void rotate(const Point& p, float angle) { rotate(static_cast<float>(p.x), static_cast<float>(p.y), angle); }
    void scale(float factor);

    // Publishes a frame that holds nothing, while no build of that pool runs: what the pool
    // showed leaves the screen (a frame buffer is no longer shown, nor its hooks run). Over a
    // frame that held nothing it changes nothing.
    void publishEmptyFrame(DrawPoolType type);

    // The pool being prepared on the calling thread, or null outside preDraw.
    DrawPool* getCurrentPool() const;
    static DrawPoolType getCurrentType();
    // Between passes, when no pool is being prepared: frees what the builds keep for the next.
    void releaseSpareBuffers();

    // --- main thread ---
    void draw();
    void drawPool(DrawPool& pool);
    // A light map to multiply the screen by, from the light pool's draw. While draw runs the
    // light pool ahead of the others, the layer is kept and true returned: the map's copy to
    // the screen and the creature information then multiply their own colours by it when all
    // they draw allows, else it is drawn in the light pool's place. False otherwise: the
    // caller draws it.
    bool offerLightLayer(const LightLayer& layer);
    void removeTextureFromAtlases(uint32_t textureId, int filterGroup);

    // --- any thread ---
    DrawPool* get(DrawPoolType type) const
    {
        const auto index = static_cast<size_t>(type);
        return index < POOLS ? m_pools[index].get() : nullptr;
    }
    void repaint(DrawPoolType type);
    Size getSize() const;
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    std::string getAtlasStats() const;
    std::string getStats() const { return getAtlasStats(); }
    const TextureAtlasPtr& getMapAtlas() const { return m_mapAtlas; }
    const TextureAtlasPtr& getForegroundAtlas() const { return m_foregroundAtlas; }

private:
    // Runs the light pool's frame ahead of the others when it holds only actions, keeping the
    // light layer they offer; false when it must be drawn in its place.
    bool drawLightAhead();
    // Draws the pool's objects multiplied by the light layer when one is given.
    void drawPool(DrawPool& pool, const LightLayer* light);
    // Whether every batch of the creature information can be drawn lit by the painter's own
    // programs with the normal blend. Takes the pool's published frame first.
    bool creatureInformationLightable();

    std::array<std::unique_ptr<DrawPool>, POOLS> m_pools;
    // Main thread, during draw.
    bool m_collectingLight = false;
    bool m_hasLightLayer = false;
    LightLayer m_lightLayer;
    // The size last given to the painter, read by builders: packed width and height.
    std::atomic<uint64_t> m_size{packSize(Size(-1, -1))};
    Matrix3 m_projectionMatrix = Matrix3::identity();
    TextureAtlasPtr m_mapAtlas;
    TextureAtlasPtr m_foregroundAtlas;
    int16_t m_mapAtlasSize = 0;
    int16_t m_foregroundAtlasSize = 2048;
    uint16_t m_spriteSize = 32;

    static uint64_t packSize(const Size& size)
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 32 | static_cast<uint32_t>(size.height());
    }
};

extern DrawPoolManager g_drawPool;
