// The whole program beside a bare SDL2 + OpenGL program that opens the same window and swaps
// one frame, started in turn in the same run under the same display and renderer:
// - start to the first swapped frame (the process start to the first SDL_GL_SwapWindow), and
//   the processor time the process used until then, which load elsewhere on the machine
//   disturbs less;
// - resident memory three seconds after that frame, also split into the process's own memory
//   and the pages of mapped files (code and read-only data of the program and its libraries);
// - processor time over the ten idle seconds that follow, as a share of one core, and the
//   frames swapped meanwhile.
// A second reference, "bare+quad", is the same bare program drawing its one frame as a textured
// quad through a GLSL program, as every frame of quillon is drawn: under Mesa's software renderer
// the first such draw compiles the shaders with LLVM, which a frame that is only cleared never
// does, and the memory that takes stays with the process.
// quillon runs on the default data folder. The first swap is seen through a small preloaded
// library (bench/apphook), so neither program is changed for the measurement.
//
// In game: quillon logged in to the demo island (the loopback demo server, started here for each
// run) with the default frame cap, standing still, processor time per second and frames per
// second, once in the frozen world and once in the live world (wandering crabs, rain with mist
// from the start); beside it the floor, a raw SDL2 + OpenGL program drawing the same number of
// frames of the same view, each frame:
// - the map's tiles (ground, and a third of them under a thing) into a frame buffer of the map's
//   size (18 x 14 squares of 32 pixels);
// - the mist: the map shader quillon runs in that weather, its source read from the data
//   folder's shaders/map/nevoa.frag at run time, with the uniforms quillon feeds it (the shader's
//   time in seconds since its start, the light map and the weather mask of one texel per square,
//   the rain on), once per texel of the map's shown part (15 x 11 squares) into a frame buffer of
//   that size; the rain is the shader's own streaks (with the mist on, the map draws no rain
//   quads of its own);
// - that frame buffer to the window, scaled keeping its aspect, multiplied by the light map;
// - the user interface's layer over it through a GLSL program, and the swap.
// The floor of before, without the mist and the light (the map's frame buffer straight to the
// window), is measured too, so that both ratios show.
// qln_bench_app [--before PATH [--before-data DIR]] [--repetitions N] [--in-game]: PATH names
// another quillon (an older build, run on DIR, by default the same data folder) measured in the
// same interleaved rounds and printed beside the current one; --in-game measures only in game.
// A Google Benchmark option (as the smoke runs pass) makes a short single round.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include "glprogram.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The window quillon opens before any script resizes it.
constexpr int WINDOW_WIDTH = 600, WINDOW_HEIGHT = 480;
constexpr int SWAP_FD = 100;
// The map shader the demo's rain turns on (data/modules/mapshaders), in the data folder.
constexpr const char* MIST_SHADER = "shaders/map/nevoa.frag";

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void sleepUntil(double when)
{
    const double left = when - monotonicSeconds();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// Draws a 64x64 texture over the whole window through a program of one vertex and one
// fragment shader, blended, as the program's painter draws a textured rectangle.
void drawTexturedQuad()
{
    const GLuint program =
        linkTextureProgram("attribute vec2 a_Vertex; attribute vec2 a_TexCoord;\n"
                           "varying vec2 v_TexCoord;\n"
                           "void main() { v_TexCoord = a_TexCoord;\n"
                           "  gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n",
                           "uniform sampler2D u_Tex0; uniform vec4 u_Color;\n"
                           "varying vec2 v_TexCoord;\n"
                           "void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord) * u_Color; }\n");
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "u_Color"), 1, 1, 1, 1);

    const std::vector<uint32_t> pixels(64 * 64, 0xff8040c0u);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    static const float vertices[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const float texCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The bare reference: the same window and context attributes as the program's SDL window,
// one cleared frame swapped (with a textured quad drawn over it when asked), then nothing but
// waiting for events until it is told to stop.
int runBare(bool texturedQuad)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                                          WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    SDL_ShowWindow(window);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (texturedQuad)
        drawTexturedQuad();
    SDL_GL_SwapWindow(window);
    SDL_Event event;
    while (SDL_WaitEvent(&event))
        if (event.type == SDL_QUIT)
            break;
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// The view quillon shows in game at 600 x 480: 18 x 14 tiles of 32 pixels in the map's frame
// buffer (the 15 x 11 visible ones and the margin drawn around them), shown keeping its aspect.
constexpr int TILE = 32, MAP_COLUMNS = 18, MAP_ROWS = 14;
constexpr int MAP_WIDTH = TILE * MAP_COLUMNS, MAP_HEIGHT = TILE * MAP_ROWS;

GLuint makeTexture(int width, int height, const std::vector<uint32_t>& pixels)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

// Appends the two triangles of a rectangle: vertices in pixels of a target of the given size,
// turned into clip space, and texture coordinates.
void addQuad(std::vector<float>& vertices, std::vector<float>& texCoords, float x, float y, float w, float h,
             float targetWidth, float targetHeight, float u0, float v0, float u1, float v1)
{
    const auto cx = [&](float px) { return px / targetWidth * 2.f - 1.f; };
    const auto cy = [&](float py) { return 1.f - py / targetHeight * 2.f; };
    const float xs[] = {cx(x), cx(x + w), cx(x), cx(x + w), cx(x + w), cx(x)};
    const float ys[] = {cy(y), cy(y), cy(y + h), cy(y), cy(y + h), cy(y + h)};
    const float us[] = {u0, u1, u0, u1, u1, u0};
    const float vs[] = {v0, v0, v1, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
        vertices.insert(vertices.end(), {xs[i], ys[i]});
        texCoords.insert(texCoords.end(), {us[i], vs[i]});
    }
}

void drawArrays(const std::vector<float>& vertices, const std::vector<float>& texCoords)
{
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 2));
}

