// The QR code, sprite and particle widgets: their style keys, images and drawing.
#include <qrcodegen/qrcodegen.hpp>

#include "core/wyml/wymldocument.h"
#include "graphics/particle.h"
#include "graphics/particleeffect.h"
#include "graphics/particlemanager.h"
#include "graphics/particlesystem.h"
#include "ui/uiparticles.h"
#include "ui/uiqrcode.h"
#include "ui/uisprite.h"
#include "uidrawtest.h"

namespace {

// Fixture for the QR code, sprite and particle widgets: each widget made through make() is kept in
// `made` and hung under the root, and apply() feeds it style keys as a parsed style.
class SmallWidgets : public UIDrawTest
{
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        // Each widget class is registered with the script engine, as the manager fixture does for
        // its own classes.
        g_lua.registerClass<UIQrCode, UIWidget>();
        g_lua.registerClass<UISprite, UIWidget>();
        g_lua.registerClass<UIParticles, UIWidget>();
    }

    // The rectangle is set only when a valid one is given, so a widget made without one keeps the
    // size it picks for itself, as the QR code does from its first image.
    template<typename W> std::shared_ptr<W> make(const Rect& rect = Rect())
    {
        auto w = std::make_shared<W>();
        made.push_back(w);
        root->addChild(w);
        if (rect.isValid())
            w->setRect(rect);
        return w;
    }

    static void apply(const UIWidgetPtr& w, const std::string& keys)
    {
        // The keys are indented under a one-style document "W < UIWidget"; callers separate
        // several keys with "\n  " so each stays a child of that style, which is the first node
        // applied.
        w->applyStyle(WYMLDocument::parse("W < UIWidget\n  " + keys + "\n", "/test.wyui")->childAt(0));
    }
};

// --- QR code ----------------------------------------------------------------------------------------

using QrCode = SmallWidgets;

TEST_F(QrCode, AVersionOneCodeWithBorderOneIsA23PixelWidgetOfTheEncodersModules)
{
    const auto qr = make<UIQrCode>();
    EXPECT_EQ(qr->getCodeBorder(), 1);
    EXPECT_EQ(qr->getCode(), "");
    qr->setCode("HELLO", qr->getCodeBorder());
    ASSERT_TRUE(qr->getImageTexture());
    EXPECT_EQ(qr->getRect().size(), Size(23, 23)) << "21 modules and a border of 1 on each side";

    // The expected modules come from the encoder itself at medium error correction, so the widget
    // must use that level to match.
    const auto expected = qrcodegen::QrCode::encodeText("HELLO", qrcodegen::QrCode::Ecc::MEDIUM);
    ASSERT_EQ(expected.getSize(), 21);
    const ImagePtr image = qr->getImageTexture()->getImage();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getSize(), Size(23, 23));
    int mismatches = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 23; ++x) {
            // Pixels are four bytes each, row by row, 23 to a row.
            const uint8_t* p = image->getPixelData() + (y * 23 + x) * 4;
            // The border of 1 shifts every module by one; the encoder reports coordinates outside
            // the code as light, so the border pixels must come out white.
            const bool dark = expected.getModule(x - 1, y - 1);
            // Only the red channel and alpha are checked: dark is 0, light 255, and every pixel
            // opaque.
            mismatches += p[0] != (dark ? 0 : 255) || p[3] != 255;
        }
    EXPECT_EQ(mismatches, 0);

    // The widget's size stays once set; the image follows the code.
    qr->setCode("HELLO", 4);
    EXPECT_EQ(qr->getCodeBorder(), 1) << "setCode's border is for that image only";
    // A border of 4 gives 21 + 2 * 4 = 29 pixels, while the widget stays at 23.
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(29, 29));
    EXPECT_EQ(qr->getRect().size(), Size(23, 23));
    // Storing the border rebuilds nothing new here: the image is already 29 wide from the last
    // setCode.
    qr->setCodeBorder(4);
    EXPECT_EQ(qr->getCodeBorder(), 4);
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(29, 29));
}

