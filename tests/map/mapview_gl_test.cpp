// The map view's main-thread side under a GL context: the fog pass feeding the map shader and
// binding the weather mask and the light map, fog giving way to weather and back, tiles drawn
// into a frame buffer, and the fog pass racing the logic task's fog and weather requests.
#include <GL/glew.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/eventdispatcher.h"
#include "game/lightview.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "mapviewglfixture.h"
#include "net/inputmessage.h"
#include "protocol/protocolgame.h"

namespace {

// Every test views this square; the expected uniforms in FogPassFeedsTheMapShader are worked out
// from its 100, 100 and floor 7.
const Position CAMERA(100, 100, 7);
// The fog shader is registered under this name and looked up by it, so every test that compiles
// TEST_FOG_SHADER replaces the same entry.
constexpr const char* FOG = "Map - Nevoa";

// Every map uniform reaches the colour, so none is optimised away.
constexpr const char* TEST_FOG_SHADER = R"(
uniform sampler2D u_Tex0;
uniform sampler2D u_Tex2;
uniform sampler2D u_Tex3;
uniform vec2 u_MapCenterCoord;
uniform vec2 u_MapGlobalCoord;
uniform float u_MapZoom;
uniform vec2 u_WalkOffset;
uniform float u_OsvMist;
uniform float u_OsvDark;
uniform vec2 u_OsvLuzDesvio;
uniform vec2 u_OsvLuzEscala;
uniform float u_OsvChuva;
uniform float u_OsvChuvaTipo;
uniform vec2 u_OsvChuvaTiles;
varying vec2 v_TexCoord;
void main()
{
    float sum = u_MapCenterCoord.x + u_MapCenterCoord.y + u_MapGlobalCoord.x + u_MapGlobalCoord.y + u_MapZoom
              + u_WalkOffset.x + u_WalkOffset.y + u_OsvMist + u_OsvDark + u_OsvLuzDesvio.x + u_OsvLuzDesvio.y
              + u_OsvLuzEscala.x + u_OsvLuzEscala.y + u_OsvChuva + u_OsvChuvaTipo + u_OsvChuvaTiles.x
              + u_OsvChuvaTiles.y;
    gl_FragColor = texture2D(u_Tex0, v_TexCoord) + texture2D(u_Tex2, v_TexCoord) * texture2D(u_Tex3, v_TexCoord)
                 + vec4(sum * 0.0001);
}
)";

// The helpers compile a fog shader into the map shader slot, read map uniforms and 2D texture
// bindings back from GL, and build a view whose fog is already requested.
class MapViewGlTest : public MapViewGlFixture
{
protected:
    static void registerFogShader(const std::string& code)
    {
        // The fragment shader is first created under FOG and only then made the map shader, so
        // setupMapShader finds it by name.
        g_shaders.createFragmentShaderFromCode(FOG, code, true);
        g_shaders.setupMapShader(FOG);
        // Runs the work left on the window dispatcher by the two calls above before a test reads
        // the shader back. The tests poll the same way after setShader before they check the
        // result.
        g_windowDispatcher.poll();
    }
    // `mapUniform` is an index counted from FIRST_MAP_UNIFORM, and `component` must be 0 or 1
    // because only two floats are read. A uniform the linker dropped fails the expectation and
    // reads as 0.
    static float uniform(const PainterShaderProgram& program, int mapUniform, int component = 0)
    {
        float values[2] = {0.f, 0.f};
        const int location = program.getUniformLocation(PainterShaderProgram::FIRST_MAP_UNIFORM + mapUniform);
        EXPECT_NE(location, -1) << "map uniform " << mapUniform;
        // With location -1 the GL call is skipped and the zero-filled array is returned, so a
        // missing uniform gives a stable 0 rather than stale memory.
        if (location != -1)
            glGetUniformfv(program.getProgramId(), location, values);
        return values[component];
    }
    static GLuint boundTo(GLenum unit)
    {
        GLint id = 0;
        // The unit is switched only for the query and then set back to GL_TEXTURE0, whatever was
        // active before, so later drawing in the test uses unit 0.
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        glActiveTexture(GL_TEXTURE0);
        return static_cast<GLuint>(id);
    }
    // A view on CAMERA with the fog shader in force.
    MapViewPtr foggyView()
    {
        const auto view = std::make_shared<MapView>();
        view->setCameraPosition(CAMERA);
        // 480 x 352 is 15 x 11 squares of 32, the default visible dimension. The prepareFrame call
        // below then takes in the mist of 0.5 as the fog's target.
        view->updateViewRect(Rect(0, 0, 480, 352));
        view->setMist(0.5f);
        view->prepareFrame();
        return view;
    }
};

