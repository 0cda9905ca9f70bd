#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "ui/uiwidget.h"

class ParticleEffect;

// Shows particle effects around a reference point of its rectangle, cut at the padding
// rectangle. The particle manager creates and advances the effects; the widget keeps and draws
// them.
class UIParticles : public UIWidget
{
public:
    UIParticles();
    ~UIParticles() override;

    // An unknown effect type is logged by the particle manager and adds nothing.
    void addEffect(std::string_view name);
    void setEffect(std::string_view name);
    // Also stops the manager from advancing the effects.
    void clearEffects();
    const std::vector<std::shared_ptr<ParticleEffect>>& getEffects() const { return m_effects; }

    // Fractions of the width and height from the top-left corner; both negative means the centre.
    void setReferencePos(const PointF& pos) { m_referencePos = pos; }
    const PointF& getReferencePos() const { return m_referencePos; }

    void drawSelf(DrawPoolType drawPane) override;

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override;

private:
    std::vector<std::shared_ptr<ParticleEffect>> m_effects;
    PointF m_referencePos{-1.f, -1.f};
};

using UIParticlesPtr = std::shared_ptr<UIParticles>;
