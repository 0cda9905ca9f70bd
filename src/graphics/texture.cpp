/*
 * Wraps one OpenGL 2D texture. An image given at construction is kept until create uploads it.
 * upload picks the pixel formats from the bytes per pixel and sends any mip levels. The setters
 * change their flag at once and hand the OpenGL part to the main thread through onMainThread. The
 * values other threads read (OpenGL id, hash, size, matrix index, atlas slots, opacity) are
 * atomics stored with release order. Atlases keep copies keyed by OpenGL id: when the pixels, size
 * or smoothing change, leaveAtlases clears the slots and the one process-wide evictor drops the
 * copies. Destruction posts the eviction and the glDeleteTextures call to the main thread.
 */
#include "graphics/texture.h"

#include <mutex>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stats.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/hash.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/texturematrices.h"

namespace {

// A single counter shared by all textures; fetch_add gives each texture a distinct object id,
// whichever thread makes it.
std::atomic<uint32_t> s_nextId{65535};
std::mutex s_evictorMutex;
// A single evictor for all textures, set and read only under s_evictorMutex.
Texture::AtlasEvictor s_evictor;

bool allOpaque(const Image& image)
{
    // Pixels of 1 or 3 bytes have no alpha byte, so such images count as opaque without a scan.
    const int bpp = image.getBpp();
    if (bpp == 1 || bpp == 3)
        return true;
    const uint8_t* pixels = image.getPixelData();
    const size_t count = image.getPixelCount();
    // Alpha is the last byte of each pixel: with 4 bytes per pixel, pixel i's alpha is at 4i + 3;
    // with 2, at 2i + 1.
    for (size_t i = 0; i < count; ++i)
        if (pixels[i * bpp + bpp - 1] != 255)
            return false;
    return true;
}

void evictFromAtlases(uint32_t glId, bool smooth)
{
    // The evictor is copied under the lock and called outside it, so it may run long or replace
    // the evictor without holding the mutex.
    Texture::AtlasEvictor evictor;
    {
        std::lock_guard lock(s_evictorMutex);
        evictor = s_evictor;
    }
    if (evictor)
        evictor(glId, smooth);
}

// The painter remembers the id it bound last; a recycled id must not pass for bound.
void deleteGlTexture(uint32_t glId)
{
    if (g_painter)
        g_painter->forgetTexture(glId);
    QLN_GL(glDeleteTextures(1, &glId));
}

} // namespace

void Texture::setAtlasEvictor(AtlasEvictor evictor)
{
    std::lock_guard lock(s_evictorMutex);
    s_evictor = std::move(evictor);
}

// The hash starts from the object id and is replaced by one from the OpenGL id in
// generateGlTexture; the last use starts at creation time.
Texture::Texture() : m_id(s_nextId.fetch_add(1)), m_hash(ghash::mixId(m_id)), m_lastUse(g_clock.millis())
{
    g_stats.textureCreated();
}

Texture::Texture(const Size& size) : Texture() { allocateStorage(size); }

bool Texture::allocateStorage(const Size& size)
{
    // An empty size, or one setupSize rejects, returns false before any OpenGL texture is made.
    if (size.isEmpty() || !setupSize(size))
        return false;
    // Storage without pixels is never counted as opaque.
    m_opaque.store(false, std::memory_order_release);
    generateGlTexture();
    ScopedBind bound(*this);
    // Null data allocates RGBA storage of the size without filling it.
    QLN_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    applyParameters();
    return true;
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress) : Texture()
{
    m_buildMipmaps = buildMipmaps;
    m_compress = compress;
    // An image over the size limit is not kept, so create later does nothing and the texture stays
    // without an OpenGL id.
    if (image && setupSize(image->getSize())) {
        m_image = image;
        m_opaque.store(allOpaque(*image), std::memory_order_release);
    }
}

Texture::~Texture()
{
    g_stats.textureDestroyed();
    const uint32_t glId = getGlId();
    // Nothing is posted when no OpenGL id was made or graphics is not initialized. The task
    // captures the id and smoothing by value, since the object is gone when it runs.
    if (!g_graphics.isInitialized() || glId == 0)
        return;
    g_windowDispatcher.addEvent([glId, smooth = m_smooth.load()] {
        evictFromAtlases(glId, smooth);
        deleteGlTexture(glId);
    });
}