TEST_F(MapViewGlTest, TheProjectFogShaderCompiles)
{
    // Compiles the shader shipped under the source tree rather than the test's own, so a syntax
    // error in that file fails here.
    std::ifstream file(std::string(QLN_SOURCE_DIR) + "/data/shaders/map/nevoa.frag");
    ASSERT_TRUE(file);
    std::stringstream code;
    code << file.rdbuf();
    // The history is cleared just before compiling, so errors() sees only what the compile and
    // link logged.
    g_logger.clearHistory();
    registerFogShader(code.str());
    EXPECT_EQ(errors(), std::vector<std::string>{});
    ASSERT_TRUE(g_shaders.getShader(FOG));
    // Index 4 is the u_OsvMist slot, as the later uniform checks label it; a shader that never
    // reads the mist would have it optimised out and give -1.
    EXPECT_NE(g_shaders.getShader(FOG)->getUniformLocation(PainterShaderProgram::FIRST_MAP_UNIFORM + 4), -1)
        << "u_OsvMist is read";
}

TEST_F(MapViewGlTest, FogPassFeedsTheMapShader)
{
    registerFogShader(TEST_FOG_SHADER);
    const PainterShaderProgramPtr program = g_shaders.getShader(FOG);
    ASSERT_TRUE(program);
    // A world light of 100 gives u_OsvDark 1 - 100 / 255 = 0.607843, the escuro value in the
    // logged line.
    g_map.setLight(Light{100, 215});
    const MapViewPtr view = foggyView();
    ASSERT_TRUE(view->isFogEnabled());
    EXPECT_EQ(view->getShader(), program);
    view->setWeather("rain", 0.3f);
    // The second prepareFrame takes in the weather request; the fog shader is only active once a
    // frame has been prepared with it.
    view->prepareFrame();
    ASSERT_TRUE(view->isFogShaderActive());

    // The light map of the frame, uploaded by the light pool's drawing.
    const LightViewPtr& light = view->getLightView();
    // The light pool must draw once so the light map texture exists and is uploaded; its 18 x 14
    // size is the view's draw dimension of 15 x 11 plus three squares each way.
    g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
        light->clearLights();
        light->setPosition(CAMERA);
        light->draw(Rect(0, 0, 480, 352), Rect(32, 32, 480, 352));
    });
    g_drawPool.drawPool(*g_drawPool.get(DrawPoolType::LIGHT));
    ASSERT_NE(light->getLightTexture()->getGlId(), 0u);
    ASSERT_EQ(light->getLightTexture()->getSize(), Size(18, 14));

    // One captured frame feeds both passes, so the only change between them is the 100 ms of
    // clock.
    const auto frame = view->captureFogFrame();
    g_logger.clearHistory();
    view->runFogPass(frame);
    // The second pass sees 100 ms. The mist eases 0.1 s / 45 = 0.00222 toward 0.5, and the weather
    // eases 0.6 x 0.1 = 0.06 toward 0.3.
    advance(100);
    view->runFogPass(frame);

    // A 576 x 448 frame buffer, 18 x 14 squares of 32, the camera and the shader camera on
    // (100, 100, 7), the source rectangle (32, 32) to (511, 383).
    EXPECT_NEAR(uniform(*program, 2, 0), 271.5f / 576.f, 1e-5) << "u_MapCenterCoord";
    EXPECT_NEAR(uniform(*program, 2, 1), 1.f - 207.5f / 448.f, 1e-5);
    // Both global components are divided by the frame height of 448, not by the width.
    EXPECT_NEAR(uniform(*program, 3, 0), 2912.f / 448.f, 1e-4) << "u_MapGlobalCoord: (100 - 9) x 32";
    EXPECT_NEAR(uniform(*program, 3, 1), -2976.f / 448.f, 1e-4) << "(7 - 100) x 32";
    EXPECT_FLOAT_EQ(uniform(*program, 0), 1.f) << "u_MapZoom";
    // 256 = 8 x 32 and 192 = 6 x 32, the virtual centre offset (8, 6) of an 18 x 14 draw
    // dimension, over the frame's width and height.
    EXPECT_NEAR(uniform(*program, 1, 0), 256.f / 576.f, 1e-5) << "u_WalkOffset";
    EXPECT_NEAR(uniform(*program, 1, 1), -192.f / 448.f, 1e-5);
    EXPECT_NEAR(uniform(*program, 4), 0.1f / 45.f, 1e-6) << "u_OsvMist: 100 ms of easing";
    EXPECT_NEAR(uniform(*program, 5), 1.f - 100.f / 255.f, 1e-5) << "u_OsvDark";
    EXPECT_NEAR(view->getWeatherIntensity(), 0.06f, 1e-5);
    EXPECT_NEAR(uniform(*program, 8), 0.06f, 1e-5) << "u_OsvChuva: 0.6 a second toward 0.3";
    EXPECT_FLOAT_EQ(uniform(*program, 9), 0.f) << "u_OsvChuvaTipo: rain";
    EXPECT_FLOAT_EQ(uniform(*program, 10, 0), 18.f) << "u_OsvChuvaTiles";
    EXPECT_FLOAT_EQ(uniform(*program, 10, 1), 14.f);
    EXPECT_FLOAT_EQ(uniform(*program, 6, 0), 0.f) << "u_OsvLuzDesvio: the light map is the camera's";
    EXPECT_FLOAT_EQ(uniform(*program, 7, 0), 1.f) << "u_OsvLuzEscala: 18 / 18";
    EXPECT_FLOAT_EQ(uniform(*program, 7, 1), 1.f);

    // The light map is on unit 2 and the weather mask on unit 3, matching u_Tex2 and u_Tex3, which
    // TEST_FOG_SHADER multiplies together.
    EXPECT_EQ(boundTo(GL_TEXTURE2), light->getLightTexture()->getGlId());
    ASSERT_TRUE(view->getWeatherMaskTexture());
    ASSERT_NE(view->getWeatherMaskTexture()->getGlId(), 0u);
    EXPECT_EQ(boundTo(GL_TEXTURE3), view->getWeatherMaskTexture()->getGlId());
    EXPECT_EQ(view->getWeatherMaskTexture()->getSize(), Size(18, 14));

    const std::vector<std::string> lines = logged(Fw::LogInfo);
    // The one line carries dens 0, the density before any easing. Two passes 100 ms apart
    // therefore produce a single state line.
    ASSERT_EQ(lines.size(), 1u) << "one state line in 3 seconds";
    EXPECT_EQ(lines[0], "[Nevoa] dens=0.000000 alvo=0.500000 | mascara 18x14 mapa 18x14 | escala 1.000000,1.000000 "
                        "desvio 0.000000,0.000000 | escuro=0.607843");
    // Each test that runs a fog pass ends it through this static call before the fixture tears
    // down.
    MapView::endFogPass();
}

