#pragma once

// Private to the graphics layer: the OpenGL entry points and the state every bind goes through.

#include <GL/glew.h>

#include <cstdint>

namespace gl {

// Logs any pending OpenGL error with the failing expression; compiled only into debug builds.
void checkError(const char* expression, const char* file, int line);

// Frame-buffer entry points: the ARB/core ones, or the EXT ones on drivers offering only those.
struct FramebufferApi
{
    PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC del = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC texture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkStatus = nullptr;
    PFNGLGENERATEMIPMAPPROC generateMipmap = nullptr;
};
FramebufferApi& framebuffers();
void selectFramebufferApi();

// The program last passed to glUseProgram and the frame buffer last bound (0 = the window).
uint32_t usedProgram();
void useProgram(uint32_t program);
uint32_t boundFramebuffer();
void bindFramebuffer(uint32_t fbo);
void resetTrackers();

} // namespace gl

#ifdef NDEBUG
#define QLN_GL(call) call
#else
#define QLN_GL(call)                                                                                                   \
    do {                                                                                                               \
        call;                                                                                                          \
        gl::checkError(#call, __FILE__, __LINE__);                                                                     \
    } while (0)
#endif