TEST_F(QrCode, BorderBeforeCodeInAStyleAndAnEmptyCode)
{
    const auto qr = make<UIQrCode>();
    // Keys apply in order, so the border of 2 is stored before the code is drawn: 21 + 2 * 2 = 25.
    apply(qr, "code-border: 2\n  code: HELLO");
    EXPECT_EQ(qr->getCodeBorder(), 2);
    ASSERT_TRUE(qr->getImageTexture());
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(25, 25)) << "the later code uses the stored border";

    qr->setCode("", 1);
    EXPECT_FALSE(qr->getImageTexture()) << "an empty code removes the image";
    EXPECT_EQ(qr->getCode(), "");
    qr->setCodeBorder(3);
    EXPECT_FALSE(qr->getImageTexture()) << "a border alone shows nothing";
}

TEST_F(QrCode, AnOverLongTextLogsAndShowsNoCode)
{
    const auto qr = make<UIQrCode>(Rect(0, 0, 50, 50));
    qr->setCode("HELLO", 1);
    ASSERT_TRUE(qr->getImageTexture());
    // 3000 bytes is more than any QR code version can hold, so encoding fails.
    const std::string tooLong(3000, 'a');
    log.expect(Fw::LogError, "Failed to encode qr-code: '" + tooLong + "': ");
    qr->setCode(tooLong, 1);
    // The text is still stored even though no image is made for it.
    EXPECT_FALSE(qr->getImageTexture()) << "the previous code is not left standing";
    EXPECT_EQ(qr->getCode(), tooLong);
}

// --- sprite -----------------------------------------------------------------------------------------

// A catalogue of 4 x 4 sprites for the ids below 100, loaded on request.
class FakeSprites : public UISpriteSource
{
public:
    // Tests flip this to let the sprite widget accept or ignore ids.
    bool loaded = false;
    bool isLoaded() const override { return loaded; }
    ImagePtr getSpriteImage(int32_t id) override
    {
        // Only ids 1 to 99 resolve; 0, negatives and 500 give no image.
        if (id <= 0 || id >= 100)
            return nullptr;
        return std::make_shared<Image>(Size(4, 4));
    }
};

class Sprite : public SmallWidgets
{
protected:
    void SetUp() override
    {
        SmallWidgets::SetUp();
        // The source is static on UISprite, so TearDown resets it to null and the next test starts
        // without this catalogue.
        UISprite::setSpriteSource(sprites);
    }
    void TearDown() override
    {
        UISprite::setSpriteSource(nullptr);
        SmallWidgets::TearDown();
    }
    std::shared_ptr<FakeSprites> sprites = std::make_shared<FakeSprites>();
};

TEST_F(Sprite, IdsAreIgnoredUntilTheCatalogueIsLoaded)
{
    const auto sprite = make<UISprite>(Rect(0, 0, 32, 32));
    apply(sprite, "sprite-id: 7");
    // The id from a style applied while the catalogue is unloaded is dropped, not kept for later.
    EXPECT_EQ(sprite->getSpriteId(), 0) << "a style applied before loading is lost";
    EXPECT_FALSE(sprite->hasSprite());

    sprites->loaded = true;
    sprite->setSpriteId(7);
    EXPECT_EQ(sprite->getSpriteId(), 7);
    EXPECT_TRUE(sprite->hasSprite());
    sprites->loaded = false;
    sprite->clearSprite();
    EXPECT_TRUE(sprite->hasSprite()) << "clearing waits for the catalogue too";

    sprites->loaded = true;
    sprite->setSpriteId(0);
    EXPECT_EQ(sprite->getSpriteId(), 0);
    EXPECT_FALSE(sprite->hasSprite()) << "0 clears";
    sprite->setSpriteId(500);
    EXPECT_EQ(sprite->getSpriteId(), 500);
    EXPECT_FALSE(sprite->hasSprite()) << "an id the catalogue cannot resolve shows nothing";

    UISprite::setSpriteSource(nullptr);
    sprite->setSpriteId(3);
    // With no source at all the id is not even stored, so the earlier 500 remains.
    EXPECT_EQ(sprite->getSpriteId(), 500) << "without a source nothing is loaded";
}

