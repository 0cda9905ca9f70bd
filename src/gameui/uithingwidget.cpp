/*
 * Draws a widget's shared thing and passes the widget's shader name on to it. setShader stores the
 * name and pushes it to the current thing at once. A thing set later gets the name only when
 * applyShader runs again. drawFramedThing paints the widget's own background, image, border, icon
 * and text around the thing. drawThingInFrame renders the thing into a square frame buffer and
 * scales that buffer into the padding rectangle.
 */
#include "gameui/uithingwidget.h"

#include <algorithm>

#include "assets/thingtype.h"
#include "game/gameconfig.h"
#include "game/thing.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"

namespace {

constexpr float MIN_VISIBLE_OPACITY = 0.003f;

} // namespace

UIThingWidget::~UIThingWidget()
{
    m_thing.reset();
    m_shaderName.clear();
}

void UIThingWidget::setShader(std::string_view name)
{
    m_shaderName = name;
    applyShader();
}

bool UIThingWidget::hasShader() const { return m_thing && g_shaders.getShaderById(m_thing->getShaderId()) != nullptr; }

void UIThingWidget::applyShader() const
{
    if (m_thing)
        m_thing->setShader(m_shaderName);
}

void UIThingWidget::drawThingInFrame(int exactSize) const
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool || !m_thing)
        return;
    Thing& thing = *m_thing;
    const int sprite = g_gameConfig.getSpriteSize();
    const int side = std::max(sprite, exactSize);
    const Point displacement = thing.getThingType() ? thing.getDisplacement() : Point();
    pool->bindFrameBuffer(Size(side, side));
    // With a 32-pixel sprite and an exactSize of 64, side is 64, so the thing is drawn at 32 plus
    // its displacement on each axis.
    thing.draw(Point(side - sprite + displacement.x, side - sprite + displacement.y));
    pool->releaseFrameBuffer(getPaddingRect());
}

void UIThingWidget::drawFramedThing(DrawPoolType drawPane, bool visible)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI || !g_drawPool.getCurrentPool())
        return;
    const Rect& rect = getRect();
    // A background whose alpha is at or below the threshold is not drawn at all.
    if (getBackgroundColor().aF() > MIN_VISIBLE_OPACITY)
        drawBackground(rect);
    drawImage(rect);
    if (visible && m_thing) {
        ThingType* type = m_thing->getThingType();
        drawThingInFrame(type ? type->getExactSize(0, 0, 0, 0, 0) : 0);
    }
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}
