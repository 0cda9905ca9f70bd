#pragma once

#include <cstdint>
#include <memory>

#include "game/thing.h"

class Missile;
using MissilePtr = std::shared_ptr<Missile>;

// A projectile flying from one position to another; it takes itself off the map when the
// flight is over.
class Missile final : public Thing
{
public:
    Missile() : Thing(KindMissile) { }
    static MissilePtr create() { return std::make_shared<Missile>(); }

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    // Ids outside the missile table give 0.
    void setId(uint32_t id) override;
    ThingType* getThingType() const override;

    void setPath(const Position& fromPosition, const Position& toPosition);
    void setDirection(uint8_t direction);
    uint8_t getDirection() const { return m_direction; }
    float getDuration() const { return m_duration; }
    const Point& getDelta() const { return m_delta; }
    uint8_t getDistance() const { return m_distance; }

private:
    Timer m_animationTimer;
    Point m_delta;
    float m_duration = 0.f;
    uint8_t m_direction = 8;
    uint8_t m_distance = 0;
};
