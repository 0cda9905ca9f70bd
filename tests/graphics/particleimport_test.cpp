/*
 * Writes particle and effect definitions as .wyps files into a temporary data directory and checks
 * what g_particles.importParticle builds from them. Particle blocks become named ParticleTypes at
 * import, with angles given in degrees stored in radians. Effect blocks become effect types whose
 * emitter values are range-checked and whose particle types are looked up only when createEffect
 * builds the effect. The ParticleImport fixture empties the manager, texture cache and log history
 * around each test. Errors are checked through expectLog and the last logged message.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "core/logger.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/particlemanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "support/datadir.h"
#include "support/logexpect.h"
#include "support/printers.h"
#include "texture_helpers.h"

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Spark sets most particle keys so each conversion can be checked, while plain sets only a name to
// expose the defaults; the Unknown block in the first system is skipped.
const char* const EFFECTS = R"(Particle
  name: spark
  duration: 2
  colors: #ff0000 #0000ff
  colors-stops: 0 1
  size: 8 6
  final-size: 16 12
  random-size-multiplier: 1 1.5
  position-angle: 90
  min-velocity-angle: 180
  acceleration: 5
  composition-mode: addition
  ignore-physics-after: 0.25

Particle
  name: plain

Effect
  name: burst
  description: Sparks that fall
  System
    Emitter
      position: 10 20
      delay: 0.5
      duration: 1
      burst-rate: 2
      burst-count: 10
      particle-type: spark
    GravityAffector
      angle: 90
      gravity: 5
    AttractionAffector
      position: 3 4
      acceleration: 7
      velocity-reduction-percent: 10
      repelish: true
      min-delay: 1
      max-delay: 1
    Unknown
      delay: 3
  System
    Emitter
      particle-type: plain
    GravityAffector
      delay: ~
)";

class ParticleImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_particles.terminate();
        g_textures.clearCache(); // every test has a data folder of its own under the same names
        g_logger.clearHistory();
    }
    void TearDown() override
    {
        g_particles.terminate();
        g_textures.clearCache();
    }

    // Returns the newest logged message, or an empty string when nothing was logged.
    static std::string lastLog()
    {
        const auto history = g_logger.history();
        return history.empty() ? std::string() : history.back().message;
    }

    // Files written here are read back through paths such as /effects.wyps.
    TempDataDir m_dir;
};

TEST_F(ParticleImport, ParticleKeysWithDegreesAndDefaults)
{
    m_dir.write("effects.wyps", EFFECTS);
    // The path has no extension; the .wyps file is still found, as the error messages naming
    // /bad.wyps show.
    ASSERT_TRUE(g_particles.importParticle("/effects")) << lastLog();

    const ParticleTypePtr spark = g_particles.getParticleType("spark");
    ASSERT_TRUE(spark);
    EXPECT_EQ(spark->colors, (std::vector<Color>{Color(255, 0, 0), Color(0, 0, 255)}));
    EXPECT_EQ(spark->colorsStops, (std::vector<float>{0.f, 1.f}));
    EXPECT_EQ(spark->startSize, Size(8, 6));
    EXPECT_EQ(spark->finalSize, Size(16, 12));
    EXPECT_FLOAT_EQ(spark->minSizeMultiplier, 1.f);
    EXPECT_FLOAT_EQ(spark->maxSizeMultiplier, 1.5f);
    // 90 degrees becomes PI/2, and a single value sets both min and max; min-velocity-angle 180
    // becomes PI.
    EXPECT_FLOAT_EQ(spark->minPositionAngle, PI / 2);
    EXPECT_FLOAT_EQ(spark->maxPositionAngle, PI / 2);
    EXPECT_FLOAT_EQ(spark->minVelocityAngle, PI);
    EXPECT_FLOAT_EQ(spark->maxVelocityAngle, 360.f) << "an angle default is kept as it stands";
    EXPECT_FLOAT_EQ(spark->minAcceleration, 5.f);
    EXPECT_FLOAT_EQ(spark->maxAcceleration, 5.f);
    EXPECT_FLOAT_EQ(spark->minDuration, 2.f);
    EXPECT_FLOAT_EQ(spark->maxDuration, 2.f);
    // composition-mode addition is stored as 2; plain keeps the default 0.
    EXPECT_EQ(spark->compositionMode, 2);
    EXPECT_FLOAT_EQ(spark->ignorePhysicsAfter, 0.25f);

    const ParticleTypePtr plain = g_particles.getParticleType("plain");
    ASSERT_TRUE(plain);
    // Defaults: one half-transparent white at stop 0, 32x32 size, radius 0 to 3, velocity 32 to
    // 64, no physics cutoff (-1).
    EXPECT_EQ(plain->colors, std::vector<Color>{Color(255, 255, 255, 128)});
    EXPECT_EQ(plain->colorsStops, std::vector<float>{0.f});
    EXPECT_EQ(plain->startSize, Size(32, 32));
    EXPECT_FLOAT_EQ(plain->minPositionRadius, 0.f);
    EXPECT_FLOAT_EQ(plain->maxPositionRadius, 3.f);
    EXPECT_FLOAT_EQ(plain->minVelocity, 32.f);
    EXPECT_FLOAT_EQ(plain->maxVelocity, 64.f);
    EXPECT_FLOAT_EQ(plain->maxDuration, 10.f);
    EXPECT_FLOAT_EQ(plain->ignorePhysicsAfter, -1.f);
    EXPECT_EQ(plain->compositionMode, 0);
}

TEST_F(ParticleImport, EffectsBuildTheirSystemsEachTimeTheyAreCreated)
{
    m_dir.write("effects.wyps", EFFECTS);
    ASSERT_TRUE(g_particles.importParticle("/effects.wyps")) << lastLog();
    const auto& types = g_particles.getEffectsTypes();
    ASSERT_EQ(types.count("burst"), 1u);
    EXPECT_EQ(types.at("burst")->getDescription(), "Sparks that fall");

    // Each createEffect builds fresh systems from the stored type and registers the effect with
    // the manager.
    const ParticleEffectPtr effect = g_particles.createEffect("burst");
    ASSERT_TRUE(effect) << lastLog();
    ASSERT_EQ(effect->systems.size(), 2u);
    const ParticleSystem& first = *effect->systems[0];
    ASSERT_EQ(first.emitters.size(), 1u);
    const ParticleEmitter& emitter = *first.emitters[0];
    EXPECT_EQ(emitter.position, Point(10, 20));
    EXPECT_FLOAT_EQ(emitter.delay, 0.5f);
    EXPECT_FLOAT_EQ(emitter.duration, 1.f);
    EXPECT_FLOAT_EQ(emitter.burstRate, 2.f);
    EXPECT_EQ(emitter.burstCount, 10);
    EXPECT_EQ(emitter.particleType, g_particles.getParticleType("spark"));

    ASSERT_EQ(first.affectors.size(), 2u) << "tags other than the two affectors are skipped";
    const auto* gravity = dynamic_cast<const GravityAffector*>(first.affectors[0].get());
    ASSERT_TRUE(gravity);
    // angle 90 becomes PI/2; delay and duration keep their defaults 0 and -1 because the file sets
    // neither.
    EXPECT_FLOAT_EQ(gravity->angle, PI / 2);
    EXPECT_FLOAT_EQ(gravity->gravity, 5.f);
    EXPECT_FLOAT_EQ(gravity->delay, 0.f);
    EXPECT_FLOAT_EQ(gravity->duration, -1.f);
    const auto* attraction = dynamic_cast<const AttractionAffector*>(first.affectors[1].get());
    ASSERT_TRUE(attraction);
    EXPECT_EQ(attraction->position, Point(3, 4));
    EXPECT_FLOAT_EQ(attraction->acceleration, 7.f);
    EXPECT_FLOAT_EQ(attraction->reduction, 10.f);
    EXPECT_TRUE(attraction->repelish);
    // min-delay and max-delay of 1 give a delay of 1.
    EXPECT_FLOAT_EQ(attraction->delay, 1.f);

    const ParticleSystem& second = *effect->systems[1];
    ASSERT_EQ(second.affectors.size(), 1u);
    const auto* defaults = dynamic_cast<const GravityAffector*>(second.affectors[0].get());
    ASSERT_TRUE(defaults);
    // Default gravity is 270 degrees in radians at 9.8; the plain emitter gets rate 1, 32 per
    // burst and an endless duration.
    EXPECT_FLOAT_EQ(defaults->angle, 270.f * PI / 180.f);
    EXPECT_FLOAT_EQ(defaults->gravity, 9.8f);
    EXPECT_FLOAT_EQ(second.emitters[0]->burstRate, 1.f);
    EXPECT_EQ(second.emitters[0]->burstCount, 32);
    EXPECT_FLOAT_EQ(second.emitters[0]->duration, -1.f);

    const ParticleEffectPtr again = g_particles.createEffect("burst");
    ASSERT_TRUE(again);
    // A second creation gets its own systems, and both effects stay registered.
    EXPECT_NE(again->systems[0], effect->systems[0]);
    EXPECT_EQ(g_particles.getEffects().size(), 2u);

    // create on the type also builds an effect and records that type on it.
    const ParticleEffectPtr fromType = types.at("burst")->create();
    ASSERT_TRUE(fromType);
    EXPECT_EQ(fromType->systems.size(), 2u);
    EXPECT_EQ(fromType->effectType, types.at("burst"));
}

TEST_F(ParticleImport, ColoursWithoutMatchingStopsFailTheImportButKeepEarlierTypes)
{
    // 'two' lists two colours and no stops, so finishColors throws on it, after 'early' is already
    // registered.
    m_dir.write("bad.wyps", "Particle\n  name: early\n\nParticle\n  name: two\n  colors: red blue\n");
    expectLog(Fw::LogError, "could not load particles file /bad.wyps: particle has 2 colors and 1 color stops");
    expectLog(Fw::LogError, "could not load particles file /missing.wyps: unable to open file");
    EXPECT_FALSE(g_particles.importParticle("/bad"));
    EXPECT_EQ(lastLog(), "ERROR: could not load particles file /bad.wyps: particle has 2 colors and 1 color stops: "
                         "expected one stop per color");
    EXPECT_TRUE(g_particles.getParticleType("early"));
    EXPECT_FALSE(g_particles.getParticleType("two"));

    // A file that cannot be opened fails with the same prefix.
    EXPECT_FALSE(g_particles.importParticle("/missing"));
    EXPECT_NE(lastLog().find("could not load particles file /missing.wyps: "), std::string::npos) << lastLog();
}

// Import succeeds because the particle type is looked up only at creation; creation then fails and
// registers no effect.
TEST_F(ParticleImport, EmitterOfAnUnknownParticleTypeFailsTheEffect)
{
    m_dir.write("orphan.wyps", "Effect\n  name: orphan\n  System\n    Emitter\n      particle-type: nowhere\n");
    ASSERT_TRUE(g_particles.importParticle("/orphan"));
    expectLog(Fw::LogError, "failed to create effect 'orphan': emitter didn't provide a valid particle type");
    EXPECT_EQ(g_particles.createEffect("orphan"), nullptr);
    EXPECT_EQ(lastLog(), "ERROR: failed to create effect 'orphan': emitter didn't provide a valid particle type");
    EXPECT_TRUE(g_particles.getEffects().empty());
}

// Reimport puts new type objects under the same names; the running effect keeps shared pointers to
// the old particle and effect types.
TEST_F(ParticleImport, ReimportReplacesTypesWhileRunningEffectsKeepTheOldOnes)
{
    m_dir.write("effects.wyps", EFFECTS);
    ASSERT_TRUE(g_particles.importParticle("/effects"));
    const ParticleEffectPtr running = g_particles.createEffect("burst");
    ASSERT_TRUE(running);
    const ParticleTypePtr oldSpark = g_particles.getParticleType("spark");
    const ParticleEffectTypePtr oldBurst = g_particles.getEffectsTypes().at("burst");

    ASSERT_TRUE(g_particles.importParticle("/effects"));
    EXPECT_NE(g_particles.getParticleType("spark"), oldSpark);
    EXPECT_NE(g_particles.getEffectsTypes().at("burst"), oldBurst);
    EXPECT_EQ(running->systems[0]->emitters[0]->particleType, oldSpark);
    EXPECT_EQ(running->effectType, oldBurst);
}

// Texture paths are used as written, and the loader appends .png; a missing image logs an error
// but the import still succeeds.
TEST_F(ParticleImport, TexturePathsGoUnchangedToTheTextureLoader)
{
    g_graphics.setMaxTextureSize(4096);
    // A blank 3x2 image; its size shows the loaded texture is that file.
    const std::vector<uint8_t> png = Image(Size(3, 2)).encodePNG();
    m_dir.write("fx/dot.png", std::string(png.begin(), png.end()));
    m_dir.write("fx/dots.wyps",
                "Particle\n  name: dot\n  texture: /fx/dot\n\nParticle\n  name: none\n  texture: /fx/missing\n");
    expectLog(Fw::LogError, "Unable to load texture '/fx/missing': unable to open file '/fx/missing.png'");
    ASSERT_TRUE(g_particles.importParticle("/fx/dots")) << lastLog();
    const ParticleTypePtr dot = g_particles.getParticleType("dot");
    ASSERT_TRUE(dot && dot->texture);
    EXPECT_EQ(dot->texture->getSize(), Size(3, 2));
    EXPECT_FALSE(dot->animatedTexture);
    EXPECT_FALSE(g_particles.getParticleType("none")->texture) << "a missing image leaves the type untextured";
}

// Particle textures are the texture manager's: one per file, and an animated PNG animates.
TEST_F(ParticleImport, TexturesComeFromTheTextureManagerAndAnimate)
{
    g_graphics.setMaxTextureSize(4096);
    m_dir.write("fx/flame.png", texture_test::animatedPng({0xFF0000FF, 0x00FF00FF}, {10, 10}, 0));
    m_dir.write("fx/flames.wyps", "Particle\n  name: a\n  texture: /fx/flame\n\n"
                                  "Particle\n  name: b\n  texture: /fx/flame\n");
    const size_t animationsBefore = g_textures.animatedTexturesCount();
    ASSERT_TRUE(g_particles.importParticle("/fx/flames")) << lastLog();
    const ParticleTypePtr a = g_particles.getParticleType("a");
    const ParticleTypePtr b = g_particles.getParticleType("b");
    ASSERT_TRUE(a && a->texture && b);
    // Both types name the same file and get the one cached texture, so the animation is registered
    // once and not once per type.
    EXPECT_EQ(b->texture, a->texture);
    EXPECT_EQ(g_textures.findCached("/fx/flame"), a->texture);
    ASSERT_TRUE(a->animatedTexture);
    EXPECT_EQ(a->animatedTexture, a->texture);
    EXPECT_EQ(g_textures.animatedTexturesCount(), animationsBefore + 1) << "advanced with the others";
}

// Emitter values outside their ranges fail only when the effect is created, and the message names
// the file and line.
TEST_F(ParticleImport, NumbersOutOfRangeAreRefusedNamingFileAndKey)
{
    struct Case
    {
        const char* lines;   // of an emitter of a valid effect
        const char* message; // what the error says
    };
    const Case cases[] = {
        {"burst-rate: 100000000000000000000000000000",
         "'burst-rate' is 100000000000000000000000000000 but must lie within 0 and 1000"},
        {"burst-rate: -1", "'burst-rate' is -1 but must lie within 0 and 1000"},
        {"burst-count: 2147483647", "'burst-count' is 2147483647 but must lie within 0 and 1000"},
        {"duration: -99999999999.5", "'duration' is -99999999999.5 but must lie within -1000000 and 1000000"},
        {"delay: 1000000000000000000000000000000000000000",
         "'delay' is 1000000000000000000000000000000000000000 but must lie"},
        {"position: 2147483647 0", "'position' is 2147483647 0 but each part must lie within -1000000 and 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        m_dir.write("wild.wyps", std::string("Particle\n  name: dot\n\nEffect\n  name: wild\n  System\n    Emitter\n"
                                             "      particle-type: dot\n      ") +
                                     c.lines + "\n");
        ASSERT_TRUE(g_particles.importParticle("/wild"));
        expectLog(Fw::LogError,
                  std::string("failed to create effect 'wild': WYML error in '/wild.wyps:9': ") + c.message);
        EXPECT_FALSE(g_particles.createEffect("wild"));
        EXPECT_NE(lastLog().find("'/wild.wyps:"), std::string::npos) << lastLog();
        EXPECT_NE(lastLog().find(c.message), std::string::npos) << lastLog();
    }

    m_dir.write("sizes.wyps", "Particle\n  name: huge\n  size: 99999 5\n");
    expectLog(Fw::LogError,
              "could not load particles file /sizes.wyps: WYML error in '/sizes.wyps:3': 'size' is 99999 5");
    EXPECT_FALSE(g_particles.importParticle("/sizes"));
    EXPECT_NE(lastLog().find("'size' is 99999 5 but each part must lie within 0 and 4096"), std::string::npos)
        << lastLog();
}

TEST_F(ParticleImport, AFileWithoutParticlesOrEffectsFailsTheImport)
{
    // Empty text, non-text bytes and a file with only an unknown tag each fail the import, so
    // three errors with this prefix are expected.
    expectLog(Fw::LogError, "could not load particles file /none.wyps: ", 3);
    for (const char* text : {"", "\x89PNG\r\n\x1a\n garbage", "Something\n  name: other\n"}) {
        m_dir.write("none.wyps", text);
        EXPECT_FALSE(g_particles.importParticle("/none")) << text;
        EXPECT_NE(lastLog().find("could not load particles file /none.wyps: "), std::string::npos) << lastLog();
    }
}

} // namespace
