// One frame of the map widget over a busy generated scene (every surface floor, 30 walking
// creatures, effects, texts, lit lamps in the dark), for the default 15 x 11 view and a 31 x 23
// view: the game client's preparation of the four map pools, the main thread's draw of them,
// and both on one thread; beside the floor, a minimal program drawing the quads the frame
// emitted (captured once) into a frame buffer of the map's size, blitting that to 1280 x 720 and
// drawing the screen-side quads over it. Measured as bench/drawpool.cpp measures: llvmpipe on
// the calling thread, processor time, medians of interleaved repetitions.
// Needs a display (scripts/xvfb.sh): the OpenGL context lives in a hidden SDL2 window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "fixtures/map/busyscene.h"
#include "game/client.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "gameui/uimap.h"
#include "glwindow.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/painter.h"
#include "graphics/texture.h"
#include "map/map.h"
#include "map/mapview.h"
#include "ratio.h"
#include "thingassets.h"

namespace {

namespace scene = fixtures::busyscene;

constexpr int WIDTH = 1280, HEIGHT = 720;
const Position CAMERA(1000, 1000, scene::SURFACE);
// The view heights measured (the zoom): 11 gives 15 x 11, 23 gives 31 x 23.
constexpr int DEFAULT_ZOOM = 11;
constexpr int LARGE_ZOOM = 23;

StoredFrameLoopSettings s_settings;
std::shared_ptr<UIMap> s_map;
std::vector<CreaturePtr> s_creatures;
int s_round = 0;
FrameBufferPtr s_target;

constexpr DrawPoolType MAP_POOLS[] = {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::CREATURE_INFORMATION,
                                      DrawPoolType::FOREGROUND_MAP};

void useZoom(int zoom)
{
    s_map->setZoom(zoom);
    g_windowDispatcher.poll(); // the map frame buffer's size
}

// The logic task's work for one frame on this thread: the world moves on, then the client
// prepares the four map pools.
void prepare()
{
    scene::step(s_creatures, CAMERA, s_round++);
    g_clock.setMicros(g_clock.micros() + 16'000);
    g_dispatcher.poll();
    g_client.preLoad();
    g_client.draw(DrawPoolType::LIGHT);
    g_client.draw(DrawPoolType::FOREGROUND_MAP);
    g_client.draw(DrawPoolType::MAP);
}

// The main thread's work for one frame: every map pool drawn into the 1280 x 720 target.
void drawFrame()
{
    s_target->bind();
    g_drawPool.draw();
    glFinish();
    s_target->release();
}

void BM_Prepare(benchmark::State& state)
{
    useZoom(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        prepare();
        for (const DrawPoolType type : MAP_POOLS)
            g_drawPool.get(type)->takeFrame();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Draw(benchmark::State& state)
{
    useZoom(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        drawFrame();
    }
    const DrawPool::ObjectList& drawn = g_drawPool.get(DrawPoolType::MAP)->getDrawingList();
    state.counters["map batches"] = static_cast<double>(std::count_if(
        drawn.begin(), drawn.end(), [](const DrawPool::DrawObject& object) { return object.coords != nullptr; }));
    state.SetItemsProcessed(state.iterations());
}

void BM_PrepareAndDraw(benchmark::State& state)
{
    useZoom(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        prepare();
        drawFrame();
    }
    state.SetItemsProcessed(state.iterations());
}

// The quads of some pools' last drawn lists, in clip space for a target of the size, with their
// texture coordinates on the first atlas layer among them.
struct Quads
{
    std::vector<float> vertices;
    std::vector<float> texCoords;
    GLuint texture = 0;
    int count() const { return static_cast<int>(vertices.size() / 2); }
};

Quads capture(std::initializer_list<DrawPoolType> types, const Size& target)
{
    Quads quads;
    const Texture* layer = nullptr;
    for (const DrawPoolType type : types)
        for (const DrawPool::DrawObject& object : g_drawPool.get(type)->getDrawingList())
            if (!layer && object.coords && object.state.atlasLayer)
                layer = object.state.atlasLayer;
    for (const DrawPoolType type : types)
        for (const DrawPool::DrawObject& object : g_drawPool.get(type)->getDrawingList()) {
            if (!object.coords)
                continue;
            const std::vector<float>& v = object.coords->getVertices();
            const std::vector<float>& t = object.coords->getTexCoords();
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                quads.vertices.push_back(v[i] * 2.f / static_cast<float>(target.width()) - 1.f);
                quads.vertices.push_back(1.f - v[i + 1] * 2.f / static_cast<float>(target.height()));
                const bool textured = layer && i + 1 < t.size() && object.state.atlasLayer == layer;
                // An atlas layer is a frame buffer's texture: its rows are stored bottom-up.
                quads.texCoords.push_back(textured ? t[i] / static_cast<float>(layer->getWidth()) : 0.f);
                quads.texCoords.push_back(textured ? 1.f - t[i + 1] / static_cast<float>(layer->getHeight()) : 0.f);
            }
        }
    quads.texture = layer ? layer->getGlId() : 0;
    return quads;
}

void drawQuads(const Quads& quads)
{
    glBindTexture(GL_TEXTURE_2D, quads.texture);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quads.vertices.data());
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, quads.texCoords.data());
    glDrawArrays(GL_TRIANGLES, 0, quads.count());
}

// The floor: the frame's own quads drawn by one program with one texture per target and no
// state changes between them.
void BM_Floor(benchmark::State& state)
{
    useZoom(static_cast<int>(state.range(0)));
    prepare();
    drawFrame();
    const MapView& view = *s_map->getMapView();
    const Size mapSize = view.getFrameRect().size();
    const Quads map = capture({DrawPoolType::MAP}, mapSize);
    const Quads screen = capture(
        {DrawPoolType::LIGHT, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP}, Size(WIDTH, HEIGHT));
    // The map frame buffer's source rectangle to its destination on the screen.
    const auto frameBuffer = std::make_shared<FrameBuffer>();
    frameBuffer->resize(mapSize);
    Quads blit;
    const Rect& src = view.getFrameInfo().srcRect;
    const Rect& dest = view.getFrameInfo().destRect;
    CoordsBuffer::addRectTo(blit.vertices, dest);
    CoordsBuffer::addRectTo(blit.texCoords, src);
    for (size_t i = 0; i < blit.vertices.size(); i += 2) {
        blit.vertices[i] = blit.vertices[i] * 2.f / WIDTH - 1.f;
        blit.vertices[i + 1] = 1.f - blit.vertices[i + 1] * 2.f / HEIGHT;
        blit.texCoords[i] /= static_cast<float>(mapSize.width());
        blit.texCoords[i + 1] = 1.f - blit.texCoords[i + 1] / static_cast<float>(mapSize.height());
    }
    const GLuint program = minimalTextureProgram();
    for (auto _ : state) {
        frameBuffer->bind();
        g_painter->resetState();
        gl::useProgram(program);
        drawQuads(map);
        frameBuffer->release();
        s_target->bind();
        g_painter->resetState();
        gl::useProgram(program);
        blit.texture = frameBuffer->getTexture()->getGlId();
        drawQuads(blit);
        drawQuads(screen);
        glFinish();
        s_target->release();
    }
    gl::useProgram(0);
    glDeleteProgram(program);
    g_painter->setTexture(0, 0);
    g_painter->resetState();
    state.counters["quads"] = static_cast<double>(map.count() + screen.count()) / 6.0;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Prepare)->Arg(DEFAULT_ZOOM)->Arg(LARGE_ZOOM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->Arg(DEFAULT_ZOOM)->Arg(LARGE_ZOOM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareAndDraw)->Arg(DEFAULT_ZOOM)->Arg(LARGE_ZOOM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(DEFAULT_ZOOM)->Arg(LARGE_ZOOM)->Unit(benchmark::kMillisecond);

// The world, the widget and the client online, as a game shows them.
void setUpScene(const BenchThingAssets& assets)
{
    assets.loadThings(scene::things(1098), scene::sprites());
    g_clock.freeze(true);
    g_clock.setMicros(int64_t{1'000'000} * 1'000'000);
    frameloop::install(&s_settings);
    g_map.init();
    s_creatures = scene::fill(CAMERA, 20, 16, 30);
    const auto local = std::make_shared<LocalPlayer>();
    local->setId(1);
    local->setName("self");
    local->setHealthPercent(100);
    g_game.setLocalPlayer(local);
    g_map.addThing(local, CAMERA);
    g_map.addCreature(local);
    g_map.setLight(Light{40, 215});

    s_map = std::make_shared<UIMap>();
    s_map->setLimitVisibleDimension(false);
    s_map->setRect(Rect(0, 0, WIDTH, HEIGHT));
    g_windowDispatcher.poll();
    s_map->followCreature(local);
    g_game.setOnline(true);
    g_client.setMapWidget(s_map);
}

} // namespace

int main(int argc, char** argv)
{
    std::string reason;
    if (!openBenchWindow("map frame bench", WIDTH, HEIGHT, reason)) {
        std::fprintf(stderr, "map frame benchmark skipped: %s\n", reason.c_str());
        return 0;
    }
    g_resources.init(argv[0]);
    // The atlas sides a game starts with: the thing sprites are drawn from the map atlas.
    g_drawPool.setAtlasSizes(ConfigManager::DEFAULT_MAP_ATLAS_SIZE, ConfigManager::DEFAULT_FOREGROUND_ATLAS_SIZE);
    g_drawPool.init(32);
    s_target = std::make_shared<FrameBuffer>();
    s_target->resize(Size(WIDTH, HEIGHT));
    const BenchThingAssets assets;
    setUpScene(assets);
    // Two frames first: the textures reach the atlases.
    for (int i = 0; i < 2; ++i) {
        prepare();
        drawFrame();
    }
    printRenderer();

    initializeInterleaved(argc, argv, 9);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Frames per second of the benchmark thread's processor time.
    const auto fps = [&reporter](const std::string& name) {
        const auto it = reporter.cpuMillis.find(name);
        return it == reporter.cpuMillis.end() || it->second <= 0 ? 0.0 : 1000.0 / it->second;
    };
    std::printf("\n");
    for (const auto& [zoom, label] : {std::pair{DEFAULT_ZOOM, "15 x 11"}, std::pair{LARGE_ZOOM, "31 x 23"}}) {
        const std::string arg = "/" + std::to_string(zoom);
        const double floor = fps("BM_Floor" + arg);
        const auto ratio = [floor](double value) { return floor > 0 ? value / floor : 0.0; };
        const double draw = fps("BM_Draw" + arg);
        const double both = fps("BM_PrepareAndDraw" + arg);
        const double prepared = fps("BM_Prepare" + arg);
        std::printf("%s view, processor time: floor (minimal program) %.0f fps; main thread's draw %.0f fps, "
                    "%.2fx (goal >= 0.8x); preparation and draw on one thread %.0f fps, %.2fx (goal >= 0.75x); "
                    "preparation alone %.0f fps, %.2fx (goal >= 10x)\n",
                    label, floor, draw, ratio(draw), both, ratio(both), prepared, ratio(prepared));
    }
    benchmark::Shutdown();
    std::fflush(stdout);
    // The driver and the display stay up until exit, as in the tests.
    std::_Exit(0);
}
