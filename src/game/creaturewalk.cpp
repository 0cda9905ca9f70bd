// Walking and jumping of creatures: the step duration under the game's speed law, the slide of
// one square, the walking frames, static walking and the jump.
#include <algorithm>
#include <cmath>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/eventdispatcher.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/thingtypelookup.h"
#include "map/map.h"
#include "map/tile.h"

namespace {

// Ground speed used when the square has no tile or its tile reports a ground speed of 0.
constexpr uint16_t DEFAULT_GROUND_SPEED = 150;
// From this client version on, inclusive, the step interval is rounded up to a multiple of the
// server beat.
constexpr uint16_t ROUNDED_STEPS_VERSION = 860;
// Only versions above this one use the configured diagonal factors; 810 itself and older take
// twice the straight duration.
constexpr uint16_t DIAGONAL_FACTOR_VERSION = 810;
constexpr uint16_t MAX_WALK_TICK_PERIOD = 16; // ms

// The speed law's coefficients; logic task only.
double s_speedA = 0;
double s_speedB = 0;
double s_speedC = 0;

// Counts every value from NorthEast up to, but not including, InvalidDirection as diagonal, so it
// relies on that enum order.
bool isDiagonal(uint8_t direction) { return direction >= Qln::NorthEast && direction < Qln::InvalidDirection; }

// Milliseconds as a 16-bit duration: longer ones stay at the longest, never wrap to short.
uint16_t clampMillis(double ms) { return static_cast<uint16_t>(std::clamp(ms, 0.0, 65535.0)); }

int roundToInt(double value) { return static_cast<int>(std::lround(value)); }

} // namespace

// Setting any coefficient to 0 turns the speed law off, because hasSpeedFormula requires all three
// to be non-zero; getStepDuration then divides by m_speed.
void Creature::setSpeedFormula(double a, double b, double c)
{
    s_speedA = a;
    s_speedB = b;
    s_speedC = c;
}

bool Creature::hasSpeedFormula()
{
    // A NaN counts as set, like any value other than 0.
    return g_game.getFeature(Qln::FeatureSpeedLaw) && s_speedA != 0 && s_speedB != 0 && s_speedC != 0;
}

// Computes round(A·ln(doubledSpeed/2 + B) + C) and keeps it within 1..65535. The result is never
// 0, which getStepDuration would treat as no pace.
uint16_t Creature::stepSpeedFor(uint16_t doubledSpeed)
{
    // The test is negated so that a NaN B also takes this early return of the slowest step speed.
    if (!(doubledSpeed > -s_speedB))
        return 1;
    // floor(x + 0.5) rounds halves upward. E.g. doubledSpeed 200, B -99 and C 3.6 give ln(1) = 0,
    // and floor(4.1) = 4.
    const double value = std::floor(s_speedA * std::log(doubledSpeed / 2.0 + s_speedB) + s_speedC + 0.5);
    // Coefficients that give no finite step speed walk at the slowest pace instead of
    // converting an undefined value.
    if (!std::isfinite(value))
        return 1;
    return static_cast<uint16_t>(std::clamp(value, 1.0, 65535.0));
}

// InvalidDirection takes the ground speed from the last step's target square, and any other
// direction from the square one step that way. Whether the diagonal duration applies follows
// m_lastStepDirection, not this argument.
uint16_t Creature::getStepDuration(bool ignoreDiagonal, uint8_t direction)
{
    if (m_speed == 0)
        return 0;

    Position square =
        direction == Qln::InvalidDirection ? m_lastStepToPosition : translatedToDirection(m_position, direction);
    if (!square.isValid())
        square = m_position;
    const TilePtr tile = g_map.getTile(square);
    uint16_t groundSpeed = tile ? tile->getGroundSpeed() : 0;
    if (groundSpeed == 0)
        groundSpeed = DEFAULT_GROUND_SPEED;

    // The cache is keyed only on ground speed and m_speed; a change of step speed, version, beat
    // or configuration alone does not recompute it.
    if (groundSpeed != m_stepCache.groundSpeed || m_speed != m_stepCache.speed) {
        m_stepCache.groundSpeed = groundSpeed;
        m_stepCache.speed = m_speed;
        const uint32_t divisor = hasSpeedFormula() ? m_stepSpeed : m_speed;
        // A step speed not yet computed gives no pace: shown as done at once.
        uint32_t interval = divisor == 0 ? 0 : groundSpeed * 1000u / divisor;
        const bool newFormula = g_gameConfig.isForcingNewWalkingFormula();
        const uint16_t version = g_game.getClientVersion();
        const uint32_t beat = g_game.getServerBeat();
        // A beat of 0 (the login message sets it) leaves the interval unrounded.
        if ((newFormula || version >= ROUNDED_STEPS_VERSION) && beat > 0)
            interval = (interval + beat - 1) / beat * beat;
        m_stepCache.duration = clampMillis(interval);
        // Gives about one update per sprite pixel, capped at 16 ms. E.g. 700 ms over a sprite size
        // of 32 gives 21, which is capped to 16; a duration below the sprite size gives 0.
        m_stepCache.walkTickPeriod = static_cast<uint16_t>(
            std::min<uint32_t>(m_stepCache.duration / g_gameConfig.getSpriteSize(), MAX_WALK_TICK_PERIOD));
        double factor = 2.0;
        if (version > DIAGONAL_FACTOR_VERSION || newFormula)
            factor =
                isPlayer() ? g_gameConfig.getPlayerDiagonalWalkSpeed() : g_gameConfig.getCreatureDiagonalWalkSpeed();
        // The diagonal duration is truncated; the old factor 2 turns 700 ms into 1400 ms.
        m_stepCache.diagonalDuration = clampMillis(std::trunc(m_stepCache.duration * factor));
    }

    uint32_t duration =
        ignoreDiagonal || !isDiagonal(m_lastStepDirection) ? m_stepCache.duration : m_stepCache.diagonalDuration;
    // The followed local player gets 10 ms more for each pending pre-walk, and 10 ms even when
    // none is pending.
    if (m_cameraFollowing && isLocalPlayer())
        duration += 10 * std::max<size_t>(1, getPreWalkCount());
    return clampMillis(duration);
}

