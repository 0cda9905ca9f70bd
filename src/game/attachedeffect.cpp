/*
 * Implements an effect drawn on a map object, from either a thing type or an image texture
 * (optionally animated), with offsets per direction, an on-top flag, shader, opacity, light, a
 * movement offset, bounce, pulse and fade waves, loop counting and child effects. phaseAt picks
 * the animation phase from the time since m_animationStart. draw uses that phase, counts loops
 * under m_animationMutex, applies the per-draw pool state, draws, restores what it changed and
 * then draws its children. clone gives a copy fresh timers and frame state.
 */
#include "game/attachedeffect.h"

#include <algorithm>
#include <cmath>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/logger.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/position.h"
#include "game/redraw.h"
#include "game/thingtypelookup.h"
#include "graphics/animatedtexture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"

AttachedEffect::AttachedEffect(const AttachedEffect& other)
    : LuaObject(other), m_speed(other.m_speed), m_opacity(other.m_opacity), m_drawOrder(other.m_drawOrder),
      m_id(other.m_id), m_duration(other.m_duration), m_hideOwner(other.m_hideOwner), m_transform(other.m_transform),
      m_canDrawOnUI(other.m_canDrawOnUI), m_disableWalkAnimation(other.m_disableWalkAnimation),
      m_permanent(other.m_permanent), m_smooth(other.m_smooth), m_followOwner(other.m_followOwner),
      m_light(other.m_light), m_thingId(other.m_thingId), m_thingCategory(other.m_thingCategory), m_size(other.m_size),
      m_direction(other.m_direction), m_offsets(other.m_offsets), m_imagePath(other.m_imagePath),
      m_bounce(other.m_bounce), m_pulse(other.m_pulse), m_fade(other.m_fade), m_shader(other.m_shader),
      m_texture(other.m_texture), m_name(other.m_name), m_children(other.m_children), m_moveOffset(other.m_moveOffset)
{
    // The other effect's lock is held so its loop, last phase, frame and start time are read as
    // one consistent state.
    std::lock_guard lock(other.m_animationMutex);
    m_loop.store(other.getLoop(), std::memory_order_relaxed);
    m_lastPhase = other.m_lastPhase;
    m_currentFrame = other.m_currentFrame;
    m_animationStart.store(other.m_animationStart.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

AttachedEffectPtr AttachedEffect::create(uint16_t thingId, uint16_t category)
{
    // Only a category below ThingLastCategory whose id is found in the table gives an effect;
    // anything else logs and returns null.
    if (category < ThingLastCategory && isThingIdInTable(thingId, static_cast<uint8_t>(category)))
        return std::make_shared<AttachedEffect>(thingId, static_cast<uint8_t>(category));
    g_logger.error("AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.", thingId, category);
    return nullptr;
}

AttachedEffectPtr AttachedEffect::clone() const
{
    // The copy starts its animation from frame 0 at the current time, with all three wave timers
    // restarted.
    auto copy = std::make_shared<AttachedEffect>(*this);
    copy->m_currentFrame = 0;
    copy->m_animationStart.store(g_clock.millis(), std::memory_order_relaxed);
    copy->m_bounce.timer.restart();
    copy->m_pulse.timer.restart();
    copy->m_fade.timer.restart();
    if (!m_imagePath.empty()) {
        // The texture is looked up again by path; an animated one is marked as on the map and
        // restarted so the clone begins at its first frame.
        copy->m_texture = g_textures.getTexture(m_imagePath, m_smooth);
        if (copy->m_texture && copy->m_texture->isAnimatedTexture()) {
            auto* animated = static_cast<AnimatedTexture*>(copy->m_texture.get());
            animated->setOnMap(true);
            animated->restart();
        }
    }
    return copy;
}

void AttachedEffect::setLoop(int8_t loop)
{
    // Taken so that a change of loop cannot interleave with the count-down in draw.
    std::lock_guard lock(m_animationMutex);
    m_loop.store(loop, std::memory_order_relaxed);
}

int64_t AttachedEffect::getAnimationStart() const
{
    std::lock_guard lock(m_animationMutex);
    return m_animationStart.load(std::memory_order_relaxed);
}

uint32_t AttachedEffect::getCurrentFrame() const
{
    std::lock_guard lock(m_animationMutex);
    return m_currentFrame;
}

void AttachedEffect::setOnTop(bool onTop)
{
    // Sets the layer for every direction at once; setDirOffset sets it for a single direction.
    for (DirOffset& entry : m_offsets)
        entry.onTop = onTop;
}

void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    for (DirOffset& entry : m_offsets) {
        entry.x = x;
        entry.y = y;
    }
}

void AttachedEffect::setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop)
{
    // The direction is passed through clampDirection before it indexes m_offsets.
    m_offsets[clampDirection(direction)] = DirOffset{onTop, x, y};
}

