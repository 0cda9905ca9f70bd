/*
 * Exercises the particle engine: emitters spawning bursts into a ParticleSystem, per-particle
 * colour, size and motion, the gravity and attraction affectors, fixed-step time consumption, and
 * the manager dropping finished systems and effects. Most tests drive objects by hand with
 * DT-sized steps. The ParticleSystemClock fixture instead freezes g_clock and sets its
 * microseconds, so ParticleSystem::update and g_particles.poll see exact times. Emitters get a
 * long-lived particle type, so particle counts only grow during a test. Tests that depend on the
 * random generator or g_particles reset them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/clock.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "core/stdext/random.h"
#include "graphics/particlemanager.h"
#include "support/logexpect.h"
#include "support/printers.h"

namespace {

// Every hand-driven update advances by one fixed step, the same amount ParticleSystem::update
// spends per step.
constexpr float DT = ParticleSystem::STEP;

// Particles of this type live 100 seconds, far longer than any test runs, so emitted particles
// never expire and the particle count only reflects bursts; finishColors fills in the default
// colour and stop.
ParticleTypePtr longLivedType()
{
    auto type = std::make_shared<ParticleType>();
    type->name = "spark";
    type->minDuration = type->maxDuration = 100.f;
    type->finishColors();
    return type;
}

// Burst rate is bursts per second and count is particles per burst; a negative duration keeps the
// emitter going forever, as the endless test shows.
std::shared_ptr<ParticleEmitter> makeEmitter(float rate, int count, float delay, float duration)
{
    auto emitter = std::make_shared<ParticleEmitter>();
    emitter->burstRate = rate;
    emitter->burstCount = count;
    emitter->delay = delay;
    emitter->duration = duration;
    emitter->particleType = longLivedType();
    return emitter;
}

// Rate 2 with delay 0.5 puts bursts at 0.5 and 1.0 seconds, ten particles each; at 1.5 (delay plus
// duration) the emitter finishes without a third burst, so exactly two count changes are recorded.
TEST(ParticleEmitter, BurstsAfterTheDelayAndStopsAfterDelayPlusDuration)
{
    ParticleSystem system;
    auto emitter = makeEmitter(2.f, 10, 0.5f, 1.0f);
    // (time, particles) at every change of the count, and when the emitter finished.
    std::vector<std::pair<float, size_t>> changes;
    float finishedAt = -1;
    size_t count = 0;
    // The loop stops as soon as the emitter reports finished, with 200 steps as the bound.
    for (int i = 0; i < 200 && finishedAt < 0; ++i) {
        emitter->update(DT, system);
        // The recorded time is the emitter's time after the step, so a burst due at 0.5 shows up
        // at the first step boundary past 0.5.
        if (system.particles.size() != count)
            changes.emplace_back(emitter->elapsedTime, count = system.particles.size());
        if (emitter->finished)
            finishedAt = emitter->elapsedTime;
    }
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_GT(changes[0].first, 0.5f);
    EXPECT_LT(changes[0].first, 0.5f + DT + 1e-4f);
    EXPECT_EQ(changes[0].second, 10u);
    // The second burst lands within one step of 1.0 and never before it.
    EXPECT_NEAR(changes[1].first, 1.0f, DT);
    EXPECT_GE(changes[1].first, 1.0f);
    EXPECT_EQ(changes[1].second, 20u);
    EXPECT_GE(finishedAt, 1.5f);
    EXPECT_LT(finishedAt, 1.5f + DT);
}

// With rate 10 a burst is due every 0.1 seconds, the first at time zero because there is no delay.
TEST(ParticleEmitter, EndlessEmitterKeepsBurstingAtItsRate)
{
    ParticleSystem system;
    auto emitter = makeEmitter(10.f, 3, 0.f, -1.f);
    for (int i = 0; i < 121; ++i) // a little over 2 seconds
        emitter->update(DT, system);
    EXPECT_FALSE(emitter->finished);
    // Bursts 0..20 at 0.0, 0.1, ... 2.0 seconds.
    EXPECT_EQ(system.particles.size(), 21u * 3);
}

// Reseeding the shared generator before each spawn makes both runs draw the same sequence, so the
// lists must match element by element; each drawn value must also lie in the ranges set on the
// type.
TEST(ParticleEmitter, SeededGeneratorGivesTheSameParticlesWithinTheTypeRanges)
{
    const auto spawn = [] {
        stdext::random_generator().seed(1234);
        ParticleSystem system;
        auto emitter = makeEmitter(1.f, 50, 0.f, -1.f);
        ParticleType& type = *emitter->particleType;
        type.minPositionRadius = 5.f;
        type.maxPositionRadius = 10.f;
        type.minVelocity = 20.f;
        type.maxVelocity = 40.f;
        type.minSizeMultiplier = 1.f;
        type.maxSizeMultiplier = 2.f;
        type.minDuration = 1.f;
        type.maxDuration = 3.f;
        emitter->position = {100, 200};
        // One step at rate 1 with no delay fires just the first burst of 50.
        emitter->update(DT, system);
        return system.particles;
    };
    const auto first = spawn();
    const auto second = spawn();
    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(second.size(), 50u);
    for (size_t i = 0; i < first.size(); ++i) {
        const Particle& p = *first[i];
        EXPECT_EQ(p.position, second[i]->position);
        EXPECT_EQ(p.velocity, second[i]->velocity);
        EXPECT_EQ(p.startSize, second[i]->startSize);
        EXPECT_EQ(p.position, first[0]->position) << "one spawn point per burst";
        const float distance = std::hypot(p.position.x - 100.f, p.position.y - 200.f);
        // Distance is measured from the emitter position {100, 200}; the lower check accepts up to
        // 1.5 below the 5 minimum.
        EXPECT_GE(distance, 5.f - 1.5f);
        EXPECT_LE(distance, 10.f);
        const float speed = std::hypot(p.velocity.x, p.velocity.y);
        EXPECT_GE(speed, 20.f - 1e-3f);
        EXPECT_LE(speed, 40.f + 1e-3f);
        // With no size set, start width 32 times a multiplier of 1 to 2 gives widths 32 to 64, and
        // the final size stays equal to the start size.
        EXPECT_GE(p.startSize.width(), 32);
        EXPECT_LE(p.startSize.width(), 64);
        EXPECT_EQ(p.startSize, p.finalSize);
        EXPECT_GE(p.duration, 1.f);
        EXPECT_LE(p.duration, 3.f);
    }
    EXPECT_NE(first[0]->velocity, first[1]->velocity) << "each particle draws its own velocity";
}

// A one-second, fixed 10x10 particle with a single white colour at stop 0; tests override what
// they exercise.
Particle makeParticle()
{
    Particle p;
    p.duration = 1.f;
    p.startSize = p.finalSize = {10, 10};
    p.colors = {Color::white};
    p.colorsStops = {0.f};
    return p;
}

TEST(Particle, FadesLinearlyBetweenStopsAndMovesOnAtEachStop)
{
    Particle p = makeParticle();
    p.colors = {Color(0, 0, 0, 255), Color(255, 255, 255, 255)};
    p.colorsStops = {0.f, 1.f};
    p.elapsedTime = 0.25f;
    // The colour is taken at the time before this step: a quarter of the way from black to white
    // is 255 * 0.25 = 63.75, kept as 63.
    p.update(DT);
    EXPECT_EQ(p.color, Color(63, 63, 63, 255));

    Particle three = makeParticle();
    three.colors = {Color::red, Color::green, Color::blue};
    three.colorsStops = {0.f, 0.5f, 1.f};
    three.elapsedTime = 0.75f;
    // At 0.75 the particle has passed the 0.5 stop, so this step drops red and leaves the colour
    // at the default Color().
    three.update(DT);
    EXPECT_EQ(three.color, Color()) << "the step that passes a stop leaves the colour";
    EXPECT_EQ(three.colors.size(), 2u);
    // Repeating the step with green and blue in front: (0.75 - 0.5) / (1 - 0.5) = 0.5, an even
    // blend of the two.
    three.elapsedTime = 0.75f;
    three.update(DT);
    EXPECT_NEAR(three.color.gF(), Color::green.gF() * 0.5f, 0.01f);
    EXPECT_NEAR(three.color.bF(), Color::blue.bF() * 0.5f, 0.01f);

    // An endless particle, or one before its first stop, keeps the first colour instead of
    // blending past it out of the colour range.
    for (const auto& [duration, firstStop] : {std::pair{-2.f, 0.f}, std::pair{1.f, 0.5f}}) {
        Particle outside = makeParticle();
        outside.duration = duration;
        outside.colors = {Color::red, Color::blue};
        outside.colorsStops = {firstStop, 1.f};
        outside.elapsedTime = 0.25f;
        outside.update(DT);
        EXPECT_EQ(outside.color, Color::red) << duration << " " << firstStop;
    }

    // A single colour has no next colour to blend toward, so it stays as it is.
    Particle single = makeParticle();
    single.colors = {Color::red};
    single.update(DT);
    EXPECT_EQ(single.color, Color::red);
}

TEST(Particle, SizeGrowsInWholePixelsAndTheRectIsCentred)
{
    Particle p = makeParticle();
    p.duration = 2.f;
    p.startSize = {10, 10};
    p.finalSize = {20, 31}; // 21 / 2 truncates to 10 per second
    p.position = {100.7f, 50.f};
    p.elapsedTime = 1.f;
    p.update(DT);
    // After one second of two: width 10 + (20 - 10) / 2 = 15, height 10 + 10 = 20.
    EXPECT_EQ(p.size, Size(15, 20));
    // The rect's corner is the position less half the size: x 100.7 becomes 100, minus 15 / 2 = 7;
    // y 50 minus 20 / 2 = 10.
    EXPECT_EQ(p.rect, Rect(100 - 7, 50 - 10, 15, 20));
}

TEST(Particle, VelocityCountsUpwardsAndPhysicsCanStopEarly)
{
    Particle p = makeParticle();
    p.duration = 2.f;
    p.velocity = {10.f, 20.f};
    p.acceleration = {0.f, 5.f};
    p.position = {0.f, 0.f};
    // Half a second moves x by 10 * 0.5 = 5 and y by -(20 * 0.5) = -10, then velocity y becomes 20
    // + 5 * 0.5 = 22.5.
    p.update(0.5f);
    EXPECT_FLOAT_EQ(p.position.x, 5.f);
    EXPECT_FLOAT_EQ(p.position.y, -10.f) << "a positive vertical velocity moves up the screen";
    EXPECT_FLOAT_EQ(p.velocity.y, 22.5f) << "acceleration applies after the move";

    Particle stopped = makeParticle();
    stopped.duration = 2.f;
    stopped.startSize = {10, 10};
    stopped.finalSize = {30, 30};
    stopped.velocity = {100.f, 0.f};
    // From half a second on, position stops following velocity while size keeps growing toward
    // 30x30.
    stopped.ignorePhysicsAfter = 0.5f;
    float xAtHalf = 0;
    // xAtHalf predicts the position after each step that begins before 0.5 seconds, so it ends as
    // the position where physics stopped.
    while (stopped.elapsedTime < 1.f) {
        if (stopped.elapsedTime < 0.5f)
            xAtHalf = stopped.position.x + DT * 100.f;
        stopped.update(DT);
    }
    EXPECT_FLOAT_EQ(stopped.position.x, xAtHalf);
    // Around one second of two, the width is near 10 + 20 / 2 = 20.
    EXPECT_GT(stopped.size.width(), 18) << "size keeps changing after physics stops";
}

// A particle finishes once its elapsed time reaches its duration; a negative duration never
// finishes, however long it runs.
TEST(Particle, FinishesAtTheEndOfItsLife)
{
    Particle p = makeParticle();
    p.duration = 0.5f;
    p.elapsedTime = 0.5f;
    p.update(DT);
    EXPECT_TRUE(p.finished);

    Particle endless = makeParticle();
    endless.duration = -1.f;
    endless.elapsedTime = 1000.f;
    endless.update(DT);
    EXPECT_FALSE(endless.finished);
}

TEST(ParticleAffectors, GravityPullsDownOnlyWhileActive)
{
    GravityAffector gravity;
    Particle p = makeParticle();
    // A default gravity affector is inactive and leaves velocity alone.
    gravity.updateParticle(p, 1.f);
    EXPECT_EQ(p.velocity, PointF(0, 0)) << "inactive";
    gravity.active = true;
    // Half a second adds -4.9 to vertical velocity, matching the default gravity 9.8 at angle 270
    // degrees checked in the import tests.
    gravity.updateParticle(p, 0.5f);
    EXPECT_NEAR(p.velocity.x, 0.f, 1e-5f);
    EXPECT_FLOAT_EQ(p.velocity.y, -4.9f);
}

// In one second attraction adds its acceleration of 10 toward the affector position, which the
// (0,0) case shows is the origin; repelish reverses it, and a reduction of 50 gives -5 instead of
// -10.
TEST(ParticleAffectors, AttractionPullsOrPushesAndLeavesAParticleOnItsPosition)
{
    struct Case
    {
        bool repelish;
        float reduction;
        PointF from;
        PointF velocity;
    };
    const Case cases[] = {
        {false, 0.f, {10.f, 0.f}, {-10.f, 0.f}},
        {true, 0.f, {10.f, 0.f}, {10.f, 0.f}},
        {false, 50.f, {10.f, 0.f}, {-5.f, 0.f}},
        {false, 0.f, {0.f, 10.f}, {0.f, 10.f}}, // below on screen: pulled up, and y counts upwards
        {false, 0.f, {0.f, 0.f}, {0.f, 0.f}},
    };
    for (const Case& c : cases) {
        AttractionAffector attraction;
        attraction.active = true;
        attraction.acceleration = 10.f;
        attraction.repelish = c.repelish;
        attraction.reduction = c.reduction;
        Particle p = makeParticle();
        p.position = c.from;
        attraction.updateParticle(p, 1.f);
        EXPECT_EQ(p.velocity, c.velocity) << c.repelish << " " << c.reduction << " " << c.from.x << "," << c.from.y;
    }
}

// An affector stepped alone turns active within two steps after its 1 second delay, and finishes
// within one step after delay plus duration.
TEST(ParticleAffectors, DelayAndDurationBoundTheActiveTime)
{
    GravityAffector affector;
    affector.delay = 1.f;
    affector.duration = 0.5f;
    float activeFrom = -1, finishedAt = -1;
    for (int i = 0; i < 200 && finishedAt < 0; ++i) {
        affector.update(DT);
        if (affector.active && activeFrom < 0)
            activeFrom = affector.elapsedTime;
        if (affector.finished)
            finishedAt = affector.elapsedTime;
    }
    EXPECT_GT(activeFrom, 1.f);
    EXPECT_LT(activeFrom, 1.f + 2 * DT + 1e-4f);
    EXPECT_GE(finishedAt, 1.5f);
    EXPECT_LT(finishedAt, 1.5f + DT + 1e-4f);
}

// Freezes the global clock at zero, so updates see only the times set with setMicros; the
// destructor unfreezes it so later tests get a running clock.
class ParticleSystemClock : public ::testing::Test
{
protected:
    ParticleSystemClock()
    {
        g_clock.freeze(true);
        g_clock.setMicros(0);
    }
    ~ParticleSystemClock() override { g_clock.freeze(false); }
};

// ParticleSystem::update spends the time since lastUpdateTime in whole DT steps and carries the
// remainder to the next call.
TEST_F(ParticleSystemClock, ConsumesTimeInWholeStepsAndCarriesTheRest)
{
    auto system = std::make_shared<ParticleSystem>();
    auto emitter = makeEmitter(1.f, 1, 0.f, -1.f);
    system->emitters.push_back(emitter);

    g_clock.setMicros(40000);
    // 40 ms holds two whole steps; lastUpdateTime moves on by just those two, and the first burst
    // yields one particle.
    system->update();
    EXPECT_FLOAT_EQ(emitter->elapsedTime, 2 * DT);
    EXPECT_NEAR(system->lastUpdateTime, 2 * DT, 1e-6f);
    EXPECT_EQ(system->particles.size(), 1u);

    g_clock.setMicros(45000); // 11.8 ms after the last consumed step
    system->update();
    EXPECT_FLOAT_EQ(emitter->elapsedTime, 2 * DT) << "less than a step does nothing";

    // At 50 ms the carried remainder plus the new time reaches one more whole step.
    g_clock.setMicros(50000);
    system->update();
    EXPECT_FLOAT_EQ(emitter->elapsedTime, 3 * DT);
}

TEST_F(ParticleSystemClock, AffectorsActOnParticlesBeforeTheyMove)
{
    auto system = std::make_shared<ParticleSystem>();
    auto particle = std::make_shared<Particle>(makeParticle());
    particle->duration = 10.f;
    system->particles.push_back(particle);
    auto gravity = std::make_shared<GravityAffector>();
    gravity->delay = 1.f;
    system->affectors.push_back(gravity);

    g_clock.setMicros(900000);
    system->update();
    EXPECT_EQ(particle->velocity, PointF(0, 0)) << "the delay holds the affector back";
    EXPECT_EQ(particle->position, PointF(0, 0));

    // At 1.1 seconds gravity is active; velocity points down (negative y), and with y flipped on
    // screen the position grows.
    g_clock.setMicros(1100000);
    system->update();
    EXPECT_LT(particle->velocity.y, 0.f);
    EXPECT_GT(particle->position.y, 0.f) << "falling down the screen";
}

// poll removes finished systems from an effect, then drops the effect once it has none. A 20 ms
// particle finishes within a few 20 ms passes, and the loop stops once no effects remain, with 10
// passes as the bound.
TEST_F(ParticleSystemClock, ManagerDropsFinishedSystemsAndThenTheEffect)
{
    // terminate clears effects and types left in the global manager by earlier tests.
    g_particles.terminate();
    auto effect = std::make_shared<ParticleEffect>();
    auto system = std::make_shared<ParticleSystem>();
    auto particle = std::make_shared<Particle>(makeParticle());
    particle->duration = 0.02f;
    system->particles.push_back(particle);
    effect->systems.push_back(system);
    g_particles.addEffect(effect);

    int64_t micros = 0;
    for (int pass = 0; pass < 10 && !g_particles.getEffects().empty(); ++pass) {
        micros += 20000;
        g_clock.setMicros(micros);
        g_particles.poll();
    }
    EXPECT_TRUE(system->finished);
    EXPECT_TRUE(effect->systems.empty());
    EXPECT_TRUE(g_particles.getEffects().empty());
}

// An unknown name returns null and logs one error, and neither a type nor an effect is added; the
// stored message carries the level prefix.
TEST(ParticleManager, CreatingAnUnknownEffectLogsAndChangesNothing)
{
    g_particles.terminate();
    g_logger.clearHistory();
    expectLog(Fw::LogError, "failed to create effect 'nothing': effect type not found");
    EXPECT_EQ(g_particles.createEffect("nothing"), nullptr);
    EXPECT_TRUE(g_particles.getEffectsTypes().empty());
    EXPECT_TRUE(g_particles.getEffects().empty());
    const auto history = g_logger.history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().message, "ERROR: failed to create effect 'nothing': effect type not found");
}

// With no colours set, finishColors fills in one half-transparent white at stop 0; it throws when
// colour and stop counts differ, here two colours against the one default stop.
TEST(ParticleType, ColoursDefaultToHalfTransparentWhiteAndMustPairWithStops)
{
    ParticleType plain;
    plain.finishColors();
    ASSERT_EQ(plain.colors.size(), 1u);
    EXPECT_EQ(plain.colors[0], Color(255, 255, 255, 128));
    EXPECT_EQ(plain.colorsStops, std::vector<float>{0.f});

    ParticleType twoColours;
    twoColours.colors = {Color::red, Color::blue};
    try {
        twoColours.finishColors();
        FAIL() << "two colours with the default stop";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "particle has 2 colors and 1 color stops: expected one stop per color");
    }
}

} // namespace
