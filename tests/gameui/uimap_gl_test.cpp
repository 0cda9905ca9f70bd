// The map widget under a GL context: the client prepares the map pools through it, the map
// frame buffer is drawn between the fog pass and the painter reset, and the user interface
// shows the map through the hole the widget leaves in it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "core/workerpool.h"
#include "fixtures/assets/spritewriter.h"
#include "game/animatedtext.h"
#include "game/client.h"
#include "game/game.h"
#include "game/statictext.h"
#include "gameui/uimap.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "graphics/shadermanager.h"
#include "map/mapviewglfixture.h"
#include "platform/platformwindow.h"
#include "script/luabinder.h"
#include "support/tempdir.h"
#include "support/textfonts.h"

namespace {

const Position CAMERA(100, 100, 7);
constexpr int WIDTH = 480;
constexpr int HEIGHT = 360;

const Color BLUE(0, 0, 255, 255);
const Color GROUND_COLOUR(200, 100, 50, 255);

// The protected mouse handler, for the tests.
class OpenMap : public UIMap
{
public:
    using UIMap::onMouseMove;
};

// The window's pointer position as its input handling stores it (the window itself is not
// opened here).
struct PointerOfTheWindow : PlatformWindow
{
    static void set(const Point& pos) { (g_window.*&PointerOfTheWindow::setMousePosition)(pos); }
};

class UIMapGlTest : public MapViewGlFixture
{
protected:
    void SetUp() override
    {
        MapViewGlFixture::SetUp();
        g_lua.registerClass<OpenMap, UIMap>();
    }
    void releaseGraphics() override
    {
        g_client.setMapWidget(nullptr);
        g_game.setOnline(false);
        m_target.reset();
    }

    // A map widget with a padding over grounds around the camera, the client's while online.
    std::shared_ptr<OpenMap> showMap()
    {
        g_map.setLight(Light{255, 215}); // a bright world: the grounds show in their own colours
        for (int x = 85; x <= 115; ++x)
            for (int y = 85; y <= 115; ++y)
                g_map.addThing(item(GROUND), Position(x, y, 7));
        g_graphics.setViewportSize(Size(WIDTH, HEIGHT));
        const auto map = std::make_shared<OpenMap>();
        map->setPadding(20);
        map->setRect(Rect(0, 0, WIDTH, HEIGHT));
        drainDispatchers();
        map->setCameraPosition(CAMERA);
        g_game.setOnline(true);
        g_client.setMapWidget(map);
        g_drawPool.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(WIDTH, HEIGHT));
        m_target = std::make_shared<FrameBuffer>();
        m_target->resize(Size(WIDTH, HEIGHT));
        return map;
    }

    // The client prepares the map pools, the user interface is blue around the map, and all
    // is drawn into the target, left bound for reading.
    void frame(UIMap& map)
    {
        g_client.preLoad();
        g_windowDispatcher.poll(); // the frame buffer's size
        for (const DrawPoolType type : {DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP, DrawPoolType::MAP})
            g_client.draw(type);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
            g_drawPool.addFilledRect(Rect(0, 0, WIDTH, HEIGHT), BLUE);
            map.drawSelf(DrawPoolType::FOREGROUND_UI);
        });
        m_target->bind();
        g_drawPool.draw();
    }
    static Color rgb(const Point& p)
    {
        const Color c = readPixel(p.x, p.y, HEIGHT);
        return Color(c.r(), c.g(), c.b(), 255);
    }

    FrameBufferPtr m_target;
};

