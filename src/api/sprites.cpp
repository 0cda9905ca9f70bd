/*
 * Exposes the global sprite manager to scripts as g_sprites: each bound name calls the
 * SpriteManager function of the same spelling on g_sprites.
 */
#include "api/clientapibinder.h"

#include "assets/spritemanager.h"

void clientapi::registerSprites()
{
    Singleton("g_sprites")
        .fn("loadSpr", &SpriteManager::loadSpr, &g_sprites)
        .fn("unload", &SpriteManager::unload, &g_sprites)
        .fn("isLoaded", &SpriteManager::isLoaded, &g_sprites)
        .fn("getSprSignature", &SpriteManager::getSprSignature, &g_sprites)
        .fn("getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);
}
