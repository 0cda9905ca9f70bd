#pragma once

// The settings of the feature-screen fuzz targets (protocol_store, protocol_social), shared with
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

constexpr std::array<uint16_t, 18> VERSIONS = {0,    940,  970,  971,  1097, 1100, 1101, 1200, 1282,
                                               1290, 1291, 1300, 1310, 1311, 1340, 1409, 1410, 1510};
constexpr std::array<uint8_t, 8> FEATURES = {38, 49, 52, 74, 92, 96, 110, 104};

constexpr std::array<uint8_t, 11> STORE_FAMILY = {0xDF, 0xE0, 0xEA, 0xF2, 0xFB, 0xFC, 0xFD, 0xFE, 0xF6, 0xF8, 0xF9};
constexpr std::array<uint8_t, 15> SOCIAL_FAMILY = {0xC8, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
                                                   0xD7, 0xD8, 0xDD, 0xF0, 0xF1, 0xF4, 0xFA};

struct Settings
{
    uint16_t version = 0; // 0: the preset's
    std::array<bool, FEATURES.size()> features{};
};

inline Settings readSettings(const uint8_t* data)
{
    Settings settings;
    settings.version = VERSIONS[data[0] % VERSIONS.size()];
    for (size_t bit = 0; bit < FEATURES.size(); ++bit)
        settings.features[bit] = (data[1] >> bit) & 1;
    return settings;
}

inline std::string settingsBytes(uint16_t version, std::initializer_list<int> features)
{
    uint8_t index = 0;
    for (uint8_t i = 0; i < VERSIONS.size(); ++i)
        if (VERSIONS[i] == version)
            index = i;
    uint8_t word = 0;
    for (const int feature : features)
        for (size_t bit = 0; bit < FEATURES.size(); ++bit)
            if (FEATURES[bit] == feature)
                word = static_cast<uint8_t>(word | 1 << bit);
    return {static_cast<char>(index), static_cast<char>(word)};
}

// The preset's features stay on over the replaced version; a version change clears them first.
inline void applySettings(const fuzzworld::Preset& preset, const Settings& settings)
{
    if (settings.version != 0) {
        fuzzworld::Preset moved = preset;
        moved.version = settings.version;
        fuzzworld::applyPreset(moved);
    }
    for (size_t bit = 0; bit < FEATURES.size(); ++bit)
        g_game.setFeature(static_cast<Qln::GameFeature>(FEATURES[bit]), settings.features[bit]);
}

// The index of an opcode in a family, as the first byte of a body picks it.
template<size_t N>
inline uint8_t familyIndex(const std::array<uint8_t, N>& family, uint8_t opcode)
{
    for (uint8_t i = 0; i < N; ++i)
        if (family[i] == opcode)
            return i;
    return 0;
}

} // namespace featurefuzz
