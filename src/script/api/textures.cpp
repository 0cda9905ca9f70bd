/*
 * Exposes the global TextureManager to scripts as g_textures: preload, clearCache and liveReload.
 */
#include "graphics/texturemanager.h"
#include "script/api/apibinder.h"

void fwapi::registerTextures()
{
    Singleton("g_textures")
        .fn("preload", &TextureManager::preload, &g_textures)
        .fn("clearCache", &TextureManager::clearCache, &g_textures)
        .fn("liveReload", &TextureManager::liveReload, &g_textures);
}
