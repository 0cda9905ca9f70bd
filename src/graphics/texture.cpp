#include "graphics/texture.h"

#include <mutex>

#include "core/clock.h"
#include "core/logger.h"
#include "core/stats.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/hash.h"
#include "graphics/image.h"
#include "core/eventdispatcher.h"
#include "graphics/texturematrices.h"

namespace {

std::atomic<uint32_t> s_nextId{65535};
std::mutex s_evictorMutex;
Texture::AtlasEvictor s_evictor;

void evictFromAtlases(uint32_t glId, bool smooth)
{
    Texture::AtlasEvictor evictor;
    {
        std::lock_guard lock(s_evictorMutex);
        evictor = s_evictor;
    }
    if (evictor)
        evictor(glId, smooth);
}

} // namespace

void Texture::setAtlasEvictor(AtlasEvictor evictor)
{
    std::lock_guard lock(s_evictorMutex);
    s_evictor = std::move(evictor);
}

Texture::Texture() : m_id(s_nextId.fetch_add(1)), m_hash(ghash::mixId(m_id)), m_lastUse(g_clock.millis())
{
    g_stats.textureCreated();
}

Texture::Texture(const Size& size) : Texture()
{
    if (size.isEmpty() || !setupSize(size))
        return;
    generateGlTexture();
    ScopedBind bound(*this);
    QLN_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_size.width(), m_size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    applyParameters();
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress) : Texture()
{
    m_buildMipmaps = buildMipmaps;
    m_compress = compress;
    if (image && setupSize(image->getSize()))
        m_image = image;
}

Texture::~Texture()
{
    g_stats.textureDestroyed();
    if (!g_graphics.isInitialized() || m_glId == 0)
        return;
    g_windowDispatcher.addEvent([glId = m_glId, smooth = m_smooth.load()] {
        evictFromAtlases(glId, smooth);
        QLN_GL(glDeleteTextures(1, &glId));
    });
}

void Texture::create()
{
    if (!m_image)
        return;
    generateGlTexture();
    const ImagePtr image = std::move(m_image);
    m_image = nullptr;
    uploadPixels(image, m_buildMipmaps, m_compress);
}

void Texture::generateGlTexture()
{
    if (m_glId != 0 && g_graphics.isInitialized())
        QLN_GL(glDeleteTextures(1, &m_glId));
    GLuint id = 0;
    QLN_GL(glGenTextures(1, &id));
    m_glId = id;
    m_hash = ghash::mixId(m_glId);
}

bool Texture::setupSize(const Size& size)
{
    if (size == m_size)
        return true;
    const int maxSize = g_graphics.getMaxTextureSize();
    if (std::max(size.width(), size.height()) > maxSize) {
        g_logger.error("loading texture with size {}x{} failed, the maximum size allowed by the graphics card is {}x{}, "
                       "to prevent crashes the texture will be displayed as a blank texture",
                       size.width(), size.height(), maxSize, maxSize);
        return false;
    }
    m_size = size;
    m_matrixIndex = g_textureMatrices.getMatrixIndex(m_size, m_upsideDown);
    return true;
}

void Texture::uploadPixels(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    if (!image || !setupSize(image->getSize()))
        return;
    if (m_glId == 0)
        generateGlTexture();
    ScopedBind bound(*this);

    GLenum format = GL_RGBA;
    GLint internalFormat = GL_RGBA;
    switch (image->getBpp()) {
        case 3: format = GL_RGB; internalFormat = GL_RGB; break;
        case 2: format = GL_LUMINANCE_ALPHA; internalFormat = GL_LUMINANCE_ALPHA; break;
        case 1: format = GL_LUMINANCE; internalFormat = GL_LUMINANCE; break;
        default: break;
    }
    if (compress)
        internalFormat = GL_COMPRESSED_RGBA;
    // Rows of 1- and 3-byte pixels are not 4-byte aligned.
    QLN_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    QLN_GL(glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, image->getWidth(), image->getHeight(), 0, format,
                        GL_UNSIGNED_BYTE, image->getPixelData()));
    if (buildMipmaps) {
        // The image is ours to shrink: it was handed over for upload.
        int level = 0;
        while (image->nextMipmap())
            QLN_GL(glTexImage2D(GL_TEXTURE_2D, ++level, internalFormat, image->getWidth(), image->getHeight(), 0,
                                format, GL_UNSIGNED_BYTE, image->getPixelData()));
        m_buildMipmaps = true;
    }
    QLN_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
    applyParameters();
}

void Texture::onMainThread(std::function<void(Texture&)> work)
{
    if (stdext::currentThreadId() == g_mainThreadId) {
        work(*this);
        return;
    }
    if (auto self = weak_from_this().lock())
        g_windowDispatcher.addEvent([self = std::move(self), work = std::move(work)] { work(*self); });
}

void Texture::buildHardwareMipmaps()
{
    onMainThread([](Texture& texture) {
        if (texture.m_hasMipmaps || texture.m_glId == 0 || !gl::framebuffers().generateMipmap)
            return;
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
    const bool wasSmooth = m_smooth;
    m_smooth = smooth;
    // The flag counts at once; the OpenGL side and the atlases follow on the main thread.
    onMainThread([wasSmooth](Texture& texture) {
        if (texture.m_glId == 0)
            return;
        // The atlases place the texture again under its new group; a texture they refuse is
        // drawn directly, so its own filters must follow as well.
        if (texture.m_atlasCacheAllowed) {
            evictFromAtlases(texture.m_glId, wasSmooth);
            // The given-up regions may soon hold another texture of this size.
            for (auto& region : texture.m_atlasRegions)
                region = nullptr;
        }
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
        if (texture.m_glId == 0)
            return;
        ScopedBind bound(texture);
        const GLint wrap = texture.m_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap));
        QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap));
    });
}

void Texture::allowAtlasCache()
{
    const bool smooth = m_smooth;
    if (smooth)
        setSmooth(false);
    m_atlasCacheAllowed = true;
    setSmooth(smooth);
}

void Texture::setUpsideDown(bool upsideDown)
{
    m_upsideDown = upsideDown;
    if (m_size.isValid())
        m_matrixIndex = g_textureMatrices.getMatrixIndex(m_size, m_upsideDown);
}

void Texture::bind() const
{
    QLN_GL(glBindTexture(GL_TEXTURE_2D, m_glId));
}

Texture::ScopedBind::ScopedBind(const Texture& texture)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    m_previous = static_cast<uint32_t>(previous);
    texture.bind();
}

Texture::ScopedBind::~ScopedBind()
{
    glBindTexture(GL_TEXTURE_2D, m_previous);
}

void Texture::applyParameters() const
{
    const GLint minFilter = m_smooth ? (m_hasMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                                     : (m_hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    const GLint magFilter = m_smooth ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = m_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap));
}
