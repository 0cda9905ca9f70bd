/*
 * Keeps particle effects created by the particle manager and draws them in the foreground UI pane.
 * They are translated to a reference point of the widget's rectangle and clipped to its padding
 * rectangle. Effects come from addEffect, from setEffect (which clears first), or from the
 * "effect" and "reference-pos" style keys. clearEffects hands each effect to the manager's
 * removeEffect before emptying the list.
 */
#include "ui/uiparticles.h"

#include "core/wyml/wymlnode.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particleeffect.h"
#include "graphics/particlemanager.h"

UIParticles::UIParticles() = default;
UIParticles::~UIParticles() = default;

void UIParticles::addEffect(std::string_view name)
{
    // A null result adds nothing, so m_effects holds only non-null pointers, which drawSelf relies
    // on when it calls render.
    if (ParticleEffectPtr effect = g_particles.createEffect(name))
        m_effects.push_back(std::move(effect));
}

void UIParticles::setEffect(std::string_view name)
{
    clearEffects();
    addEffect(name);
}

void UIParticles::clearEffects()
{
    for (const ParticleEffectPtr& effect : m_effects)
        g_particles.removeEffect(effect);
    m_effects.clear();
}

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // The base drawing runs before the clip rectangle is narrowed, so the widget's own background
    // and border are not cut at the padding.
    UIWidget::drawSelf(drawPane);

    const Rect& rect = getRect();
    // The pool's clip rectangle is saved here and restored at the end, so later drawing in this
    // pool is not cut to this widget's padding.
    const Rect oldClipRect = pool->getClipRect();
    pool->setClipRect(Rect::fromEdges(rect.left() + getPaddingLeft(), rect.top() + getPaddingTop(),
                                      rect.right() - getPaddingRight(), rect.bottom() - getPaddingBottom()));
    PointF origin;
    // The centre is used only when both coordinates are negative. With one negative, e.g. (-1,
    // 0.5) on a 100×40 rect at (10, 20), the origin is (10 - 100, 20 + 20) = (-90, 40).
    if (m_referencePos.x < 0 && m_referencePos.y < 0) {
        const Point centre = rect.center(); // the whole pixel at the middle
        origin = PointF(static_cast<float>(centre.x), static_cast<float>(centre.y));
    } else {
        origin = PointF(static_cast<float>(rect.left()) + static_cast<float>(rect.width()) * m_referencePos.x,
                        static_cast<float>(rect.top()) + static_cast<float>(rect.height()) * m_referencePos.y);
    }
    // The translation is pushed and popped around the renders, so effects draw relative to the
    // origin and nothing drawn after them is shifted.
    pool->pushTransformMatrix();
    pool->translate(origin.x, origin.y);
    for (const ParticleEffectPtr& effect : m_effects)
        effect->render();
    pool->popTransformMatrix();
    pool->setClipRect(oldClipRect);
}

void UIParticles::parseExtraStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        if (node->tag() == "effect")
            addEffect(node->value());
        else if (node->tag() == "reference-pos")
            setReferencePos(node->value<PointF>());
    }
}
