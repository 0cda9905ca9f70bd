/*
 * Lets scripts preload textures, clear the texture cache and turn on live reloading through
 * g_textures.
 */
#include "fwapi/apibinder.h"
#include "graphics/texturemanager.h"

void fwapi::registerTextures()
{
    Singleton("g_textures")
        .fn("preload", &TextureManager::preload, &g_textures)
        .fn("clearCache", &TextureManager::clearCache, &g_textures)
        .fn("liveReload", &TextureManager::liveReload, &g_textures);
}