TEST_F(Sprite, DrawnOverThePaddedRectangleBetweenBackgroundAndBorder)
{
    sprites->loaded = true;
    const auto sprite = make<UISprite>(Rect(10, 10, 40, 40));
    apply(sprite, "sprite-id: 7\n  sprite-color: #ff0000\n  padding: 4\n  background-color: #00ff00\n"
                  "  border-width: 1\n  border-color: #0000ff");
    // Only the widget's own drawing is recorded, in draw order, so front and back show the
    // layering.
    std::vector<DrawnQuad> quads = recordSelf(sprite);
    const auto at = std::find_if(quads.begin(), quads.end(),
                                 [&](const DrawnQuad& q) { return q.texture == sprite->getSpriteTexture().get(); });
    ASSERT_NE(at, quads.end());
    // The 40 x 40 widget at 10,10 with padding 4 leaves 14,14 and 32 x 32; the source is the whole
    // 4 x 4 image.
    EXPECT_EQ(at->rect, Rect(14, 14, 32, 32));
    EXPECT_EQ(at->src, Rect(0, 0, 4, 4));
    EXPECT_EQ(at->color, Color(255, 0, 0));
    EXPECT_EQ(quads.front().color, Color(0, 255, 0)) << "the background first";
    EXPECT_EQ(quads.back().color, Color(0, 0, 255)) << "the border over the sprite";

    apply(sprite, "sprite-visible: false");
    quads = recordSelf(sprite);
    EXPECT_TRUE(std::none_of(quads.begin(), quads.end(),
                             [&](const DrawnQuad& q) { return q.texture == sprite->getSpriteTexture().get(); }));
}

// --- particles --------------------------------------------------------------------------------------

class Particles : public SmallWidgets
{
protected:
    void SetUp() override
    {
        SmallWidgets::SetUp();
        // The particle manager is emptied first so the effect counts in the tests see only what
        // they create.
        g_particles.terminate();
        // One particle type "dot" and one effect "glow" with a single system whose emitter makes
        // dots.
        writeFile("/glow.wyps", "Particle\n  name: dot\n\nEffect\n  name: glow\n  System\n    Emitter\n"
                                "      particle-type: dot\n");
        ASSERT_TRUE(g_particles.importParticle("/glow"));
    }
    void TearDown() override
    {
        g_particles.terminate();
        SmallWidgets::TearDown();
    }

    // One red 4 x 4 particle at (x, y) around the reference point, in each effect.
    static void seed(const UIParticlesPtr& w, int x, int y)
    {
        // The particle is pushed straight into the first system, so nothing depends on the emitter
        // running or the clock.
        for (const auto& effect : w->getEffects()) {
            auto particle = std::make_shared<Particle>();
            particle->rect = Rect(x, y, 4, 4);
            particle->color = Color::red;
            effect->systems.front()->particles.push_back(particle);
        }
    }

    struct Drawn
    {
        Rect rect;
        Point origin;
        Rect clip;
    };
    static std::vector<Drawn> drawnParticles(const UIWidgetPtr& w, DrawPoolType pane = DrawPoolType::FOREGROUND_UI)
    {
        std::vector<Drawn> out;
        // Draws the widget into the foreground UI pool and keeps only red objects with
        // coordinates, which are the seeded particles.
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
            w->drawSelf(pane);
            const DrawPool* pool = g_drawPool.getCurrentPool();
            for (int order = 0; order < DRAW_ORDERS; ++order)
                for (const DrawPool::DrawObject& object : pool->getObjects(static_cast<uint8_t>(order))) {
                    if (!object.coords || !(object.state.color == Color::red))
                        continue;
                    const std::vector<float>& v = object.coords->getVertices();
                    // Twelve floats are six x,y vertices of two triangles; their minimum is the
                    // particle's top-left corner.
                    const auto minX = static_cast<int>(std::min({v[0], v[2], v[4], v[6], v[8], v[10]}));
                    const auto minY = static_cast<int>(std::min({v[1], v[3], v[5], v[7], v[9], v[11]}));
                    const Matrix3& m = object.state.transformMatrix;
                    // The size is taken as the seeded 4 x 4; the origin is the translation of the
                    // object's transform, and its clip rectangle is kept.
                    out.push_back({Rect(minX, minY, 4, 4), Point(static_cast<int>(m(2, 0)), static_cast<int>(m(2, 1))),
                                   object.state.clipRect});
                }
        });
        return out;
    }
};

