/*
 * Keeps the frame-buffer entry points chosen at start-up, and keeps shadow copies of the program
 * in use and the frame buffer bound, so callers can read them without querying the driver.
 */
#include "graphics/gl/gl.h"

#include "core/logger.h"

namespace gl {

namespace {
FramebufferApi s_framebuffers;
uint32_t s_usedProgram = 0;
uint32_t s_boundFramebuffer = 0;
} // namespace

void checkError(const char* expression, const char* file, int line)
{
    // OpenGL can have several error flags set, so the loop reads them until none is left.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        g_logger.error("OpenGL error 0x{:04x} in {} at {}:{}", error, expression, file, line);
}

FramebufferApi& framebuffers() { return s_framebuffers; }

void selectFramebufferApi()
{
    FramebufferApi& api = s_framebuffers;
    // The EXT functions are used only when the driver reports EXT and not ARB; otherwise the core
    // functions are used.
    if (GLEW_EXT_framebuffer_object && !GLEW_ARB_framebuffer_object) {
        api.gen = glGenFramebuffersEXT;
        api.del = glDeleteFramebuffersEXT;
        api.bind = glBindFramebufferEXT;
        api.texture2D = glFramebufferTexture2DEXT;
        api.checkStatus = glCheckFramebufferStatusEXT;
        api.generateMipmap = glGenerateMipmapEXT;
    } else {
        api.gen = glGenFramebuffers;
        api.del = glDeleteFramebuffers;
        api.bind = glBindFramebuffer;
        api.texture2D = glFramebufferTexture2D;
        api.checkStatus = glCheckFramebufferStatus;
        api.generateMipmap = glGenerateMipmap;
    }
}

uint32_t usedProgram() { return s_usedProgram; }

void useProgram(uint32_t program)
{
    QLN_GL(glUseProgram(program));
    s_usedProgram = program;
}

uint32_t boundFramebuffer() { return s_boundFramebuffer; }

void bindFramebuffer(uint32_t fbo)
{
    if (s_framebuffers.bind)
        QLN_GL(s_framebuffers.bind(GL_FRAMEBUFFER, fbo));
    // The tracker records every request, even when no bind function is available.
    s_boundFramebuffer = fbo;
}

void resetTrackers()
{
    // Called after each context setup, so the trackers start from the fresh context's defaults.
    s_usedProgram = 0;
    s_boundFramebuffer = 0;
}

} // namespace gl
