/*
 * Checks how GameConfig reads the setup file data/setup.wyml from a temporary data directory.
 * snapshot() renders every getter as a string under a node/key path, defaults() caches the
 * snapshot of a default-constructed GameConfig, and changes() keeps only the entries that differ
 * from it, so one map comparison shows exactly which values a file moved. Each SetupFile test
 * clears the log history first, writes the file, and loads a fresh GameConfig, so logged errors
 * and values come from that test alone. The tests cover the built-in values, a missing file, every
 * key, unescaping, repeated keys and integer truncation, refused zeros, a bad value stopping the
 * read, and the file name looked up.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <fmt/format.h>

#include "core/logger.h"
#include "game/gameconfig.h"
#include "support/datadir.h"
#include "support/logcheck.h"

namespace {

// Every value of the configuration by a readable name, so one comparison shows what changed.
std::map<std::string, std::string> snapshot(const GameConfig& c)
{
    // Keys follow the file's node/key paths. Keys directly under "game" have no prefix, and the
    // fonts come from the top-level "font" node.
    return {
        {"sprite-size", fmt::format("{}", c.getSpriteSize())},
        {"last-supported-version", fmt::format("{}", c.getLastSupportedVersion())},
        {"draw-typing", fmt::format("{}", c.isDrawingTyping())},
        {"typing-icon", c.getTypingIcon()},
        {"map/viewport", fmt::format("{} {}", c.getMapViewPort().width(), c.getMapViewPort().height())},
        {"map/max-z", fmt::format("{}", c.getMapMaxZ())},
        {"map/sea-floor", fmt::format("{}", c.getMapSeaFloor())},
        {"map/underground-floor", fmt::format("{}", c.getMapUndergroundFloorRange())},
        {"map/aware-underground-floor-range", fmt::format("{}", c.getMapAwareUndergroundFloorRange())},
        {"tile/max-elevation", fmt::format("{}", c.getTileMaxElevation())},
        {"tile/max-things", fmt::format("{}", c.getTileMaxThings())},
        {"tile/transparent-floor-view-range", fmt::format("{}", c.getTileTransparentFloorViewRange())},
        {"creature/draw-information-by-widget-beta", fmt::format("{}", c.isDrawingInformationByWidget())},
        {"creature/force-new-walking-formula", fmt::format("{}", c.isForcingNewWalkingFormula())},
        {"creature/adjust-creature-information-based-crop-size",
         fmt::format("{}", c.isAdjustCreatureInformationBasedCropSize())},
        {"creature/use-crop-size-for-ui-draw", fmt::format("{}", c.isUseCropSizeForUIDraw())},
        {"creature/shield-blink-ticks", fmt::format("{}", c.getShieldBlinkTicks())},
        {"creature/volatile-square-duration", fmt::format("{}", c.getVolatileSquareDuration())},
        {"creature/diagonal-walk-speed", fmt::format("{}", c.getCreatureDiagonalWalkSpeed())},
        {"player/diagonal-walk-speed", fmt::format("{}", c.getPlayerDiagonalWalkSpeed())},
        {"render/invisible-ticks-per-frame", fmt::format("{}", c.getInvisibleTicksPerFrame())},
        {"render/item-ticks-per-frame", fmt::format("{}", c.getItemTicksPerFrame())},
        {"render/effect-ticks-per-frame", fmt::format("{}", c.getEffectTicksPerFrame())},
        {"render/missile-ticks-per-frame", fmt::format("{}", c.getMissileTicksPerFrame())},
        {"render/animated-text-duration", fmt::format("{}", c.getAnimatedTextDuration())},
        {"render/static-duration-per-character", fmt::format("{}", c.getStaticDurationPerCharacter())},
        {"render/min-static-text-duration", fmt::format("{}", c.getMinStaticTextDuration())},
        {"font/creature-text", c.getCreatureNameFontName()},
        {"font/animated-text", c.getAnimatedTextFontName()},
        {"font/static-text", c.getStaticTextFontName()},
        {"font/widget", c.getWidgetTextFontName()},
    };
}

const std::map<std::string, std::string>& defaults()
{
    // Built once, on the first call, from a default-constructed GameConfig that never loads a
    // file.
    static const std::map<std::string, std::string> values = snapshot(GameConfig());
    return values;
}

// The entries of `after` that differ from the defaults.
std::map<std::string, std::string> changes(const GameConfig& c)
{
    std::map<std::string, std::string> out;
    // defaults().at() cannot miss a key, because both maps come from snapshot() and so share its
    // key set.
    for (const auto& [key, value] : snapshot(c))
        if (defaults().at(key) != value)
            out[key] = value;
    return out;
}

class SetupFile : public ::testing::Test
{
protected:
    // The history is cleared before each test, so loggedAt() counts only the messages that test
    // caused.
    void SetUp() override { g_logger.clearHistory(); }

    GameConfig load(std::string_view text)
    {
        // The file always goes to the same path, so each call replaces the previous contents.
        m_dir.write("data/setup.wyml", text);
        return loadOnly();
    }

    // Loads whatever the data directory holds right now. With no file written, this is the
    // missing-file case.
    GameConfig loadOnly()
    {
        GameConfig config;
        config.load();
        return config;
    }

    // A temporary data directory for each test. The loader names the file '/data/setup', as the
    // error messages show.
    TempDataDir m_dir;
};

TEST_F(SetupFile, DefaultsAreTheBuiltInValues)
{
    const std::map<std::string, std::string> expected = {
        {"sprite-size", "32"},
        {"last-supported-version", "1511"},
        {"draw-typing", "false"},
        {"typing-icon", "/images/game/console/typing"},
        {"map/viewport", "8 6"},
        {"map/max-z", "15"},
        {"map/sea-floor", "7"},
        {"map/underground-floor", "2"},
        {"map/aware-underground-floor-range", "2"},
        {"tile/max-elevation", "24"},
        {"tile/max-things", "10"},
        {"tile/transparent-floor-view-range", "2"},
        {"creature/draw-information-by-widget-beta", "false"},
        {"creature/force-new-walking-formula", "true"},
        {"creature/adjust-creature-information-based-crop-size", "false"},
        {"creature/use-crop-size-for-ui-draw", "true"},
        {"creature/shield-blink-ticks", "500"},
        {"creature/volatile-square-duration", "1000"},
        {"creature/diagonal-walk-speed", "3"},
        {"player/diagonal-walk-speed", "3"},
        {"render/invisible-ticks-per-frame", "500"},
        {"render/item-ticks-per-frame", "500"},
        {"render/effect-ticks-per-frame", "75"},
        {"render/missile-ticks-per-frame", "75"},
        {"render/animated-text-duration", "1000"},
        {"render/static-duration-per-character", "60"},
        {"render/min-static-text-duration", "3000"},
        {"font/creature-text", "verdana-11px-rounded"},
        {"font/animated-text", "verdana-11px-rounded"},
        {"font/static-text", "verdana-11px-rounded"},
        {"font/widget", "verdana-11px-antialised"},
    };
    // The defaults are checked through snapshot(), so a new getter added there without an entry
    // here fails this comparison.
    EXPECT_EQ(defaults(), expected);
}

TEST_F(SetupFile, MissingFileLogsOneErrorAndKeepsEveryDefault)
{
    const GameConfig config = loadOnly();
    EXPECT_TRUE(changes(config).empty());
    const auto errors = loggedAt(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    // The error names the file without its type. The reason follows the colon and ends in a quote,
    // as in OnlyTheNameWithTheFileTypeIsRead.
    EXPECT_NE(errors[0].find("Failed to read config wyml '/data/setup': "), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].back(), '\'');
}

TEST_F(SetupFile, OneKeyChangesOnlyItsValue)
{
    const GameConfig config = load("game:\n  sprite-size: 64\n");
    // Only sprite-size differs from the defaults, and nothing is logged as an error.
    EXPECT_EQ(changes(config), (std::map<std::string, std::string>{{"sprite-size", "64"}}));
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

TEST_F(SetupFile, EveryNodeAndKeyIsRead)
{
    // Some lines in this file change nothing: "unknown-key", the "other" node under "game" and the
    // top-level "other" node. sprite-size stays 64 and max-z stays 14, and they log no error. The
    // fonts sit in their own top-level node, not under "game".
    const GameConfig config = load(R"(game:
  sprite-size: 64
  last-supported-version: 1412
  draw-typing: true
  typing-icon: /images/typing
  unknown-key: 5
  map:
    viewport: 10 7
    max-z: 14
    sea-floor: 6
    underground-floor: 3
    aware-underground-floor-range: 1
  tile:
    max-elevation: 30
    max-things: 12
    transparent-floor-view-range: 3
  creature:
    draw-information-by-widget-beta: true
    force-new-walking-formula: false
    adjust-creature-information-based-crop-size: true
    use-crop-size-for-ui-draw: false
    shield-blink-ticks: 400
    volatile-square-duration: 900
    diagonal-walk-speed: 2.5
  player:
    diagonal-walk-speed: 1.5
  render:
    invisible-ticks-per-frame: 400
    item-ticks-per-frame: 300
    effect-ticks-per-frame: 50
    missile-ticks-per-frame: 60
    animated-text-duration: 800
    static-duration-per-character: 70
    min-static-text-duration: 2000
  other:
    max-z: 3
font:
  widget: w-font
  static-text: s-font
  animated-text: a-font
  creature-text: c-font
other:
  sprite-size: 16
)");
    const std::map<std::string, std::string> expected = {
        {"sprite-size", "64"},
        {"last-supported-version", "1412"},
        {"draw-typing", "true"},
        {"typing-icon", "/images/typing"},
        {"map/viewport", "10 7"},
        {"map/max-z", "14"},
        {"map/sea-floor", "6"},
        {"map/underground-floor", "3"},
        {"map/aware-underground-floor-range", "1"},
        {"tile/max-elevation", "30"},
        {"tile/max-things", "12"},
        {"tile/transparent-floor-view-range", "3"},
        {"creature/draw-information-by-widget-beta", "true"},
        {"creature/force-new-walking-formula", "false"},
        {"creature/adjust-creature-information-based-crop-size", "true"},
        {"creature/use-crop-size-for-ui-draw", "false"},
        {"creature/shield-blink-ticks", "400"},
        {"creature/volatile-square-duration", "900"},
        {"creature/diagonal-walk-speed", "2.5"},
        {"player/diagonal-walk-speed", "1.5"},
        {"render/invisible-ticks-per-frame", "400"},
        {"render/item-ticks-per-frame", "300"},
        {"render/effect-ticks-per-frame", "50"},
        {"render/missile-ticks-per-frame", "60"},
        {"render/animated-text-duration", "800"},
        {"render/static-duration-per-character", "70"},
        {"render/min-static-text-duration", "2000"},
        {"font/creature-text", "c-font"},
        {"font/animated-text", "a-font"},
        {"font/static-text", "s-font"},
        {"font/widget", "w-font"},
    };
    EXPECT_EQ(snapshot(config), expected);
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

TEST_F(SetupFile, QuotedStringsAreUnescaped)
{
    struct Case
    {
        const char* written;
        const char* expected;
    };
    // A quoted value is unescaped: \" becomes a quote and \t a tab. An unquoted value keeps its
    // backslashes. A lone quote mark reads as empty.
    for (const Case& c : {Case{R"("/images/a\"b\tc")", "/images/a\"b\tc"},
                          Case{R"("\\n")", "\n"}, // the backslash pass runs before the line-feed pass
                          Case{R"(/images/a\tb)", R"(/images/a\tb)"}, // unquoted: as written
                          Case{R"(")", ""}}) {
        const GameConfig config = load(fmt::format("game:\n  typing-icon: {}\n", c.written));
        EXPECT_EQ(config.getTypingIcon(), c.expected) << c.written;
    }
}

TEST_F(SetupFile, CreatureAndPlayerDiagonalSpeedsAreApart)
{
    const GameConfig config = load("game:\n  player:\n    diagonal-walk-speed: 1.25\n"
                                   "  creature:\n    diagonal-walk-speed: 2.75\n");
    // Each diagonal speed is read from its own node, and neither value replaces the other.
    EXPECT_DOUBLE_EQ(config.getPlayerDiagonalWalkSpeed(), 1.25);
    EXPECT_DOUBLE_EQ(config.getCreatureDiagonalWalkSpeed(), 2.75);
}

TEST_F(SetupFile, RepeatedKeyTakesTheLastValueAndIntegersAreCutToTheirWidth)
{
    // The second max-z, 261, replaces the first, 9, before being cut to its width.
    const GameConfig config = load("game:\n  map:\n    max-z: 9\n    max-z: 261\n"
                                   "  render:\n    item-ticks-per-frame: 65636\n");
    EXPECT_EQ(config.getMapMaxZ(), 5);             // 261 in 8 bits
    EXPECT_EQ(config.getItemTicksPerFrame(), 100); // 65636 in 16 bits
}

TEST_F(SetupFile, ZeroIsRefusedWhereTheClientDividesByTheValue)
{
    const char* keys[][2] = {
        {"", "sprite-size"},
        {"render", "invisible-ticks-per-frame"},
        {"render", "item-ticks-per-frame"},
        {"render", "effect-ticks-per-frame"},
        {"render", "missile-ticks-per-frame"},
        {"render", "animated-text-duration"},
    };
    for (const auto& [node, key] : keys) {
        g_logger.clearHistory();
        // An empty node means the key sits directly under "game". max-z: 9 comes after the zero,
        // so the expected change shows that reading goes on after the refused value.
        const std::string text = *node ? fmt::format("game:\n  {}:\n    {}: 0\n  map:\n    max-z: 9\n", node, key)
                                       : fmt::format("game:\n  {}: 0\n  map:\n    max-z: 9\n", key);
        const GameConfig config = load(text);
        // The zero leaves the key at its default, and the only change is max-z.
        EXPECT_EQ(changes(config), (std::map<std::string, std::string>{{"map/max-z", "9"}})) << key;
        const auto errors = loggedAt(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u) << key;
        // The single error names the refused key.
        EXPECT_NE(errors[0].find(key), std::string::npos) << errors[0];
    }
    // 256 is cut to 0 in the sprite size's 8 bits, and refused the same way.
    g_logger.clearHistory();
    // 256 in 8 bits is 0, so the sprite size keeps its default of 32 and one error is logged.
    EXPECT_EQ(load("game:\n  sprite-size: 256\n").getSpriteSize(), 32);
    EXPECT_EQ(loggedAt(Fw::LogError).size(), 1u);
}

TEST_F(SetupFile, ABadValueStopsTheReadingAndKeepsWhatWasRead)
{
    // "high" is not a number. max-z and the sea-floor after it keep their defaults, while
    // sprite-size, read before it, keeps 64.
    const GameConfig config = load("game:\n  sprite-size: 64\n  map:\n    max-z: high\n    sea-floor: 3\n");
    EXPECT_EQ(changes(config), (std::map<std::string, std::string>{{"sprite-size", "64"}}));
    const auto errors = loggedAt(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to read config wyml '/data/setup': "), std::string::npos) << errors[0];
}

TEST_F(SetupFile, OnlyTheNameWithTheFileTypeIsRead)
{
    // Only "/data/setup.wyml" is looked for: a file without the type is not the setup file.
    m_dir.write("data/setup", "game:\n  sprite-size: 64\n");
    // The error says which file it tried to open, '/data/setup.wyml', so the file written without
    // a type is never read and the sprite size stays 32.
    expectLog(Fw::LogError, "Failed to read config wyml '/data/setup': unable to open file '/data/setup.wyml'");
    EXPECT_EQ(loadOnly().getSpriteSize(), 32);
}

} // namespace
