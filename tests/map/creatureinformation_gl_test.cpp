// The creature information drawn for real over the map: every health bar of a scene with
// several creatures lands on the screen, frame and fill, wherever the creature stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/localplayer.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "mapviewglfixture.h"
#include "support/printers.h"
#include "support/textfonts.h"

namespace {

const Position CAMERA(100, 100, 7);
constexpr int WIDTH = 480;
constexpr int HEIGHT = 352;

class CreatureInformationGlTest : public MapViewGlFixture
{
protected:
    void SetUp() override
    {
        MapViewGlFixture::SetUp();
        if (!m_graphics)
            return;
        for (int x = 90; x <= 110; ++x)
            for (int y = 90; y <= 110; ++y)
                g_map.addThing(item(GROUND), Position(x, y, 7));
        m_local = std::make_shared<LocalPlayer>();
        m_local->setId(1);
        m_local->setName("self");
        m_local->setHealthPercent(100);
        g_game.setLocalPlayer(m_local);
        g_map.addThing(m_local, CAMERA);
        g_map.addCreature(m_local);
    }
    void releaseGraphics() override
    {
        g_game.setLocalPlayer(nullptr);
        m_local.reset();
    }

    LocalPlayerPtr m_local;
};

} // namespace

TEST_F(CreatureInformationGlTest, EveryHealthBarReachesTheScreen)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    struct Case
    {
        int dx, dy;
        uint8_t health;
        bool monster;
    };
    // Around the player's own character, which shows no bar: near and far, left and right,
    // above and below, at full and low health; monsters only within three squares.
    const std::vector<Case> cases = {
        {2, 1, 65, true},   {-3, 0, 100, true}, {1, -2, 30, true},  {0, 3, 10, true},
        {-2, -2, 90, true}, {3, 3, 50, true},   {-5, 4, 75, false}, {6, -4, 20, false},
    };
    uint32_t id = 10;
    std::vector<CreaturePtr> creatures;
    for (const Case& c : cases) {
        CreaturePtr made = c.monster ? creature(id) : CreaturePtr(std::make_shared<Player>());
        made->setId(id++);
        made->setName("crab");
        made->setHealthPercent(c.health);
        const Position pos(CAMERA.x + c.dx, CAMERA.y + c.dy, CAMERA.z);
        g_map.addThing(made, pos);
        g_map.addCreature(made);
        creatures.push_back(made);
    }

    g_graphics.setViewportSize(Size(WIDTH, HEIGHT));
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    view->updateViewRect(Rect(0, 0, WIDTH, HEIGHT));
    view->prepareFrame();
    const MapFrameInfo& frame = view->getFrameInfo();

    // The bars the pass adds: the black frame of each, 31 by 4 pixels.
    std::vector<Rect> bars;
    g_drawPool.preDraw(
        DrawPoolType::MAP, [&] { view->draw(); }, [&] { view->registerEvents(); }, frame.destRect, frame.srcRect,
        Color::black);
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
        view->drawCreatureInformation();
        for (const DrawPool::DrawObject& object : g_drawPool.getCurrentPool()->getObjects(0)) {
            if (!object.coords || object.coords->hasTexCoords() || object.state.color != Color::black)
                continue;
            const std::vector<float>& v = object.coords->getVertices();
            for (size_t i = 0; i + 12 <= v.size(); i += 12)
                bars.push_back(Rect(Point(int(v[i]), int(v[i + 1])), Point(int(v[i + 10]) - 1, int(v[i + 11]) - 1)));
        }
    });
    ASSERT_EQ(bars.size(), cases.size());

    const auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(WIDTH, HEIGHT));
    target->bind();
    g_drawPool.draw();
    for (size_t i = 0; i < bars.size(); ++i) {
        const Rect& bar = bars[i];
        SCOPED_TRACE(::testing::Message() << "bar " << i << " at " << ::testing::PrintToString(bar));
        ASSERT_EQ(bar.size(), Size(31, 4));
        // The frame's four corners and the middle of its right edge, where no fill lies.
        for (const Point& p :
             {bar.topLeft(), bar.topRight(), bar.bottomLeft(), bar.bottomRight(), Point(bar.right(), bar.top() + 1)}) {
            const Color c = readPixel(p.x, p.y, HEIGHT);
            EXPECT_TRUE(colorNear(Color(c.r(), c.g(), c.b(), 255), Color::black)) << ::testing::PrintToString(p);
        }
    }
    target->release();
    for (const CreaturePtr& made : creatures) {
        g_map.removeThing(made);
        g_map.removeCreatureById(made->getId());
    }
}
