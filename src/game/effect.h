#pragma once

#include <cstdint>
#include <memory>

#include "game/thing.h"

class Effect;
using EffectPtr = std::shared_ptr<Effect>;

// A magic effect shown on a tile for the length of its animation; it takes itself off the map
// through a logic-dispatcher event holding a weak reference.
class Effect final : public Thing
{
public:
    Effect() : Thing(KindEffect) { }
    static EffectPtr create() { return std::make_shared<Effect>(); }

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    // Ids outside the effect table are refused and the previous id stays.
    void setId(uint32_t id) override;
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    void onAppear() override;
    ThingType* getThingType() const override;

    uint16_t getDuration() const { return m_duration; }
    void setDrawDelay(uint16_t delay) { m_drawDelay = delay; }
    uint16_t getDrawDelay() const { return m_drawDelay; }
    int64_t getAnimationStart() const { return m_animationStart.load(std::memory_order_relaxed); }

    // The pattern column and row for a position relative to the map's centre.
    static int patternColumn(int32_t dx, int count, bool signedPatterns);
    static int patternRow(int32_t dy, int count, bool signedPatterns);

private:
    // Milliseconds of one phase without an animator (the configured frame time, four times it
    // for the long effect 33) and the phase count.
    uint32_t frameTime() const;

    // Restarted by onAppear (logic task) and by the draw tasks when an animator's loop ends.
    std::atomic<int64_t> m_animationStart{0};
    uint16_t m_duration = 0;
    uint16_t m_drawDelay = 0;
};
