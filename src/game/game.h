#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "game/const.h"

// The game session. So far its versions and feature bits, which switch formats all over the
// client; scripts set them before logging in.
//
// Versions and features are read by the draw step and texture threads as well, so they are
// relaxed atomics; they change only on the logic thread and only while no game is online.
class Game
{
public:
    // The accepted versions are 0 (not set) and 740 to the configuration's last supported
    // version. A change raises onProtocolVersionChange (onClientVersionChange) on g_game; the
    // same value again does nothing. Throws stdext::exception while online or for a version
    // outside that range, changing nothing.
    void setProtocolVersion(uint16_t version);
    // As setProtocolVersion; an accepted change first clears every feature.
    void setClientVersion(uint16_t version);
    uint16_t getProtocolVersion() const { return m_protocolVersion.load(std::memory_order_relaxed); }
    uint16_t getClientVersion() const;

    // Throw std::out_of_range "invalid bitset position" for a number outside 0 to 130.
    void enableFeature(Qln::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Qln::GameFeature feature) { setFeature(feature, false); }
    void setFeature(Qln::GameFeature feature, bool enabled);
    bool getFeature(Qln::GameFeature feature) const;

    // Assets come from the protobuf catalogue and the sprite sheets: protocol 1281 or later and
    // feature 100 clear.
    bool isUsingProtobuf() const;

    bool isOnline() const { return m_online; }
    // Set when a game starts and cleared when it ends.
    void setOnline(bool online) { m_online = online; }

private:
    static constexpr size_t FEATURE_WORDS = (Qln::LastGameFeature + 63) / 64;

    std::atomic<uint16_t> m_protocolVersion{0};
    std::array<std::atomic<uint64_t>, FEATURE_WORDS> m_features{};
    bool m_online = false;
};

extern Game g_game;