// The part of the map's frame buffer quillon shows: the 15 x 11 visible tiles inside the margin,
// and the window rectangle it fills keeping its aspect.
constexpr int SHOWN_WIDTH = TILE * 15, SHOWN_HEIGHT = TILE * 11;
constexpr int SHOWN_LEFT = (MAP_WIDTH - SHOWN_WIDTH) / 2, SHOWN_TOP = (MAP_HEIGHT - SHOWN_HEIGHT) / 2;

// The mist and rain as quillon shows them in game: the map shader from the data folder runs
// once per texel of the shown part into a frame buffer of that size (the rain streaks come from
// the shader on the squares its weather mask marks as open sky; with the mist on, the map draws
// no rain quads of its own), and the copy of that frame buffer to the window, scaled, multiplies
// it by the light map.
class Weather
{
public:
    bool load(const std::string& mistSource)
    {
        m_mist = linkTextureProgram("attribute vec2 a_Vertex; attribute vec2 a_TexCoord;\n"
                                    "varying vec2 v_TexCoord;\n"
                                    "void main() { v_TexCoord = a_TexCoord;\n"
                                    "  gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n",
                                    mistSource.c_str());
        GLint linked = 0;
        glGetProgramiv(m_mist, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        m_litCopy = linkTextureProgram("attribute vec2 a_Vertex; attribute vec2 a_TexCoord;\n"
                                       "uniform vec2 u_LightOffset; uniform vec2 u_LightScale;\n"
                                       "varying vec2 v_TexCoord; varying vec2 v_LightCoord;\n"
                                       "void main() { v_TexCoord = a_TexCoord;\n"
                                       "  v_LightCoord = u_LightOffset + a_TexCoord * u_LightScale;\n"
                                       "  gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n",
                                       "uniform sampler2D u_Tex0; uniform sampler2D u_LightMap;\n"
                                       "varying vec2 v_TexCoord; varying vec2 v_LightCoord;\n"
                                       "void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord);\n"
                                       "  gl_FragColor.rgb *= texture2D(u_LightMap, v_LightCoord).rgb; }\n");
        glUseProgram(m_litCopy);
        glUniform1i(glGetUniformLocation(m_litCopy, "u_Tex0"), 0);
        glUniform1i(glGetUniformLocation(m_litCopy, "u_LightMap"), 2);
        // The stage's coordinates to the light map's, which covers the whole map frame buffer.
        glUniform2f(glGetUniformLocation(m_litCopy, "u_LightOffset"), float(SHOWN_LEFT) / MAP_WIDTH,
                    float(SHOWN_TOP) / MAP_HEIGHT);
        glUniform2f(glGetUniformLocation(m_litCopy, "u_LightScale"), float(SHOWN_WIDTH) / MAP_WIDTH,
                    float(SHOWN_HEIGHT) / MAP_HEIGHT);

        // One texel per square of the map's frame buffer: the light map (a lit spot round the
        // middle, smoothed as quillon's) and the weather mask (open sky everywhere, open ground,
        // water in one corner).
        std::vector<uint32_t> light(size_t(MAP_COLUMNS) * MAP_ROWS), mask(light.size());
        for (int row = 0; row < MAP_ROWS; ++row)
            for (int column = 0; column < MAP_COLUMNS; ++column) {
                const int near =
                    std::max(0, 255 - 24 * (std::abs(column - MAP_COLUMNS / 2) + std::abs(row - MAP_ROWS / 2)));
                const auto level = uint32_t(std::max(near, 200));
                light[size_t(row) * MAP_COLUMNS + size_t(column)] = 0xff000000u | level << 16 | level << 8 | level;
                const bool water = column < 4 && row < 4;
                mask[size_t(row) * MAP_COLUMNS + size_t(column)] = 0xff0000ffu | (water ? 0x00ffff00u : 0x0000ff00u);
            }
        m_light = makeTexture(MAP_COLUMNS, MAP_ROWS, light);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_mask = makeTexture(MAP_COLUMNS, MAP_ROWS, mask);

        m_stage = makeTexture(SHOWN_WIDTH, SHOWN_HEIGHT, std::vector<uint32_t>(size_t(SHOWN_WIDTH) * SHOWN_HEIGHT));
        glGenFramebuffers(1, &m_stageFrameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_stageFrameBuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_stage, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // The uniforms quillon feeds the mist standing still in the rain on the island, the
        // shader's clock aside.
        glUseProgram(m_mist);
        const auto at = [this](const char* name) { return glGetUniformLocation(m_mist, name); };
        glUniform1i(at("u_Tex0"), 0);
        glUniform1i(at("u_Tex2"), 2);
        glUniform1i(at("u_Tex3"), 3);
        glUniform1f(at("u_Opacity"), 1);
        glUniform2f(at("u_MapCenterCoord"), 0.5f, 0.5f);
        glUniform2f(at("u_MapGlobalCoord"), 91.f * TILE / MAP_HEIGHT, -86.f * TILE / MAP_HEIGHT);
        glUniform1f(at("u_MapZoom"), 1);
        glUniform2f(at("u_WalkOffset"), 0, 0);
        glUniform1f(at("u_OsvMist"), 0.5f);
        glUniform1f(at("u_OsvDark"), 0);
        glUniform2f(at("u_OsvLuzDesvio"), 0, 0);
        glUniform2f(at("u_OsvLuzEscala"), 1, 1);
        glUniform1f(at("u_OsvChuva"), 0.4f);
        glUniform1f(at("u_OsvChuvaTipo"), 0);
        glUniform2f(at("u_OsvChuvaTiles"), MAP_COLUMNS, MAP_ROWS);
        m_time = at("u_Time");
        m_start = monotonicSeconds();

        addQuad(m_stageQuad, m_stageCoords, 0, 0, SHOWN_WIDTH, SHOWN_HEIGHT, SHOWN_WIDTH, SHOWN_HEIGHT,
                float(SHOWN_LEFT) / MAP_WIDTH, 1.f - float(SHOWN_TOP) / MAP_HEIGHT,
                float(SHOWN_LEFT + SHOWN_WIDTH) / MAP_WIDTH, 1.f - float(SHOWN_TOP + SHOWN_HEIGHT) / MAP_HEIGHT);
        const float scale = std::min(float(WINDOW_WIDTH) / SHOWN_WIDTH, float(WINDOW_HEIGHT) / SHOWN_HEIGHT);
        const float shownWidth = SHOWN_WIDTH * scale, shownHeight = SHOWN_HEIGHT * scale;
        addQuad(m_windowQuad, m_windowCoords, (WINDOW_WIDTH - shownWidth) / 2, (WINDOW_HEIGHT - shownHeight) / 2,
                shownWidth, shownHeight, WINDOW_WIDTH, WINDOW_HEIGHT, 0, 1, 1, 0);
        return true;
    }

    // Shades the map's frame buffer into the stage (its program, textures and frame buffer
    // left bound as they were: the texture program, unit 0, the window).
    void shade(GLuint mapTexture, GLuint textureProgram)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_stageFrameBuffer);
        glViewport(0, 0, SHOWN_WIDTH, SHOWN_HEIGHT);
        glUseProgram(m_mist);
        glUniform1f(m_time, float(monotonicSeconds() - m_start));
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, m_light);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, m_mask);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, mapTexture);
        glDisable(GL_BLEND);
        drawArrays(m_stageQuad, m_stageCoords);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        glUseProgram(textureProgram);
    }

    // The stage to the window, scaled and lit, unblended as the map's copy is.
    void show(GLuint textureProgram)
    {
        glUseProgram(m_litCopy);
        glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, m_stage);
        drawArrays(m_windowQuad, m_windowCoords);
        glUseProgram(textureProgram);
    }