void AttachedEffect::setShader(const std::string& name)
{
    // An empty name clears the shader.
    m_shader = name.empty() ? nullptr : g_shaders.getShader(name);
}

void AttachedEffect::setWave(Wave& wave, uint8_t minHeight, uint8_t height, uint16_t speed)
{
    wave.minHeight = minHeight;
    wave.height = height;
    wave.speed = speed;
    // Restarting the timer makes the new wave start from its minimum.
    wave.timer.restart();
}

void AttachedEffect::attachEffect(const AttachedEffectPtr& child)
{
    // Null children are ignored; children are drawn after this effect, at the same `dest` and
    // layer.
    if (child)
        m_children.push_back(child);
}

void AttachedEffect::move(const Position& from, const Position& to)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // The offset in pixels between the tiles, for example a move one tile east at sprite size 32
    // gives (32, 0). Resetting the start time makes draw spread the offset over m_duration from
    // now.
    m_moveOffset = Point((to.x - from.x) * spriteSize, (to.y - from.y) * spriteSize);
    m_animationStart.store(g_clock.millis(), std::memory_order_relaxed);
}

ThingType* AttachedEffect::getThingType() const
{
    // A thing id of 0 means the effect has no thing type, as with image effects.
    return m_thingId == 0 ? nullptr : findThingType(m_thingId, m_thingCategory);
}

// Triangle wave scaled to the pool. period = 2*height*scale and steps = elapsed / (speed/100). The
// value rises from min to min+height and back; for example height 10, min 0, scale 1 and speed 100
// give 5 at 5 ms, 10 at 10 ms and 5 at 15 ms.
int AttachedEffect::waveValue(const Wave& wave, float scale, int64_t elapsed)
{
    const double hs = wave.height * static_cast<double>(scale);
    const double ms = wave.minHeight * static_cast<double>(scale);
    const auto period = static_cast<int64_t>(2 * hs);
    // A height below one pixel at this scale has no wave: the minimum stays.
    if (period == 0)
        return static_cast<int>(ms);
    // A running wave changes every frame, so it asks for an immediate redraw.
    redraw::dueIn(0);
    const auto steps = static_cast<int64_t>(static_cast<double>(elapsed) / (wave.speed / 100.0));
    return static_cast<int>(hs - std::abs(hs - static_cast<double>(steps % period)) + ms);
}

int AttachedEffect::getBounceOffset(const Wave& wave)
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    // Without a current pool the scale is 1.
    const float scale = pool ? pool->getScaleFactor() : 1.f;
    return waveValue(wave, scale, wave.timer.ticksElapsed());
}

int AttachedEffect::getCurrentAnimationPhase()
{
    ThingType* type = getThingType();
    // Only the texture path writes m_currentFrame, so a thing effect reads its phase without the
    // lock.
    if (!m_texture)
        return phaseAt(type);
    std::lock_guard lock(m_animationMutex);
    return phaseAt(type);
}