void Texture::create()
{
    // No pending image means create has already run, or the size was rejected; either way nothing
    // happens.
    if (!m_image)
        return;
    generateGlTexture();
    // Moved out first: upload shrinks the image in place for mipmaps, and the texture keeps no
    // reference to it afterwards.
    const ImagePtr image = std::move(m_image);
    m_image = nullptr;
    upload(image, m_buildMipmaps, m_compress);
}

void Texture::generateGlTexture()
{
    // A live texture's old OpenGL texture is deleted first, so allocateStorage and create on a
    // texture that already has one free its old storage while this object stays the same.
    if (getGlId() != 0 && g_graphics.isInitialized())
        deleteGlTexture(getGlId());
    GLuint id = 0;
    QLN_GL(glGenTextures(1, &id));
    // The hash first: a builder that sees the new id must not pair it with the old hash.
    m_hash.store(ghash::mixId(id), std::memory_order_release);
    m_glId.store(id, std::memory_order_release);
}

bool Texture::setupSize(const Size& size)
{
    // The same size returns at once and leaves the matrix index as it was.
    if (size == getSize())
        return true;
    const int maxSize = g_graphics.getMaxTextureSize();
    // Only the larger side is compared: with a limit of 4096, 5000x100 fails.
    if (std::max(size.width(), size.height()) > maxSize) {
        g_logger.error(
            "loading texture with size {}x{} failed, the maximum size allowed by the graphics card is {}x{}, "
            "to prevent crashes the texture will be displayed as a blank texture",
            size.width(), size.height(), maxSize, maxSize);
        return false;
    }
    m_matrixIndex.store(g_textureMatrices.getMatrixIndex(size, m_upsideDown), std::memory_order_release);
    m_size.store(packSize(size), std::memory_order_release);
    return true;
}

void Texture::uploadPixels(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    if (image)
        m_opaque.store(allOpaque(*image), std::memory_order_release);
    upload(image, buildMipmaps, compress);
}

void Texture::upload(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    if (!image || !setupSize(image->getSize()))
        return;
    // An atlas holds a copy of the old pixels (and the old size): the texture is placed again.
    leaveAtlases(m_smooth);
    // An existing OpenGL id is reused; only a texture without one gets a new one.
    if (getGlId() == 0)
        generateGlTexture();
    ScopedBind bound(*this);

    GLenum format = GL_RGBA;
    GLint internalFormat = GL_RGBA;
    // Any other byte count, such as 4, keeps RGBA for both formats.
    switch (image->getBpp()) {
    case 3:
        format = GL_RGB;
        internalFormat = GL_RGB;
        break;
    case 2:
        format = GL_LUMINANCE_ALPHA;
        internalFormat = GL_LUMINANCE_ALPHA;
        break;
    case 1:
        format = GL_LUMINANCE;
        internalFormat = GL_LUMINANCE;
        break;
    default: break;
    }
    // Compression changes only the internal format; the pixels are still read in the format chosen
    // above.
    if (compress)
        internalFormat = GL_COMPRESSED_RGBA;
    // Rows of 1- and 3-byte pixels are not 4-byte aligned.
    QLN_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    QLN_GL(glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, image->getWidth(), image->getHeight(), 0, format,
                        GL_UNSIGNED_BYTE, image->getPixelData()));
    if (buildMipmaps) {
        // The image is ours to shrink: it was handed over for upload.
        int level = 0;
        // Each successful nextMipmap shrinks the image in place and is sent as the next level, 1,
        // 2 and so on.
        while (image->nextMipmap())
            QLN_GL(glTexImage2D(GL_TEXTURE_2D, ++level, internalFormat, image->getWidth(), image->getHeight(), 0,
                                format, GL_UNSIGNED_BYTE, image->getPixelData()));
        // Only m_buildMipmaps is set here. m_hasMipmaps stays as it was, so applyParameters picks
        // the min filter from that flag alone.
        m_buildMipmaps = true;
    }
    // Restores the default alignment of 4 for uploads made elsewhere.
    QLN_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
    applyParameters();
}

