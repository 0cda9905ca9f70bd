#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/geometry.h"

class BitmapFont;
class WYMLNode;
using BitmapFontPtr = std::shared_ptr<BitmapFont>;

// Game-wide constants of the world and its drawing: built-in defaults, overwritten key by key
// from the setup file "/data/setup" when the client starts.
class GameConfig
{
public:
    // Reads "/data/setup" (".wyml" appended). Every failure is logged; what was read before it
    // stays and the rest keeps its defaults. Keys the client divides by keep their default
    // when the file gives 0.
    void load();
    // Looks the four font names up with the font manager; a widget font also becomes the
    // default font of new widgets.
    void loadFonts();
    void releaseFonts();

    uint8_t getSpriteSize() const { return m_spriteSize; } // pixels per tile side
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    bool isDrawingTyping() const { return m_drawTyping; }
    const std::string& getTypingIcon() const { return m_typingIcon; }

    // The map's default aware range: left = width, top = height, right = width + 1,
    // bottom = height + 1.
    Size getMapViewPort() const { return m_mapViewPort; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; } // highest floor index
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    uint8_t getMapUndergroundFloorRange() const { return m_mapUndergroundFloorRange; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_mapAwareUndergroundFloorRange; }

    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; } // pixels
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    uint8_t getTileTransparentFloorViewRange() const { return m_tileTransparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }             // ms
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; } // ms
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }

    // Milliseconds per animation frame, and text durations in milliseconds.
    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }

    // The names of the loaded fonts; the configured names before loadFonts.
    std::string getCreatureNameFontName() const;
    std::string getAnimatedTextFontName() const;
    std::string getStaticTextFontName() const;
    std::string getWidgetTextFontName() const;

    // Empty until loadFonts.
    const BitmapFontPtr& getCreatureNameFont() const { return m_creatureNameFont; }
    const BitmapFontPtr& getAnimatedTextFont() const { return m_animatedTextFont; }
    const BitmapFontPtr& getStaticTextFont() const { return m_staticTextFont; }
    const BitmapFontPtr& getWidgetTextFont() const { return m_widgetTextFont; }

    // Every value back to its built-in default and no fonts (tests).
    void reset() { *this = GameConfig(); }

private:
    struct Key;
    template<size_t N> void readKeys(const std::shared_ptr<WYMLNode>& node, const Key (&keys)[N]);

    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 1511;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";

    Size m_mapViewPort{8, 6};
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_mapUndergroundFloorRange = 2;
    uint8_t m_mapAwareUndergroundFloorRange = 2;

    uint8_t m_tileMaxElevation = 24;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileTransparentFloorViewRange = 2;

    bool m_drawInformationByWidget = false;
    bool m_forceNewWalkingFormula = true;
    bool m_adjustCreatureInformationBasedCropSize = false;
    bool m_useCropSizeForUIDraw = true;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;

    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 60;
    uint16_t m_minStaticTextDuration = 3000;

    std::string m_creatureNameFontName = "verdana-11px-rounded";
    std::string m_animatedTextFontName = "verdana-11px-rounded";
    std::string m_staticTextFontName = "verdana-11px-rounded";
    std::string m_widgetTextFontName = "verdana-11px-antialised";

    BitmapFontPtr m_creatureNameFont;
    BitmapFontPtr m_animatedTextFont;
    BitmapFontPtr m_staticTextFont;
    BitmapFontPtr m_widgetTextFont;
};

extern GameConfig g_gameConfig;
