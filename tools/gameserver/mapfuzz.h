#pragma once

// What the protocol_map fuzz target and the writer of its seeds share. Header-only, so that the
// target links nothing but the game library.
#include <array>
#include <cstdint>

#include "game/const.h"

namespace mapfuzz {

// The map messages' server opcodes: the first byte of each body picks one of them.
constexpr std::array<uint8_t, 16> OPCODES = {0x33, 0x4B, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
                                             0x6A, 0x6B, 0x6C, 0x6D, 0xB5, 0xB6, 0xBE, 0xBF};

// After the preset, one byte switches the features that change the map messages' layout,
// which the preset's word leaves alone: bit 0 the environment word, bit 1 the positions of the
// step and floor-change messages, bit 2 the stack position of an added thing.
constexpr std::array<Qln::GameFeature, 3> FEATURES = {Qln::FeatureEnvironmentWord, Qln::FeatureMovePositions,
                                                      Qln::FeatureAddStackPosition};

// The byte that picks the opcode, for a body's first byte; 0 for an opcode of another family.
constexpr uint8_t selector(uint8_t opcode)
{
    for (uint8_t i = 0; i < OPCODES.size(); ++i)
        if (OPCODES[i] == opcode)
            return i;
    return 0;
}

} // namespace mapfuzz
