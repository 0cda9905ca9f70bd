#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/light.h"
#include "core/color.h"
#include "core/geometry.h"
#include "game/position.h"
#include "script/luaobject.h"

class DrawPool;
class Image;
class Texture;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;

// Darkens the drawn map and lights it again around light sources: one colour per map tile,
// from an ambient light and the point lights things add while the light pool is prepared,
// drawn as a texture stretched over the map with a multiplying blend. Optionally also a grey
// map of the strongest light per tile for the map view's shaders.
//
// Threads: the thread that prepares the light pool sizes the view, adds sources and computes
// the map into write buffers, then swaps them with the upload buffers under the pool's swap
// lock; the main thread creates the textures, uploads the swapped buffers under the same lock
// and draws.
class LightView : public LuaObject, public LightSink
{
public:
    struct Source
    {
        uint8_t intensity = 0;
        uint8_t color = 0;
        int32_t x = 0; // pixels
        int32_t y = 0;
        float opacity = 1.f;
    };

    // A view whose two textures are created on the main thread: at once when called there,
    // else by a task posted to g_windowDispatcher, which does nothing once the view is gone.
    static std::shared_ptr<LightView> create(const Size& size);
    ~LightView() override;

    // Light-map size in tiles and pixels per tile. Ignored until the textures exist, for a tile
    // size of 0 and when nothing changes; otherwise clears the sources and the tiles' start
    // indexes and forces the next draw to compute the map.
    void resize(const Size& size, uint16_t tileSize);
    // Dark below intensity 250; unlit tiles take the light's palette colour dimmed by
    // intensity / 255.
    void setGlobalLight(const Light& light);
    void setIntensityMapEnabled(bool enabled) { m_intensityMapEnabled.store(enabled, std::memory_order_relaxed); }
    // Only lights added from now on can light that tile (row-major index); indexes outside the
    // grid are ignored.
    void setTileSourceStart(size_t tileIndex);
    // Starts a frame's lights: no sources, every tile open to all of them.
    void clearLights();
    // A point light at pixel (x, y) of the map's draw space.
    void addLightSource(int x, int y, const Light& light, float opacity = 1.f) override;
    // Computes the map when the frame's lights changed and adds the upload-and-draw step to
    // the current draw pool. destRect is where the map lies on screen, srcRect the part of the
    // map's draw space (pixels) it shows.
    void draw(const Rect& destRect, const Rect& srcRect);

    // The map position the view's current lights belong to, handed on with the map.
    void setPosition(const Position& position) { m_position = position; }

    bool isDark() const { return m_isDark; }
    const Color& getAmbient() const { return m_ambient; }
    const Size& getMapSize() const { return m_mapSize; }
    uint16_t getTileSize() const { return m_tileSize; }
    bool isIntensityMapEnabled() const { return m_intensityMapEnabled.load(std::memory_order_relaxed); }
    const std::vector<Source>& getSources() const { return m_sources; }
    const std::vector<uint64_t>& getTileSourceStarts() const { return m_tileSourceStart; }
    // Times the map was computed, for tests and statistics.
    uint64_t getComputeCount() const { return m_computeCount; }

    // The last swapped maps as RGBA bytes (width × height × 4), copied under the swap lock;
    // empty before the first computation. Any thread.
    std::vector<uint8_t> copyLightMap() const;
    // The same, with its size and the map position it was computed for.
    struct MapCopy
    {
        std::vector<uint8_t> pixels;
        Size size;
        Position position;
    };
    MapCopy copyLightMapWithPosition() const;
    std::vector<uint8_t> copyIntensityMap() const;
    // Whether swapped maps wait for their upload.
    bool isLightMapDirty() const { return m_lightMapDirty.load(std::memory_order_acquire); }

    // --- main thread ---
    const TexturePtr& getLightTexture() const { return m_lightTexture; }
    const TexturePtr& getIntensityTexture() const { return m_intensityTexture; }
    const Position& getUploadedPosition() const { return m_uploadedPosition; }
    // Uploads swapped maps, then multiplies the screen under destRect by the light texture
    // (the painter's light layer, offered first to the draw pools' light pass); tileSize is the
    // one the frame was prepared with. A map computed without darkness is all white, which
    // would leave every pixel as it is: nothing is drawn then.
    void uploadAndDraw(const Rect& destRect, const Rect& srcRect, uint16_t tileSize);
    // Whether the last uploaded map darkens what lies below it.
    bool isUploadedMapDark() const { return m_uploadedDark; }

private:
    LightView(const Size& size);
    void createTextures();
    void computeLightMap();
    void swapBuffers();

    // The light pool (none before the draw pools exist: the view then does nothing).
    DrawPool* m_pool;
    bool m_isDark = false;
    Size m_mapSize{-1, -1};
    uint16_t m_tileSize = 32;
    Color m_ambient = Color::white;
    std::atomic<bool> m_intensityMapEnabled{false};
    // Set by resize: a new size computes the map whatever the frame hash says.
    bool m_mustCompute = false;
    uint64_t m_computeCount = 0;
    Size m_createSize;

    std::vector<uint64_t> m_tileSourceStart;
    std::vector<Source> m_sources;

    // The builder writes the first of each pair, the main thread uploads the second; the pairs
    // are exchanged under the pool's swap lock.
    ImagePtr m_lightWrite, m_lightUpload;
    ImagePtr m_intensityWrite, m_intensityUpload;
    std::atomic<bool> m_lightMapDirty{false};

    Position m_position;
    Position m_swappedPosition;
    bool m_swappedDark = false;

    // Main thread only, once created.
    std::atomic<bool> m_texturesReady{false};
    TexturePtr m_lightTexture;
    TexturePtr m_intensityTexture;
    Position m_uploadedPosition;
    bool m_uploadedDark = false;
};

using LightViewPtr = std::shared_ptr<LightView>;