TEST_F(UIMapGlTest, TheMapShowsThroughTheUserInterface)
{
    const std::shared_ptr<OpenMap> map = showMap();
    const auto& target = m_target;
    const Color& blue = BLUE;
    frame(*map);
    target->release();
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
    frame(*map);

    const DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
    ASSERT_TRUE(pool->getBeforeFrameBufferDraw()) << "the fog pass was set by the frame";
    ASSERT_TRUE(pool->getAfterFrameBufferDraw());
    EXPECT_FLOAT_EQ(g_painter->getOpacity(), 1.f) << "the painter reset ran after the frame buffer";
    EXPECT_FALSE(g_painter->getShaderProgram()) << "no map shader left bound";

    const Rect& rect = map->getMapRect();
    EXPECT_TRUE(colorNear(rgb(rect.center()), GROUND_COLOUR)) << "the ground";
    EXPECT_TRUE(colorNear(rgb(Point(5, 5)), blue)) << "the user interface around the map";
    EXPECT_TRUE(colorNear(rgb(Point(rect.left() - 1, rect.center().y)), Color::black)) << "the outline";
    target->release();

    // The map screenshot: the map frame buffer, saved on the main thread under the default name.
    const TempDir out;
    const std::string writeDir = g_resources.getWriteDir();
    ASSERT_TRUE(g_resources.setWriteDir(out.str()));
    g_client.doMapScreenshot("");
    g_windowDispatcher.poll();
    g_windowDispatcher.poll();
    g_workerPool.wait();
    EXPECT_TRUE(std::filesystem::exists(out.path() / "screenshot_map.png")) << testing::PrintToString(errors());
    if (!writeDir.empty())
        g_resources.setWriteDir(writeDir);
}

// Once the map widget is destroyed nothing of the map is drawn: the hole the user interface
// left for it shows what lies below (here the target's clear colour), also when a map shader
// moved over the map's last frame.
TEST_F(UIMapGlTest, NothingOfTheMapStaysOnceItsWidgetIsDestroyed)
{
    constexpr const char* RED_SHADER = R"(
uniform sampler2D u_Tex0;
varying vec2 v_TexCoord;
void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) + texture2D(u_Tex0, v_TexCoord) * 0.0; }
)";
    const Color red(255, 0, 0, 255);
    const Color cleared(0, 0, 0, 255);
    g_shaders.createFragmentShaderFromCode("red", RED_SHADER, true);
    g_shaders.setupMapShader("red");
    g_windowDispatcher.poll();
    for (const bool shader : {false, true}) {
        SCOPED_TRACE(shader ? "with a map shader" : "without a map shader");
        const std::shared_ptr<OpenMap> map = showMap();
        if (shader) {
            map->setShader("red", 0.f, 0.f);
            g_windowDispatcher.poll();
            ASSERT_TRUE(map->getShader());
        }
        frame(*map);
        const Point centre = map->getMapRect().center();
        EXPECT_TRUE(colorNear(rgb(centre), shader ? red : GROUND_COLOUR)) << "the map shows";
        m_target->release();

        // As a game's end does it: offline, then the widget goes.
        g_game.setOnline(false);
        map->destroy();
        EXPECT_FALSE(g_client.getMapWidget());
        m_target->bind();
        g_drawPool.draw();
        EXPECT_TRUE(colorNear(rgb(centre), cleared)) << "the map is gone";
        EXPECT_TRUE(colorNear(rgb(Point(5, 5)), BLUE)) << "the user interface stays";
        m_target->release();
        const DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
        EXPECT_EQ(pool->getShownMotion(), 0) << "no map shader shows the map again";
        EXPECT_FALSE(pool->getBeforeFrameBufferDraw()) << "nor runs its pass";
        for (const DrawPoolType type :
             {DrawPoolType::LIGHT, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP})
            EXPECT_TRUE(g_drawPool.get(type)->getDrawingList().empty()) << int(type);
    }
}

