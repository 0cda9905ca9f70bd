#pragma once

#include <atomic>
#include <cstdint>

// The game's client version as the network layer needs it (header room of the message buffers,
// frame layout). The game session stores it; draw and texture threads read it too, so it is a
// relaxed atomic: it only changes while no game is online.
namespace net {

// The first client version with the block-count frame layout and a 7-byte header room.
constexpr uint16_t BLOCK_FRAME_VERSION = 1405;

inline std::atomic<uint16_t>& clientVersionValue()
{
    static std::atomic<uint16_t> value{0};
    return value;
}

inline uint16_t clientVersion() { return clientVersionValue().load(std::memory_order_relaxed); }
inline void setClientVersion(uint16_t version) { clientVersionValue().store(version, std::memory_order_relaxed); }

// Room kept in front of every message for the largest frame header of the current layout:
// size, checksum and inner length (2 + 4 + 2) before 1405, block count, checksum and padding
// count (2 + 4 + 1) from 1405 on.
inline uint8_t messageHeaderRoom() { return clientVersion() < BLOCK_FRAME_VERSION ? 8 : 7; }

} // namespace net