// Callers that use a texture must hold m_animationMutex, since this may advance m_currentFrame and
// the start time.
int AttachedEffect::phaseAt(ThingType* type)
{
    // An animation speed of 0 stands on the first phase.
    const double speedFactor = m_speed / 100.0;
    const int64_t start = m_animationStart.load(std::memory_order_relaxed);
    const int64_t elapsed = g_clock.millis() - start;

    if (m_texture) {
        if (!m_texture->isAnimatedTexture())
            return static_cast<int>(m_currentFrame);
        redraw::dueIn(0);
        const auto* animated = static_cast<const AnimatedTexture*>(m_texture.get());
        const size_t frames = animated->getFrameCount();
        if (frames == 0)
            return 0;
        // Advances at most one frame per call, once the current frame's delay has passed, wrapping
        // at the frame count.
        if (elapsed >= animated->getFrameDelay(m_currentFrame % frames)) {
            m_animationStart.store(g_clock.millis(), std::memory_order_relaxed);
            m_currentFrame = static_cast<uint32_t>((m_currentFrame + 1) % frames);
        }
        return static_cast<int>(m_currentFrame);
    }
    if (!type || speedFactor <= 0)
        return 0;

    ThingAnimator* animator = type->getAnimator();
    if (!animator && type->isAnimateAlways())
        animator = type->getIdleAnimator();
    if (animator) {
        bool restart = false;
        const int phase = animatorPhaseAt(*animator, speedFactor, elapsed, restart);
        if (restart)
            restartAnimation(start);
        return phase;
    }

    // A type with no animator uses its idle phase count; a count of 0 or less yields phase 0.
    const int phases = idlePhaseCount(*type);
    if (phases <= 0)
        return 0;
    // A phase that follows the time since the start, frame by frame.
    if (phases > 1)
        redraw::dueIn(0);
    if (type->getCategory() == ThingCategoryEffect) {
        // With 75 ticks per frame and speed 200 (factor 2) frameTime is 37.5 ms, so an elapsed 80
        // ms gives phase 2 when there are at least 3 phases.
        const double frameTime = g_gameConfig.getEffectTicksPerFrame() / speedFactor;
        const int byTime = frameTime > 0
                               ? static_cast<int>(std::min<double>(phases - 1, std::trunc(elapsed / frameTime)))
                               : phases - 1;
        const int phase = std::min(phases - 1, byTime);
        // Reaching the last phase restarts the cycle from `start`.
        if (phase == phases - 1)
            restartAnimation(start);
        return phase;
    }
    if (type->getCategory() == ThingCategoryCreature && type->isAnimateAlways())
        return clockPhase(phases, speedFactor);
    return 0;
}

// Caller holds m_animationMutex. A negative loop never ends. Otherwise the loop goes down by one
// each time the phase newly becomes 0, and the effect stops drawing once it reaches 0; with loop 1
// the next return to phase 0 gives false.
bool AttachedEffect::countLoopLocked(int phase)
{
    int8_t loop = getLoop();
    if (loop < 0 || phase == m_lastPhase)
        return loop != 0;
    m_lastPhase = static_cast<uint8_t>(phase);
    if (phase == 0 && loop > 0)
        m_loop.store(--loop, std::memory_order_relaxed);
    return loop != 0;
}