void Texture::leaveAtlases(bool smooth)
{
    bool placed = false;
    // The exchange comes before the `||`, so every slot is cleared even after placed has become
    // true.
    for (auto& region : m_atlasRegions)
        placed = region.exchange(nullptr, std::memory_order_acq_rel) != nullptr || placed;
    // The given-up regions may soon hold another texture of this size.
    if (placed && getGlId() != 0)
        evictFromAtlases(getGlId(), smooth);
}

void Texture::onMainThread(std::function<void(Texture&)> work)
{
    // On the main thread the work runs synchronously, before this call returns.
    if (stdext::currentThreadId() == g_mainThreadId) {
        work(*this);
        return;
    }
    // When no shared pointer owns the texture, weak_from_this gives nothing and the work is
    // dropped.
    if (auto self = weak_from_this().lock())
        g_windowDispatcher.addEvent([self = std::move(self), work = std::move(work)] { work(*self); });
}

void Texture::buildHardwareMipmaps()
{
    onMainThread([](Texture& texture) {
        // Mipmaps are generated at most once, and only with an OpenGL id and a generateMipmap
        // entry point.
        if (texture.m_hasMipmaps || texture.getGlId() == 0 || !gl::framebuffers().generateMipmap)
            return;
        // Set before applyParameters so that the min filter takes its mipmap variant.
        texture.m_hasMipmaps = true;
        ScopedBind bound(texture);
        texture.applyParameters();
        QLN_GL(gl::framebuffers().generateMipmap(GL_TEXTURE_2D));
    });
}

void Texture::setSmooth(bool smooth)
{
    if (smooth == m_smooth)
        return;
    // The old value is captured because the copies must be evicted from the group the texture was
    // placed in under its old smoothing.
    const bool wasSmooth = m_smooth;
    m_smooth = smooth;
    // The flag counts at once; the OpenGL side and the atlases follow on the main thread.
    onMainThread([wasSmooth](Texture& texture) {
        if (texture.getGlId() == 0)
            return;
        // The atlases place the texture again under its new group; a texture they refuse is
        // drawn directly, so its own filters must follow as well.
        if (texture.m_atlasCacheAllowed)
            texture.leaveAtlases(wasSmooth);
        ScopedBind bound(texture);
        texture.applyParameters();
    });
}

void Texture::setRepeat(bool repeat)
{
    if (repeat == m_repeat)
        return;
    m_repeat = repeat;
    onMainThread([](Texture& texture) {
        if (texture.getGlId() == 0)
            return;
        ScopedBind bound(texture);
        const GLint wrap = texture.m_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap));
        QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap));
    });
}

void Texture::allowAtlasCache()
{
    // For a non-smooth texture both setSmooth calls return at once and only the flag changes. For
    // a smooth one, the second call runs after the flag is set, so its main-thread step leaves the
    // atlases and reapplies the filters.
    const bool smooth = m_smooth;
    if (smooth)
        setSmooth(false);
    m_atlasCacheAllowed = true;
    setSmooth(smooth);
}

void Texture::setUpsideDown(bool upsideDown)
{
    m_upsideDown = upsideDown;
    // Without a valid size yet, setupSize computes the index later from m_upsideDown.
    if (const Size size = getSize(); size.isValid())
        m_matrixIndex.store(g_textureMatrices.getMatrixIndex(size, m_upsideDown), std::memory_order_release);
}

void Texture::bind() const { QLN_GL(glBindTexture(GL_TEXTURE_2D, getGlId())); }

Texture::ScopedBind::ScopedBind(const Texture& texture)
{
    GLint previous = 0;
    // The binding found here is restored by the destructor.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    m_previous = static_cast<uint32_t>(previous);
    texture.bind();
}

Texture::ScopedBind::~ScopedBind() { glBindTexture(GL_TEXTURE_2D, m_previous); }

void Texture::applyParameters() const
{
    // Smooth with mipmaps gives GL_LINEAR_MIPMAP_LINEAR, non-smooth without them gives GL_NEAREST;
    // magnification never uses mipmaps.
    const GLint minFilter = m_smooth ? (m_hasMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                                     : (m_hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    const GLint magFilter = m_smooth ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = m_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap));
}