// Measured against the straight duration even after a diagonal step, and not capped: it passes 1
// once the timer overruns.
float Creature::getStepProgress() const
{
    if (m_stepCache.duration == 0)
        return 1.f;
    return static_cast<float>(m_walkTimer.ticksElapsed()) / m_stepCache.duration;
}

// Unlike getStepProgress, this uses the diagonal duration after a diagonal step; the result turns
// negative once the step overruns.
float Creature::getStepTicksLeft() const
{
    const uint16_t duration = isDiagonal(m_lastStepDirection) ? m_stepCache.diagonalDuration : m_stepCache.duration;
    return static_cast<float>(duration) - static_cast<float>(m_walkTimer.ticksElapsed());
}

// Records the step, faces its direction, resets the timer and pixels, and runs the first update at
// once; that update schedules the rest.
void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if (oldPos == newPos)
        return;
    m_lastStepDirection = getDirectionFromPos(oldPos, newPos);
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    setDirection(m_lastStepDirection);

    m_walking = true;
    m_walkTimer.restart();
    m_walkedPixels = 0;
    m_walkTurnDirection = Qln::InvalidDirection;
    // Cancelling the pending phase reset keeps the walking frames running when steps follow each
    // other within one server beat.
    if (m_walkFinishAnimationEvent) {
        m_walkFinishAnimationEvent->cancel();
        m_walkFinishAnimationEvent = nullptr;
    }
    nextWalkUpdate();
    refreshDrawElevation();
}

void Creature::stopWalk()
{
    if (m_walking)
        terminateWalk();
}

void Creature::turn(uint8_t direction)
{
    if (m_walking)
        m_walkTurnDirection = direction;
    else
        setDirection(direction);
}

void Creature::nextWalkUpdate()
{
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }

    const int S = g_gameConfig.getSpriteSize();
    const uint16_t duration = getStepDuration(true);
    // Without a pace (speed 0, or a step of 0 ms) the step shows as done at once.
    int pixels = S;
    if (duration > 0) {
        const float msPerPixel = static_cast<float>(duration) / static_cast<float>(S);
        // The pace uses the straight duration even for diagonals. E.g. 700 ms over 32 pixels is
        // 21.875 ms per pixel, so 350 ms elapsed gives 16 pixels.
        pixels = std::min(S, static_cast<int>(static_cast<float>(m_walkTimer.ticksElapsed()) / msPerPixel));
    }
    // Taking the maximum keeps the slide from moving backwards if the duration grows mid-step.
    m_walkedPixels = static_cast<uint8_t>(std::max<int>(m_walkedPixels, pixels));

    updateWalkAnimation();
    const Point oldOffset = getWalkOffset();
    // The offset must be updated before updateWalkingTile, which picks the tile from it.
    updateWalkOffset(m_walkedPixels);
    updateWalkingTile();
    if (m_cameraFollowing && getWalkOffset() != oldOffset)
        g_map.notifyCameraMove();

    if (m_walkedPixels >= S)
        terminateWalk();
    onWalkUpdate();

    if (m_walking)
        scheduleWalkUpdate();
}