private:
    GLuint m_mist = 0, m_litCopy = 0, m_light = 0, m_mask = 0, m_stage = 0, m_stageFrameBuffer = 0;
    GLint m_time = -1;
    double m_start = 0;
    std::vector<float> m_stageQuad, m_stageCoords, m_windowQuad, m_windowCoords;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The floor: the same window as runBare, then `fps` frames a second of the in-game view until it
// is told to stop (none at 0: the first frame only); with `weather`, the mist and rain as well.
int runFloor(double fps, bool weather)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                                          WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    SDL_ShowWindow(window);

    Weather mist;
    if (weather) {
        const fs::path source = fs::path(QLN_DATA_DIR) / MIST_SHADER;
        if (!mist.load(readFile(source))) {
            std::fprintf(stderr, "floor: the map shader %s does not link\n", source.c_str());
            return 1;
        }
    }

    const GLuint program = linkTextureProgram("attribute vec2 a_Vertex; attribute vec2 a_TexCoord;\n"
                                              "varying vec2 v_TexCoord;\n"
                                              "void main() { v_TexCoord = a_TexCoord;\n"
                                              "  gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n",
                                              "uniform sampler2D u_Tex0;\n"
                                              "varying vec2 v_TexCoord;\n"
                                              "void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); }\n");
    glUseProgram(program);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    // Eight sprites side by side: opaque grounds, and things with transparent corners.
    constexpr int SPRITES = 8;
    std::vector<uint32_t> sprites(size_t(TILE * SPRITES) * TILE);
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE * SPRITES; ++x) {
            const int sprite = x / TILE, sx = x % TILE;
            const bool corner = sprite >= SPRITES / 2 && (sx < 6 || sx > 25 || y < 6 || y > 25);
            sprites[size_t(y) * TILE * SPRITES + size_t(x)] =
                corner ? 0u : 0xff000000u | uint32_t(sprite * 30 + sx * 3) << 8 | uint32_t(y * 7);
        }
    const GLuint sheet = makeTexture(TILE * SPRITES, TILE, sprites);
    // The user interface's layer: transparent but for the line of statistics in its corner.
    std::vector<uint32_t> ui(size_t(WINDOW_WIDTH) * WINDOW_HEIGHT, 0u);
    for (int y = 4; y < 22; ++y)
        for (int x = 4; x < 380; ++x)
            ui[size_t(y) * WINDOW_WIDTH + size_t(x)] = 0x99000000u | ((x + y) % 5 == 0 ? 0xffffffu : 0u);
    const GLuint uiTexture = makeTexture(WINDOW_WIDTH, WINDOW_HEIGHT, ui);

    const GLuint mapTexture = makeTexture(MAP_WIDTH, MAP_HEIGHT, std::vector<uint32_t>(size_t(MAP_WIDTH) * MAP_HEIGHT));
    GLuint mapFrameBuffer = 0;
    glGenFramebuffers(1, &mapFrameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, mapFrameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mapTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const float step = 1.f / SPRITES;
    std::vector<float> grounds, groundCoords, things, thingCoords;
    for (int row = 0; row < MAP_ROWS; ++row)
        for (int column = 0; column < MAP_COLUMNS; ++column) {
            const int ground = (row + column) % (SPRITES / 2);
            addQuad(grounds, groundCoords, float(column * TILE), float(row * TILE), TILE, TILE, MAP_WIDTH, MAP_HEIGHT,
                    ground * step, 0, (ground + 1) * step, 1);
            if ((row * MAP_COLUMNS + column) % 3 == 0) {
                const int thing = SPRITES / 2 + column % (SPRITES / 2);
                addQuad(things, thingCoords, float(column * TILE), float(row * TILE), TILE, TILE, MAP_WIDTH, MAP_HEIGHT,
                        thing * step, 0, (thing + 1) * step, 1);
            }
        }
    // The map keeps its aspect in the window, as the map widget does.
    const float scale = std::min(float(WINDOW_WIDTH) / MAP_WIDTH, float(WINDOW_HEIGHT) / MAP_HEIGHT);
    const float shownWidth = MAP_WIDTH * scale, shownHeight = MAP_HEIGHT * scale;
    std::vector<float> mapQuad, mapQuadCoords, uiQuad, uiQuadCoords;
    addQuad(mapQuad, mapQuadCoords, (WINDOW_WIDTH - shownWidth) / 2, (WINDOW_HEIGHT - shownHeight) / 2, shownWidth,
            shownHeight, WINDOW_WIDTH, WINDOW_HEIGHT, 0, 1, 1, 0);
    addQuad(uiQuad, uiQuadCoords, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_WIDTH, WINDOW_HEIGHT, 0, 0, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const auto drawFrame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, mapFrameBuffer);
        glViewport(0, 0, MAP_WIDTH, MAP_HEIGHT);
        glBindTexture(GL_TEXTURE_2D, sheet);
        glDisable(GL_BLEND);
        drawArrays(grounds, groundCoords);
        glEnable(GL_BLEND);
        drawArrays(things, thingCoords);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        if (weather) {
            mist.shade(mapTexture, program);
            mist.show(program);
        } else {
            glBindTexture(GL_TEXTURE_2D, mapTexture);
            drawArrays(mapQuad, mapQuadCoords);
        }
        glEnable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, uiTexture);
        drawArrays(uiQuad, uiQuadCoords);
        SDL_GL_SwapWindow(window);
    };

    drawFrame();
    const double period = fps > 0 ? 1.0 / fps : 0;
    double next = monotonicSeconds() + period;
    for (bool quit = false; !quit;) {
        SDL_Event event;
        if (period == 0) {
            if (!SDL_WaitEvent(&event) || event.type == SDL_QUIT)
                break;
            continue;
        }
        while (SDL_PollEvent(&event))
            quit = quit || event.type == SDL_QUIT;
        sleepUntil(next);
        next += period;
        drawFrame();
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

void stop(pid_t pid);

// The loopback demo server: started with a fresh key for one measurement, stopped after it.
class DemoServer
{
public:
    explicit DemoServer(bool frozen)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {QLN_DEMO_SERVER};
        if (frozen)
            args.push_back("--frozen");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(fds[0]);
            return;
        }
        // Its first line: "PORT MODULUS". Later lines (logins) fill the pipe's buffer at most.
        std::string line;
        const double deadline = monotonicSeconds() + 30;
        while (line.find('\n') == std::string::npos && monotonicSeconds() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, size_t(n));
        }
        m_output = fds[0];
        std::istringstream words(line.substr(0, line.find('\n')));
        words >> m_port >> m_key;
    }
    ~DemoServer()
    {
        if (m_pid > 0)
            stop(m_pid);
        if (m_output >= 0)
            close(m_output);
    }
    bool started() const { return m_pid > 0 && !m_port.empty() && !m_key.empty(); }
    std::vector<std::string> clientArgs(const std::string& program, bool rain) const
    {
        std::vector<std::string> args = {program,      "--demo-server", "127.0.0.1:" + m_port,
                                         "--demo-key", m_key,           "--demo-login"};
        if (rain)
            args.push_back("--demo-rain");
        return args;
    }