TEST_F(MapViewGlTest, HeavyWeatherWaitsForTheFog)
{
    // The weather textures may be missing from the test data, so their absence is not counted as
    // an error here.
    allowMissingWeatherTextures();
    registerFogShader(TEST_FOG_SHADER);
    const MapViewPtr view = foggyView();
    view->setWeather("rain", 0.8f);
    // While fog is on, a request of 0.8 is cut to 0.4 and the full request is kept as pending.
    EXPECT_FLOAT_EQ(view->getWeatherTarget(), 0.4f) << "capped while the fog is on";
    EXPECT_EQ(view->getPendingWeather(), (std::pair<std::string, float>("rain", 0.8f)));

    view->setMist(0.f);
    const auto frame = view->captureFogFrame();
    // Four passes 250 ms apart give the fog a full second to ease from 0.5 down to 0. The logic
    // dispatcher is polled after the window dispatcher because the pending weather is put back by
    // a task on the logic side.
    for (int i = 0; i < 4; ++i) {
        view->runFogPass(frame);
        advance(250);
        g_windowDispatcher.poll();
        g_dispatcher.poll();
    }
    EXPECT_EQ(view->getFogDensity(), 0.f);
    EXPECT_FLOAT_EQ(view->getWeatherTarget(), 0.8f) << "restored on the logic task once the fog has gone";
    EXPECT_TRUE(view->getPendingWeather().first.empty());
    MapView::endFogPass();
}

