#include "graphics/graphics.h"

#include "core/logger.h"
#include "graphics/fontmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/painter.h"
#include "graphics/texturemanager.h"
#include "graphics/windowimageloader.h"

Graphics g_graphics;

namespace {

std::string glString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}

} // namespace

void Graphics::init()
{
    m_vendor = glString(GL_VENDOR);
    m_renderer = glString(GL_RENDERER);
    m_version = glString(GL_VERSION);
    m_extensions = glString(GL_EXTENSIONS);

    g_logger.info("GPU {}", m_renderer);
    g_logger.info("OpenGL {}", m_version);

    // The one load of the GL entry points: those of the context's version and of the extensions
    // it reports, which takes half the time of asking the driver for every entry point GLEW
    // knows (glewExperimental), and leaves an extension's flag set only when it is reported.
    // Without a GLX display (an EGL context) GLEW 2.2 reports GLEW_ERROR_NO_GLX_DISPLAY: only
    // GLX's own extensions are missing.
    glewExperimental = GL_FALSE;
    const GLenum err = glewInit();
    if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY)
        g_logger.fatal("Unable to init GLEW: {}", reinterpret_cast<const char*>(glewGetErrorString(err)));
    glGetError(); // glewInit may leave GL_INVALID_ENUM behind on core-aware drivers

    gl::selectFramebufferApi();
    gl::resetTrackers();

    QLN_GL(glEnable(GL_BLEND));

    GLint maxTexture = 0;
    QLN_GL(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture));
    if (m_maxTextureSize == -1 || m_maxTextureSize > maxTexture)
        m_maxTextureSize = maxTexture;
    GLint alphaBits = 0;
    QLN_GL(glGetIntegerv(GL_ALPHA_BITS, &alphaBits));
    m_alphaBits = alphaBits;

    m_initialized = true;

    delete g_painter;
    g_painter = new Painter();
    g_textures.init();
    installWindowImageLoader();
}

std::vector<uint8_t> Graphics::readPixels(const Size& size) const
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width()) * size.height() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void Graphics::terminate()
{
    delete g_painter;
    g_painter = nullptr;
    g_fonts.clearFonts();
    g_textures.terminate();
    m_initialized = false;
}
