#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/const.h"

class Container;
class Creature;
class Item;
class ScheduledEvent;
using ContainerPtr = std::shared_ptr<Container>;
using ItemPtr = std::shared_ptr<Item>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
class LocalPlayer;
class ProtocolGame;
using CreaturePtr = std::shared_ptr<Creature>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;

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

    // Milliseconds per server tick; step durations are rounded up to a multiple of it. The
    // login message sets it; 0 turns the rounding off.
    uint16_t getServerBeat() const { return m_serverBeat; }
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }

    // Whether a player action may be sent now. Stays false until the game session keeps a
    // connected protocol and a living local player.
    bool canPerformGameAction() const;
    // Sends the typing flag (client message 0x38) when an action may be sent.
    void sendTyping(bool typing);

    // The attacked and the followed creature (empty when none). A change raises
    // onAttackingCreatureChange (onFollowingCreatureChange) on g_game with the new and the old
    // creature. Logic task only.
    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    void setAttackingCreature(const CreaturePtr& creature);
    void setFollowingCreature(const CreaturePtr& creature);
    bool isAttacking() const;
    bool isFollowing() const;

    // Whether tiles raise onAddThing and onRemoveThing on their script objects; off at start.
    void enableTileThingLuaCallback(bool enabled) { m_tileThingLuaCallback = enabled; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }

    // The last measured round trip of a ping in milliseconds, -1 before the first answer.
    int getPing() const { return m_ping; }
    // How many steps the local player may walk ahead of the server; 0 allows one unconfirmed
    // step away from the real position.
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }
    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }

    // --- open containers ---
    ContainerPtr getContainer(int id) const;
    const std::map<int, ContainerPtr>& getContainers() const { return m_containers; }
    // The server opened a container: it replaces the one under that id, raising onOpen on the
    // new one with the old one (nil when none), then onClose on the old one, marked closed.
    void processOpenContainer(int id, const ItemPtr& containerItem, const std::string& name, int capacity,
                              bool hasParent, const std::vector<ItemPtr>& items, bool unlocked, bool hasPages,
                              int size, int firstIndex);

    // The server let the character into the world: raises onEnterGame on g_game.
    void processEnterGame();

    // --- ping ---
    // Milliseconds between a ping answer and the next ping; the low 16 bits are kept.
    void setPingDelay(int delay) { m_pingDelay = static_cast<uint16_t>(delay); }
    // Sends one ping through a connected protocol unless one is in flight.
    void ping();
    // The server answered a ping. An answer without a ping in flight is logged and not
    // counted, so the cycle goes on; either way the next ping leaves after the ping delay.
    void processPingBack();

    // Back to the state before a login: offline, no local player, modes and ping cleared, the
    // open containers closed (each raising onClose) and forgotten, the ping and the watchdog
    // cancelled.
    void resetGameStates();

    // --- session stand-ins, until the session is built ---
    // The session's local player and protocol (empty without a session).
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }
    void setProtocolGame(const ProtocolGamePtr& protocol) { m_protocolGame = protocol; }
    // Sets the session online and raises onGameStart on g_game.
    void processGameStart();
    // When online: raises onGameEnd on g_game and goes offline. Always: disconnects and drops
    // the protocol.
    void processGameEnd();

    // --- step timer (gamestep.cpp) ---
    // Runs from a forced step until the server's next map description, which stops it and
    // keeps the elapsed milliseconds (16 bits) as the last step time.
    void startStepTimer();
    void stopStepTimer();
    bool isStepTimerRunning() const { return m_stepTimer.running; }
    uint16_t getLastStepTime() const { return m_stepTimer.last; }

private:
    struct StepTimer
    {
        int64_t start = 0; // clock milliseconds
        uint16_t last = 0;
        bool running = false;
    };

    static constexpr size_t FEATURE_WORDS = (Qln::LastGameFeature + 63) / 64;

    std::atomic<uint16_t> m_protocolVersion{0};
    std::array<std::atomic<uint64_t>, FEATURE_WORDS> m_features{};
    bool m_online = false;
    bool m_tileThingLuaCallback = false;
    uint16_t m_serverBeat = 50;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    LocalPlayerPtr m_localPlayer;
    int m_ping = -1;
    uint16_t m_pingDelay = 1000;
    uint32_t m_pingSent = 0;
    uint32_t m_pingReceived = 0;
    int64_t m_pingTimer = 0;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_checkConnectionEvent;
    bool m_dead = false;
    std::map<int, ContainerPtr> m_containers;
    uint8_t m_walkMaxSteps = 1;
    ProtocolGamePtr m_protocolGame;
    StepTimer m_stepTimer;
};

extern Game g_game;
