#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/spinlock.h"
#include "core/timer.h"
#include "game/light.h"
#include "game/outfit.h"
#include "game/percent.h"
#include "script/luaobject.h"

class AttachedEffect;
class LightView;
class PainterShaderProgram;
class Position;
class Texture;
class ThingType;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;

// A decoration that follows a map object: a thing type or a PNG image, animated, offset per
// direction, drawn below or above its owner, optionally bouncing, pulsing, fading or moving.
// Templates live in g_attachedEffects; owners hold clones.
//
// Configuration changes on the logic task. Drawing may run on several draw-pool tasks at once
// (and clones of items share their effects), so what drawing advances is either atomic (the
// start of an endless thing effect's cycle) or changes under the effect's own lock (image
// frames, the loop bookkeeping).
class AttachedEffect : public LuaObject
{
public:
    struct DirOffset
    {
        bool onTop = false;
        int32_t x = 0;
        int32_t y = 0;
    };

    // A triangle wave: minimum and height in pixels, speed in percent of one step per ms.
    struct Wave
    {
        uint8_t minHeight = 0;
        uint8_t height = 0;
        uint16_t speed = 0;
        Timer timer;

        bool active() const { return height > 0 && speed > 0; }
    };

    static constexpr uint8_t MAX_DIRECTION = 7;

    AttachedEffect() = default;
    AttachedEffect(uint16_t thingId, uint8_t category) : m_thingId(thingId), m_thingCategory(category) { }
    AttachedEffect(const AttachedEffect& other);
    AttachedEffect& operator=(const AttachedEffect&) = delete;

    // A new effect showing that thing type; null, with an error, when the category or id does
    // not name a loaded thing type.
    static AttachedEffectPtr create(uint16_t thingId, uint16_t category);

    // A copy with fresh timers and frame, its image texture loaded (an animated one restarted);
    // children are shared with the source.
    AttachedEffectPtr clone() const;

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    float getSpeed() const { return m_speed / 100.f; }
    void setSpeed(float speed) { m_speed = percentByte(speed); }
    float getOpacity() const { return m_opacity / 100.f; }
    void setOpacity(float opacity) { m_opacity = percentByte(opacity); }
    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    int8_t getLoop() const { return m_loop.load(std::memory_order_relaxed); }
    void setLoop(int8_t loop);

    bool isHidingOwner() const { return m_hideOwner; }
    void setHideOwner(bool hide) { m_hideOwner = hide; }
    bool isTransform() const { return m_transform; }
    void setTransform(bool transform) { m_transform = transform; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setDisableWalkAnimation(bool disable) { m_disableWalkAnimation = disable; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isFollowingOwner() const { return m_followOwner; }
    void setFollowOwner(bool follow) { m_followOwner = follow; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }

    // Directions above 7 are stored as 7, here and in the per-direction setters.
    uint8_t getDirection() const { return m_direction; }
    void setDirection(uint8_t direction) { m_direction = clampDirection(direction); }
    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setOnTopByDir(uint8_t direction, bool onTop) { m_offsets[clampDirection(direction)].onTop = onTop; }
    void setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop);
    const DirOffset& getDirOffset(uint8_t direction) const { return m_offsets[clampDirection(direction)]; }

    const Size& getSize() const { return m_size; }
    void setSize(const Size& size) { m_size = size; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }
    uint8_t getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(uint8_t order) { m_drawOrder = order; }
    // The registered program of that name, or none.
    void setShader(const std::string& name);
    const std::shared_ptr<PainterShaderProgram>& getShader() const { return m_shader; }

    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed) { setWave(m_bounce, minHeight, height, speed); }
    void setPulse(uint8_t minHeight, uint8_t height, uint16_t speed) { setWave(m_pulse, minHeight, height, speed); }
    void setFade(uint8_t minHeight, uint8_t height, uint16_t speed) { setWave(m_fade, minHeight, height, speed); }
    const Wave& getBounce() const { return m_bounce; }
    const Wave& getPulse() const { return m_pulse; }
    const Wave& getFade() const { return m_fade; }