// The crosshair covers the square under the pointer; once the pointer leaves the map it is gone
// and the highlight with it.
TEST_F(UIMapGlTest, CrosshairOverTheSquareUnderThePointer)
{
    const Color magenta(255, 0, 255, 255);
    writeFile("images/crosshair.png", fixtures::pngOf(16, {255, 0, 255, 255}));
    const std::shared_ptr<OpenMap> map = showMap();
    const MapViewPtr& view = map->getMapView();
    view->setDrawHighlightTarget(true);
    frame(*map);
    m_target->release();

    const Rect& rect = map->getScreenMapRect();
    const int square = rect.width() / view->getVisibleDimension().width();
    const Point pointer = rect.center() + Point(square, 0); // east of the camera
    const Point other = rect.center() - Point(square, 0);
    const Point outside(rect.left() - 10, rect.center().y);
    struct Case
    {
        const char* name;
        bool crosshair;
        Point mouse;
        Color atPointer;
    };
    const Case cases[] = {
        {"no crosshair texture", false, pointer, GROUND_COLOUR},
        {"over the map", true, pointer, magenta},
        {"outside the map", true, outside, GROUND_COLOUR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->setCrosshairTexture(c.crosshair ? "/images/crosshair" : "");
        PointerOfTheWindow::set(c.mouse);
        map->onMouseMove(c.mouse, Point(1, 0));
        const bool inside = rect.contains(c.mouse);
        ASSERT_TRUE(view->getHighlightedTile()) << "a move outside keeps the last square";
        frame(*map);
        EXPECT_TRUE(colorNear(rgb(pointer), c.atPointer));
        EXPECT_TRUE(colorNear(rgb(other), GROUND_COLOUR)) << "only that square";
        m_target->release();
        EXPECT_EQ(view->getMousePosition().isValid(), inside);
        EXPECT_EQ(view->getHighlightedTile() != nullptr, inside) << "the highlight goes with the pointer";
    }
    PointerOfTheWindow::set(Point());
}

} // namespace

// The frame loop's split over a changing world: a logic thread prepares each frame (the map pool
// itself, the light and the foreground map on tasks beside it) and changes the world between
// frames, while this thread draws the pools with real textures.
class UIMapGlThreadedTest : public UIMapGlTest
{ };

TEST_F(UIMapGlThreadedTest, FramesBesideTheLogicTask)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    for (int x = 85; x <= 115; ++x)
        for (int y = 85; y <= 115; ++y)
            g_map.addThing(item((x + y) % 9 == 0 ? LIGHTED : GROUND), Position(x, y, 7));
    g_map.setLight(Light{40, 215});
    g_graphics.setViewportSize(Size(WIDTH, HEIGHT));
    const auto map = std::make_shared<UIMap>();
    map->setRect(Rect(0, 0, WIDTH, HEIGHT));
    drainDispatchers();
    map->setCameraPosition(CAMERA);
    g_game.setOnline(true);
    g_client.setMapWidget(map);
    const CreaturePtr walker = creature(5);
    walker->setName("walker");
    walker->setHealthPercent(80);
    g_map.addThing(walker, Position(98, 100, 7));

    constexpr int FRAMES = 300;
    std::atomic<bool> done{false};
    std::thread logic([&] {
        for (int i = 0; i < FRAMES; ++i) {
            const Position from = walker->getPosition();
            const Position to(98 + (i % 5), 100, 7);
            g_map.removeThing(walker);
            g_map.addThing(walker, to);
            if (from != to)
                walker->setDirection(static_cast<uint8_t>(i % 4));
            if (i % 10 == 0) {
                const auto text = std::make_shared<StaticText>();
                text->addMessage("walker", 1, "step " + std::to_string(i));
                g_map.addStaticText(text, to);
                g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(i), 180), to);
            }
            advance(16);
            g_dispatcher.poll();
            g_client.preLoad();
            auto light = std::async(std::launch::async, [] { g_client.draw(DrawPoolType::LIGHT); });
            auto texts = std::async(std::launch::async, [] { g_client.draw(DrawPoolType::FOREGROUND_MAP); });
            g_client.draw(DrawPoolType::MAP);
            light.get();
            texts.get();
        }
        done = true;
    });
    while (!done) {
        g_windowDispatcher.poll();
        g_drawPool.draw();
    }
    logic.join();
    g_windowDispatcher.poll();
    g_drawPool.draw();
    g_map.removeThing(walker);
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::MAP)->getBeforeFrameBufferDraw());
}
