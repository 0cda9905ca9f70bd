/*
 * Exposes the global game configuration to scripts as g_gameConfig: font loading, sprite size, the
 * creature-information drawing flags, the shield blink ticks and the font names.
 */
#include "api/clientapibinder.h"

#include "game/gameconfig.h"

void clientapi::registerGameConfig()
{
    // Each row holds &g_gameConfig, so every call reads or acts on that one global object.
    Singleton("g_gameConfig")
        .fn("loadFonts", &GameConfig::loadFonts, &g_gameConfig)
        .fn("getSpriteSize", &GameConfig::getSpriteSize, &g_gameConfig)
        .fn("isDrawingInformationByWidget", &GameConfig::isDrawingInformationByWidget, &g_gameConfig)
        .fn("isAdjustCreatureInformationBasedCropSize", &GameConfig::isAdjustCreatureInformationBasedCropSize,
            &g_gameConfig)
        .fn("isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw, &g_gameConfig)
        .fn("getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks, &g_gameConfig)
        .fn("getCreatureNameFontName", &GameConfig::getCreatureNameFontName, &g_gameConfig)
        .fn("getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName, &g_gameConfig)
        .fn("getStaticTextFontName", &GameConfig::getStaticTextFontName, &g_gameConfig)
        .fn("getWidgetTextFontName", &GameConfig::getWidgetTextFontName, &g_gameConfig);
}
