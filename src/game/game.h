#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "assets/assetcontext.h"
#include "game/const.h"

struct Outfit;

class Container;
class Creature;
class Item;
class ScheduledEvent;
using ContainerPtr = std::shared_ptr<Container>;
using ItemPtr = std::shared_ptr<Item>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
class LocalPlayer;
class Position;
class Thing;
using ThingPtr = std::shared_ptr<Thing>;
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
    // Inline: the protocol asks it several times for every message it reads.
    bool getFeature(Qln::GameFeature feature) const
    {
        if (feature >= Qln::LastGameFeature) [[unlikely]]
            throwInvalidFeature();
        return g_assetContext.getFeature(feature);
    }

    // Assets come from the protobuf catalogue and the sprite sheets: protocol 1281 or later and
    // FeatureOldAssetFiles clear.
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
                              bool hasParent, const std::vector<ItemPtr>& items, bool unlocked, bool hasPages, int size,
                              int firstIndex);

    // --- world messages (gameworld.cpp) ---
    // With FeatureFormatNames the first letter of the name and every letter after a blank upper-cased.
    static std::string formatCreatureName(std::string name);
    // The server closed a container: when one is open under the id it is forgotten, marked
    // closed and raises onClose.
    void processCloseContainer(int id);

    // The modes the server confirmed, stored as received; then onFightModeChange,
    // onChaseModeChange, onSafeFightChange and onPVPModeChange on g_game, always all four.
    void processPlayerModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);
    uint8_t getFightMode() const { return m_fightMode; }
    uint8_t getChaseMode() const { return m_chaseMode; }
    bool isSafeFight() const { return m_safeFight; }
    uint8_t getPVPMode() const { return m_pvpMode; }

    // The sequence number the last attack message carried.
    uint32_t getAttackSequence() const { return m_attackSequence; }
    void setAttackSequence(uint32_t sequence) { m_attackSequence = sequence; }

    // Unjustified kills and their limits as the server counts them.
    struct UnjustifiedPoints
    {
        uint8_t killsDay = 0;
        uint8_t killsDayRemaining = 0;
        uint8_t killsWeek = 0;
        uint8_t killsWeekRemaining = 0;
        uint8_t killsMonth = 0;
        uint8_t killsMonthRemaining = 0;
        uint8_t skullTime = 0;
        bool operator==(const UnjustifiedPoints&) const = default;
    };
    const UnjustifiedPoints& getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    void setUnjustifiedPoints(const UnjustifiedPoints& points) { m_unjustifiedPoints = points; }
    uint8_t getOpenPvpSituations() const { return m_openPvpSituations; }
    void setOpenPvpSituations(uint8_t situations) { m_openPvpSituations = situations; }
    // Attack sequence, points and situations back to their start (resetGameStates).
    void resetWorldStates();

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

    // --- player actions -----------------------------------------------------------------
    // Each writes one client message and sends it, and does nothing (sends and raises
    // nothing) while no action may be sent (canPerformGameAction), unless told otherwise.

    // Movement (game_movement.cpp). walk raises onWalk and steps; false when refused or for
    // the invalid direction 8. forceWalk sends the step (nothing for 8), restarts the step
    // timer when it is stopped or one pre-walked step is pending, then raises onForceWalk.
    bool walk(Qln::Direction direction);
    void forceWalk(Qln::Direction direction);
    // A path of 1 to 127 steps (128 or more: logged "Auto walk path too great", nothing sent).
    // Cancels a follow, pre-walks the first step when the player stands where the path
    // starts, raises onAutoWalk (player, path) and sends the path.
    void autoWalk(const std::vector<Qln::Direction>& path, const Position& startPos);
    // North, east, south and west only.
    void turn(Qln::Direction direction);
    // Cancels a follow, then sends the stop.
    void stop();
    // With FeatureMapAwareRange only; the map's range changes when the server answers.
    void changeMapAwareRange(uint8_t xRange, uint8_t yRange);

    // Things and containers (game_items.cpp). A missing thing does nothing.
    void look(const ThingPtr& thing, bool isBattleList = false);
    // A count below 1 is sent as 1; nothing when the thing already is at the position.
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    // Uses the thing, opening any container under the lowest free container id; onUse.
    void use(const ThingPtr& thing);
    // By type id, from the inventory; nothing for 0 or an id past the item types; onUse.
    void useInventoryItem(uint16_t itemId);
    // On a creature or on another thing; onUseWith.
    void useWith(const ItemPtr& item, const ThingPtr& toThing);
    void useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing);
    // The container id asked for (the previous container's, else the lowest free one), or -1
    // when refused.
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    // With FeatureContainerPages only.
    void seekInContainer(uint8_t containerId, uint16_t index);
    // With FeatureBrowseField only.
    void browseField(const Position& position);
    void equipItem(const ItemPtr& item);
    void equipItemId(uint16_t itemId, uint8_t tier);
    void requestItemInfo(const ItemPtr& item, uint8_t index);
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    void stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action);
    void sendQuickLoot(uint8_t variant, const ItemPtr& item);
    // The size is sent as given, not counted from the list.
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                uint8_t stackPos, bool useMainAsFallback);
    void inspectionNormalObject(const Position& position);
    // Inspection types 1 and 3 only.
    void inspectionObject(uint8_t inspectionType, uint16_t itemId, uint8_t count);
    // The first item of the open containers with that id, sub-type (-1: any) and tier.
    ItemPtr findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const;

    // Combat, chat and creatures (game_combat.cpp). Attacking (following) the creature
    // already attacked (followed) cancels; either cancels the other.
    void attack(CreaturePtr creature);
    void follow(CreaturePtr creature);
    void cancelAttack() { attack(nullptr); }
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();
    // Needs only a local player: attacks the nearest monster, or the next one after the one
    // attacked, in the aware range on the player's floor.
    void attackNearestTarget();
    // Send the four modes when the value changes, then raise the mode's event. The PVP mode
    // needs FeaturePvpMode.
    void setFightMode(uint8_t mode);
    void setChaseMode(uint8_t mode);
    void setSafeFight(bool on);
    void setPVPMode(uint8_t mode);
    // Empty messages (and receivers) send nothing.
    void talk(const std::string& message);
    void talkChannel(uint8_t mode, uint16_t channelId, const std::string& message);
    void talkPrivate(uint8_t mode, const std::string& receiver, const std::string& message);
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void openPrivateChannel(const std::string& receiver);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void sendPartyAnalyzerReset();
    void sendPartyAnalyzerPriceType();
    void sendPartyAnalyzerPriceValue();
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    // With FeatureMounts only; without it the refusal is logged.
    void mount(bool mounted);

    // Social (game_social.cpp).
    void addVip(const std::string& name);
    // Only for a listed id, whose record goes first.
    void removeVip(uint32_t playerId);
    // Only for a listed id: the record is updated, then sent with FeatureVipDetails (its groups with
    // FeatureVipGroups; more than 255 groups are refused with a log line, changing nothing).
    void editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                 const std::vector<uint8_t>& groupIds = {});
    // Kinds 1 (add), 2 (rename) and 3 (remove).
    void editVipGroups(uint8_t kind, uint8_t groupId, const std::string& name);
    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, uint8_t index);
    void acceptTrade();
    void rejectTrade();
    void editText(uint32_t id, const std::string& text);
    void editList(uint32_t id, uint8_t doorId, const std::string& text);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                             const std::string& statement, uint16_t statementId, bool ipBanishment);
    // Not gated: sent whenever the session has a protocol.
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);
    void sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& quests);
    void answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);
    void sendGmTeleport(const Position& position);

    // Store, market and feature screens (game_services.cpp).
    void openStore(uint8_t serviceType, const std::string& category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                            uint8_t serviceType);
    void sendRequestUsefulThings(uint8_t offerId);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t type,
                       const std::string& location);
    void transferCoins(const std::string& recipient, uint16_t amount);
    void openTransactionHistory(uint8_t entriesPerPage);
    void requestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    // Sends the leave, then raises onMarketLeave.
    void leaveMarket();
    void browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier);
    void createMarketOffer(uint8_t kind, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                           uint8_t anonymous);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    void preyAction(uint8_t slot, uint8_t action, uint16_t index);
    // The prey request and the portable forge request are one message.
    void preyRequest();
    void openPortableForgeRequest() { preyRequest(); }
    void forgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                      bool improveChance, bool reduceTierLoss);
    // The page's low 8 bits.
    void sendForgeBrowseHistoryRequest(uint16_t page);
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void imbuementDurations(bool open);
    void requestBless();
    void requestBestiary();
    void requestBestiaryOverview(const std::string& raceName, bool byIdList = false,
                                 const std::vector<uint16_t>& raceIds = {});
    void requestBestiarySearch(uint16_t raceId);
    void BuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool tracked);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t action, uint32_t raceId);
    void requestCharacterInfo(uint32_t playerId, uint8_t infoType, uint16_t entriesPerPage = 0, uint16_t page = 0);
    void sendCyclopediaHouseAuction(uint8_t kind, uint32_t houseId, uint32_t timestamp, uint64_t bid,
                                    const std::string& name);
    void requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                          uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage);
    void sendOpenRewardWall();
    void requestOpenRewardHistory();
    void requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);

    // Back to the state before a login: offline, no local player, modes and ping cleared, the
    // open containers closed (each raising onClose) and forgotten, the ping and the watchdog
    // cancelled.
    void resetGameStates();

    // --- the session: login, logout, game start and end ---
    // Logs in to a world: creates the local player (raising its onCreate before its name is
    // set) and the protocol, which sends the login once connected. recordTo, when not empty,
    // names a record file of the records folder for the session. Throws stdext::exception,
    // changing nothing, while a session exists or without a protocol version.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, int worldPort, const std::string& characterName,
                    const std::string& authenticatorToken, const std::string& sessionKey,
                    const std::string& recordTo = "");
    // Logs in by playing a record file back ("Player" in the world "Record"). Throws as
    // loginWorld, and "Invalid record file." when the file gives no player.
    void playRecord(const std::string& file);
    // Sends the logout through an existing protocol and ends the session at once.
    void cancelLogin();
    // While online: sends the logout and ends the session at once.
    void forceLogout();
    // While online: sends the logout; the session ends when the server closes it.
    void safeLogout();
    // The watchdog's test: false without a protocol; true over a relay or in playback, and
    // for a connection that is not connected; otherwise data must have come in the last 5 s.
    bool isConnectionOk() const;
    bool isLogging() const;
    bool isDead() const { return m_dead; }
    // The death message sets it; the session's end clears it.
    void setDead(bool dead) { m_dead = dead; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }
    // The session protocol's received message count and byte sum, 0 without one.
    uint32_t getRecivedPacketsCount() const;
    uint32_t getRecivedPacketsSize() const;
    // The operating-system code the login announces: the custom one when set, else 10 (this
    // platform is not Windows).
    void setCustomOs(uint16_t os) { m_customOs = os; }
    uint16_t getOs() const;
    // The game-master actions the server granted; a GM while any.
    void setGMActions(std::vector<uint8_t> actions) { m_gmActions = std::move(actions); }
    std::vector<uint8_t> getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }
    bool canReportBugs() const { return m_canReportBugs; }
    void setCanReportBugs(bool canReport) { m_canReportBugs = canReport; }

    // The session's local player and protocol (empty without a session). The setters serve
    // tests and tools that drive a protocol without logging in.
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }
    void setProtocolGame(const ProtocolGamePtr& protocol) { m_protocolGame = protocol; }
    // The game started on the server: online, frame rate limit off, the modes sent, the ping
    // cycle (FeaturePingOpcodes and FeaturePingExtended) and the watchdog started, then onGameStart.
    void processGameStart();
    // When online: frame rate limit back to 60, offline, onGameEnd, the failing warning
    // withdrawn, the state reset and the map's dynamic things dropped. Always: disconnects
    // and drops the protocol.
    void processGameEnd();

    // --- outfit window and VIP list (gamefeatures.cpp) ---
    // One player of the VIP list, as the server last described it.
    struct Vip
    {
        std::string name;
        uint8_t status = 0;
        std::string description;
        uint32_t icon = 0;
        bool notify = false;
        std::vector<uint8_t> groups;
    };
    // A look type or mount with its name, addons (outfits only) and mode.
    struct OutfitWindowEntry
    {
        uint16_t id = 0;
        std::string name;
        uint8_t addons = 0;
        uint8_t mode = 0;
    };
    // An id with its name.
    using NamedId = std::tuple<uint16_t, std::string>;

    // The VIP list by player id.
    const std::map<uint32_t, Vip>& getVips() const { return m_vips; }
    // Creates or overwrites the record of the player id.
    void addVip(uint32_t id, Vip vip) { m_vips[id] = std::move(vip); }
    // Forgets the list; a new session starts without one.
    void clearVips() { m_vips.clear(); }
    // Stores the status in the player's record (an unknown id gets an empty record) and raises
    // onVipStateChange(id, status, group ids) on g_game.
    void processVipStateChange(uint32_t id, uint8_t status);
    // Raises onOpenOutfitWindow on g_game with a creature showing the outfit facing south, a
    // creature showing its mount (with FeatureMounts; else nil), and the lists as given.
    void processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitWindowEntry>& outfits,
                                 const std::vector<OutfitWindowEntry>& mounts, const std::vector<NamedId>& familiars,
                                 const std::vector<std::vector<NamedId>>& lookLists);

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

    [[noreturn]] static void throwInvalidFeature();

    std::atomic<uint16_t> m_protocolVersion{0};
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
    // The session's.
    uint8_t m_fightMode = 2;
    uint8_t m_chaseMode = 0;
    uint8_t m_pvpMode = 0;
    bool m_safeFight = true;
    bool m_canReportBugs = false;
    bool m_connectionFailWarned = false;
    uint16_t m_customOs = 0;
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;

    // The next ping after the ping delay, replacing a pending one.
    void schedulePing();
    // The watchdog's step, every second while the session lasts.
    void checkConnection();
    // The local player of a new session, raising onCreate when asked.
    void createLocalPlayer(const std::string& name, bool raiseCreate);
    // Throws when no session may start now.
    void checkLoginAllowed() const;
    // Stores a changed mode, sends the four modes and raises the event with the new value.
    template<typename T> void changeMode(T& field, T value, const char* event);
    // The smallest container id under which no container is open.
    int findEmptyContainerId() const;
    // The local player's position after its pending pre-walked steps.
    Position playerReferencePosition() const;

    // World messages.
    uint32_t m_attackSequence = 0;
    UnjustifiedPoints m_unjustifiedPoints;
    uint8_t m_openPvpSituations = 0;

    // --- VIP list (gamefeatures.cpp) ---
    std::map<uint32_t, Vip> m_vips;

    StepTimer m_stepTimer;
};

extern Game g_game;

// Whether the game's feature is on; the one shorthand for g_game.getFeature.
inline bool feature(Qln::GameFeature f) { return g_game.getFeature(f); }
