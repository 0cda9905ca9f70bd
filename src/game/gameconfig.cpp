/*
 * Loads the client's game settings from the setup file into g_gameConfig and turns the configured
 * font names into fonts. load uses the setup path as it is when ResourceManager::isFileType
 * accepts it as wyml, and otherwise appends .wyml. It then walks the top-level font and game nodes
 * and, under game, the map, tile, creature, player and render nodes. In each section the child
 * tags are matched against a static key table whose entries point at members, and readKeys writes
 * each value into its member. loadFonts looks up the names that load read, so it belongs after
 * load. After releaseFonts the name getters report the configured names again.
 */
#include "game/gameconfig.h"

#include <exception>
#include <string_view>
#include <variant>

#include "assets/assetcontext.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "core/wyml/wymlnode.h"
#include "graphics/fontmanager.h"

// The global instance that load fills.
GameConfig g_gameConfig;

namespace {
constexpr const char* SETUP_FILE = "/data/setup";

// The asset loaders read the configured sprite size through their context.
[[maybe_unused]] const bool g_spriteSizeInstalled =
    (g_assetContext.installSpriteSize([] { return int(g_gameConfig.getSpriteSize()); }), true);
} // namespace

// One key of the setup file and the member it sets. A key marked positive is one the client
// divides by: 0 would stop animations or divide by zero, so 0 keeps the default.
struct GameConfig::Key
{
    using Member = std::variant<uint8_t GameConfig::*, uint16_t GameConfig::*, bool GameConfig::*, double GameConfig::*,
                                std::string GameConfig::*, Size GameConfig::*>;
    // Compared with each child node's tag.
    std::string_view name;
    // Points at the member that receives the value; the alternative it holds decides how readValue
    // reads it.
    Member member;
    bool positive = false;
};

namespace {

// Integers are read as int and cut to the member's width.
template<typename T> T readValue(const WYMLNodePtr& node)
{
    // Read as int and then cast, so 300 read into a uint8_t becomes 44, and -1 read into a
    // uint16_t becomes 65535.
    if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>)
        return static_cast<T>(node->value<int>());
    else
        return node->value<T>();
}

} // namespace

// For each child node, every key with the same tag writes the child's value. Each tag appears once
// per table, so a child sets at most one member. Children with no matching key are ignored, and a
// tag repeated in the file is applied each time, with the last one kept.
template<size_t N> void GameConfig::readKeys(const WYMLNodePtr& node, const Key (&keys)[N])
{
    for (const WYMLNodePtr& child : node->children()) {
        for (const Key& key : keys) {
            if (child->tag() != key.name)
                continue;
            std::visit(
                [&](auto member) {
                    using T = std::remove_reference_t<decltype(this->*member)>;
                    const T value = readValue<T>(child);
                    // This check is compiled only for integral members, bool among them; for
                    // double, string and Size members positive is not looked at.
                    if constexpr (std::is_integral_v<T>) {
                        if (key.positive && value == 0) {
                            g_logger.error("Invalid value in '{}': {} must not be 0, keeping {}", SETUP_FILE, key.name,
                                           this->*member);
                            return;
                        }
                    }
                    this->*member = value;
                },
                key.member);
        }
    }
}

