/*
 * Shared helpers that set and check a thing's shader and draw the thing offscreen, then scale it
 * into a widget's rectangle. drawInFrame needs a current draw pool and wraps the thing's own draw
 * in a bound frame buffer.
 */
#include "map/uithingview.h"

#include <algorithm>

#include "game/gameconfig.h"
#include "game/thing.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"

namespace uithingview {

void applyShader(Thing& thing, const std::string& name) { thing.setShader(name); }

bool hasShader(const Thing* thing) { return thing && g_shaders.getShaderById(thing->getShaderId()) != nullptr; }

void drawInFrame(Thing& thing, int exactSize, const Rect& dest)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    const int sprite = g_gameConfig.getSpriteSize();
    const int side = std::max(sprite, exactSize);
    const Point displacement = thing.getThingType() ? thing.getDisplacement() : Point();
    pool->bindFrameBuffer(Size(side, side));
    // With sprite 32 and exact size 64 the side is 64, and the thing draws at (32, 32) plus its
    // displacement.
    thing.draw(Point(side - sprite + displacement.x, side - sprite + displacement.y));
    pool->releaseFrameBuffer(dest);
}

} // namespace uithingview