TEST_F(Particles, ReferencePositionPlacesTheOrigin)
{
    const auto w = make<UIParticles>(Rect(100, 50, 40, 20));
    apply(w, "effect: glow");
    ASSERT_EQ(w->getEffects().size(), 1u);
    seed(w, 0, 0);
    struct Case
    {
        const char* pos;
        Point origin;
    };
    // Styles accumulate, so the unset default runs first; with the widget at 100,50 and 40 x 20,
    // "1 1" gives 140,70, "0.5 0.5" gives 120,60, and the default lands one pixel above and left
    // of that.
    const Case cases[] = {{nullptr, {119, 59}}, {"0.5 0.5", {120, 60}}, {"0 0", {100, 50}}, {"1 1", {140, 70}}};
    for (const Case& c : cases) {
        if (c.pos)
            apply(w, std::string("reference-pos: ") + c.pos);
        const std::vector<Drawn> drawn = drawnParticles(w);
        ASSERT_EQ(drawn.size(), 1u) << (c.pos ? c.pos : "default");
        EXPECT_EQ(drawn[0].origin, c.origin) << (c.pos ? c.pos : "default");
        // The particle keeps its own coordinates; only the transform moves it.
        EXPECT_EQ(drawn[0].rect, Rect(0, 0, 4, 4));
    }
}

TEST_F(Particles, CutAtThePaddedRectangleAndOnlyInTheUiPool)
{
    const auto w = make<UIParticles>(Rect(100, 50, 40, 20));
    apply(w, "effect: glow\n  padding: 3");
    // At x 30 the particle reaches past the padded area, so the cut must come from the clip
    // rectangle.
    seed(w, 30, 0);
    std::vector<Drawn> drawn = drawnParticles(w);
    ASSERT_EQ(drawn.size(), 1u);
    // The widget's last pixel is 139,69; padding 3 on each side leaves 103,53 to 136,66.
    EXPECT_EQ(drawn[0].clip, Rect::fromEdges(103, 53, 136, 66));

    EXPECT_TRUE(drawnParticles(w, DrawPoolType::MAP).empty());
    // Drawing for the map foreground records nothing, the widget's own background included.
    const std::vector<DrawnQuad> other = record([&] { w->drawSelf(DrawPoolType::FOREGROUND_MAP); });
    EXPECT_TRUE(other.empty()) << "not even the widget itself";
}

TEST_F(Particles, UnknownEffectsAndClearing)
{
    const auto w = make<UIParticles>(Rect(0, 0, 40, 20));
    // An unknown name logs an error and adds no effect.
    log.expect(Fw::LogError, "failed to create effect 'nothing'");
    w->setEffect("nothing");
    EXPECT_TRUE(w->getEffects().empty());
    apply(w, "effect: glow");
    apply(w, "effect: glow");
    // Each applied effect key adds another effect, and the manager runs both.
    EXPECT_EQ(w->getEffects().size(), 2u) << "each key adds one";
    EXPECT_EQ(g_particles.getEffects().size(), 2u);
    // setEffect replaces all the widget's effects with the one named, removing the old one from
    // the manager as well.
    w->setEffect("glow");
    EXPECT_EQ(w->getEffects().size(), 1u);
    EXPECT_EQ(g_particles.getEffects().size(), 1u) << "cleared effects stop running";
    w->clearEffects();
    EXPECT_TRUE(g_particles.getEffects().empty());
}

} // namespace
