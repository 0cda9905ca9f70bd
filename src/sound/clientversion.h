#pragma once

#include <atomic>
#include <cstdint>

// The game's client version as the sound layer needs it (whether a missing sound catalogue is
// worth a warning). The game session hands it down when it changes; a relaxed atomic, like the
// network layer's copy.
namespace sound {

// From this client version on the game ships a sound catalogue.
constexpr uint16_t CATALOG_VERSION = 1300;

inline std::atomic<uint16_t>& clientVersionValue()
{
    static std::atomic<uint16_t> value{0};
    return value;
}

inline uint16_t clientVersion() { return clientVersionValue().load(std::memory_order_relaxed); }
inline void setClientVersion(uint16_t version) { clientVersionValue().store(version, std::memory_order_relaxed); }

} // namespace sound
