#include "game/client.h"

#include "assets/thingtypemanager.h"
#include "core/eventdispatcher.h"
#include "game/gameconfig.h"
#include "graphics/drawpoolmanager.h"

Client g_client;

void Client::init()
{
    g_gameConfig.load();
    g_things.init();
}

void Client::terminate()
{
    g_things.terminate();
    g_gameConfig.releaseFonts();
}

void Client::draw(DrawPoolType type)
{
    // The foreground map's preparation is where the draw dispatcher runs while the window shows.
    if (type == DrawPoolType::FOREGROUND_MAP)
        g_drawDispatcher.poll();
    g_drawPool.preDraw(type, [] {});
}

bool Client::canDraw(DrawPoolType type) const
{
    auto* pool = g_drawPool.get(type);
    if (!pool || !pool->isEnabled() || pool->hasFrameToDraw())
        return false;
    // The user interface and the texts over the map are rebuilt only as often as their delays
    // allow (a repaint makes them due at once).
    if (type == DrawPoolType::FOREGROUND_UI || type == DrawPoolType::FOREGROUND_MAP)
        return pool->isRefreshDue();
    return true;
}
