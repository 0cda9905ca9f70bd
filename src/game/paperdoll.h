#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/geometry.h"
#include "core/spinlock.h"
#include "core/timer.h"
#include "game/percent.h"
#include "script/luaobject.h"

class LightView;
class Paperdoll;
class PainterShaderProgram;
struct Outfit;
class ThingType;
using PaperdollPtr = std::shared_ptr<Paperdoll>;

// An outfit-like layer drawn on a creature (a cape, a backpack): a creature thing type with its
// own addons, four outfit colours, offsets per direction (entries 4 to 7 for a mounted
// creature), a size factor, opacity, animation speed and shader. Templates live in
// g_paperdolls; creatures hold clones.
//
// Configuration changes on the logic task; the animation timer, which drawing restarts, changes
// only under the paperdoll's lock, so draw tasks may draw one paperdoll at once.
class Paperdoll : public LuaObject
{
public:
    struct DirOffset
    {
        bool onTop = true;
        int32_t x = 0;
        int32_t y = 0;
    };

    Paperdoll() = default;
    Paperdoll(uint16_t id, uint16_t thingId) : m_id(id), m_thingId(thingId) { }
    Paperdoll(const Paperdoll& other);
    Paperdoll& operator=(const Paperdoll&) = delete;

    // A copy of everything, timers included (not restarted).
    PaperdollPtr clone() const;
    // Addons, size factor and the offsets back to their defaults; colours and the rest stay.
    void reset();

    uint16_t getId() const { return m_id; }
    uint16_t getThingId() const { return m_thingId; }
    float getSpeed() const { return m_speed / 100.f; }
    void setSpeed(float speed) { m_speed = percentByte(speed); }
    float getOpacity() const { return m_opacity / 100.f; }
    void setOpacity(float opacity) { m_opacity = percentByte(opacity); }
    float getSizeFactor() const { return m_sizeFactor; }
    void setSizeFactor(float factor) { m_sizeFactor = factor; }
    uint8_t getPriority() const { return m_priority; }
    void setPriority(uint8_t priority) { m_priority = priority; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }
    bool isOnlyAddon() const { return m_onlyAddon; }
    void setOnlyAddon(bool only) { m_onlyAddon = only; }
    bool isUsingMountPattern() const { return m_useMountPattern; }
    void setUseMountPattern(bool use) { m_useMountPattern = use; }
    bool isShowingOnMount() const { return m_showOnMount; }
    void setShowOnMount(bool show) { m_showOnMount = show; }

    uint32_t getAddons() const { return m_addons; }
    void setAddons(uint32_t addons) { m_addons = addons; }
    // 1 when every bit of the mask is set (so 1 for the mask 0), else 0: scripts get a number.
    uint32_t hasAddon(uint32_t mask) const { return (m_addons & mask) == mask ? 1 : 0; }
    void setAddon(uint32_t mask) { m_addons |= mask; }
    void removeAddon(uint32_t mask) { m_addons &= ~mask; }

    void setColor(uint8_t color) { m_headColor = m_bodyColor = m_legsColor = m_feetColor = color; }
    void setHeadColor(uint8_t color) { m_headColor = color; }
    void setBodyColor(uint8_t color) { m_bodyColor = color; }
    void setLegsColor(uint8_t color) { m_legsColor = color; }
    void setFeetColor(uint8_t color) { m_feetColor = color; }
    uint8_t getHeadColor() const { return m_headColor; }
    uint8_t getBodyColor() const { return m_bodyColor; }
    uint8_t getLegsColor() const { return m_legsColor; }
    uint8_t getFeetColor() const { return m_feetColor; }
    // The outfit's head, body, legs and feet indexes.
    void setColorByOutfit(const Outfit& outfit);

    // Entries 0 to 3 for a creature on foot, 4 to 7 mounted; directions above 3 are ignored.
    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop);
    void setOnTopByDir(uint8_t direction, bool onTop);
    void setMountOffset(int16_t x, int16_t y);
    void setMountDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop);
    void setMountOnTopByDir(uint8_t direction, bool onTop);
    const DirOffset& getDirOffset(uint8_t entry) const { return m_offsets[entry & 7]; }

    uint8_t getDirection() const { return m_direction; }
    void setDirection(uint8_t direction) { m_direction = direction; }
    void setShader(const std::string& name);
    const std::shared_ptr<PainterShaderProgram>& getShader() const { return m_shader; }

    // The creature thing type, resolved by the manager.
    ThingType* getThingType() const { return m_thingType.get(); }
    void setThingType(std::shared_ptr<ThingType> type) { m_thingType = std::move(type); }

    // --- drawing (draw-pool tasks) ---
    void draw(const Point& dest, int animationPhase, bool mounted, bool isOnTop, bool drawThings, const Color& color,
              LightView* lightView);
    int getCurrentAnimationPhase();

private:
    static bool validDirection(uint8_t direction) { return direction <= 3; }

    uint8_t m_priority = 1;
    uint8_t m_headColor = 0;
    uint8_t m_bodyColor = 0;
    uint8_t m_legsColor = 0;
    uint8_t m_feetColor = 0;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint16_t m_id = 0;
    uint16_t m_thingId = 0;
    uint32_t m_addons = 0;
    bool m_onlyAddon = false;
    bool m_canDrawOnUI = true;
    bool m_useMountPattern = false;
    bool m_showOnMount = true;
    // Shared, so that a reload of the thing types leaves no dangling type behind.
    std::shared_ptr<ThingType> m_thingType;
    float m_sizeFactor = 1.f;
    mutable SpinLock m_animationMutex;
    Timer m_animationTimer; // guarded by m_animationMutex
    uint8_t m_direction = 0;
    std::array<DirOffset, 8> m_offsets{};
    std::shared_ptr<PainterShaderProgram> m_shader;
};

// The paperdoll templates that scripts register (g_paperdolls), by id. Logic task only.
class PaperdollManager
{
public:
    PaperdollPtr registerPaperdoll(uint16_t id, uint16_t thingId);
    // The template itself (callers that attach it clone it), with its thing type resolved.
    PaperdollPtr getById(uint16_t id);
    void remove(uint16_t id) { m_paperdolls.erase(id); }
    void clear() { m_paperdolls.clear(); }

private:
    absl::flat_hash_map<uint16_t, PaperdollPtr> m_paperdolls;
};

extern PaperdollManager g_paperdolls;