void AttachedEffect::draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThings)
{
    if (m_transform)
        return;
    // The other layer's pass, the common case, ends here: with no children nothing is drawn
    // whether or not the effect has a visual.
    if (m_offsets[m_direction].onTop != isOnTop && m_children.empty())
        return;

    ThingType* type = getThingType();
    const bool hasVisual = m_texture || type;
    DrawPool* pool = g_drawPool.getCurrentPool();

    if (hasVisual && pool) {
        const DirOffset& offset = m_offsets[m_direction];
        // The effect's own visual is skipped on the other layer, but its children are still drawn
        // below.
        if (offset.onTop != isOnTop)
            return;
        if (!m_canDrawOnUI && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND_UI)
            return;

        int phase = 0;
        int64_t elapsed = 0;
        TexturePtr frameTexture;
        // An endless thing effect only restarts its cycle, which is atomic; image frames and
        // counted loops change together under the lock.
        if (!m_texture && getLoop() < 0) {
            phase = phaseAt(type);
            elapsed = animationElapsed();
        } else {
            std::lock_guard lock(m_animationMutex);
            // A loop already counted down to 0 draws nothing, not even children.
            if (getLoop() == 0)
                return;
            phase = phaseAt(type);
            if (!countLoopLocked(phase))
                return;
            elapsed = animationElapsed();
            if (m_texture) {
                frameTexture = m_texture;
                if (m_texture->isAnimatedTexture()) {
                    const auto* animated = static_cast<const AnimatedTexture*>(m_texture.get());
                    if (animated->getFrameCount() > 0)
                        frameTexture = animated->getFrame(m_currentFrame % animated->getFrameCount());
                }
            }
        }

        if (m_shader)
            pool->setShaderProgram(m_shader);
        if (m_opacity < 100)
            pool->setOpacity(m_opacity / 100.f);

        const float scale = pool->getScaleFactor();
        if (m_pulse.active())
            pool->setScaleFactor(scale + getBounceOffset(m_pulse) / 100.f);
        if (m_fade.active())
            pool->setOpacity(std::clamp(getBounceOffset(m_fade) / 100.f, 0.f, 1.f));

        // The direction offset is scaled with the pool and subtracted from `dest`.
        Point p = dest - Point(static_cast<int>(offset.x * scale), static_cast<int>(offset.y * scale));
        if (!m_moveOffset.isNull()) {
            // The movement offset is applied in proportion to elapsed/m_duration, up to 1; with no
            // duration it is applied in full. For example (32, 0) at 100 of 200 ms adds 16 px
            // times scale.
            const double f = m_duration > 0 ? std::min(1.0, static_cast<double>(elapsed) / m_duration) : 1.0;
            p += Point(static_cast<int>(static_cast<int>(m_moveOffset.x * f) * scale),
                       static_cast<int>(static_cast<int>(m_moveOffset.y * f) * scale));
        }
        if (m_bounce.active()) {
            const int bounce = getBounceOffset(m_bounce);
            p -= Point(bounce, bounce);
        }

        // The light is placed at `dest`, not at the shifted draw point.
        if (lightView && m_light.intensity > 0)
            lightView->addLightSource(dest.x, dest.y, m_light, 1.f);

        // Draw order is changed only in the map pool and restored after the draw; scale is
        // restored only when a pulse changed it, and opacity is set back to 1 only when a fade is
        // active.
        const uint8_t savedOrder = pool->getDrawOrder();
        if (g_drawPool.getCurrentType() == DrawPoolType::MAP)
            pool->setDrawOrder(m_drawOrder);
        if (frameTexture) {
            if (drawThings) {
                // A size of (-1, -1) means the frame texture's own size.
                const Size size = m_size.width() == -1 && m_size.height() == -1 ? frameTexture->getSize() : m_size;
                const Rect destRect(
                    p, Size(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale)));
                g_drawPool.addTexturedRect(destRect, frameTexture, Rect(Point(), frameTexture->getSize()),
                                           Color::white);
            }
        } else if (type) {
            type->draw(p, 0, m_direction, 0, 0, phase, Color::white, drawThings, lightView);
        }
        pool->setDrawOrder(savedOrder);
        if (m_pulse.active())
            pool->setScaleFactor(scale);
        if (m_fade.active())
            pool->setOpacity(1.f);
    }

    // Children get the unshifted `dest` and are drawn even when the pool is missing or this effect
    // has no visual.
    if (drawThings)
        for (const AttachedEffectPtr& child : m_children)
            child->draw(dest, isOnTop, lightView, true);
}

void AttachedEffect::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    // Drawn on the effect's own layer with drawThings false, which skips the textured rect and the
    // children inside draw, so the children are walked here instead.
    draw(dest, m_offsets[m_direction].onTop, lightView, false);
    for (const AttachedEffectPtr& child : m_children)
        child->drawLight(dest, lightView);
}
