#include "game/client.h"

#include "assets/spriteappearances.h"
#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/eventdispatcher.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"

Client g_client;

namespace {
// Room for the sheet list of the largest catalogues.
constexpr size_t ReservedSpriteSheets = 4000;
} // namespace

void Client::init()
{
    g_gameConfig.load();
    g_spriteAppearances.reserveSheets(ReservedSpriteSheets);
    g_map.init();
    g_game.resetGameStates();
    g_things.init();
}

void Client::terminate()
{
    g_game.resetGameStates();
    g_game.setProtocolGame(nullptr);
    g_map.clean();
    g_things.terminate();
    g_sprites.unload();
    g_spriteAppearances.unload();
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
    // Without a game there is no map to show: only the user interface is prepared.
    if (type != DrawPoolType::FOREGROUND_UI && !g_game.isOnline())
        return false;
    auto* pool = g_drawPool.get(type);
    if (!pool || !pool->isEnabled() || pool->hasFrameToDraw())
        return false;
    // The user interface and the texts over the map are rebuilt only as often as their delays
    // allow (a repaint makes them due at once).
    if (type == DrawPoolType::FOREGROUND_UI || type == DrawPoolType::FOREGROUND_MAP)
        return pool->isRefreshDue();
    return true;
}

bool Client::requiresAsyncTextures() const { return g_game.isUsingProtobuf(); }

bool Client::forcesAsyncTextures() const { return g_game.isUsingProtobuf(); }

void Client::setLoadingAsyncTexture(bool)
{
    if (!g_sprites.getFileName().empty())
        g_sprites.reset();
}