private:
    pid_t m_pid = 0;
    int m_output = -1;
    std::string m_port, m_key;
};

struct Program
{
    std::string label;
    std::vector<std::string> args;
    std::string workDir; // empty: this one's
};

struct Sample
{
    double startMillis = 0;
    double startCpuMillis = 0;
    double residentMiB = 0;
    // The resident set split: private and shared memory of the process's own, and pages of
    // mapped files (the program and its libraries' code and read-only data).
    double anonymousMiB = 0;
    double fileMiB = 0;
    double idleCpuPercent = 0;
    double idleSwapsPerSecond = 0;
};

// A field of /proc/PID/status given in kB, in MiB (0 when the process is gone).
double statusMiB(pid_t pid, std::string_view field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    return 0;
}

// User and system time of every thread of a process, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are plain.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string tail(const fs::path& log)
{
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string out;
    for (size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
        out += "    " + lines[i] + "\n";
    return out;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    const double deadline = monotonicSeconds() + 10;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (monotonicSeconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class Runner
{
public:
    Runner(std::string hook, double idleSeconds, double cpuSeconds)
        : m_hook(std::move(hook)), m_idleSeconds(idleSeconds), m_cpuSeconds(cpuSeconds)
    {
        m_countFile = fs::temp_directory_path() / ("qln_bench_app_swaps." + std::to_string(getpid()));
        const int fd = open(m_countFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0)
            throw std::runtime_error("cannot make the swap counter file " + m_countFile.string());
        void* map = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED)
            throw std::runtime_error("cannot map the swap counter file");
        m_swaps = static_cast<volatile uint64_t*>(map);
    }
    ~Runner() { fs::remove(m_countFile); }

    std::optional<Sample> measure(const Program& program)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        const fs::path log = fs::temp_directory_path() / ("qln_bench_app_" + std::to_string(getpid()) + ".log");

        std::vector<std::string> environment;
        std::string preload = m_hook, asan = "verify_asan_link_order=0";
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("LD_PRELOAD=", 0) == 0)
                preload += ":" + entry.substr(11);
            else if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
                asan = entry.substr(13) + ":" + asan;
            else if (entry.rfind("QLN_SWAP_", 0) != 0)
                environment.push_back(entry);
        }
        // The preload comes before the sanitizer runtime of a sanitizer build; it allows that.
        environment.push_back("ASAN_OPTIONS=" + asan);
        environment.push_back("LD_PRELOAD=" + preload);
        environment.push_back("QLN_SWAP_FD=" + std::to_string(SWAP_FD));
        environment.push_back("QLN_SWAP_COUNT_FILE=" + m_countFile.string());
        environment.push_back("QUILLON_NO_MESSAGE_BOX=1");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_adddup2(&actions, fds[1], SWAP_FD);
        if (!program.workDir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, program.workDir.c_str());

        std::vector<char*> argv, envp;
        for (const auto& a : program.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        *m_swaps = 0;
        pid_t pid = 0;
        const double start = monotonicSeconds();
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            std::fprintf(stderr, "app: cannot start %s: %s\n", argv[0], std::strerror(spawned));
            return std::nullopt;
        }

        double startCpu = 0;
        const std::optional<double> firstSwap = readFirstSwap(fds[0], pid, startCpu);
        close(fds[0]);
        if (!firstSwap) {
            std::fprintf(stderr, "app: %s swapped no frame; its output ends with:\n%s", program.label.c_str(),
                         tail(log).c_str());
            stop(pid);
            return std::nullopt;
        }

        Sample sample;
        sample.startMillis = (*firstSwap - start) * 1000.0;
        sample.startCpuMillis = startCpu * 1000.0;
        sleepUntil(*firstSwap + m_idleSeconds);
        sample.residentMiB = statusMiB(pid, "VmRSS");
        sample.anonymousMiB = statusMiB(pid, "RssAnon") + statusMiB(pid, "RssShmem");
        sample.fileMiB = statusMiB(pid, "RssFile");
        const double cpu0 = cpuSeconds(pid), t0 = monotonicSeconds();
        const uint64_t swaps0 = *m_swaps;
        sleepUntil(t0 + m_cpuSeconds);
        const double cpu1 = cpuSeconds(pid), t1 = monotonicSeconds();
        const uint64_t swaps1 = *m_swaps;
        sample.idleCpuPercent = (cpu1 - cpu0) / (t1 - t0) * 100.0;
        sample.idleSwapsPerSecond = double(swaps1 - swaps0) / (t1 - t0);

        int status = 0;
        const bool died = waitpid(pid, &status, WNOHANG) == pid;
        if (!died)
            stop(pid);
        fs::remove(log);
        if (died) {
            std::fprintf(stderr, "app: %s ended during the idle time\n", program.label.c_str());
            return std::nullopt;
        }
        return sample;
    }

