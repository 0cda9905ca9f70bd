#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/geometry.h"

struct AtlasRegion;
class Image;
using ImagePtr = std::shared_ptr<Image>;

// An OpenGL 2D texture with the state the renderer needs beside it. OpenGL work happens on
// the main thread only: a texture made from pixels elsewhere keeps them until `create`.
//
// Builder threads read the OpenGL id, hash, size and matrix index while the main thread makes
// the first upload, reloads pixels or advances an animation: those are atomic, and a builder
// sees either the old or the new value of each.
class Texture : public std::enable_shared_from_this<Texture>
{
public:
    static constexpr int ATLAS_TYPES = 2;
    // Drops an OpenGL texture (by its OpenGL id and smoothing) from every atlas.
    using AtlasEvictor = std::function<void(uint32_t glId, bool smooth)>;

    Texture();
    // Generates the OpenGL texture at once, without pixels; main thread only.
    explicit Texture(const Size& size);
    // Keeps the image until `create` uploads it on the main thread.
    explicit Texture(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual void create();
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }
    virtual void allowAtlasCache();

    bool setupSize(const Size& size);
    // Main thread: replaces the OpenGL texture by a new one of `size` without pixels, keeping
    // this object (and every pointer to it). False when the size cannot be had.
    bool allocateStorage(const Size& size);
    void uploadPixels(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    void setUpsideDown(bool upsideDown);

    uint32_t getId() const { return m_id; }
    uint32_t getGlId() const { return m_glId.load(std::memory_order_acquire); }
    uint64_t hash() const { return m_hash.load(std::memory_order_acquire); }
    Size getSize() const { return unpackSize(m_size.load(std::memory_order_acquire)); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    uint16_t getMatrixIndex() const { return m_matrixIndex.load(std::memory_order_acquire); }
    int64_t getLoadTime() const { return m_loadTime; }
    void setLoadTime(int64_t seconds) { m_loadTime = seconds; }
    int64_t getLastUse() const { return m_lastUse.load(std::memory_order_relaxed); }
    void setLastUse(int64_t millis) { m_lastUse.store(millis, std::memory_order_relaxed); }
    const ImagePtr& getImage() const { return m_image; }
    bool hasMipmaps() const { return m_hasMipmaps; }
    bool isSmooth() const { return m_smooth; }
    bool isUpsideDown() const { return m_upsideDown; }
    bool isRepeat() const { return m_repeat; }
    bool isCompress() const { return m_compress; }
    bool isBuildMipmaps() const { return m_buildMipmaps; }
    bool isAtlasCacheAllowed() const { return m_atlasCacheAllowed; }
    // Every texel of the pixels given last is opaque. Any thread.
    bool isOpaque() const { return m_opaque.load(std::memory_order_acquire); }

    // Builder threads read the slots while the main thread places the texture.
    AtlasRegion* getAtlasRegion(int atlasType) const
    {
        return m_atlasRegions[atlasType].load(std::memory_order_acquire);
    }
    void setAtlasRegion(int atlasType, AtlasRegion* region)
    {
        m_atlasRegions[atlasType].store(region, std::memory_order_release);
    }

    static void setAtlasEvictor(AtlasEvictor evictor);

protected:
    // Binds the texture for a change of its own and then rebinds whatever the painter had.
    class ScopedBind
    {
    public:
        explicit ScopedBind(const Texture& texture);
        ~ScopedBind();
        ScopedBind(const ScopedBind&) = delete;
        ScopedBind& operator=(const ScopedBind&) = delete;

    private:
        uint32_t m_previous = 0;
    };

    // Runs `work` on the main thread: at once when called there, else posted to the window
    // dispatcher with the texture kept alive (a texture no shared pointer owns is left alone).
    void onMainThread(std::function<void(Texture&)> work);
    void generateGlTexture();
    void bind() const;
    void applyParameters() const;
    void setGlId(uint32_t glId) { m_glId.store(glId, std::memory_order_release); }
    // Drops the texture from every atlas it was copied into, so that it is placed afresh.
    void leaveAtlases(bool smooth);
    // uploadPixels without looking at the texels' opacity.
    void upload(const ImagePtr& image, bool buildMipmaps, bool compress);

    static uint64_t packSize(const Size& size)
    {
        return uint64_t(uint32_t(size.width())) << 32 | uint32_t(size.height());
    }
    static Size unpackSize(uint64_t packed) { return Size(int32_t(uint32_t(packed >> 32)), int32_t(uint32_t(packed))); }

    uint32_t m_id;
    std::atomic<AtlasRegion*> m_atlasRegions[ATLAS_TYPES] = {nullptr, nullptr};
    std::atomic<uint32_t> m_glId{0};
    int64_t m_loadTime = 0;
    std::atomic<uint64_t> m_hash{0};
    std::atomic<uint64_t> m_size{packSize(Size(-1, -1))};
    std::atomic<int64_t> m_lastUse{0}; // cache hits refresh it from any thread
    std::atomic<uint16_t> m_matrixIndex{0};
    ImagePtr m_image;
    // Set on any thread, applied by the main thread.
    std::atomic<bool> m_hasMipmaps{false};
    std::atomic<bool> m_smooth{false};
    bool m_upsideDown = false;
    std::atomic<bool> m_repeat{false};
    bool m_compress = false;
    bool m_buildMipmaps = false;
    std::atomic<bool> m_atlasCacheAllowed{false};
    std::atomic<bool> m_opaque{false};
};

using TexturePtr = std::shared_ptr<Texture>;
