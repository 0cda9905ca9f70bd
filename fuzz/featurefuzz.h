#pragma once

// The driver of the feature-screen protocol targets: the world's preset, the two bytes of
// gameserver/featurefuzz.h, then bodies whose first opcode comes from the target's family.
#include <cstdint>
#include <span>

#include "gameserver/featurefuzz.h"
#include "protocolfuzz.h"

namespace featurefuzz {

template<size_t V, size_t F>
inline void run(const uint8_t* data, size_t size, std::span<const uint8_t> family, const Knobs<V, F>& knobs)
{
    const uint8_t* start = data;
    std::shared_ptr<ProtocolGame> protocol;
    if (!protocolfuzz::begin(data, size, protocol))
        return;
    if (size >= SETTINGS_SIZE) {
        applySettings(fuzzworld::readPreset(start), readSettings(data, knobs), knobs);
        protocolfuzz::feedBodies(*protocol, data + SETTINGS_SIZE, size - SETTINGS_SIZE, family);
    }
    protocolfuzz::end();
}

inline void run(const uint8_t* data, size_t size, std::span<const uint8_t> family)
{
    run(data, size, family, FEATURE_KNOBS);
}

} // namespace featurefuzz