void Creature::scheduleWalkUpdate()
{
    // The event holds a shared pointer, so the creature stays alive until the event runs. It
    // clears m_walkUpdateEvent first so that nextWalkUpdate does not cancel the running event.
    const auto self = static_self_cast<Creature>();
    const auto update = [self] {
        self->m_walkUpdateEvent = nullptr;
        self->nextWalkUpdate();
    };
    // The followed creature moves every pass, so that the camera glides.
    if (m_cameraFollowing)
        m_walkUpdateEvent = g_dispatcher.addEvent(update);
    else
        m_walkUpdateEvent = g_dispatcher.scheduleEvent(update, m_stepCache.walkTickPeriod);
}

// The offset is the part of the square still to walk, pointing back toward the old square. E.g.
// with a sprite size of 32 and 10 pixels walked east, x is -22.
void Creature::updateWalkOffset(uint8_t totalPixelsWalked)
{
    const int S = g_gameConfig.getSpriteSize();
    const int left = S - totalPixelsWalked;
    int x = 0;
    int y = 0;
    const uint8_t direction = m_direction;
    if (direction == Qln::North || direction == Qln::NorthEast || direction == Qln::NorthWest)
        y = left;
    else if (direction == Qln::South || direction == Qln::SouthEast || direction == Qln::SouthWest)
        y = -left;
    if (direction == Qln::East || direction == Qln::NorthEast || direction == Qln::SouthEast)
        x = -left;
    else if (direction == Qln::West || direction == Qln::SouthWest || direction == Qln::NorthWest)
        x = left;
    m_walkOffsetX = x;
    m_walkOffsetY = y;
}

// Shifts the offset by 2S-1 into a 3x3 grid around m_position and picks the cell it falls in. The
// centre cell covers offsets from 1-S to 0, so moves north or west count on the old square until
// the slide ends, while moves south or east count on the new one at once. E.g. S 32 and y offset
// 31 give p.y 94, which is the row for dy +1.
void Creature::updateWalkingTile()
{
    const int S = g_gameConfig.getSpriteSize();
    const Point displacement = g_game.getFeature(Qln::FeatureSignedDisplacement) ? Point(0, 0) : getDisplacement();
    const Point p = getWalkOffset() - displacement + Point(2 * S - 1, 2 * S - 1);

    TilePtr next;
    // An offset outside the grid leaves next empty, so the creature ends up on no walking tile.
    for (int dx = -1; dx <= 1 && !next; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const int left = (dx + 1) * S;
            const int top = (dy + 1) * S;
            if (p.x >= left && p.x < left + S && p.y >= top && p.y < top + S) {
                next = g_map.getOrCreateTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
                break;
            }
        }
    }
    if (next == m_walkingTile)
        return;

    const CreaturePtr self = static_self_cast<Creature>();
    if (m_walkingTile)
        m_walkingTile->removeWalkingCreature(self);
    if (next) {
        next->addWalkingCreature(self);
        const Position& pos = next->getPosition();
        if (m_cameraFollowing && pos.isValid() && pos.z <= g_gameConfig.getMapMaxZ())
            g_map.notifyTileUpdate(pos);
    }
    m_walkingTile = next;
    refreshDrawElevation();
}

// The walk frame returns to 0 only one server beat later; a walk started in between cancels that
// reset.
void Creature::terminateWalk()
{
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }
    if (m_walkTurnDirection != Qln::InvalidDirection) {
        setDirection(m_walkTurnDirection);
        m_walkTurnDirection = Qln::InvalidDirection;
    }
    if (m_walkingTile) {
        m_walkingTile->removeWalkingCreature(static_self_cast<Creature>());
        m_walkingTile = nullptr;
    }
    refreshDrawElevation();
    m_walkedPixels = 0;
    m_walkOffsetX = 0;
    m_walkOffsetY = 0;
    m_walking = false;

    if (m_walkFinishAnimationEvent)
        m_walkFinishAnimationEvent->cancel();
    const auto self = static_self_cast<Creature>();
    m_walkFinishAnimationEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_walkAnimationPhase = 0;
            self->m_walkFinishAnimationEvent = nullptr;
        },
        g_game.getServerBeat());
}

uint16_t Creature::walkFrameCount() const
{
    const LookKey key = m_lookKey;
    // Looks of other categories have no walking frames, and the animator's phase count takes
    // precedence over the type's own.
    if (key.category != ThingCategoryCreature)
        return 0;
    // A mount without a thing type times the steps as no mount.
    ThingType* type = key.mount != 0 ? findThingType(key.mount, ThingCategoryCreature) : nullptr;
    if (!type)
        type = findThingType(key.id, key.category);
    if (!type)
        return 0;
    int phases = type->getAnimator() ? type->getAnimator()->getAnimationPhases() : type->getAnimationPhases();
    // Without the animation feature the first phase is the standing frame.
    if (!g_game.getFeature(Qln::FeatureAnimations) && phases > 2)
        --phases;
    return static_cast<uint16_t>(std::max(phases, 0));
}