TEST_F(MapViewGlTest, ShaderSwitchFadesOut)
{
    registerFogShader(TEST_FOG_SHADER);
    g_shaders.createFragmentShaderFromCode("other", TEST_FOG_SHADER, true);
    g_windowDispatcher.poll();
    const auto view = std::make_shared<MapView>();
    // A fade-out of 0 switches at once, without waiting for a fog pass.
    view->setShader(FOG, 0.f, 0.f);
    g_windowDispatcher.poll();
    EXPECT_EQ(view->getShader(), g_shaders.getShader(FOG)) << "no fade-out: at once";
    view->setShader(FOG, 0.f, 1.f);
    EXPECT_FALSE(view->isSwitchingShader()) << "the current shader: nothing";

    // With a one-second fade-out, the new shader waits as the next shader until the fog passes
    // finish the fade.
    view->setShader("other", 0.f, 1.f);
    g_windowDispatcher.poll();
    EXPECT_TRUE(view->isSwitchingShader());
    EXPECT_EQ(view->getNextShader(), g_shaders.getShader("other"));
    const auto frame = view->captureFogFrame();
    advance(500);
    // Halfway through the one-second fade the pass returns 0.5, but the current shader stays the
    // same until a pass sees the fade completed.
    EXPECT_NEAR(view->runFogPass(frame), 0.5f, 1e-5);
    EXPECT_EQ(view->getShader(), g_shaders.getShader(FOG)) << "waits for the pass";
    advance(600);
    // By now 1100 ms have passed, beyond the fade, so this pass swaps in the next shader.
    view->runFogPass(frame);
    EXPECT_EQ(view->getShader(), g_shaders.getShader("other"));
    EXPECT_FALSE(view->isSwitchingShader());
    MapView::endFogPass();
}

// The server's map shader message switches the first view at once and leaves the others.
TEST_F(MapViewGlTest, TheServersMapShaderGoesToTheFirstView)
{
    registerFogShader(TEST_FOG_SHADER);
    const auto first = std::make_shared<MapView>();
    const auto second = std::make_shared<MapView>();
    g_map.addMapView(first);
    g_map.addMapView(second);
    const std::string name = FOG;
    // A two-byte length, low byte first, precedes the name. The high byte is zero, which holds
    // only for names shorter than 256 characters.
    std::string body = {char(name.size()), '\0'};
    body += name;
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(body);
    // Reading starts at the header position, where the body begins, and eof below proves the
    // parser took exactly the length and the name.
    msg->setReadPos(msg->getHeaderPos());
    ProtocolGame().parseMapShader(msg);
    EXPECT_TRUE(msg->eof());
    g_windowDispatcher.poll();
    EXPECT_EQ(first->getShader(), g_shaders.getShader(FOG));
    EXPECT_FALSE(first->isSwitchingShader()) << "no fade";
    // The second view was never given a shader, so it reads back as null.
    EXPECT_FALSE(second->getShader());
    g_map.removeMapView(first);
    g_map.removeMapView(second);
}

