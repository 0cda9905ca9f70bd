#pragma once

// The small world of the protocol fuzz targets, shared with qln_make_fixtures, which writes
// their seeds: the presets the first input bytes choose (client version, features, the
// protocol's item extra data) and a handful of thing types, made here as a dat file so that
// the targets link nothing but the game library. Header-only for that reason.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "assets/thingtypemanager.h"
#include "game/game.h"
#include "net/inputmessage.h"
#include "protocol/protocolgame.h"

namespace fuzzworld {

// Item ids of the world.
enum : uint16_t
{
    PLAIN = 100,
    STACKABLE = 101,
    FLUID = 102,
    SPLASH = 103,
    CONTAINER = 104,
    ANIMATED = 105,
    PODIUM = 106,
    EXPIRING = 107, // clock expire and the attribute-44 flag
    WEAR_OUT = 108,
};
constexpr uint16_t CREATURE_TYPES = 3;

constexpr std::array<uint16_t, 8> VERSIONS = {740, 860, 910, 1098, 1281, 1332, 1405, 1412};

// The features that switch record and message layouts; the preset word toggles them.
constexpr std::array<Qln::GameFeature, 32> FEATURES = {
    Qln::FeatureMounts,
    Qln::FeatureCreatureEmblems,
    Qln::FeatureItemAnimationPhase,
    Qln::FeatureFormatNames,
    Qln::FeatureLoginPending,
    Qln::FeatureCreatureTypes,
    Qln::FeatureLookTypeU16,
    Qln::FeatureAddons,
    Qln::FeatureCreatureIcons,
    Qln::FeatureMessageSizeCheck,
    Qln::FeatureContainerFirstValue,
    Qln::FeatureContainerSecondValue,
    Qln::FeaturePodiumOutfits,
    Qln::FeatureItemTiers,
    Qln::FeatureItemWearOut,
    Qln::FeatureItemDuration,
    Qln::FeaturePodiumLookExtra,
    Qln::FeatureMissileIgnored,
    Qln::FeatureItemShaders,
    Qln::FeatureCreatureShaders,
    Qln::FeatureCreatureEffects,
    Qln::FeatureCountU16,
    Qln::FeatureContainerKinds,
    Qln::FeatureItemCode44Value,
    Qln::FeatureItemTooltips,
    Qln::FeatureWingsAuras,
    Qln::FeatureFamiliars,
    Qln::FeaturePaperdolls,
    Qln::FeaturePingOpcodes,
    Qln::FeatureProtocolChecksum,
    Qln::FeatureChallenge,
    Qln::FeatureSpeedLaw,
};

// The bytes in front of every input: version index, feature word (little-endian), flags (bit 0:
// the protocol's item extra data).
constexpr size_t PRESET_SIZE = 6;

struct Preset
{
    uint16_t version = 1098;
    uint32_t features = 0;
    bool itemExtraData = false;
};

inline std::string presetBytes(const Preset& preset)
{
    uint8_t index = 0;
    for (uint8_t i = 0; i < VERSIONS.size(); ++i)
        if (VERSIONS[i] == preset.version)
            index = i;
    std::string out;
    out += static_cast<char>(index);
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((preset.features >> shift) & 0xFF);
    out += static_cast<char>(preset.itemExtraData ? 1 : 0);
    return out;
}

inline Preset readPreset(const uint8_t* data)
{
    Preset preset;
    preset.version = VERSIONS[data[0] % VERSIONS.size()];
    preset.features = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
    preset.itemExtraData = data[5] & 1;
    return preset;
}

// The word with these features on.
inline uint32_t featureWord(std::initializer_list<Qln::GameFeature> features)
{
    uint32_t word = 0;
    for (const Qln::GameFeature feature : features)
        for (size_t bit = 0; bit < FEATURES.size(); ++bit)
            if (FEATURES[bit] == feature)
                word |= uint32_t(1) << bit;
    return word;
}

// The client and protocol version and exactly the preset's features. The thing types stay.
inline void applyPreset(const Preset& preset)
{
    g_game.setClientVersion(preset.version);
    for (size_t bit = 0; bit < FEATURES.size(); ++bit)
        g_game.setFeature(FEATURES[bit], (preset.features >> bit) & 1);
}

// The world's thing types as a dat file of client version 1098 without features.
inline std::string worldDat()
{
    std::string dat;
    const auto u16 = [&dat](uint16_t v) {
        dat += static_cast<char>(v & 0xFF);
        dat += static_cast<char>(v >> 8);
    };
    const auto u32 = [&](uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    };
    // Attribute codes of 1098 files: the attribute's number, plus one from 16 on.
    const auto record = [&](std::initializer_list<uint8_t> codes, uint8_t phases = 1) {
        for (const uint8_t code : codes)
            dat += static_cast<char>(code);
        dat += '\xFF';
        // width, height, layers, patterns x, y, z, phases, then one sprite per phase
        for (const uint8_t v : {1, 1, 1, 1, 1, 1})
            dat += static_cast<char>(v);
        dat += static_cast<char>(phases);
        for (uint8_t i = 0; i < phases; ++i)
            u16(1);
    };
    u32(0x4A10);
    u16(WEAR_OUT);
    u16(CREATURE_TYPES);
    u16(1);
    u16(1);
    record({});       // plain
    record({5});      // stackable
    record({10});     // fluid container
    record({11});     // splash
    record({4});      // container
    record({}, 3);    // animated
    record({44});     // podium (43)
    record({41, 45}); // clock expire (40), attribute 44
    record({40});     // wear out (39)
    for (int i = 0; i < CREATURE_TYPES + 2; ++i)
        record({});
    return dat;
}

// Reads records until the message ends, each after a selector byte choosing the reader: 0 thing,
// 1 item, 2 outfit with mount, 3 outfit, 4 creature, 5 map reference, 6 creature icons (after
// the creature's u32 id), 7 paperdoll, 8 and up position. A record that does not read throws.
inline void readRecords(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    while (!msg->eof()) {
        switch (msg->getU8() % 9) {
        case 0: protocol.getThing(msg); break;
        case 1: protocol.getItem(msg); break;
        case 2: protocol.getOutfit(msg, true); break;
        case 3: protocol.getOutfit(msg, false); break;
        case 4: protocol.getCreature(msg); break;
        case 5: protocol.getMappedThing(msg); break;
        case 6: protocol.addCreatureIcon(msg, msg->getU32()); break;
        case 7: protocol.parsePaperdoll(msg); break;
        default: protocol.getPosition(msg); break;
        }
    }
}

// The session messages: fuzz_protocol_session maps the first byte of each body onto them.
constexpr std::array<uint8_t, 17> SESSION_OPCODES = {0x0A, 0x0B, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18,
                                                     0x19, 0x1A, 0x1D, 0x1E, 0x1F, 0x28, 0x32, 0xED};

} // namespace fuzzworld
