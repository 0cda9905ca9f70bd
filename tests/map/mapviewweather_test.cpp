// Fog and weather on the logic side, without a fog shader (which needs OpenGL): the refused
// mist, thunder, the easing and release, missing textures, the splash table and the weather
// mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/apngcodec.h"
#include "graphics/drawpoolmanager.h"
#include "mapviewfixture.h"

namespace {

// Drives MapView's weather and fog state one frame at a time and checks the numbers it reaches,
// with no fog shader loaded. updateWeather eases the intensity toward the target, drawFlash fades
// a thunder flash, and drawRainOverlay records quads into a draw pool that one test sets up and
// terminates itself. splashAt is static and is checked against a table of fixed inputs. The
// weather mask is read back as four bytes per square after prepareFrame and updateWeatherMask have
// run in that order.
const Position CAMERA(100, 100, 7);

class MapViewWeatherTest : public MapViewTest
{
protected:
    static std::vector<std::string> infos() { return logged(Fw::LogInfo); }
    // Each call is one frame of easing, so frame counts below translate directly into intensity
    // steps.
    static void frames(const MapViewPtr& view, int count)
    {
        for (int i = 0; i < count; ++i)
            view->updateWeather();
    }
    // A flat texture of the size at the path of the virtual root.
    void writeTexture(const std::string& path, const Size& size)
    {
        // Four bytes per pixel, all 200, so a 64 x 64 texture is 16384 bytes before encoding.
        const std::vector<uint8_t> pixels(static_cast<size_t>(size.width()) * size.height() * 4, 200);
        const std::vector<uint8_t> png = savePng(size.width(), size.height(), pixels.data());
        writeFile(path, std::string(png.begin(), png.end()));
    }
};

TEST_F(MapViewWeatherTest, MistWithoutTheFogShaderIsRefused)
{
    const auto view = std::make_shared<MapView>();
    g_logger.clearHistory();
    view->setMist(0.5f);
    // The refusal is logged once, as an info line, and leaves the fog target at 0.
    EXPECT_EQ(infos(), std::vector<std::string>{
                           "[Nevoa] pedido 0.500000 | shader NAO EXISTE (nevoa.frag nao carregou) | ativa=nao"});
    EXPECT_EQ(view->getFogTarget(), 0.f);
    EXPECT_FALSE(view->isFogEnabled());
    g_logger.clearHistory();
    view->setMist(-1.f);
    // A negative amount produces no log line at all.
    EXPECT_TRUE(infos().empty()) << "nothing to ask for";
}

TEST_F(MapViewWeatherTest, ThunderFlashesOnlyDuringWeather)
{
    allowMissingWeatherTextures();
    const auto view = std::make_shared<MapView>();
    // Thunder is accepted in clear weather but gives no flash.
    EXPECT_TRUE(view->setWeather("thunder", 1.f));
    EXPECT_EQ(view->getFlash(), 0.f) << "clear weather";

    view->setWeather("rain", 0.5f);
    EXPECT_EQ(view->getWeatherIntensity(), 0.f);
    // Intensity climbs 0.01 a frame from 0: 25 frames give 0.25, and 65 in all stop at the 0.5
    // target.
    frames(view, 25);
    EXPECT_NEAR(view->getWeatherIntensity(), 0.25f, 1e-4) << "0.01 a frame";
    frames(view, 40);
    EXPECT_FLOAT_EQ(view->getWeatherIntensity(), 0.5f) << "no overshoot";
    EXPECT_TRUE(view->setWeather("thunder", 1.f));
    EXPECT_FLOAT_EQ(view->getFlash(), 0.9f);
    EXPECT_EQ(view->getWeatherName(), "rain") << "thunder changes nothing else";
    // The flash of 0.9 loses 0.02 per drawFlash, so 44 calls leave about 0.02 and the 45th brings
    // it to about 0.
    for (int i = 0; i < 44; ++i)
        view->drawFlash();
    EXPECT_GT(view->getFlash(), 0.f);
    view->drawFlash();
    EXPECT_NEAR(view->getFlash(), 0.f, 1e-5) << "gone after 45 frames";

    view->setWeather("clear", 0.f);
    frames(view, 49);
    // Easing down from 0.5 at 0.01 a frame leaves about 0.01 after 49 frames; two more reach
    // exactly 0.
    EXPECT_GT(view->getWeatherIntensity(), 0.005f);
    frames(view, 2);
    EXPECT_EQ(view->getWeatherIntensity(), 0.f);
    EXPECT_FALSE(view->isWeatherOrFogActive());
}

TEST_F(MapViewWeatherTest, TexturesAreLoadedAndReleased)
{
    // This test draws, so it initialises the pool on default atlases and must terminate it at the
    // end.
    g_drawPool.setAtlasSizes(-1, -1);
    g_drawPool.init();
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    // Counts the objects in pool 0 after one rain overlay drawn in the foreground map pool.
    const auto overlayQuads = [&view] {
        size_t count = 0;
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            view->drawRainOverlay();
            count = g_drawPool.getCurrentPool()->getObjects(0).size();
        });
        return count;
    };

    g_logger.clearHistory();
    view->setWeather("drizzle", 0.5f);
    // With no drizzle image under the virtual root, the load failure and the missing splash
    // texture show up as error lines.
    const std::vector<std::string> lines = errors();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[C++ Weather] FAIL: Main texture not found at: /data/images/weather/drizzle.png"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Weather] Splash Texture Loaded: NO (_splash_2.png)"),
              lines.end());
    frames(view, 30);
    EXPECT_FALSE(view->areSplashesOn());
    EXPECT_EQ(overlayQuads(), 0u) << "no texture, no overlay";

    // Real textures are written before setWeather, which is when the textures are looked up.
    writeTexture("data/images/weather/rain.png", Size(64, 64));
    writeTexture("data/images/weather/rain_splash.png", Size(128, 32));
    view->setWeather("rain", 0.3f);
    EXPECT_TRUE(view->getRainTexture());
    ASSERT_TRUE(view->getSplashTexture()) << "the lighter splashes up to 0.4";
    frames(view, 10);
    EXPECT_TRUE(view->areSplashesOn());
    EXPECT_GT(overlayQuads(), 0u);
    // The camera moves below floor 7, so the overlay draws nothing even though the textures are
    // still loaded.
    view->setCameraPosition(Position(100, 100, 8));
    view->prepareFrame();
    EXPECT_EQ(overlayQuads(), 0u) << "underground";

    view->setWeather("clear", 0.f);
    frames(view, 40);
    // At 0.01 a frame, 0.3 reaches 0 within 30 frames, and the textures are dropped once it does.
    EXPECT_FALSE(view->getRainTexture()) << "released once the intensity reached 0";
    EXPECT_FALSE(view->getSplashTexture());
    EXPECT_FALSE(view->areSplashesOn());
    g_drawPool.terminate();
}