// Cycles the frames 1..frames, with 0 as the standing frame. The interval is the duration over a
// divisor, clamped to bounds: with 8 frames and the animation feature, the divisor is trunc(8 /
// 1.5) = 5, and 700 ms gives 140, clamped to 80 ms.
void Creature::updateWalkAnimation()
{
    const int frames = walkFrameCount();
    if (frames == 0)
        return;
    const int S = g_gameConfig.getSpriteSize();
    // Full pixels while the timer is still inside getStepDuration() show the standing frame
    // instead of advancing.
    if (m_walkedPixels >= S && m_walkTimer.ticksElapsed() < getStepDuration()) {
        m_walkAnimationPhase = 0;
        return;
    }

    const int duration = m_staticWalkingSpeed > 0 ? m_staticWalkingSpeed : getStepDuration();
    double divisor = frames;
    int minimum = 20;
    const int maximum = frames > 2 ? 80 : 205;
    if (g_game.getFeature(Qln::FeatureAnimations) && frames > 2) {
        divisor = std::trunc(frames / 1.5);
        minimum = 30;
    }
    const int interval = std::clamp(static_cast<int>(duration / divisor), minimum, maximum);
    if (m_walkAnimationTimer.ticksElapsed() < interval)
        return;
    const int next = m_walkAnimationPhase + 1;
    m_walkAnimationPhase = static_cast<uint8_t>(next > frames ? 1 : next);
    m_walkAnimationTimer.restart();
}

// Static walking shares m_walkUpdateEvent with normal walking, so calling this also cancels a
// running walk's updates; a speed of 0 shows the standing frame.
void Creature::setStaticWalking(uint16_t speed)
{
    if (!canDrawWith(Color::white))
        return;
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }
    m_staticWalkingSpeed = speed;
    if (speed == 0) {
        m_walkAnimationPhase = 0;
        return;
    }
    // E.g. a speed of 400 over a sprite size of 32 repeats every 12 ms; a speed below the sprite
    // size gives a period of 0.
    const int period = std::min<int>(speed / g_gameConfig.getSpriteSize(), MAX_WALK_TICK_PERIOD);
    const auto self = static_self_cast<Creature>();
    m_walkUpdateEvent = g_dispatcher.cycleEvent(
        [self] {
            // Only this event keeps the creature: nothing shows it any more.
            if (self.use_count() == 1 && self->m_walkUpdateEvent) {
                self->m_walkUpdateEvent->cancel();
                self->m_walkUpdateEvent = nullptr;
                return;
            }
            self->updateWalkAnimation();
        },
        period);
}

void Creature::jump(int height, int duration)
{
    // A new jump is refused while the current offset is non-zero; updateJump keeps itself going
    // until the duration ends.
    if (m_jumpOffset != 0.f)
        return;
    m_jumpTimer.restart();
    m_jumpHeight = static_cast<float>(height);
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

void Creature::updateJump()
{
    const auto t = static_cast<double>(m_jumpTimer.ticksElapsed());
    // A jump without height or time has nothing to show and ends at once.
    if (t >= m_jumpDuration || m_jumpDuration <= 0 || m_jumpHeight == 0) {
        m_jumpOffset = 0.f;
        return;
    }
    const float h = m_jumpHeight;
    const float d = m_jumpDuration;
    // Builds h(t) = a·t² + b·t, which is 0 at t 0 and at d and peaks at height h at d/2. E.g. h 20
    // and d 400 give a = -0.0005 and b = 0.2, so t 100 gives -5 + 20 = 15.
    const double a = -4.f * h / (d * d);
    const double b = 4.f * h / d;
    const double height = a * t * t + b * t;
    m_jumpOffset = static_cast<float>(height);
    if (m_cameraFollowing)
        g_map.notifyCameraMove();

    // The next update comes when the height reaches the next whole pixel.
    const int r = roundToInt(height);
    // Inverts the parabola for the time at which the height reaches r+s, with s rising before the
    // half and falling after. E.g. from t 100 and r 15, target 16 gives about 111 ms. A target
    // above the peak clamps the square root to 0, which yields the peak time.
    const int half = static_cast<int>(d * 0.5);
    const auto directionAt = [half](double time, int current) { return time < half ? 1 : time > half ? -1 : current; };
    int s = directionAt(t, 0);
    const int now = static_cast<int>(t);
    int next = now;
    for (int i = 1; i <= 2; ++i) {
        const double x = r + i * s;
        next = roundToInt((std::sqrt(std::max(0.0, 4 * a * x + b * b)) * s - b) / (2 * a));
        s = directionAt(next, s);
        if (next != now)
            break;
    }
    const auto self = static_self_cast<Creature>();
    // Always forward, so that a rounding at the top cannot stall the jump.
    g_dispatcher.scheduleCallback([self] { self->updateJump(); }, std::max(1, next - now));
}