// A still map is not shown again, unless a map shader moves over it: then the unchanged frame
// is published at the shader's own rate (33 ms), and no sooner.
TEST_F(MapViewGlTest, AMapShaderShowsTheStillMapAgainAtItsOwnRate)
{
    registerFogShader(TEST_FOG_SHADER);
    g_map.addThing(item(GROUND), CAMERA);
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    DrawPool* map = g_drawPool.get(DrawPoolType::MAP);
    // Each call lays out and draws the view into the map pool, then reports whether the pool
    // published a new frame.
    const auto frame = [&] {
        view->updateViewRect(Rect(0, 0, 480, 352));
        view->prepareFrame();
        g_drawPool.preDraw(DrawPoolType::MAP, [&] { view->draw(); });
        return map->takeFrame();
    };
    struct Step
    {
        // The time to advance before drawing, and whether that frame must be published.
        int64_t after; // ms
        bool published;
    };
    ASSERT_TRUE(frame()) << "the first frame";
    for (const Step& step : {Step{16, false}, Step{1000, false}}) {
        advance(step.after);
        EXPECT_EQ(frame(), step.published) << "no shader, " << step.after << " ms later";
    }
    view->setShader(FOG, 0.f, 0.f);
    g_windowDispatcher.poll();
    ASSERT_EQ(view->getShader(), g_shaders.getShader(FOG));
    // The change of shader publishes 16 ms later. Another 16 ms is only 32 since then, under the
    // 33 ms rate. 17 more makes 33 and publishes, and 40 later publishes again.
    for (const Step& step : {Step{16, true}, Step{16, false}, Step{17, true}, Step{40, true}}) {
        advance(step.after);
        EXPECT_EQ(frame(), step.published) << "with a shader, " << step.after << " ms later";
    }
}

TEST_F(MapViewGlTest, TilesDrawnIntoAFrameBuffer)
{
    // Every fixture type is the same flat 32 x 32 square: where it lands tells what rose.
    constexpr int WIDTH = 128;
    constexpr int HEIGHT = 64;
    // Checks that every fixture type has a texture, so a colour check that fails below is not
    // caused by a missing sprite.
    for (const uint16_t id : {GROUND, ELEVATED, PLAIN})
        ASSERT_TRUE(g_things.getThingType(id, ThingCategoryItem)->getTexture(0));
    const Position stacked(100, 100, 7);
    const Position filled(101, 100, 7);
    for (const uint16_t id : {GROUND, ELEVATED, ELEVATED, PLAIN})
        g_map.addThing(item(id), stacked);
    g_map.addThing(item(GROUND), filled);
    // The fill of the tile drawn at (80, 24) covers 80 to 111 and 24 to 55. (111, 55) is its last
    // pixel and (112, 56) the first outside.
    g_map.getTile(filled)->setFill(Color(0, 0, 255, 255));

    // The viewport and the frame buffer share one size, so pool coordinates map one to one onto
    // pixels.
    g_graphics.setViewportSize(Size(WIDTH, HEIGHT));
    const auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(WIDTH, HEIGHT));
    target->bind();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
        g_map.getTile(stacked)->draw(Point(32, 24), Tile::DrawThings);
        g_map.getTile(filled)->draw(Point(80, 24), Tile::DrawThings);
    });
    // Draws every pool into the bound frame buffer; the pixels are read before it is released.
    g_drawPool.draw();

    const Color sprite(200, 100, 50, 255);
    // Colour channels only: drawing into the pool's target leaves its alpha alone.
    const auto at = [](int x, int y) {
        const Color c = readPixel(x, y, HEIGHT);
        return Color(c.r(), c.g(), c.b(), 255);
    };
    EXPECT_TRUE(colorNear(at(40, 50), sprite)) << "the ground";
    EXPECT_TRUE(colorNear(at(17, 9), sprite)) << "the plain thing, 16 pixels up and left on two elevations";
    EXPECT_FALSE(colorNear(at(15, 7), sprite)) << "and no further";
    EXPECT_TRUE(colorNear(at(82, 26), Color(0, 0, 255, 255))) << "the fill";
    EXPECT_TRUE(colorNear(at(111, 55), Color(0, 0, 255, 255)));
    EXPECT_FALSE(colorNear(at(112, 56), Color(0, 0, 255, 255))) << "only its rectangle";
    target->release();
}

} // namespace