TEST_F(MapViewWeatherTest, SplashTable)
{
    struct Case
    {
        Position pos;
        int64_t millis;
        float intensity;
        int tileSize;
        int frames;
        bool draw;
        Point offset;
        int frame;
    };
    // Same position, tile size and frame count with only the time changed, from 1'000'000 to
    // 1'000'450, moves the frame from 1 to 3. Dropping the intensity from 1 to 0.5 clears draw but
    // keeps the offset and frame.
    const Case cases[] = {
        {Position(102, 100, 7), 1'000'000, 1.f, 32, 4, true, Point(-8, 8), 1},
        {Position(108, 100, 7), 1'000'000, 1.f, 32, 4, true, Point(8, 6), 0},
        {Position(108, 100, 7), 1'000'000, 0.5f, 32, 4, false, Point(8, 6), 0},
        {Position(112, 100, 7), 1'000'000, 1.f, 32, 4, true, Point(-6, 2), 3},
        {Position(100, 100, 7), 1'000'000, 1.f, 32, 4, false, Point(8, -8), 1},
        {Position(100, 100, 7), 1'000'450, 1.f, 32, 4, false, Point(8, -8), 3},
        {Position(100, 100, 6), 1'000'000, 1.f, 16, 1, false, Point(4, 1), 0},
        {Position(7, 8, 7), 5'000, 1.f, 8, 4, true, Point(2, 2), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos.toString() + " at " + std::to_string(c.millis));
        // splashAt is static and reads no view state, so each row depends only on its own inputs.
        const MapView::Splash splash = MapView::splashAt(c.pos, c.millis, c.intensity, c.tileSize, c.frames);
        EXPECT_EQ(splash.draw, c.draw);
        EXPECT_EQ(splash.offset, c.offset);
        EXPECT_EQ(splash.frame, c.frame);
    }
}

TEST_F(MapViewWeatherTest, WeatherMask)
{
    // A 3 x 3 view draws 6 x 6 squares around the camera, from (98, 98) (offset (2, 2)).
    for (int x = 98; x <= 103; ++x)
        for (int y = 98; y <= 103; ++y)
            g_map.addThing(item(GROUND), Position(x, y, 7));
    // Roofs over the camera (which keeps the upper floors hidden) and over (101, 98); a wall.
    g_map.addThing(item(GROUND), Position(100, 100, 6));
    g_map.addThing(item(GROUND), Position(101, 98, 6));
    g_map.addThing(item(WALL), Position(98, 103, 7));
    const auto view = std::make_shared<MapView>();
    view->setVisibleDimension(Size(3, 3));
    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    // The roof over the camera keeps floor 7 as the first visible floor, which the expected mask
    // depends on.
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    view->updateWeatherMask();

    Size size;
    const std::vector<uint8_t> mask = view->copyWeatherMask(&size);
    ASSERT_EQ(size, Size(6, 6));
    std::string red;
    std::string green;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Square (x, y) starts at byte (y * 6 + x) * 4. Byte 0 is the rain channel and byte 1
            // the open-ground channel.
            red += mask[static_cast<size_t>((y * 6 + x) * 4)] ? 'R' : '.';
            green += mask[static_cast<size_t>((y * 6 + x) * 4 + 1)] ? 'G' : '.';
            EXPECT_EQ(mask[static_cast<size_t>((y * 6 + x) * 4 + 2)], 0) << "no water";
            EXPECT_EQ(mask[static_cast<size_t>((y * 6 + x) * 4 + 3)], 0);
        }
        red += '/';
        green += '/';
    }
    // Under a roof of a hidden floor nothing is marked; the wall's square takes rain but is no
    // open ground.
    EXPECT_EQ(red, "RRR.RR/RRRRRR/RR.RRR/RRRRRR/RRRRRR/RRRRRR/");
    // Row 0, column 3 is the roofed (101, 98); row 2, column 2 is the camera's square. Row 5,
    // column 0 is the wall at (98, 103), which has red but no green.
    EXPECT_EQ(green, "GGG.GG/GGGGGG/GG.GGG/GGGGGG/GGGGGG/.GGGGG/");

    view->setCameraPosition(Position(100, 100, 8));
    view->prepareFrame();
    view->updateWeatherMask();
    const std::vector<uint8_t> underground = view->copyWeatherMask(&size);
    // Below ground all 144 bytes are zero.
    EXPECT_EQ(underground, std::vector<uint8_t>(6 * 6 * 4, 0)) << "underground";
}

} // namespace
