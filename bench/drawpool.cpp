// Draw pools beside plain references measured in the same run:
// - textured rectangles added to a pool (merged into one batch), and to a frame-buffered pool
//   that also hashes each one's geometry, against appending the same vertices to plain vectors;
// - frames per second of a 1280x720 pool of atlas quads drawn by the main thread against a
//   minimal program drawing the same quads with one glDrawArrays from prebuilt arrays.
// Needs a display (scripts/xvfb.sh): the OpenGL context lives in a hidden SDL2 window.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <stdlib.h>

#include "core/clock.h"
#include "core/logger.h"
#include "glwindow.h"
#include "graphics/atlaslayout.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/texture.h"
#include "ratio.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720, QUAD = 32;
constexpr int ADDS = 10000;

DrawPoolManager s_manager;
TexturePtr s_texture;
std::shared_ptr<FrameBuffer> s_target;

Rect quadRect(int i) { return Rect((i * 37) % (WIDTH - QUAD), (i * 53) % (HEIGHT - QUAD), QUAD, QUAD); }

bool initGraphics(std::string& reason)
{
    if (!openBenchWindow("draw pool bench", WIDTH, HEIGHT, reason))
        return false;

    s_manager.setAtlasSizes(-1, 2048);
    s_manager.init();
    // Both sides draw into the same off-screen 1280x720 target.
    s_target = std::make_shared<FrameBuffer>();
    s_target->resize(Size(WIDTH, HEIGHT));
    s_target->bind();

    std::vector<uint8_t> pixels;
    for (int y = 0; y < QUAD; ++y)
        for (int x = 0; x < QUAD; ++x)
            pixels.insert(pixels.end(), {uint8_t(x * 8), uint8_t(y * 8), 128, 255});
    s_texture = std::make_shared<Texture>(std::make_shared<Image>(Size(QUAD, QUAD), 4, pixels.data()));
    s_texture->allowAtlasCache();
    // Two frames: the first places the texture in the atlas, the second draws from it.
    for (int i = 0; i < 2; ++i) {
        s_manager.preDraw(DrawPoolType::FOREGROUND_MAP,
                          [] { s_manager.addTexturedRect(quadRect(0), s_texture, Rect(0, 0, QUAD, QUAD)); });
        s_manager.draw();
    }
    const AtlasRegion* region = s_texture->getAtlasRegion(1);
    if (!region || !region->ready) {
        reason = "the texture did not reach the atlas";
        return false;
    }
    return true;
}

void buildQuads(int count)
{
    for (int i = 0; i < count; ++i)
        s_manager.addTexturedRect(quadRect(i), s_texture, Rect(0, 0, QUAD, QUAD));
}

void BM_PoolAddTexturedRect(benchmark::State& state)
{
    for (auto _ : state)
        s_manager.preDraw(DrawPoolType::FOREGROUND_MAP, [] { buildQuads(ADDS); });
    const auto& list = s_manager.get(DrawPoolType::FOREGROUND_MAP)->getPublishedList();
    state.counters["batches"] = static_cast<double>(list.size());
    state.SetItemsProcessed(state.iterations() * ADDS);
}

// The same adds to the user-interface pool, which renders into a frame buffer: each add also
// hashes its geometry into the frame hash.
void BM_PoolAddTexturedRectHashed(benchmark::State& state)
{
    for (auto _ : state)
        s_manager.preDraw(DrawPoolType::FOREGROUND_UI, [] { buildQuads(ADDS); });
    // The frame figures below must not draw what was published here.
    s_manager.get(DrawPoolType::FOREGROUND_UI)->takeFrame();
    state.SetItemsProcessed(state.iterations() * ADDS);
}

void BM_VectorAppend(benchmark::State& state)
{
    std::vector<float> vertices, texCoords;
    for (auto _ : state) {
        vertices.clear();
        texCoords.clear();
        for (int i = 0; i < ADDS; ++i) {
            CoordsBuffer::addRectTo(vertices, quadRect(i));
            CoordsBuffer::addRectTo(texCoords, Rect(0, 0, QUAD, QUAD));
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(texCoords.data());
    }
    state.SetItemsProcessed(state.iterations() * ADDS);
}

// The main thread's work for a pool without a frame buffer: its last list drawn again.
void BM_PoolDrawFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    s_manager.preDraw(DrawPoolType::FOREGROUND_MAP, [count] { buildQuads(count); });
    for (auto _ : state) {
        s_manager.draw();
        glFinish();
    }
    state.counters["batches"] =
        static_cast<double>(s_manager.get(DrawPoolType::FOREGROUND_MAP)->getDrawingList().size());
    state.SetItemsProcessed(state.iterations());
}

// The same frame built anew every time on the same thread, as when builder and main thread
// cannot overlap.
void BM_PoolBuildAndDrawFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        s_manager.preDraw(DrawPoolType::FOREGROUND_MAP, [count] { buildQuads(count); });
        s_manager.draw();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}

