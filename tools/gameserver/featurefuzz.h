#pragma once

// The settings of the feature-screen fuzz targets (protocol_store, protocol_social,
// protocol_features), shared with
// qln_make_fixtures, which writes their seeds. After the world's preset (fuzzworld.h) an input
// carries two more bytes: a client version that replaces the preset's (0 keeps it), so that the
// versions where these layouts change are reached, and a word of the features that only these
// messages read. Then come the bodies, whose first byte picks an opcode of the target's family.
// Header-only, as fuzzworld.h.
#include <array>
#include <cstdint>
#include <string>

#include "game/game.h"
#include "gameserver/fuzzworld.h"

namespace featurefuzz {

constexpr size_t SETTINGS_SIZE = 2;

inline constexpr std::array<uint16_t, 18> VERSIONS = {0,    940,  970,  971,  1097, 1100, 1101, 1200, 1282,
                                                      1290, 1291, 1300, 1310, 1311, 1340, 1409, 1410, 1510};
inline constexpr std::array<Qln::GameFeature, 8> FEATURES = {
    Qln::FeatureAutomapRemove,         Qln::FeatureOutfitNames, Qln::FeatureVipDetails,    Qln::FeatureStoreStates,
    Qln::FeatureExtendedCharacterData, Qln::FeatureVipGroups,   Qln::FeatureMarketSlotU16, Qln::FeatureCountU16,
};

constexpr std::array<uint8_t, 11> STORE_FAMILY = {0xDF, 0xE0, 0xEA, 0xF2, 0xFB, 0xFC, 0xFD, 0xFE, 0xF6, 0xF8, 0xF9};
constexpr std::array<uint8_t, 15> SOCIAL_FAMILY = {0xC8, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
                                                   0xD7, 0xD8, 0xDD, 0xF0, 0xF1, 0xF4, 0xFA};

// protocol_features: the character information, prey, imbuing, analyzer, forge, reward,
// tracker, bosstiary and highscore messages, with the versions and features their layouts
// turn on.
inline constexpr std::array<uint16_t, 16> SCREEN_VERSIONS = {0,    1149, 1150, 1229, 1230, 1281, 1310, 1316,
                                                             1319, 1320, 1331, 1332, 1409, 1410, 1500, 1510};
inline constexpr std::array<Qln::GameFeature, 8> SCREEN_FEATURES = {
    Qln::FeatureAdditionalSkills, Qln::FeatureExtendedCharacterData, Qln::FeatureForgeGrades, Qln::FeaturePreyWildcards,
    Qln::FeatureLeechSkills,      Qln::FeatureForgeConvergence,      Qln::FeatureForgeSkills, Qln::FeatureLookTypeU16,
};
constexpr std::array<uint8_t, 46> SCREEN_FAMILY = {
    0x29, 0x2A, 0x2B, 0x43, 0x5C, 0x5D, 0x5E, 0x61, 0x62, 0x63, 0x73, 0x86, 0x87, 0x88, 0x89, 0x8A,
    0x98, 0x9B, 0xA9, 0xB1, 0xB9, 0xBA, 0xBB, 0xBD, 0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7, 0xCC, 0xCD,
    0xCE, 0xCF, 0xDA, 0xDE, 0xE1, 0xE2, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEB, 0xEC};

// The version and feature tables one target's settings bytes index.
template<size_t V, size_t F> struct Knobs
{
    const std::array<uint16_t, V>& versions;
    const std::array<Qln::GameFeature, F>& features;
};
inline constexpr Knobs<VERSIONS.size(), FEATURES.size()> FEATURE_KNOBS{VERSIONS, FEATURES};
inline constexpr Knobs<SCREEN_VERSIONS.size(), SCREEN_FEATURES.size()> SCREEN_KNOBS{SCREEN_VERSIONS, SCREEN_FEATURES};

struct Settings
{
    uint16_t version = 0; // 0: the preset's
    std::array<bool, FEATURES.size()> features{};
};

template<size_t V, size_t F = FEATURES.size()>
inline Settings readSettings(const uint8_t* data, const Knobs<V, F>& knobs)
{
    static_assert(F == FEATURES.size(), "one settings byte holds the features");
    Settings settings;
    settings.version = knobs.versions[data[0] % V];
    for (size_t bit = 0; bit < F; ++bit)
        settings.features[bit] = (data[1] >> bit) & 1;
    return settings;
}
inline Settings readSettings(const uint8_t* data) { return readSettings(data, FEATURE_KNOBS); }

template<size_t V, size_t F>
inline std::string settingsBytes(uint16_t version, std::initializer_list<Qln::GameFeature> features,
                                 const Knobs<V, F>& knobs)
{
    uint8_t index = 0;
    for (uint8_t i = 0; i < V; ++i)
        if (knobs.versions[i] == version)
            index = i;
    uint8_t word = 0;
    for (const Qln::GameFeature feature : features)
        for (size_t bit = 0; bit < F; ++bit)
            if (knobs.features[bit] == feature)
                word = static_cast<uint8_t>(word | 1 << bit);
    return {static_cast<char>(index), static_cast<char>(word)};
}
inline std::string settingsBytes(uint16_t version, std::initializer_list<Qln::GameFeature> features)
{
    return settingsBytes(version, features, FEATURE_KNOBS);
}

// The preset's features stay on over the replaced version; a version change clears them first.
template<size_t V, size_t F>
inline void applySettings(const fuzzworld::Preset& preset, const Settings& settings, const Knobs<V, F>& knobs)
{
    if (settings.version != 0) {
        fuzzworld::Preset moved = preset;
        moved.version = settings.version;
        fuzzworld::applyPreset(moved);
    }
    for (size_t bit = 0; bit < F; ++bit)
        g_game.setFeature(knobs.features[bit], settings.features[bit]);
}
inline void applySettings(const fuzzworld::Preset& preset, const Settings& settings)
{
    applySettings(preset, settings, FEATURE_KNOBS);
}

// The index of an opcode in a family, as the first byte of a body picks it.
template<size_t N> inline uint8_t familyIndex(const std::array<uint8_t, N>& family, uint8_t opcode)
{
    for (uint8_t i = 0; i < N; ++i)
        if (family[i] == opcode)
            return i;
    return 0;
}

} // namespace featurefuzz