private:
    // The monotonic time of the first swap (and the processor time used by then, in seconds),
    // or nothing when the program ends first or takes longer than a minute (a sanitizer build
    // starts slowly).
    static std::optional<double> readFirstSwap(int fd, pid_t pid, double& cpu)
    {
        std::string text;
        const double deadline = monotonicSeconds() + 60;
        while (monotonicSeconds() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buffer[64];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                text.append(buffer, size_t(n));
                if (text.find('\n') != std::string::npos) {
                    long long wall = 0, used = 0;
                    if (std::sscanf(text.c_str(), "%lld %lld", &wall, &used) != 2)
                        return std::nullopt;
                    cpu = double(used) * 1e-9;
                    return double(wall) * 1e-9;
                }
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return std::nullopt;
        }
        return std::nullopt;
    }

    std::string m_hook;
    double m_idleSeconds, m_cpuSeconds;
    fs::path m_countFile;
    volatile uint64_t* m_swaps = nullptr;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string selfPath()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// In game on the demo island, frozen and live, beside the floor drawing the live world's frames;
// `before` (a path, with its data folder) is measured in the same rounds.
int measureInGame(int repetitions, bool smoke, const std::string& before, const std::string& beforeData)
{
    // Long enough for the login, the island's first frames and the mist to settle.
    Runner runner(QLN_SWAP_HOOK, smoke ? 3.0 : 8.0, smoke ? 0.5 : 10.0);
    struct Entry
    {
        std::string label, program, dataDir;
        bool live;
        const char* floor; // the floor's option, or none
    };
    constexpr size_t LIVE = 1, FLOOR = 2, PLAIN_FLOOR = 3;
    std::vector<Entry> entries = {{"frozen", QLN_QUILLON, QLN_DATA_DIR, false, nullptr},
                                  {"live", QLN_QUILLON, QLN_DATA_DIR, true, nullptr},
                                  {"floor", selfPath(), "", true, "--floor"},
                                  {"floor, no mist", selfPath(), "", true, "--floor-plain"}};
    if (!before.empty()) {
        entries.push_back({"before frozen", fs::absolute(before).string(), beforeData, false, nullptr});
        entries.push_back({"before live", fs::absolute(before).string(), beforeData, true, nullptr});
    }
    std::vector<std::vector<Sample>> samples(entries.size());
    std::printf("\nIn game on the demo island, %d interleaved round(s):\n", repetitions);
    for (int round = 0; round < repetitions; ++round) {
        // The order turns each round; the floors draw the frames the live world drew just before
        // them.
        std::vector<size_t> order;
        for (size_t k = 0; k < entries.size(); ++k) {
            const size_t i = (k + size_t(round)) % entries.size();
            if (entries[i].floor)
                continue;
            order.push_back(i);
            if (i == LIVE) {
                order.push_back(round % 2 ? PLAIN_FLOOR : FLOOR);
                order.push_back(round % 2 ? FLOOR : PLAIN_FLOOR);
            }
        }
        double liveFps = 0;
        for (const size_t i : order) {
            const Entry& entry = entries[i];
            std::optional<Sample> sample;
            if (entry.floor) {
                char fps[32];
                std::snprintf(fps, sizeof fps, "%.3f", liveFps);
                sample = runner.measure({entry.label, {entry.program, entry.floor, fps}, ""});
            } else {
                const DemoServer server(!entry.live);
                if (!server.started()) {
                    std::fprintf(stderr, "app: the demo server %s did not start\n", QLN_DEMO_SERVER);
                    return 1;
                }
                sample = runner.measure({entry.label, server.clientArgs(entry.program, entry.live), entry.dataDir});
            }
            if (!sample)
                return 1;
            if (i == LIVE)
                liveFps = sample->idleSwapsPerSecond;
            samples[i].push_back(*sample);
            std::printf("  round %d %-14s cpu %5.1f %% of one core  frames %5.1f/s\n", round + 1, entry.label.c_str(),
                        sample->idleCpuPercent, sample->idleSwapsPerSecond);
            std::fflush(stdout);
        }
    }
    const auto medianOf = [&](size_t i, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : samples[i])
            values.push_back(sample.*field);
        return median(values);
    };
    std::printf("Medians of %d rounds:\n", repetitions);
    for (size_t i = 0; i < entries.size(); ++i)
        std::printf("  %-14s cpu %5.1f %% of one core  frames %5.1f/s\n", entries[i].label.c_str(),
                    medianOf(i, &Sample::idleCpuPercent), medianOf(i, &Sample::idleSwapsPerSecond));
    // Each round's live figure against the floors drawn just after it: the spread of the ratio.
    const auto ratios = [&](size_t floor) {
        std::vector<double> values;
        for (size_t r = 0; r < samples[LIVE].size() && r < samples[floor].size(); ++r)
            if (samples[floor][r].idleCpuPercent > 0)
                values.push_back(samples[LIVE][r].idleCpuPercent / samples[floor][r].idleCpuPercent);
        std::sort(values.begin(), values.end());
        return values;
    };
    for (const size_t floor : {FLOOR, PLAIN_FLOOR}) {
        const double floorCpu = medianOf(floor, &Sample::idleCpuPercent);
        const std::vector<double> each = ratios(floor);
        std::printf("  live against the %s drawing its frames: cpu %.2fx (rounds %.2fx to %.2fx)\n",
                    floor == FLOOR ? "floor" : "floor without the mist",
                    floorCpu > 0 ? medianOf(LIVE, &Sample::idleCpuPercent) / floorCpu : 0.0,
                    each.empty() ? 0.0 : each.front(), each.empty() ? 0.0 : each.back());
    }
    std::printf("Goals in game: frozen <= 5 %% of one core; live <= 1.3x the floor\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(false);
    if (argc > 1 && std::strcmp(argv[1], "--bare-quad") == 0)
        return runBare(true);
    if (argc > 2 && std::strcmp(argv[1], "--floor") == 0)
        return runFloor(std::strtod(argv[2], nullptr), true);
    if (argc > 2 && std::strcmp(argv[1], "--floor-plain") == 0)
        return runFloor(std::strtod(argv[2], nullptr), false);

    std::string before, beforeData = QLN_DATA_DIR;
    int repetitions = 5;
    bool smoke = false, onlyInGame = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--before" && i + 1 < argc)
            before = argv[++i];
        else if (arg == "--before-data" && i + 1 < argc)
            beforeData = fs::absolute(argv[++i]).string();
        else if (arg == "--in-game")
            onlyInGame = true;
        else if (arg == "--repetitions" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (arg.rfind("--benchmark_", 0) == 0)
            smoke = true;
        else {
            std::fprintf(stderr, "usage: %s [--before PATH [--before-data DIR]] [--repetitions N] [--in-game]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "app: no display (source scripts/xvfb.sh)\n");
        return 1;
    }
    if (!fs::is_regular_file(QLN_QUILLON) || !fs::is_regular_file(QLN_SWAP_HOOK)) {
        std::fprintf(stderr, "app: %s or %s is missing: build the targets quillon and qln_swaphook\n", QLN_QUILLON,
                     QLN_SWAP_HOOK);
        return 1;
    }
    if (!fs::is_regular_file(fs::path(QLN_DATA_DIR) / "init.lua")) {
        std::fprintf(stderr, "app: the data folder %s has no init.lua\n", QLN_DATA_DIR);
        return 1;
    }

    std::vector<Program> programs = {{"bare", {selfPath(), "--bare"}, ""},
                                     {"quillon", {QLN_QUILLON}, QLN_DATA_DIR},
                                     {"bare+quad", {selfPath(), "--bare-quad"}, ""}};
    if (!before.empty())
        programs.push_back({"before", {fs::absolute(before).string()}, beforeData});
    if (smoke)
        repetitions = 1;
    if (onlyInGame)
        return measureInGame(repetitions, smoke, before, beforeData);

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Window %dx%d, llvmpipe threads: %s; %d interleaved round(s)%s\n", WINDOW_WIDTH, WINDOW_HEIGHT,
                threads ? threads : "Mesa's default (one per core)", repetitions,
                smoke ? " (smoke run: short idle times)" : "");

    Runner runner(QLN_SWAP_HOOK, smoke ? 0.3 : 3.0, smoke ? 0.3 : 10.0);
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = 0; round < repetitions; ++round) {
        // The order turns each round, so a slow spell of the machine falls on every program.
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t i = (k + size_t(round)) % programs.size();
            const auto sample = runner.measure(programs[i]);
            if (!sample)
                return 1;
            samples[i].push_back(*sample);
            std::printf("  round %d %-8s start %7.1f ms (cpu %6.1f ms)  resident %6.1f MiB (anon %5.1f, files %5.1f)  "
                        "idle cpu %5.1f %%  idle swaps %5.1f/s\n",
                        round + 1, programs[i].label.c_str(), sample->startMillis, sample->startCpuMillis,
                        sample->residentMiB, sample->anonymousMiB, sample->fileMiB, sample->idleCpuPercent,
                        sample->idleSwapsPerSecond);
            std::fflush(stdout);
        }
    }

    const auto medianOf = [&](size_t i, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : samples[i])
            values.push_back(s.*field);
        return median(values);
    };
    std::printf("\nMedians of %d rounds:\n", repetitions);
    std::printf("  %-9s %22s %22s %22s %17s %12s\n", "", "start to first frame", "cpu to first frame",
                "resident after idle", "idle cpu (1 core)", "idle swaps/s");
    const double bareStart = medianOf(0, &Sample::startMillis), bareCpu = medianOf(0, &Sample::startCpuMillis),
                 bareResident = medianOf(0, &Sample::residentMiB);
    for (size_t i = 0; i < programs.size(); ++i) {
        const double start = medianOf(i, &Sample::startMillis), cpu = medianOf(i, &Sample::startCpuMillis),
                     resident = medianOf(i, &Sample::residentMiB);
        std::printf("  %-9s %10.1f ms (%5.2fx) %10.1f ms (%5.2fx) %9.1f MiB (%5.2fx) %15.1f %% %12.1f\n",
                    programs[i].label.c_str(), start, start / bareStart, cpu, cpu / bareCpu, resident,
                    resident / bareResident, medianOf(i, &Sample::idleCpuPercent),
                    medianOf(i, &Sample::idleSwapsPerSecond));
    }
    const double quadResident = medianOf(2, &Sample::residentMiB), quadStart = medianOf(2, &Sample::startMillis);
    std::printf("  quillon against bare+quad (the bare program drawing one textured quad through a GLSL program):"
                " start %.2fx (goal <= 1.5x), resident %.2fx (goal <= 1.3x)\n",
                medianOf(1, &Sample::startMillis) / quadStart, medianOf(1, &Sample::residentMiB) / quadResident);
    std::printf("Resident after idle, split (medians): anonymous and shared memory / pages of mapped files\n");
    for (size_t i = 0; i < programs.size(); ++i)
        std::printf("  %-9s %7.1f MiB / %7.1f MiB\n", programs[i].label.c_str(), medianOf(i, &Sample::anonymousMiB),
                    medianOf(i, &Sample::fileMiB));
    std::printf("Goals for quillon: start <= 1.5x and resident <= 1.3x bare+quad (every frame of quillon is drawn"
                " through GLSL programs, which Mesa's software renderer compiles with LLVM), idle cpu < 5 %%\n");
    std::fflush(stdout);
    return measureInGame(repetitions, smoke, before, beforeData);
}
