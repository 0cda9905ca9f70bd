/*
 * Holds paperdoll layers: the manager keeps one template per id, resolving its creature thing type
 * lazily on lookup, and creatures draw clones of those templates. Setters on the logic task fill
 * colours, addons, per-direction offsets, opacity, speed and shader. Draw picks the offset entry
 * for the direction and mount state, shifts by the scaled offset, and draws the thing type's base
 * and addon rows with the four outfit colour layers. The animation phase comes from the thing
 * type's animator, timed by a per-paperdoll timer under a spin lock, or from the clock for
 * always-animated creature types.
 */
#include "game/paperdoll.h"

#include <cmath>

#include <fmt/printf.h>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/clock.h"
#include "core/logger.h"
#include "game/lightview.h"
#include "game/outfit.h"
#include "game/thingtypelookup.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"

// The one template registry that registerPaperdoll fills and getById reads from.
PaperdollManager g_paperdolls;

Paperdoll::Paperdoll(const Paperdoll& other)
    : LuaObject(other), m_priority(other.m_priority), m_headColor(other.m_headColor), m_bodyColor(other.m_bodyColor),
      m_legsColor(other.m_legsColor), m_feetColor(other.m_feetColor), m_speed(other.m_speed),
      m_opacity(other.m_opacity), m_id(other.m_id), m_thingId(other.m_thingId), m_addons(other.m_addons),
      m_onlyAddon(other.m_onlyAddon), m_canDrawOnUI(other.m_canDrawOnUI), m_useMountPattern(other.m_useMountPattern),
      m_showOnMount(other.m_showOnMount), m_thingType(other.m_thingType), m_sizeFactor(other.m_sizeFactor),
      m_direction(other.m_direction), m_offsets(other.m_offsets), m_shader(other.m_shader)
{
    // The source's timer is read under its lock because a draw task may restart it in
    // getCurrentAnimationPhase at the same moment; the new object needs no locking while it is
    // still being built.
    std::lock_guard lock(other.m_animationMutex);
    m_animationTimer = other.m_animationTimer;
}

PaperdollPtr Paperdoll::clone() const { return std::make_shared<Paperdoll>(*this); }

void Paperdoll::reset()
{
    m_onlyAddon = false;
    m_canDrawOnUI = true;
    m_addons = 0;
    m_sizeFactor = 1.f;
    // All eight entries, the mounted ones included, go back to being drawn on top with no offset.
    for (DirOffset& entry : m_offsets)
        entry = DirOffset{true, 0, 0};
}

void Paperdoll::setColorByOutfit(const Outfit& outfit)
{
    m_headColor = outfit.head;
    m_bodyColor = outfit.body;
    m_legsColor = outfit.legs;
    m_feetColor = outfit.feet;
}

void Paperdoll::setOnTop(bool onTop)
{
    for (DirOffset& entry : m_offsets)
        entry.onTop = onTop;
}

void Paperdoll::setOffset(int16_t x, int16_t y)
{
    // Only the four on-foot entries change; their onTop flags stay as they were.
    for (size_t i = 0; i < 4; ++i) {
        m_offsets[i].x = x;
        m_offsets[i].y = y;
    }
}

void Paperdoll::setMountOffset(int16_t x, int16_t y)
{
    // Entries 4 to 7 are the mounted copies of directions 0 to 3.
    for (size_t i = 4; i < 8; ++i) {
        m_offsets[i].x = x;
        m_offsets[i].y = y;
    }
}

void Paperdoll::setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop)
{
    if (validDirection(direction))
        m_offsets[direction] = DirOffset{onTop, x, y};
}

void Paperdoll::setOnTopByDir(uint8_t direction, bool onTop)
{
    if (validDirection(direction))
        m_offsets[direction].onTop = onTop;
}

void Paperdoll::setMountDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop)
{
    // Direction 2, for example, lands in entry 6; a direction above 3 is dropped without any
    // effect.
    if (validDirection(direction))
        m_offsets[direction + 4u] = DirOffset{onTop, x, y};
}

void Paperdoll::setMountOnTopByDir(uint8_t direction, bool onTop)
{
    if (validDirection(direction))
        m_offsets[direction + 4u].onTop = onTop;
}

void Paperdoll::setShader(const std::string& name) { m_shader = name.empty() ? nullptr : g_shaders.getShader(name); }

// Returns 0 when there is no thing type or the speed is 0. A stored speed of 100 gives a factor of
// 1.0, and 50 gives 0.5, which is what the phase calculation receives.
int Paperdoll::getCurrentAnimationPhase()
{
    ThingType* type = m_thingType.get();
    if (!type)
        return 0;
    // A speed of 0 stands on the first phase.
    const double speedFactor = m_speed / 100.0;
    if (speedFactor <= 0)
        return 0;
    ThingAnimator* animator = type->getAnimator();
    // A type without its own animator falls back to its idle animator, but only when it always
    // animates.
    if (!animator && type->isAnimateAlways())
        animator = type->getIdleAnimator();
    if (animator) {
        // Every draw task drawing this paperdoll shares the timer, so the read and a possible
        // restart happen under one lock. Restarting when a cycle completes makes the next cycle
        // start from an elapsed time of zero.
        std::lock_guard lock(m_animationMutex);
        bool cycleDone = false;
        const int phase = animatorPhaseAt(*animator, speedFactor, m_animationTimer.ticksElapsed(), cycleDone);
        if (cycleDone)
            m_animationTimer.restart();
        return phase;
    }
    // With no animator at all, an always-animated creature type steps through its phases from the
    // clock; every other type stays on phase 0.
    if (type->getCategory() == ThingCategoryCreature && type->isAnimateAlways())
        return clockPhase(type->getAnimationPhases(), speedFactor);
    return 0;
}

