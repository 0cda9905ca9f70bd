/*
 * A projectile that flies between two positions and then removes itself from the map. setId checks
 * the type id against the missile table. setPath sets the start square, the direction patterns,
 * the flight time and the pixel distance to travel, and schedules the removal. draw moves the
 * sprite by the fraction of the flight time that has passed. Until setPath runs, the duration is
 * 0, so draw uses a progress of 1 with a zero delta.
 */
#include "game/missile.h"

#include <algorithm>
#include <cmath>

#include "assets/thingtype.h"
#include "core/eventdispatcher.h"
#include "game/client.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/redraw.h"
#include "game/thingtypelookup.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "map/map.h"

namespace {

// Flight direction -> (xPattern, yPattern); any other direction draws (1, 1).
constexpr uint8_t DIRECTION_PATTERNS[8][2] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};

} // namespace

// Uses m_id, which is 0 when setId rejected the id.
ThingType* Missile::getThingType() const { return findThingType(m_id, ThingCategoryMissile); }

void Missile::setId(uint32_t id)
{
    // Only the low 16 bits name the type.
    const auto low = static_cast<uint16_t>(id);
    // For example, an id of 0x10005 keeps its low bits, 5, when the table holds 5, and otherwise
    // becomes 0.
    m_id = isThingIdInTable(low, ThingCategoryMissile) ? low : 0;
}

void Missile::setDirection(uint8_t direction)
{
    m_direction = direction;
    // Directions 0 to 7 index the table; the default m_direction of 8 and any other value use (1,
    // 1).
    if (direction < 8) {
        m_xPattern = DIRECTION_PATTERNS[direction][0];
        m_yPattern = DIRECTION_PATTERNS[direction][1];
    } else {
        m_xPattern = 1;
        m_yPattern = 1;
    }
}

void Missile::setPath(const Position& fromPosition, const Position& toPosition)
{
    m_position = fromPosition;
    const int dx = toPosition.x - fromPosition.x;
    const int dy = toPosition.y - fromPosition.y;
    // The squares are taken in double. For example, dx 3 and dy 4 give a distance of 5.
    const auto distance = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));

    // The callback holds only a weak pointer, so the pending removal does not keep the missile
    // alive; if the missile is already gone, the callback does nothing.
    const std::weak_ptr<Thing> weakSelf = static_self_cast<Thing>();
    const auto remove = [weakSelf] {
        if (const auto self = weakSelf.lock())
            g_map.removeThing(self);
    };
    // A path with no length skips the direction and timing and is removed on the next dispatcher
    // pass.
    if (distance == 0.f) {
        g_dispatcher.addEvent(remove);
        return;
    }

    setDirection(getDirectionFromPos(fromPosition, toPosition));
    // The flight time grows with the square root of the length: 4 squares at 10 ticks per frame
    // give 2 * 2 * 10 = 40.
    m_duration = std::sqrt(distance) * 2.f * g_gameConfig.getMissileTicksPerFrame();
    const int spriteSize = g_gameConfig.getSpriteSize();
    // The full pixel offset from start to end: dx 3 with a sprite size of 32 gives 96.
    m_delta = Point(dx * spriteSize, dy * spriteSize);
    m_animationTimer.restart();
    // Positions come from the server: a path longer than 255 squares counts as 255.
    m_distance = static_cast<uint8_t>(std::min(distance, 255.f));
    // The delay is the duration truncated to an int, so 40.7 schedules the removal after 40.
    g_dispatcher.scheduleCallback(remove, static_cast<int>(m_duration));
}

void Missile::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDrawWith(Color::white))
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // Progress is the fraction of the flight time elapsed; with no duration it counts as finished.
    const float progress = m_duration > 0.f ? static_cast<float>(m_animationTimer.ticksElapsed()) / m_duration : 1.f;
    // In flight it moves every frame.
    if (progress < 1.f)
        redraw::dueIn(0);
    // The draw order and the missile opacity apply only in the map pool.
    const bool onMap = g_drawPool.getCurrentType() == DrawPoolType::MAP;
    if (onMap) {
        pool->setDrawOrder(DrawOrder::FOURTH);
        if (drawThings && g_client.getMissileAlpha() < 1.f)
            pool->setOpacity(g_client.getMissileAlpha());
    }
    if (m_shaderId != 0)
        pool->setShaderProgram(g_shaders.getShaderById(m_shaderId));
    const float scale = pool->getScaleFactor();
    // The offset is truncated twice, before and after scaling: a delta of 96 at progress 0.5 and
    // scale 2 gives 48 * 2 = 96 pixels.
    const Point offset(static_cast<int>(static_cast<int>(m_delta.x * progress) * scale),
                       static_cast<int>(static_cast<int>(m_delta.y * progress) * scale));
    getThingType()->draw(dest + offset, 0, m_xPattern, m_yPattern, 0, 0, Color::white, drawThings, lightView);
    // Restores the first draw order so that later draws in this pool do not inherit the fourth.
    pool->setDrawOrder(DrawOrder::FIRST);
}