// One program, one texture, one glDrawArrays over arrays in clip space built beforehand. It
// samples the same atlas layer at the same place as the pool does.
void BM_MinimalGlFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const AtlasRegion* region = s_texture->getAtlasRegion(1);
    const Texture& layer = *region->layerTexture;
    std::vector<float> vertices, texCoords;
    for (int i = 0; i < count; ++i) {
        CoordsBuffer::addRectTo(vertices, quadRect(i));
        CoordsBuffer::addRectTo(texCoords, Rect(region->x, region->y, QUAD, QUAD));
    }
    for (size_t i = 0; i < vertices.size(); i += 2) {
        vertices[i] = vertices[i] * 2.f / WIDTH - 1.f;
        vertices[i + 1] = 1.f - vertices[i + 1] * 2.f / HEIGHT;
        // The layer is a frame buffer's texture: its rows are stored bottom-up.
        texCoords[i] = texCoords[i] / layer.getWidth();
        texCoords[i + 1] = 1.f - texCoords[i + 1] / layer.getHeight();
    }
    const GLuint program = minimalTextureProgram();

    g_painter->resetState();
    gl::useProgram(program);
    glBindTexture(GL_TEXTURE_2D, layer.getGlId());
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords.data());
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, count * 6);
        glFinish();
    }
    gl::useProgram(0);
    glDeleteProgram(program);
    g_painter->setTexture(0, 0);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PoolAddTexturedRect);
BENCHMARK(BM_PoolAddTexturedRectHashed);
BENCHMARK(BM_VectorAppend);
BENCHMARK(BM_PoolDrawFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalGlFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolBuildAndDrawFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::string reason;
    if (!initGraphics(reason)) {
        std::fprintf(stderr, "draw pool benchmark skipped: %s\n", reason.c_str());
        return 0;
    }
    printRenderer();

    // The software renderer shares the machine's cores: interleaved repetitions.
    initializeInterleaved(argc, argv, 9);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Per second of the benchmark thread's processor time, and of the wall clock (the frame
    // benchmarks report milliseconds); `ratio` says how many times `a` is faster than `b`.
    const auto rate = [&reporter](const std::string& name) { return reporter.items(name); };
    const auto ratio = [&rate](const std::string& a, const std::string& b) {
        return rate(b) > 0 ? rate(a) / rate(b) : 0.0;
    };
    const auto wallRate = [&reporter](const std::string& name) {
        const auto it = reporter.millis.find(name);
        return it == reporter.millis.end() || it->second <= 0 ? 0.0 : 1000.0 / it->second;
    };

    std::printf("\ntextured rects added: pool %.1f M/s, plain vectors %.1f M/s, vectors/pool %.2fx (goal <= 3x)\n",
                rate("BM_PoolAddTexturedRect") / 1e6, rate("BM_VectorAppend") / 1e6,
                ratio("BM_VectorAppend", "BM_PoolAddTexturedRect"));
    std::printf("the same into a frame-buffered pool (geometry hashed): %.1f M/s, vectors/pool %.2fx (goal <= 3x)\n",
                rate("BM_PoolAddTexturedRectHashed") / 1e6, ratio("BM_VectorAppend", "BM_PoolAddTexturedRectHashed"));
    // With llvmpipe threads of its own the rasterising leaves the benchmark thread, so only the
    // wall-clock rates count all of it; with none (LP_NUM_THREADS=0) the two agree but for load.
    for (const char* quads : {"1000", "10000"}) {
        const std::string pool = std::string("BM_PoolDrawFrame/") + quads;
        const std::string minimal = std::string("BM_MinimalGlFrame/") + quads;
        const std::string rebuilt = std::string("BM_PoolBuildAndDrawFrame/") + quads;
        const auto wallRatio = [&](const std::string& a, const std::string& b) {
            return wallRate(b) > 0 ? wallRate(a) / wallRate(b) : 0.0;
        };
        std::printf("%5s quads at %dx%d, processor time: pool %.0f fps, minimal glDrawArrays %.0f fps, pool/minimal "
                    "%.2fx (goal >= 0.8x); rebuilt every frame %.0f fps (%.2fx)\n",
                    quads, WIDTH, HEIGHT, rate(pool), rate(minimal), ratio(pool, minimal), rate(rebuilt),
                    ratio(rebuilt, minimal));
        std::printf("%5s quads at %dx%d, wall clock:     pool %.0f fps, minimal glDrawArrays %.0f fps, pool/minimal "
                    "%.2fx (goal >= 0.8x); rebuilt every frame %.0f fps (%.2fx)\n",
                    quads, WIDTH, HEIGHT, wallRate(pool), wallRate(minimal), wallRatio(pool, minimal),
                    wallRate(rebuilt), wallRatio(rebuilt, minimal));
    }
    benchmark::Shutdown();
    s_texture.reset();
    s_target.reset();
    s_manager.terminate();
    std::fflush(stdout);
    // The driver and the display stay up until exit, as in the tests.
    std::_Exit(0);
}
