// Stand-in for thing-type drawing until the texture build lands: each draw adds one filled
// rectangle of the type's size (in the draw colour, at the type's displacement and the pool's
// scale) and a type with light adds it at the rectangle's centre. Exact sizes are the full size.
#include "assets/thingtype.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "graphics/drawpoolmanager.h"

void ThingType::draw(const Point& dest, int /*layer*/, int /*xPattern*/, int /*yPattern*/, int /*zPattern*/,
                     int /*animationPhase*/, const Color& color, bool drawThings, LightView* lightView)
{
    if (m_null)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    const float scale = pool ? pool->getScaleFactor() : 1.f;
    const int tile = g_gameConfig.getSpriteSize();
    const int left = dest.x + static_cast<int>((-(getWidth() - 1) * tile - m_displacement.x) * scale);
    const int top = dest.y + static_cast<int>((-(getHeight() - 1) * tile - m_displacement.y) * scale);
    const Rect rect(left, top, static_cast<int>(getWidth() * tile * scale), static_cast<int>(getHeight() * tile * scale));
    if (drawThings && pool) {
        Color drawColor = color;
        if (m_opacity < 1.f)
            drawColor.setAlpha(m_opacity);
        g_drawPool.addFilledRect(rect, drawColor);
    }
    if (lightView && hasLight())
        lightView->addLightSource(rect.center().x, rect.center().y, m_light);
}

int ThingType::getExactSize(int, int, int, int, int)
{
    if (m_null)
        return 0;
    return std::max(getWidth(), getHeight()) * g_gameConfig.getSpriteSize();
}
