/*
 * Tests the map view's creature information pass (health bars, names, harmony pips, the own
 * character's portrait and icon lists) without reading pixels. informationOf runs
 * drawCreatureInformation inside the CREATURE_INFORMATION pool's preDraw and turns every queued
 * quad into a Drawn rectangle. bars and textColours then pick out the health bars and the colours
 * of textured pieces such as name glyphs. The fixture puts the local player on ground at CAMERA,
 * other() adds one more creature at a given position, and each test builds a fresh MapView with
 * view() after its state is set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "fixtures/assets/spritewriter.h"
#include "game/localplayer.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "mapviewfixture.h"
#include "support/drawnobjects.h"
#include "support/printers.h"
#include "support/textfonts.h"

namespace {

struct Drawn
{
    Rect rect;
    Color color;
    // True when the object's state has a texture or an atlas layer, which covers text glyphs and
    // images; bar backs, fills and pips are untextured.
    bool textured = false;
    Rect source; // the texture's pixels drawn, for a textured rectangle
    // The order index forEachDrawnObject reports for the object, stored for tests that check a
    // piece's drawing order.
    uint8_t order = 0;
};

const Position CAMERA(100, 100, 7);
const Color BAR_BACK = Color::black;

class CreatureInformationTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        // Paired with terminate in TearDown, so every test gets fresh draw pools.
        g_drawPool.init();
        // A 17 by 17 square of ground centred on CAMERA, so the creatures the tests place stand on
        // ground.
        for (int x = 92; x <= 108; ++x)
            for (int y = 92; y <= 108; ++y)
                g_map.addThing(item(GROUND), Position(x, y, 7));
        m_local = std::make_shared<LocalPlayer>();
        m_local->setId(1);
        m_local->setName("self");
        m_local->setHealthPercent(100);
        // Set before the player is added to the map, so the pass can tell the own character from
        // others.
        g_game.setLocalPlayer(m_local);
        g_map.addThing(m_local, CAMERA);
        g_map.addCreature(m_local);
    }
    void TearDown() override
    {
        // The local player is cleared before the pools and the base fixture shut down.
        g_game.setLocalPlayer(nullptr);
        g_drawPool.terminate();
        MapViewTest::TearDown();
    }

    // prepareFrame fills the frame info that the pass and the tests read, such as destRect and
    // viewExtent. A view made before a creature or setting changes does not see the change, so
    // tests call this after setting up.
    MapViewPtr view()
    {
        auto made = std::make_shared<MapView>();
        made->setCameraPosition(CAMERA);
        made->updateViewRect(Rect(0, 0, 480, 352));
        made->prepareFrame();
        return made;
    }

    // Every rectangle of the pass, in the order added.
    static std::vector<Drawn> informationOf(MapView& view)
    {
        std::vector<Drawn> drawn;
        g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            view.drawCreatureInformation();
            forEachDrawnObject(*g_drawPool.getCurrentPool(), [&](int order, const DrawPool::DrawObject& object) {
                const std::vector<float>& v = object.coords->getVertices();
                const std::vector<float>& t = object.coords->getTexCoords();
                // A quad is 12 floats, six (x, y) vertices. The first vertex is taken as the
                // top-left corner and the sixth as the opposite corner, so width and height are
                // their differences.
                const auto rectAt = [](const std::vector<float>& a, size_t i) {
                    return Rect(Point(static_cast<int>(a[i]), static_cast<int>(a[i + 1])),
                                Size(static_cast<int>(a[i + 10] - a[i]), static_cast<int>(a[i + 11] - a[i + 1])));
                };
                // Objects may batch several quads, so each group of 12 floats becomes its own
                // Drawn.
                for (size_t i = 0; i + 12 <= v.size(); i += 12)
                    drawn.push_back({rectAt(v, i), object.state.color,
                                     object.state.texture != nullptr || object.state.atlasLayer != nullptr,
                                     i + 12 <= t.size() ? rectAt(t, i) : Rect(), static_cast<uint8_t>(order)});
            });
        });
        return drawn;
    }

    // The health bar's back and its filled part, when drawn.
    struct Bar
    {
        Rect back;
        std::optional<Color> fill;
    };
    // A back is an untextured black 31 by 4 rectangle. If the very next rectangle is untextured
    // and starts one pixel lower (back top 50, fill top 51), its colour is the fill; a back with
    // no fill drawn after it keeps fill empty.
    static std::vector<Bar> bars(const std::vector<Drawn>& drawn)
    {
        std::vector<Bar> found;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const Drawn& d = drawn[i];
            if (d.textured || d.color != BAR_BACK || d.rect.size() != Size(31, 4))
                continue;
            Bar bar{d.rect, std::nullopt};
            if (i + 1 < drawn.size() && !drawn[i + 1].textured && drawn[i + 1].rect.top() == d.rect.top() + 1)
                bar.fill = drawn[i + 1].color;
            found.push_back(bar);
        }
        return found;
    }
    // The distinct colours of textured pieces, in the order first seen, so each name's colour
    // appears once however many glyphs it has.
    static std::vector<Color> textColours(const std::vector<Drawn>& drawn)
    {
        std::vector<Color> colours;
        for (const Drawn& d : drawn)
            if (d.textured && std::find(colours.begin(), colours.end(), d.color) == colours.end())
                colours.push_back(d.color);
        return colours;
    }

    CreaturePtr other(bool monster, const Position& pos)
    {
        // Both kinds get id 2, so a test holds only one other creature at a time and removes it by
        // that id.
        CreaturePtr made = monster ? creature(2) : CreaturePtr(std::make_shared<Player>());
        made->setId(2);
        made->setName("other");
        g_map.addThing(made, pos);
        g_map.addCreature(made);
        return made;
    }

    LocalPlayerPtr m_local;
};

// Health, distance from the player's own character and the marks decide what shows above a
// creature and in which colours.
TEST_F(CreatureInformationTest, BarsAndNamesByHealthDistanceAndMarks)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    struct Case
    {
        const char* name;
        bool monster;
        int dx;
        uint8_t vocation;
        uint8_t health;
        uint8_t skull;
        uint8_t emblem;
        bool bar;
        Color barColour;
        std::optional<Color> nameColour;
    };
    const Color green(0, 188, 0, 255); // full health
    const Case cases[] = {
        {"health 0 draws nothing", false, 2, 0, 0, 0, 0, false, {}, std::nullopt},
        {"a monster 4 squares away: no bar, no name", true, 4, 0, 100, 0, 0, false, {}, std::nullopt},
        {"a monster 3 squares away: both", true, 3, 0, 100, 0, 0, true, green, green},
        {"vocation 2 sees 5 squares", true, 5, 2, 100, 0, 0, true, green, green},
        {"but not 6", true, 6, 2, 100, 0, 0, false, {}, std::nullopt},
        {"skull 10 at 45 %", false, 2, 0, 45, 10, 0, true, Color(128, 0, 32, 255), Color(128, 0, 32, 255)},
        {"skull 10 at 20 %", false, 2, 0, 20, 10, 0, true, Color(55, 55, 55, 255), Color::black},
        {"an emblem of group 2 names in white", false, 2, 0, 100, 0, 0x91, true, Color::white, Color::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CreaturePtr someone = other(c.monster, Position(CAMERA.x + c.dx, CAMERA.y, CAMERA.z));
        someone->setHealthPercent(c.health);
        someone->setSkull(c.skull);
        someone->setEmblem(c.emblem);
        m_local->setVocation(c.vocation);
        const MapViewPtr v = view();
        const std::vector<Drawn> drawn = informationOf(*v);

        const std::vector<Bar> found = bars(drawn);
        // The own character has no bar, so the pass draws either the other creature's bar or none.
        ASSERT_EQ(found.size(), c.bar ? 1u : 0u) << "the player's own character has no bar";
        if (c.bar) {
            // Only the fill colour is compared; green is full health.
            EXPECT_EQ(found[0].fill, c.barColour);
        }
        const std::vector<Color> texts = textColours(drawn);
        const Color own = m_local->getInformationColor();
        EXPECT_NE(std::find(texts.begin(), texts.end(), own), texts.end()) << "the own name";
        // A name sharing the own name's colour cannot be told apart from it, so it is only looked
        // for when the colours differ.
        if (c.nameColour && *c.nameColour != own) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), *c.nameColour), texts.end()) << *c.nameColour;
        }
        if (!c.nameColour) {
            // With no other name expected, the only text colour must be the own name's.
            EXPECT_EQ(texts.size(), 1u) << "only the own name";
        }
        // Removed before the next case adds a new creature with the same id.
        g_map.removeThing(someone);
        g_map.removeCreatureById(someone->getId());
    }
}

// A creature on the top row has its name pushed into the view and its bar below the name.
TEST_F(CreatureInformationTest, ClampedAtTheTopEdge)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    const MapViewPtr probe = view();
    // viewExtent.top counts the rows shown above the camera, so this is the highest visible row.
    const int topRow = CAMERA.y - (probe->getFrameInfo().viewExtent.top - 1);
    const CreaturePtr someone = other(false, Position(CAMERA.x + 2, topRow, CAMERA.z));
    someone->setHealthPercent(100);
    const MapViewPtr v = view();
    const std::vector<Drawn> drawn = informationOf(*v);
    const std::vector<Bar> found = bars(drawn);
    ASSERT_EQ(found.size(), 1u);
    int nameTop = INT32_MAX;
    for (const Drawn& d : drawn)
        if (d.textured && d.rect.left() > found[0].back.left() - 20 && d.rect.right() < found[0].back.right() + 20)
            nameTop = std::min(nameTop, d.rect.top());
    // The name would start above the view; it is moved down into it.
    EXPECT_GE(nameTop, v->getFrameInfo().destRect.top()) << "inside the view";
    // The bar is then placed from the moved name, 12 pixels under the view's top.
    EXPECT_EQ(found[0].back.top(), v->getFrameInfo().destRect.top() + 12) << "the bar 12 pixels under the name's top";
}

// With a bright minimum ambient light the information waits for the light map; without one,
// only the player's own character keeps its name.
TEST_F(CreatureInformationTest, WithoutALightMapOnlyTheOwnCharacterShows)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    other(false, Position(CAMERA.x + 2, CAMERA.y, CAMERA.z))->setHealthPercent(100);
    const MapViewPtr v = view();
    // A minimum light of 30 with no light map drawn: the other creature gets no bar or name, and
    // only the own name remains.
    v->setMinimumAmbientLight(30.f);
    const std::vector<Drawn> drawn = informationOf(*v);
    EXPECT_TRUE(bars(drawn).empty());
    EXPECT_EQ(textColours(drawn), std::vector<Color>{m_local->getInformationColor()});
}

// The pass keeps the covered flags: a change is posted to scripts as onCovered(new, old).
TEST_F(CreatureInformationTest, CoveredChangesArePosted)
{
    const Position pos(CAMERA.x + 3, CAMERA.y, CAMERA.z);
    const CreaturePtr someone = other(false, pos);
    bind("c", someone);
    run("function c.onCovered(self, new, old) table.insert(log, tostring(new) .. ' ' .. tostring(old)) end");
    // A roof over it (the square up and left on the floor above draws over it).
    g_map.addThing(item(FULL_GROUND), Position(pos.x + 1, pos.y + 1, pos.z - 1));
    const MapViewPtr v = view();
    informationOf(*v);
    // The onCovered call is posted, not made during the pass, so the dispatchers are drained
    // before the log is read.
    drainDispatchers();
    EXPECT_TRUE(someone->isCovered());
    EXPECT_EQ(eventLog(), std::vector<std::string>{"true false"});
    // A second pass with nothing changed posts nothing more.
    informationOf(*v);
    drainDispatchers();
    EXPECT_EQ(eventLog().size(), 1u) << "once per change";
    EXPECT_FALSE(m_local->isCovered()) << "the own character stands in the open";
}

// The harmony pips under the player's own bar: with FeatureHarmony, for vocations 5 and 15 only.
TEST_F(CreatureInformationTest, HarmonyPipsForTheOwnCharacter)
{
    const Color on(255, 152, 84, 255);
    const Color off(64, 64, 64, 255);
    const Color serene(212, 55, 255, 255);
    struct Case
    {
        const char* name;
        bool feature;
        uint8_t vocation;
        int lit;  // pips in the harmony colour
        int dark; // pips (and the serene mark) in grey
        int serenes;
    };
    const Case cases[] = {
        {"vocation 5 with the feature", true, 5, 2, 3, 1},
        {"vocation 15", true, 15, 2, 3, 1},
        {"another vocation", true, 4, 0, 0, 0},
        {"without the feature", false, 5, 0, 0, 0},
    };
    // Harmony 2 of five pips: two lit and three grey. Serene adds one mark counted by its colour
    // alone.
    m_local->setHarmony(2);
    m_local->setSerene(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(Qln::FeatureHarmony, c.feature);
        m_local->setVocation(c.vocation);
        const MapViewPtr v = view();
        int lit = 0;
        int dark = 0;
        int serenes = 0;
        for (const Drawn& d : informationOf(*v)) {
            if (d.textured)
                continue;
            lit += d.color == on && d.rect.size() == Size(5, 2);
            dark += d.color == off && d.rect.size() == Size(5, 2);
            // The serene mark is matched by colour only, whatever its size.
            serenes += d.color == serene;
        }
        EXPECT_EQ(lit, c.lit);
        EXPECT_EQ(dark, c.dark);
        EXPECT_EQ(serenes, c.serenes);
    }
    // The feature is switched off so tests that follow draw no pips.
    g_game.setFeature(Qln::FeatureHarmony, false);
}

// The own character's portrait in text mode: health in a colour for the displayed health
// ratio, which eases toward the real one over 70 ms of the clock.
TEST_F(CreatureInformationTest, PortraitRatiosEaseOnTheClock)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    // The test fonts hold no portrait font: the default one stands in.
    expectLog(Fw::LogError, "font 'Verdana-9px-antialiased' not found");
    // Besides the health text, text mode draws the mana text and shadows in these colours.
    const Color mana(181, 212, 244, 255);
    const Color shadow(0, 0, 0, 200);
    // Indicator mode 2 is the text portrait; 0, set at the end, turns it off.
    m_local->setOsvIndicador(2);
    m_local->setHealth(50, 100);
    m_local->setMana(10, 20);
    const MapViewPtr v = view();
    const auto healthColour = [&] {
        const std::vector<Color> texts = textColours(informationOf(*v));
        EXPECT_NE(std::find(texts.begin(), texts.end(), mana), texts.end()) << "the mana text";
        EXPECT_NE(std::find(texts.begin(), texts.end(), shadow), texts.end()) << "the shadows";
        const Color expected = Creature::portraitHealthColor(0.3f);
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << "the health text";
        return expected;
    };
    const Color half = healthColour();
    m_local->setHealth(100, 100);
    advance(35);
    const Color easing = healthColour();
    EXPECT_NE(easing, half) << "half way to the new ratio";
    advance(35);
    healthColour();
    advance(1000);
    const Color full = healthColour();
    advance(1000);
    EXPECT_EQ(healthColour(), full) << "arrived";
    EXPECT_NE(full, easing);
    m_local->setOsvIndicador(0);
    informationOf(*v); // the portrait's state back to no portrait
}

// The own character's portrait as a picture (mode 1): the frame, the health strip as long as the
// displayed health in its colour and the mana strip, cut from their images' first pixels, over
// the bar's place; the name moves above the frame.
TEST_F(CreatureInformationTest, PortraitPicture)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    // Each image is a solid 64-pixel square, so every cut from it is a single colour and its
    // source rectangle can be checked exactly.
    writeFile("modules/osv_hud_retrato/images/mini_moldura.png", fixtures::pngOf(64, {10, 20, 30, 255}));
    writeFile("modules/osv_hud_retrato/images/mini_vida.png", fixtures::pngOf(64, {255, 255, 255, 255}));
    writeFile("modules/osv_hud_retrato/images/mini_mana.png", fixtures::pngOf(64, {255, 255, 255, 255}));
    m_local->setOsvIndicador(1);
    m_local->setHealth(50, 100);
    m_local->setMana(0, 0);
    const MapViewPtr v = view();
    const std::vector<Drawn> drawn = informationOf(*v);

    const auto frame = std::find_if(drawn.begin(), drawn.end(),
                                    [](const Drawn& d) { return d.textured && d.rect.size() == Size(64, 17); });
    ASSERT_NE(frame, drawn.end()) << "the frame, 64 x 17";
    EXPECT_EQ(frame->source, Rect(0, 0, 64, 64)) << "the whole image";
    // The frame and the strips share order 2.
    EXPECT_EQ(frame->order, 2);
    // cx is the frame's horizontal centre and cy the row just below it; the strips are found
    // relative to these.
    const int cx = frame->rect.left() + 32;
    const int cy = frame->rect.bottom() + 1;
    // Both strips start 28 pixels left of the centre and are 4 pixels high; only their tops
    // differ.
    const auto strip = [&](int top) -> const Drawn* {
        for (const Drawn& d : drawn)
            if (d.textured && d.rect.left() == cx - 28 && d.rect.top() == top && d.rect.height() == 4)
                return &d;
        return nullptr;
    };
    const Drawn* health = strip(cy - 13);
    ASSERT_TRUE(health) << "the health strip";
    // The strips are 56 pixels long at full: 50 of 100 health gives 28, cut from the first 28 by 4
    // pixels of the image.
    EXPECT_EQ(health->rect.width(), 28) << "half of 56 pixels for half the health";
    EXPECT_EQ(health->source, Rect(0, 0, 28, 4));
    EXPECT_EQ(health->color, Creature::portraitHealthColor(0.f));
    EXPECT_EQ(health->order, 2);
    const Drawn* mana = strip(cy - 7);
    ASSERT_TRUE(mana) << "the mana strip";
    // A maximum mana of 0 draws the whole strip.
    EXPECT_EQ(mana->rect.width(), 56) << "full for a mana of 0 of 0";
    EXPECT_EQ(mana->source, Rect(0, 0, 56, 4));
    EXPECT_EQ(mana->color, Color::white);

    const int nameHeight = 12;
    int nameTop = INT32_MAX;
    for (const Drawn& d : drawn)
        if (d.textured && d.color == m_local->getInformationColor())
            nameTop = std::min(nameTop, d.rect.top());
    // The name's top is 12 pixels of name height plus 18 above cy.
    EXPECT_EQ(nameTop, cy - nameHeight - 18) << "the name above the frame";
    m_local->setOsvIndicador(0);
    // Turns the portrait off and runs one more pass, so the portrait's state goes back to no
    // portrait.
    informationOf(*v);
}

// From client 1281 on, the icon list stands right of the bar, 14 pixels per icon, each with
// its count in white 2 pixels right of the image and centred on it; client 1280 has none.
TEST_F(CreatureInformationTest, IconsWithCountsFromClient1281)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    writeFile("images/icons.png", fixtures::pngOf(32, {0, 200, 0, 255}));
    // The client version is global and is restored at the end.
    const uint16_t version = g_game.getClientVersion();
    const CreaturePtr someone = other(false, Position(CAMERA.x + 2, CAMERA.y, CAMERA.z));
    someone->setHealthPercent(100);
    // Two icons with counts 7 and 25, cut from different places of the same image: 11 by 11 at the
    // left, 9 by 12 next to it.
    someone->setIconsTexture("/images/icons", Rect(0, 0, 11, 11), 7);
    someone->setIconsTexture("/images/icons", Rect(11, 0, 9, 12), 25);
    for (const uint16_t client : {1280, 1281}) {
        SCOPED_TRACE(client);
        g_game.setClientVersion(client);
        const MapViewPtr v = view();
        const std::vector<Drawn> drawn = informationOf(*v);
        const std::vector<Bar> found = bars(drawn);
        ASSERT_EQ(found.size(), 1u);
        const Rect& bar = found[0].back;
        std::vector<Drawn> icons;
        for (const Drawn& d : drawn)
            if (d.textured && d.color == Color::white && d.source.width() >= 9 && d.source.width() <= 11)
                icons.push_back(d);
        if (client == 1280) {
            EXPECT_TRUE(icons.empty());
            continue;
        }
        ASSERT_EQ(icons.size(), 2u);
        // The icons stand 25.5 pixels right of the bar's left edge, truncated to a whole pixel,
        // and start 5 below its top.
        const int b = static_cast<int>(bar.left() + 25.5);
        EXPECT_EQ(icons[0].rect, Rect(b, bar.top() + 5, 11, 11));
        EXPECT_EQ(icons[0].source, Rect(0, 0, 11, 11));
        EXPECT_EQ(icons[1].rect, Rect(b, bar.top() + 5 + 14, 9, 12));
        EXPECT_EQ(icons[1].source, Rect(11, 0, 9, 12));
        // The count 7 has one glyph and 25 has two.
        for (const auto& [icon, digits] : {std::pair{icons[0], 1}, std::pair{icons[1], 2}}) {
            // The count's glyphs: white quads right of the image, within its rows.
            int glyphs = 0;
            int left = INT32_MAX;
            int top = INT32_MAX;
            int bottom = INT32_MIN;
            for (const Drawn& d : drawn)
                if (d.textured && d.color == Color::white && d.rect.left() > icon.rect.right() &&
                    d.rect.left() < icon.rect.right() + 40 && d.rect.top() >= icon.rect.top() - 6 &&
                    d.rect.bottom() <= icon.rect.bottom() + 6 && d.source.size() != icon.source.size()) {
                    ++glyphs;
                    left = std::min(left, d.rect.left());
                    top = std::min(top, d.rect.top());
                    bottom = std::max(bottom, d.rect.bottom());
                }
            EXPECT_EQ(glyphs, digits);
            // right() is the last pixel of the icon, so a 2-pixel gap puts the count at right + 3.
            // For an icon at x 100 and 11 wide, right is 110 and the count starts at 113.
            EXPECT_EQ(left, icon.rect.right() + 3) << "2 pixels apart";
            // Text is 12 pixels high. For the 11-high icon (11 - 12) / 2 truncates to 0, and for
            // the 12-high one it is 0, so both counts start at the icon's top.
            EXPECT_EQ(top, icon.rect.top() + (icon.rect.height() - 12) / 2) << "centred on the image";
        }
    }
    g_game.setClientVersion(version);
    g_map.removeThing(someone);
    g_map.removeCreatureById(someone->getId());
}

} // namespace