void GameConfig::load()
{
    // The tables are static, so they are built once. diagonal-walk-speed appears in both
    // creatureKeys and playerKeys and is told apart only by the section it sits in.
    static const Key gameKeys[] = {
        {"sprite-size", &GameConfig::m_spriteSize, true},
        {"last-supported-version", &GameConfig::m_lastSupportedVersion},
        {"draw-typing", &GameConfig::m_drawTyping},
        {"typing-icon", &GameConfig::m_typingIcon},
    };
    static const Key mapKeys[] = {
        {"viewport", &GameConfig::m_mapViewPort},
        {"max-z", &GameConfig::m_mapMaxZ},
        {"sea-floor", &GameConfig::m_mapSeaFloor},
        {"underground-floor", &GameConfig::m_mapUndergroundFloorRange},
        {"aware-underground-floor-range", &GameConfig::m_mapAwareUndergroundFloorRange},
    };
    static const Key tileKeys[] = {
        {"max-elevation", &GameConfig::m_tileMaxElevation},
        {"max-things", &GameConfig::m_tileMaxThings},
        {"transparent-floor-view-range", &GameConfig::m_tileTransparentFloorViewRange},
    };
    static const Key creatureKeys[] = {
        {"draw-information-by-widget-beta", &GameConfig::m_drawInformationByWidget},
        {"force-new-walking-formula", &GameConfig::m_forceNewWalkingFormula},
        {"adjust-creature-information-based-crop-size", &GameConfig::m_adjustCreatureInformationBasedCropSize},
        {"use-crop-size-for-ui-draw", &GameConfig::m_useCropSizeForUIDraw},
        {"shield-blink-ticks", &GameConfig::m_shieldBlinkTicks},
        {"volatile-square-duration", &GameConfig::m_volatileSquareDuration},
        {"diagonal-walk-speed", &GameConfig::m_creatureDiagonalWalkSpeed},
    };
    static const Key playerKeys[] = {
        {"diagonal-walk-speed", &GameConfig::m_playerDiagonalWalkSpeed},
    };
    static const Key renderKeys[] = {
        {"invisible-ticks-per-frame", &GameConfig::m_invisibleTicksPerFrame, true},
        {"item-ticks-per-frame", &GameConfig::m_itemTicksPerFrame, true},
        {"effect-ticks-per-frame", &GameConfig::m_effectTicksPerFrame, true},
        {"missile-ticks-per-frame", &GameConfig::m_missileTicksPerFrame, true},
        {"animated-text-duration", &GameConfig::m_animatedTextDuration, true},
        {"static-duration-per-character", &GameConfig::m_staticDurationPerCharacter},
        {"min-static-text-duration", &GameConfig::m_minStaticTextDuration},
    };
    static const Key fontKeys[] = {
        {"widget", &GameConfig::m_widgetTextFontName},
        {"static-text", &GameConfig::m_staticTextFontName},
        {"animated-text", &GameConfig::m_animatedTextFontName},
        {"creature-text", &GameConfig::m_creatureNameFontName},
    };

    // Any std::exception thrown while parsing or reading is logged and ends loading. Keys read
    // before it keep their new values, and the rest keep what they already held.
    try {
        const std::string file =
            ResourceManager::isFileType(SETUP_FILE, "wyml") ? SETUP_FILE : std::string(SETUP_FILE) + ".wyml";
        const WYMLDocumentPtr doc = WYMLDocument::parseFile(file);
        for (const WYMLNodePtr& node : doc->children()) {
            // font is read at the top level, outside game; any other top-level tag besides font
            // and game is skipped.
            if (node->tag() == "font") {
                readKeys(node, fontKeys);
                continue;
            }
            if (node->tag() != "game")
                continue;
            readKeys(node, gameKeys);
            // Keys of the game section itself are read first, then its subsections; unknown
            // subsection tags are ignored.
            for (const WYMLNodePtr& child : node->children()) {
                const std::string& tag = child->tag();
                if (tag == "map")
                    readKeys(child, mapKeys);
                else if (tag == "tile")
                    readKeys(child, tileKeys);
                else if (tag == "creature")
                    readKeys(child, creatureKeys);
                else if (tag == "player")
                    readKeys(child, playerKeys);
                else if (tag == "render")
                    readKeys(child, renderKeys);
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to read config wyml '{}': {}'", SETUP_FILE, e.what());
    }
}

void GameConfig::loadFonts()
{
    // A font left null here makes its getter return the configured name. Only a widget font that
    // was found replaces the default widget font.
    m_creatureNameFont = g_fonts.getFont(m_creatureNameFontName);
    m_animatedTextFont = g_fonts.getFont(m_animatedTextFontName);
    m_staticTextFont = g_fonts.getFont(m_staticTextFontName);
    m_widgetTextFont = g_fonts.getFont(m_widgetTextFontName);
    if (m_widgetTextFont)
        g_fonts.setDefaultWidgetFont(m_widgetTextFont);
}

void GameConfig::releaseFonts()
{
    // Until loadFonts runs again, the getters return the configured names.
    m_creatureNameFont.reset();
    m_animatedTextFont.reset();
    m_staticTextFont.reset();
    m_widgetTextFont.reset();
}

namespace {

std::string fontName(const BitmapFontPtr& font, const std::string& configured)
{
    // Returns the loaded font's own name when there is a font, otherwise the name read from the
    // setup file.
    return font ? font->getName() : configured;
}

} // namespace

std::string GameConfig::getCreatureNameFontName() const { return fontName(m_creatureNameFont, m_creatureNameFontName); }
std::string GameConfig::getAnimatedTextFontName() const { return fontName(m_animatedTextFont, m_animatedTextFontName); }
std::string GameConfig::getStaticTextFontName() const { return fontName(m_staticTextFont, m_staticTextFontName); }
std::string GameConfig::getWidgetTextFontName() const { return fontName(m_widgetTextFont, m_widgetTextFontName); }