void Paperdoll::draw(const Point& dest, int animationPhase, bool mounted, bool isOnTop, bool drawThings,
                     const Color& color, LightView* lightView)
{
    ThingType* type = m_thingType.get();
    // Nothing is drawn without a resolved thing type, or on a mounted creature when the paperdoll
    // is hidden on mounts.
    if (!type || (mounted && !m_showOnMount))
        return;
    // Directions above 3 are drawn as direction 3, and the mounted flag selects entries 4 to 7.
    const uint8_t direction = m_direction > 3 ? 3 : m_direction;
    const DirOffset& entry = m_offsets[direction + (mounted ? 4u : 0u)];
    // The paperdoll is drawn only in the pass whose isOnTop equals the entry's flag, so calling
    // with both values draws it once, at the chosen depth.
    if (entry.onTop != isOnTop)
        return;
    const int zPattern = m_useMountPattern && mounted ? 1 : 0;
    DrawPool* pool = g_drawPool.getCurrentPool();
    // Without a current pool there is nothing to draw into. A paperdoll barred from the UI is
    // skipped while the foreground UI pool is current.
    if (!pool || (!m_canDrawOnUI && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND_UI))
        return;

    if (m_shader)
        pool->setShaderProgram(m_shader);
    // Opacity 100 leaves the pool's opacity untouched; a stored 40 sets 0.4.
    if (m_opacity < 100)
        pool->setOpacity(m_opacity / 100.f);

    const float scale = pool->getScaleFactor();
    // The offset is in unscaled pixels. An entry x of 10 at pool scale 2 moves the drawing 20
    // pixels left, and a positive y likewise moves it up.
    const Point p = dest - Point(static_cast<int>(entry.x * scale), static_cast<int>(entry.y * scale));
    // A nonzero phase from the caller wins; 0 lets the paperdoll compute its own.
    const int phase = animationPhase != 0 ? animationPhase : getCurrentAnimationPhase();
    // The pool's scale is swapped for the size factor while drawing and restored at the end. Every
    // early return above happens before the swap, so none of them leaves the scale changed.
    pool->setScaleFactor(m_sizeFactor);

    if (!drawThings) {
        type->draw(p, 0, direction, 0, 0, phase, color, false, lightView);
    } else {
        if (!m_onlyAddon)
            type->draw(p, 0, direction, 0, 0, phase, color, true, lightView);
        const uint8_t colors[4] = {m_headColor, m_bodyColor, m_legsColor, m_feetColor};
        constexpr int COLOR_LAYERS[4] = {4, 1, 2, 3};
        for (int row = 0; row < type->getNumPatternY(); ++row) {
            // Row 0 is the base outfit and is hidden for an addon-only paperdoll. Row n, counting
            // from 1, shows when addon bit n-1 is set: addons 5 (binary 101) shows rows 1 and 3.
            // Rows past 32 are skipped because their bit would lie outside the 32-bit mask.
            const bool shown = row == 0 ? !m_onlyAddon : (row <= 32 && (m_addons & (1u << (row - 1))) != 0);
            if (!shown)
                continue;
            if (m_shader)
                pool->setShaderProgram(m_shader);
            type->draw(p, 0, direction, row, zPattern, phase, color, true, nullptr);
            // A single-layer type has no colour masks to tint.
            if (type->getLayers() <= 1)
                continue;
            // Each colour layer is drawn in outfit colour mode with the colour index carried in
            // the red channel, so index 51 becomes 51/255 = 0.2. Head goes to layer 4, body to 1,
            // legs to 2 and feet to 3, and the mode is switched off again after the row.
            pool->setOutfitColorMode(true);
            for (int i = 0; i < 4; ++i)
                type->draw(p, COLOR_LAYERS[i], direction, row, zPattern, phase,
                           Color::fromFloats(colors[i] / 255.f, 0.f, 0.f, 0.f), true, nullptr);
            pool->setOutfitColorMode(false);
        }
    }
    pool->setScaleFactor(scale);
}

PaperdollPtr PaperdollManager::registerPaperdoll(uint16_t id, uint16_t thingId)
{
    // A duplicate id is logged and refused with nullptr, and the existing template is kept.
    if (m_paperdolls.contains(id)) {
        g_logger.error(fmt::sprintf("PaperdollManager::register(%d, %d): has already been registered.", id, thingId));
        return nullptr;
    }
    auto paperdoll = std::make_shared<Paperdoll>(id, thingId);
    m_paperdolls.emplace(id, paperdoll);
    return paperdoll;
}

PaperdollPtr PaperdollManager::getById(uint16_t id)
{
    const auto it = m_paperdolls.find(id);
    if (it == m_paperdolls.end()) {
        g_logger.error(fmt::sprintf("PaperdollManager::getById(%d): not found.", id));
        return nullptr;
    }
    const PaperdollPtr& paperdoll = it->second;
    // The thing type is resolved on the first lookup, and again on later lookups until it is
    // found; a thing id of 0 is never resolved.
    if (paperdoll->getThingId() > 0 && !paperdoll->getThingType()) {
        // An id at or past the number of creature types is logged and yields nullptr: for example,
        // id 1500 when there are 1500 types.
        if (paperdoll->getThingId() >= g_things.getThingTypes(ThingCategoryCreature).size()) {
            g_logger.error(
                fmt::sprintf("PaperdollManager::getById(%d): invalid thing with id %d.", id, paperdoll->getThingId()));
            return nullptr;
        }
        // The paperdoll takes shared ownership of the type. If the lookup finds nothing, the
        // template is returned unresolved and the next call tries again.
        if (ThingType* type = findThingType(paperdoll->getThingId(), ThingCategoryCreature))
            paperdoll->setThingType(type->static_self_cast<ThingType>());
    }
    return paperdoll;
}
