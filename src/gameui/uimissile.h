#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gameui/uithingwidget.h"

class Missile;

// Shows a missile of the game's catalogue, drawn at its natural size into a frame buffer that
// is scaled into the padding rectangle.
class UIMissile : public UIThingWidget
{
public:
    UIMissile();

    // 0 releases the missile; any other id makes the missile when there is none and gives it
    // the low 16 bits when those name a missile type, else 0. The missile then faces south.
    void setMissileId(int32_t id);
    void setMissile(const std::shared_ptr<Missile>& missile);
    void setMissileVisible(bool visible) { m_missileVisible = visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void clearMissile() { m_thing.reset(); }
    // Turns the missile shown; nothing is kept without one.
    void setDirection(uint8_t direction);

    int32_t getMissileId() const;
    // 8 (no direction) without a missile.
    uint8_t getDirection() const;
    std::shared_ptr<Missile> getMissile() const;
    bool isVirtual() const { return m_virtual; }
    bool isMissileVisible() const { return m_missileVisible; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode) override;

private:
    bool m_virtual = false;
    bool m_missileVisible = true;
};

using UIMissilePtr = std::shared_ptr<UIMissile>;
