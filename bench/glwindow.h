#pragma once

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <stdlib.h>

#include "graphics/gl/gl.h"
#include "graphics/graphics.h"

#include "glprogram.h"

// The OpenGL context of a drawing benchmark: a hidden SDL2 window of the given size and the
// graphics layer on it. Needs a display (scripts/xvfb.sh); false with the reason without one.
inline bool openBenchWindow(const char* title, int width, int height, std::string& reason)
{
    if (!std::getenv("DISPLAY")) {
        reason = "no display (source scripts/xvfb.sh)";
        return false;
    }
    // llvmpipe rasterises on the calling thread, so the CPU time of a frame is all its work and
    // other load on the shared machine does not decide the ratios.
    setenv("LP_NUM_THREADS", "0", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reason = SDL_GetError();
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) {
        reason = SDL_GetError();
        return false;
    }
    SDL_GL_SetSwapInterval(0);
    g_graphics.setViewportSize(Size(width, height));
    g_graphics.init();
    return true;
}

// One line naming the renderer and how many threads llvmpipe rasterises on.
inline void printRenderer()
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("renderer: %s; llvmpipe threads: %s\n", g_graphics.getRenderer().c_str(),
                threads ? threads : "Mesa's default (one per core)");
}

// The program of a minimal renderer: textured triangles from clip-space vertices (attribute 0)
// and texture coordinates (attribute 1), sampling the texture of unit 0.
inline GLuint minimalTextureProgram()
{
    return linkTextureProgram("attribute vec2 a_Vertex; attribute vec2 a_TexCoord;"
                              "varying vec2 v_TexCoord;"
                              "void main() { gl_Position = vec4(a_Vertex, 0.0, 1.0);"
                              " v_TexCoord = a_TexCoord; }",
                              "uniform sampler2D u_Tex0; varying vec2 v_TexCoord;"
                              "void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); }");
}
