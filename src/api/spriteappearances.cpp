/*
 * Binds two save functions of the global sprite appearances object to scripts as
 * g_spriteAppearances.saveSpriteToFile and saveSheetToFileBySprite.
 */
#include "api/clientapibinder.h"

#include "assets/spriteappearances.h"

void clientapi::registerSpriteAppearances()
{
    Singleton("g_spriteAppearances")
        .fn("saveSpriteToFile", &SpriteAppearances::saveSpriteToFile, &g_spriteAppearances)
        .fn("saveSheetToFileBySprite", &SpriteAppearances::saveSheetToFileBySprite, &g_spriteAppearances);
}
