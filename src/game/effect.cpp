/*
 * Each effect takes its sprite type from the effect table by id, works out on appearing how long
 * it lasts, and removes itself from the map once that time has passed. onAppear sets m_duration
 * and stores the start time, and draw reads that start time to pick the animation phase. Drawing
 * runs in draw tasks that share the start time atomically with the logic task. With an animator,
 * the draw task that sees a loop end moves the start forward. Without one, phases advance at a
 * fixed frame time and the last phase is held.
 */
#include "game/effect.h"

#include <algorithm>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/client.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/redraw.h"
#include "game/thingtypelookup.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "map/map.h"

namespace {

constexpr uint16_t LONG_EFFECT_ID = 33;

// The sum of the phases' longer durations.
uint32_t animatorTotal(const ThingAnimator& animator)
{
    // Each phase counts with the larger of its two durations, whichever order they are stored in;
    // e.g. phases (100, 200) and (150, 120) total 350 ms.
    uint32_t total = 0;
    for (const auto& [minimum, maximum] : animator.getPhaseDurations())
        total += std::max(minimum, maximum);
    return total;
}

} // namespace

ThingType* Effect::getThingType() const { return findThingType(m_id, ThingCategoryEffect); }

void Effect::setId(uint32_t id)
{
    // Only the low 16 bits name the type; an id of no type keeps the old one.
    const auto low = static_cast<uint16_t>(id);
    if (isThingIdInTable(low, ThingCategoryEffect))
        m_id = low;
}

// An id of 0 is ignored, so the position is not even set. A type that is missing or has a pattern
// count of 0 is logged after the position is already set, and the patterns are left unchanged.
void Effect::setPosition(const Position& position, uint8_t stackPos)
{
    if (m_id == 0)
        return;
    Thing::setPosition(position, stackPos);
    const ThingType* type = getThingType();
    const int numX = type ? type->getNumPatternX() : 0;
    const int numY = type ? type->getNumPatternY() : 0;
    if (numX == 0 || numY == 0) {
        g_logger.warning("Failed to send magic effect {}. No sprites declared.", m_id);
        return;
    }
    m_xPattern = static_cast<uint8_t>(position.x % numX);
    m_yPattern = static_cast<uint8_t>(position.y % numY);
}

uint32_t Effect::frameTime() const
{
    const uint32_t ticks = g_gameConfig.getEffectTicksPerFrame();
    return m_id == LONG_EFFECT_ID ? ticks * 4 : ticks;
}

// With the animation feature the duration is one pass of the animator's phases times its loop
// count, taken as at least 1. Without it, the duration is the frame time times the idle phase
// count, and a missing type gives a duration of 0.
void Effect::onAppear()
{
    ThingType* type = getThingType();
    if (g_game.getFeature(Qln::FeatureAnimations)) {
        const ThingAnimator* animator = type ? frameAnimator(*type) : nullptr;
        if (!animator)
            return;
        const auto loops = static_cast<uint16_t>(std::max<int>(1, animator->getLoopCount()));
        m_duration = static_cast<uint16_t>(static_cast<uint16_t>(animatorTotal(*animator)) * loops);
    } else {
        m_duration = static_cast<uint16_t>(frameTime() * static_cast<uint32_t>(type ? idlePhaseCount(*type) : 0));
    }
    m_animationStart.store(g_clock.millis(), std::memory_order_relaxed);

    // A weak reference lets the effect be released before its removal runs; in that case the
    // callback finds nothing and does nothing.
    const std::weak_ptr<Thing> weakSelf = static_self_cast<Thing>();
    g_dispatcher.scheduleCallback(
        [weakSelf] {
            if (const auto self = weakSelf.lock())
                g_map.removeThing(self);
        },
        m_duration);
}

// Unsigned mode counts columns backwards from one before the last. With 3 columns, dx 0 gives 1 -
// 0 - 3 = -2, plus 3 = 1; dx 1 gives -3 + 3 = 0.
int Effect::patternColumn(int32_t dx, int count, bool signedPatterns)
{
    if (count <= 0)
        return 0;
    if (signedPatterns) {
        const int column = dx % count;
        return column < 0 ? column + count : column;
    }
    int column = 1 - static_cast<int>(static_cast<uint32_t>(dx) % static_cast<uint32_t>(count)) - count;
    if (column < 0)
        column += count;
    // Wider types can still come out negative: draw their first column.
    return std::max(column, 0);
}

int Effect::patternRow(int32_t dy, int count, bool signedPatterns)
{
    if (count <= 0)
        return 0;
    if (signedPatterns) {
        const int row = dy % count;
        return row < 0 ? row + count : row;
    }
    // A negative dy is reduced through its unsigned bit pattern. With 3 rows, dy -1 gives
    // 4294967295 % 3 = 0, while signed mode gives 2.
    return static_cast<int>(static_cast<uint32_t>(dy) % static_cast<uint32_t>(count));
}

void Effect::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDrawWith(Color::white))
        return;
    int64_t start = m_animationStart.load(std::memory_order_relaxed);
    int64_t elapsed = g_clock.millis() - start;
    // The delay counts from m_animationStart, and nothing is drawn until it is over; a redraw is
    // requested for the moment it ends.
    if (elapsed < m_drawDelay) {
        redraw::dueIn(m_drawDelay - elapsed);
        return;
    }

    ThingType* type = getThingType();
    int phase = 0;
    if (m_animate) {
        if (g_game.getFeature(Qln::FeatureAnimations)) {
            const ThingAnimator* animator = frameAnimator(*type);
            if (!animator)
                return;
            bool cycleDone = false;
            phase = animatorPhaseAt(*animator, 1.0, elapsed, cycleDone);
            // One restart however many draw tasks see the cycle end.
            if (cycleDone)
                m_animationStart.compare_exchange_strong(start, g_clock.millis(), std::memory_order_relaxed);
        } else {
            // Phases step every frame time and stop at the last phase. E.g. with a frame time of
            // 100 ms and 250 ms elapsed, phase 2 is drawn and a redraw is requested in 50 ms.
            const int phases = idlePhaseCount(*type);
            const uint32_t frame = frameTime();
            phase = frame == 0 ? 0 : static_cast<int>(std::min<int64_t>(phases - 1, elapsed / frame));
            phase = std::max(phase, 0);
            if (frame != 0 && phase < phases - 1)
                redraw::dueIn(frame - elapsed % frame);
        }
    }

    const Position& centre = g_map.getCentralPosition();
    const bool signedPatterns = g_game.getFeature(Qln::FeatureSignedEffectPatterns);
    // The patterns are taken relative to the map's central position, not from the values
    // setPosition stored.
    const int xPattern = patternColumn(m_position.x - centre.x, type->getNumPatternX(), signedPatterns);
    const int yPattern = patternRow(m_position.y - centre.y, type->getNumPatternY(), signedPatterns);

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    if (g_drawPool.getCurrentType() == DrawPoolType::MAP && drawThings && g_client.getEffectAlpha() < 1.f)
        pool->setOpacity(g_client.getEffectAlpha());
    if (m_shaderId != 0)
        pool->setShaderProgram(g_shaders.getShaderById(m_shaderId));
    type->draw(dest, 0, xPattern, yPattern, 0, phase, Color::white, drawThings, lightView);
}
