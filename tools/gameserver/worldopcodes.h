#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"

// The server opcodes of the world messages (creature updates, effects and light, containers,
// inventory and trade, player state, statistics, chat), in opcode order: the family that the
// protocol_world fuzz target draws the first opcode of each body from.
namespace gameserver {

inline constexpr std::array<uint8_t, 72> WORLD_OPCODES = {
    0x34, 0x35, 0x36, 0x37, 0x38, 0x3C, 0x3D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x75, 0x76, 0x78, 0x79, 0x7A, 0x7B,
    0x7C, 0x7D, 0x7E, 0x7F, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92,
    0x93, 0x94, 0x95, 0x96, 0x97, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB7, 0xB8, 0xD9, 0xDC, 0xEE, 0xF3, 0xF5,
};

// The byte that picks `opcode` as a body's first opcode.
constexpr uint8_t worldOpcodeIndex(uint8_t opcode)
{
    for (uint8_t i = 0; i < WORLD_OPCODES.size(); ++i)
        if (WORLD_OPCODES[i] == opcode)
            return i;
    return 0;
}

// The features that switch the layouts of these messages, beyond those of the fuzz world's
// preset: the protocol_world target reads a u64 word after the preset, bit i toggling
// WORLD_FEATURES[i].
inline constexpr std::array<Qln::GameFeature, 38> WORLD_FEATURES = {
    Qln::FeatureNpcName,
    Qln::FeatureDoubleFreeCapacity,
    Qln::FeatureDoubleExperience,
    Qln::FeatureTotalCapacity,
    Qln::FeatureSkillsBase,
    Qln::FeatureRegenerationTime,
    Qln::FeatureChannelPlayerList,
    Qln::FeatureEffectU16,
    Qln::FeatureOfflineTrainingTime,
    Qln::FeatureDoubleHealth,
    Qln::FeatureDoubleSkills,
    Qln::FeatureAttackSequence,
    Qln::FeaturePlayerGoodsU16,
    Qln::FeatureContainerPages,
    Qln::FeatureStamina,
    Qln::FeatureMessageStatement,
    Qln::FeatureMessageLevel,
    Qln::FeaturePlayerStatesU16,
    Qln::FeaturePvpMode,
    Qln::FeatureWritableDate,
    Qln::FeatureBaseSkillU16,
    Qln::FeaturePremiumUntil,
    Qln::FeatureExperienceBonus,
    Qln::FeatureUnjustifiedPoints,
    Qln::FeatureAdditionalSkills,
    Qln::FeatureMissileU16,
    Qln::FeatureDoubleLevel,
    Qln::FeatureSoul,
    Qln::FeatureVocationExtra,
    Qln::FeatureSpellIdsU16,
    Qln::FeatureSkillsExtraByte,
    Qln::FeatureGoodsMoneyU64,
    Qln::FeatureEffectListU16,
    Qln::FeaturePlayerStatesExtra,
    Qln::FeatureLeechSkills,
    Qln::FeatureContainerExtra,
    Qln::FeatureForgeSkills,
    Qln::FeatureCombatSummary,
};
constexpr size_t WORLD_FEATURES_SIZE = 8;

inline std::string worldFeatureBytes(const std::vector<Qln::GameFeature>& features)
{
    uint64_t word = 0;
    for (const Qln::GameFeature feature : features)
        for (size_t bit = 0; bit < WORLD_FEATURES.size(); ++bit)
            if (WORLD_FEATURES[bit] == feature)
                word |= uint64_t(1) << bit;
    std::string out;
    for (int shift = 0; shift < 64; shift += 8)
        out += static_cast<char>((word >> shift) & 0xFF);
    return out;
}

inline void applyWorldFeatures(const uint8_t* data)
{
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word |= uint64_t(data[i]) << (8 * i);
    for (size_t bit = 0; bit < WORLD_FEATURES.size(); ++bit)
        g_game.setFeature(WORLD_FEATURES[bit], (word >> bit) & 1);
}

} // namespace gameserver