// The fog pass on this thread while a logic thread asks for mist and weather and eases them.
class MapViewGlThreadedTest : public MapViewGlTest
{ };

TEST_F(MapViewGlThreadedTest, FogPassBesideTheLogicTask)
{
    // The same missing weather textures are allowed here, since the logic thread keeps switching
    // the weather.
    allowMissingWeatherTextures();
    registerFogShader(TEST_FOG_SHADER);
    const MapViewPtr view = foggyView();
    const auto frame = view->captureFogFrame();
    std::atomic<bool> done{false};
    // The logic thread runs 200 rounds. Each round sets a mist of 0, 0.4 or 0.8, then rain or snow
    // at 0 to 0.8, then thunder at 1, eases the weather and runs its own dispatcher.
    std::thread logic([&] {
        for (int i = 0; i < 200; ++i) {
            view->setMist((i % 3) * 0.4f);
            view->setWeather(i % 2 ? "rain" : "snow", (i % 5) * 0.2f);
            view->setWeather("thunder", 1.f);
            view->updateWeather();
            g_dispatcher.poll();
        }
        done = true;
    });
    // This thread keeps running fog passes and window work until the logic thread has finished, so
    // the two overlap for the whole run.
    while (!done) {
        view->runFogPass(frame);
        g_windowDispatcher.poll();
    }
    logic.join();
    // After the join, one more poll runs any task the logic thread posted after its last poll. The
    // test asserts only that the view still has a shader.
    g_dispatcher.poll();
    MapView::endFogPass();
    EXPECT_TRUE(view->getShader());
}

// A view sized before its light view's textures existed, or while the world was bright, sizes
// its light view on the first frame that draws light.
TEST_F(MapViewGlTest, TheLightViewTakesTheViewsSizeOnTheFirstFrameThatDrawsLight)
{
    struct Case
    {
        // `texturesFirst` polls the window dispatcher before the view is sized;
        // `intensityWhenSized` is the world light at that first frame, 40 dark and 255 bright.
        const char* what;
        bool texturesFirst;
        uint8_t intensityWhenSized;
    };
    for (const Case& c :
         {Case{"sized before the textures existed", false, 40}, Case{"sized while the world was bright", true, 255}}) {
        SCOPED_TRACE(c.what);
        g_map.setLight(Light{c.intensityWhenSized, 215});
        const auto view = std::make_shared<MapView>();
        if (c.texturesFirst)
            g_windowDispatcher.poll();
        view->setCameraPosition(CAMERA);
        view->updateViewRect(Rect(0, 0, 480, 352));
        view->prepareFrame();
        // In the first case the light textures are created only by this poll, after the view was
        // already sized.
        g_windowDispatcher.poll();
        g_map.setLight(Light{40, 215});
        // With the world dark at 40, this frame draws light and must give the light view the draw
        // dimension of 18 x 14.
        view->prepareFrame();
        ASSERT_NE(view->getLightView()->getLightTexture(), nullptr);
        EXPECT_EQ(view->getLightView()->getMapSize(), Size(18, 14));
    }
}