    // Appends a child drawn with this effect (no events, no timers).
    void attachEffect(const AttachedEffectPtr& child);
    const std::vector<AttachedEffectPtr>& getChildren() const { return m_children; }

    // Moves the drawing from `from` to `to` over the duration.
    void move(const Position& from, const Position& to);
    const Point& getMoveOffset() const { return m_moveOffset; }

    uint16_t getThingId() const { return m_thingId; }
    uint8_t getThingCategory() const { return m_thingCategory; }
    const std::string& getImagePath() const { return m_imagePath; }
    void setImagePath(std::string path, bool smooth)
    {
        m_imagePath = std::move(path);
        m_smooth = smooth;
    }
    bool isSmooth() const { return m_smooth; }
    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }

    // The thing type shown, or null for an image effect or an id without a type.
    ThingType* getThingType() const;

    // The look a transforming effect replaced on its creature, put back when it is detached;
    // category 4 while none is kept.
    const Outfit& getSavedOutfit() const { return m_savedOutfit; }
    void setSavedOutfit(const Outfit& outfit) { m_savedOutfit = outfit; }

    // --- drawing (draw-pool tasks) ---
    void draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThings = true);
    void drawLight(const Point& dest, LightView* lightView);
    int getCurrentAnimationPhase();
    // The wave's value in pixels at the current pool's scale.
    static int getBounceOffset(const Wave& wave);
    static int waveValue(const Wave& wave, float scale, int64_t elapsed);
    // True once the loops are used up; the owner then detaches the effect.
    bool isFinished() const { return getLoop() == 0; }

    // The animation start, for tests that check restarts.
    int64_t getAnimationStart() const;
    uint32_t getCurrentFrame() const;

private:
    static uint8_t clampDirection(uint8_t direction) { return direction > MAX_DIRECTION ? MAX_DIRECTION : direction; }
    static void setWave(Wave& wave, uint8_t minHeight, uint8_t height, uint16_t speed);
    // The phase now; for an image effect the caller holds m_animationMutex.
    int phaseAt(ThingType* type);
    int64_t animationElapsed() const { return g_clock.millis() - m_animationStart.load(std::memory_order_relaxed); }
    // Restarts the cycle that started at `seen`: once, however many draw tasks see it end. A
    // one-phase effect restarts at every draw; within one clock millisecond that changes
    // nothing and costs no locked instruction.
    void restartAnimation(int64_t seen)
    {
        const int64_t now = g_clock.millis();
        if (seen != now)
            m_animationStart.compare_exchange_strong(seen, now, std::memory_order_relaxed);
    }
    // Counts a new phase against the loops; false when the loops are used up.
    bool countLoopLocked(int phase);

    mutable SpinLock m_animationMutex;
    // Changed under m_animationMutex; read without it by the owner's check for a finished
    // effect after every draw.
    std::atomic<int8_t> m_loop{-1};
    // Guarded by m_animationMutex while drawing can run.
    uint8_t m_lastPhase = 0;
    uint32_t m_currentFrame = 0;
    // Clock milliseconds at the start of the current cycle or frame. Thing effects restart it
    // without the lock (see restartAnimation); image frames change it with m_currentFrame,
    // under the lock.
    std::atomic<int64_t> m_animationStart{g_clock.millis()};

    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint8_t m_drawOrder = 2;
    uint16_t m_id = 0;
    uint16_t m_duration = 0;
    bool m_hideOwner = false;
    bool m_transform = false;
    bool m_canDrawOnUI = true;
    bool m_disableWalkAnimation = false;
    bool m_permanent = false;
    bool m_smooth = true;
    bool m_followOwner = false;
    Light m_light;
    uint16_t m_thingId = 0;
    uint8_t m_thingCategory = 4;
    Size m_size{-1, -1};
    uint8_t m_direction = 0;
    std::array<DirOffset, 8> m_offsets{};
    Outfit m_savedOutfit;
    std::string m_imagePath;
    Wave m_bounce, m_pulse, m_fade;
    std::shared_ptr<PainterShaderProgram> m_shader;
    std::shared_ptr<Texture> m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_children;
    Point m_moveOffset;
};
