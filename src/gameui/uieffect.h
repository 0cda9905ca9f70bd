#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gameui/uithingwidget.h"

class Effect;

// Shows a magic effect of the game's catalogue, drawn at its natural size into a frame buffer
// that is scaled into the padding rectangle.
class UIEffect : public UIThingWidget
{
public:
    UIEffect();

    // 0 releases the effect; any other id makes the effect when there is none and gives it the
    // low 16 bits when those name an effect type, else leaves its id.
    void setEffectId(int32_t id);
    void setEffect(const std::shared_ptr<Effect>& effect);
    void setEffectVisible(bool visible) { m_effectVisible = visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void clearEffect() { m_thing.reset(); }

    int32_t getEffectId() const;
    std::shared_ptr<Effect> getEffect() const;
    bool isVirtual() const { return m_virtual; }
    bool isEffectVisible() const { return m_effectVisible; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode) override;

private:
    bool m_virtual = false;
    bool m_effectVisible = true;
};

using UIEffectPtr = std::shared_ptr<UIEffect>;
