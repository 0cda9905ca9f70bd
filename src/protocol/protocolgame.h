#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/outfit.h"
#include "game/position.h"
#include "net/protocol.h"
#include "protocol/sessionerror.h"

class Creature;
class Item;
class LocalPlayer;
class Paperdoll;
class Thing;
using CreaturePtr = std::shared_ptr<Creature>;
using ItemPtr = std::shared_ptr<Item>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using PaperdollPtr = std::shared_ptr<Paperdoll>;
using ThingPtr = std::shared_ptr<Thing>;

class ProtocolGame;
using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;

// The game session's end of the game-server connection. The Protocol base frames, checks and
// decrypts; every received body comes to onRecv, whose parse loop reads one (opcode, message)
// pair after another until the body ends and hands each to its parser. A parser is called
// with the read position just after its opcode and leaves it just after its message; every
// read is checked, and whatever goes wrong inside one body is logged, recorded in
// "packet.log" (net/packetlog.h, held to a size) and drops the rest of that body only.
//
// The readers of the shared records (positions, things, items, outfits, creatures) live in
// protocolgamethings.cpp; the message-mode table in protocolgamemodes.cpp; the parsers in one
// file per topic, and the senders of the client's messages in one protocolgamesend*.cpp file per
// topic.
//
// Logic task only: the connection's completions and the script events run there.
class ProtocolGame : public Protocol
{
public:
    ProtocolGame() = default;

    // --- message modes -------------------------------------------------------------------
    // Refills the process-wide table of client message mode -> server code for a protocol
    // version (empty below 740).
    static void buildMessageModesMap(int version);
    // 255 for a mode above 56 or without an entry.
    static uint8_t translateMessageModeToServer(uint8_t mode);
    // The mode of the first entry with that code (the lower mode where two share it); 255
    // when none has it.
    static uint8_t translateMessageModeFromServer(uint8_t code);

    // --- the parse loop ------------------------------------------------------------------
    // Reads every opcode of the body and dispatches it; see protocolgameparse.cpp.
    void parseMessage(const InputMessagePtr& msg);

    // --- record readers (protocolgamethings.cpp) -----------------------------------------
    // A position record that names a square of the map (x and y below 65535, z up to the setup's
    // highest floor); anything else throws, which ends the message as a parse error.
    Position getPosition(const InputMessagePtr& msg);
    // As getPosition, but the invalid position (65535, 65535, 255) passes too: "no position" in
    // the messages whose scripts take nil for it.
    Position getPositionOrNone(const InputMessagePtr& msg);
    // The position itself when it names a square of the map; throws otherwise. For positions
    // the parsers derive from what they read (a step, a floor change).
    static Position requireOnMap(const Position& pos);
    // A floor number read from a message, checked as requireOnMap checks z.
    static uint8_t requireFloor(int floor);
    // An item or a creature record after its u16 id; empty when a creature record names no
    // creature. Throws for id 0.
    ThingPtr getThing(const InputMessagePtr& msg);
    // A thing already on the map, by position and stack index or by creature id; empty (and
    // logged) when there is none.
    ThingPtr getMappedThing(const InputMessagePtr& msg);
    // Never empty: throws for an id without an item type. Id 0 reads the id first.
    ItemPtr getItem(const InputMessagePtr& msg, int id = 0);
    Outfit getOutfit(const InputMessagePtr& msg, bool withMount = true);
    // A creature record of kind 0x61, 0x62 or 0x63 (0 reads the kind first); empty when the
    // record names no creature, after reading all of it.
    CreaturePtr getCreature(const InputMessagePtr& msg, int kind = 0);
    void addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId);
    PaperdollPtr parsePaperdoll(const InputMessagePtr& msg);

    // --- creature, effect, container, player and chat messages ---------------------------
    // protocolgamecreatures.cpp: one property of a creature on the map.
    void parseAttachedEffect(const InputMessagePtr& msg);
    void parseDetachEffect(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseMapShader(const InputMessagePtr& msg);
    void parseCreatureTyping(const InputMessagePtr& msg);
    void parseAttachPaperdoll(const InputMessagePtr& msg);
    void parseDetachPaperdoll(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    void parseCreatureData(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseCreatureSquare(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);
    // protocolgameeffects.cpp: effects, missiles, floating texts and the world light.
    void parseWorldLight(const InputMessagePtr& msg);
    void parseMagicEffects(const InputMessagePtr& msg);
    void parseRemoveMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    // protocolgamecontainers.cpp: containers, inventory and trade.
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseItemDetail(const InputMessagePtr& msg);
    void parseSetInventoryItem(const InputMessagePtr& msg);
    void parseClearInventoryItem(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    // 0xF5: the server's item counts. More than 10000 entries are refused with the rest of the
    // message.
    void parsePlayerInventory(const InputMessagePtr& msg);
    // protocolgameplayer.cpp: account and combat state of the local player.
    void parseTakeScreenshot(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    // 0x9E: a counted byte list (and one more byte up to client 1096), all ignored.
    void parseIgnoredByteList(const InputMessagePtr& msg);
    void parseBasicPlayerData(const InputMessagePtr& msg);
    void parsePlayerStates(const InputMessagePtr& msg);
    void parseCancelTarget(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void parseUnjustifiedPoints(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    // protocolgamestats.cpp: statistics (0xA0) and skills (0xA1). Both read the whole message
    // before they set anything on the local player.
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    // protocolgamechat.cpp: talk, channels and text messages. Talk and text messages throw
    // for a mode the version does not know.
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);

    // --- map messages (protocolgamemap.cpp) ------------------------------------------------
    // Area descriptions: a tile is its things up to an end marker (u16 0xFF00 and up) whose low
    // byte skips that many of the following positions; positions run column by column, floor
    // by floor, and a floor f seen from floor z is shifted by z - f on both axes.
    // The skip count the tile's end marker gives. Throws when 256 entries come without one.
    int setTileDescription(const InputMessagePtr& msg, const Position& pos);
    // The skip count left over after the floor's width x height positions.
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset,
                            int skip);
    // Every floor a viewer on floor z is aware of, with one skip count carried through them.
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);
    void parseMapDescription(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    // One step of the player (0x65 to 0x68): the new edge of the aware area.
    void parseMapMove(const InputMessagePtr& msg, Qln::Direction direction);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void parseMapChangeAwareRange(const InputMessagePtr& msg);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseWalkWait(const InputMessagePtr& msg);

    // --- session messages ----------------------------------------------------------------
    void parseWorldTime(const InputMessagePtr& msg);

    // --- login and session (protocolgamelogin.cpp) -----------------------------------------
    // The login data Game::loginWorld stores before connecting.
    void setLoginData(std::string accountName, std::string accountPassword, std::string authenticatorToken,
                      std::string sessionKey, std::string characterName);
    // Builds and sends the login packet: from onConnect with (0, 0) without FeatureChallenge, else
    // in answer to the challenge. With FeatureLoginEncryption the XTEA key words are drawn afresh and the
    // block from the key words on is RSA-encrypted; XTEA and sequence numbers start after it.
    // A packet that cannot leave safely (an account that is not a number where one is due, a
    // block the RSA key cannot cover) is logged, not sent, and ends the session: false.
    bool sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    void parsePendingGame(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    // 0x17, and 0x0A while FeatureLoginPending is off.
    void parseLogin(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parseBugReportPermission(const InputMessagePtr& msg);
    // The server's ping (0x1E, or 0x1D with FeaturePingOpcodes): onPing, then the answer.
    void parsePing(const InputMessagePtr& msg);
    // The answer to the client's ping (0x1D, or 0x1E with FeaturePingOpcodes).
    void parsePingBack(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseServerError(const InputMessagePtr& msg);
    // The session's senders.
    void sendEnterGame();
    void sendPingBack();
    void sendTyping(bool typing);

    // --- store, market, quests, VIP, dialogs and bestiary --------------------------------
    // Store (protocolgamestore.cpp).
    void parseCoinBalance(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parseStoreOfferDescriptions(const InputMessagePtr& msg);
    void parseStoreCoinUpdate(const InputMessagePtr& msg);
    void parseStoreGetCategories(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    void parseStoreTransactionHistory(const InputMessagePtr& msg);
    void parseStoreCompletePurchase(const InputMessagePtr& msg);
    // Market (protocolgamemarket.cpp).
    void parseMarketEnter(const InputMessagePtr& msg);
    void parseMarketDetail(const InputMessagePtr& msg);
    void parseMarketBrowse(const InputMessagePtr& msg);
    // Outfit window, quests, trackers, VIP, automap marks, item information and dialogs
    // (protocolgamequests.cpp).
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseQuestTracker(const InputMessagePtr& msg);
    void parseKillTracker(const InputMessagePtr& msg);
    void parseAddVip(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    void parseVipGroups(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    // Bestiary (protocolgamebestiary.cpp).
    void parseBestiaryRaces(const InputMessagePtr& msg);
    void parseBestiaryOverview(const InputMessagePtr& msg);
    void parseBestiaryMonsterData(const InputMessagePtr& msg);
    void parseBestiaryCharmsData(const InputMessagePtr& msg);

    // --- character information, prey, imbuing, analyzers, forge, rewards, trackers -------
    // A kind byte that picks a whole message's layout but names none drops the rest of the
    // body with the warning of an unhandled opcode (skipUnknownLayout); non-zero result codes
    // end their messages quietly. Counts that come before a list are checked against the
    // unread bytes only through the reads themselves, except where a count alone would make
    // the reader loop or allocate (the u32 counts).
    // Cyclopedia character pages (protocolgamecyclopedia.cpp).
    void parseCyclopediaCharacterInfo(const InputMessagePtr& msg);
    // Prey and imbuing (protocolgameprey.cpp).
    void parsePreyData(const InputMessagePtr& msg);
    void parsePreyFreeRerolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parsePreyRerollPrice(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    void parseImbuementTracker(const InputMessagePtr& msg);
    // Analyzers, feature switches and the messages read and dropped (protocolgameanalyzers.cpp).
    void parseSupplyStash(const InputMessagePtr& msg);
    void parseSupplyStashAvailable(const InputMessagePtr& msg);
    // onPartyAnalyzer at most once a second, by g_clock.
    void parsePartyAnalyzer(const InputMessagePtr& msg);
    // A feature number outside the set throws std::out_of_range after the earlier entries.
    void parseFeatureFlags(const InputMessagePtr& msg);
    void parsePassiveData(const InputMessagePtr& msg);
    void parseRestingAreaState(const InputMessagePtr& msg);
    void parseQuickLootContainers(const InputMessagePtr& msg);
    void parseMonkData(const InputMessagePtr& msg);
    void parseImpactTracker(const InputMessagePtr& msg);
    void parseSupplyTracker(const InputMessagePtr& msg);
    void parseLootStats(const InputMessagePtr& msg);
    // 0x5C, 0x63, 0x98, 0xBA, 0xC3, 0xC4, 0xC6, 0xC7, 0xCD and 0xE1, read to their end.
    void skipMessage(uint8_t opcode, const InputMessagePtr& msg);
    // Forge, rewards and the blessing dialog (protocolgameforge.cpp).
    void parseForgeData(const InputMessagePtr& msg);
    void parseOpenForge(const InputMessagePtr& msg);
    void parseForgeHistory(const InputMessagePtr& msg);
    void parseCloseForgeWindows(const InputMessagePtr& msg);
    void parseForgeResult(const InputMessagePtr& msg);
    void parseRewardWall(const InputMessagePtr& msg);
    void parseDailyReward(const InputMessagePtr& msg);
    void parseRewardHistory(const InputMessagePtr& msg);
    void parseDailyRewardCollectionState(const InputMessagePtr& msg);
    void parseBlessDialog(const InputMessagePtr& msg);
    // Bestiary tracker, bosstiary and highscores (protocolgametrackers.cpp).
    void parseCyclopediaTracker(const InputMessagePtr& msg);
    void skipMessageBB(const InputMessagePtr& msg);
    void skipMessage61(const InputMessagePtr& msg);
    void parseBosstiarySlots(const InputMessagePtr& msg);
    void parseSendBosstiary(const InputMessagePtr& msg);
    void parseBossCooldown(const InputMessagePtr& msg);
    void parseHighscores(const InputMessagePtr& msg);
    // The warning of an unhandled opcode for a kind byte without a layout, naming the opcode
    // and the value; the rest of the body is dropped.
    static void skipUnknownLayout(InputMessage& msg, uint8_t opcode, int kind);

    // --- client messages ------------------------------------------------------------------
    // Each sender writes one message (its opcode named in clientopcodes.h) with the fields its
    // version and features carry, and sends it; the game's actions check the session and their
    // arguments first. Positions are written as u16 x, u16 y, u8 z; a thing as its position,
    // its type id (99 for a creature) and its stack position. Senders with a one-byte count
    // refuse more than 255 entries: logged, nothing sent.

    // Session (protocolgame.cpp, protocolgamelogin.cpp).
    void sendLogout();
    void sendPing();
    // The opcode (u8) and the payload (u16 length and bytes); refused (logged, nothing sent)
    // until the server has enabled extended opcodes.
    void sendExtendedOpcode(uint8_t opcode, std::string_view payload);

    // Movement (protocolgamesendmovement.cpp).
    // One step; nothing for a direction past north-west.
    void sendWalk(Qln::Direction direction);
    // At most 255 steps (the game allows 127), each in the server's numbering; 0 for an
    // invalid direction inside the path.
    void sendAutoWalk(const std::vector<Qln::Direction>& path);
    // North to west; nothing for another direction.
    void sendTurn(Qln::Direction direction);
    void sendStop();
    void sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange);

    // Things and containers (protocolgamesenditems.cpp).
    void sendLook(const Position& pos, uint16_t thingId, uint8_t stackPos);
    void sendLookInBattleList(uint32_t creatureId);
    // The count as u16 with FeatureCountU16, else as u8.
    void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos, uint16_t count);
    void sendRotateItem(const Position& pos, uint16_t thingId, uint8_t stackPos);
    void sendWrapItem(const Position& pos, uint16_t thingId, uint8_t stackPos);
    // `index`: the container window an opened container takes.
    void sendUseItem(const Position& pos, uint16_t itemId, uint8_t stackPos, uint8_t index);
    void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos,
                         uint16_t toThingId, uint8_t toStackPos);
    void sendUseOnCreature(const Position& pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendCloseContainer(uint8_t containerId);
    void sendUpContainer(uint8_t containerId);
    void sendRefreshContainer(uint8_t containerId);
    void sendSeekInContainer(uint8_t containerId, uint16_t index);
    void sendBrowseField(const Position& pos);
    void sendEquipItem(uint16_t itemId, uint8_t tier);
    // The count or sub-type as u16 with FeatureCountU16, else as u8.
    void sendEquipItemId(uint16_t itemId, uint16_t countOrSubType);
    void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index);
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    // The count goes with action 0 only.
    void sendStashStowItem(const Position& pos, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action);
    // The variant byte from client 1332 on; variant 2 names the position only.
    void sendQuickLoot(uint8_t variant, const Position& pos, uint16_t itemId, uint8_t stackPos);
    void sendRequestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds);
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& pos, uint16_t itemId,
                                    uint8_t stackPos, bool useMainAsFallback);
    void sendInspectionNormalObject(const Position& pos);
    void sendInspectionObject(uint8_t inspectionType, uint16_t itemId, uint8_t count);

    // Combat, talk, channels, the party and the outfit (protocolgamesendcombat.cpp).
    // Creature id 0 for none; the sequence number goes with FeatureAttackSequence.
    void sendAttack(uint32_t creatureId, uint32_t sequence);
    void sendFollow(uint32_t creatureId, uint32_t sequence);
    void sendCancelAttackAndFollow();
    void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);
    // A client message mode; the receiver or the channel goes with the modes that name one.
    // An empty text sends nothing, one of 256 bytes or more is refused ("message too large").
    void sendTalk(uint8_t mode, uint16_t channelId, std::string_view receiver, std::string_view text);
    void sendRequestChannels();
    void sendJoinChannel(uint16_t channelId);
    void sendLeaveChannel(uint16_t channelId);
    void sendOpenPrivateChannel(std::string_view receiver);
    void sendCloseNpcChannel();
    void sendOpenOwnChannel();
    void sendInviteToOwnChannel(std::string_view name);
    void sendExcludeFromOwnChannel(std::string_view name);
    void sendPartyInvite(uint32_t creatureId);
    void sendPartyJoin(uint32_t creatureId);
    void sendPartyRevokeInvitation(uint32_t creatureId);
    void sendPartyPassLeadership(uint32_t creatureId);
    void sendPartyLeave();
    // One more zero byte below client 910.
    void sendPartyShareExperience(bool active);
    // 0 reset, 1 price type, 2 price value.
    void sendPartyAnalyzerAction(uint8_t action);
    void sendRequestOutfit();
    void sendChangeOutfit(const Outfit& outfit);
    void sendMountStatus(bool mounted);

    // The VIP list, trade, texts, reports, quests, dialogs (protocolgamesendsocial.cpp).
    void sendAddVip(std::string_view name);
    void sendRemoveVip(uint32_t playerId);
    void sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
                     const std::vector<uint8_t>& groupIds);
    // Kind 1 adds (the name), 2 renames (the group and the name), 3 removes (the group).
    void sendEditVipGroups(uint8_t kind, uint8_t groupId, std::string_view name);
    void sendInspectNpcTrade(uint16_t itemId, uint16_t count);
    // The amount as u16 with FeaturePlayerGoodsU16, else as u8 (also when selling).
    void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped);
    void sendCloseNpcTrade();
    void sendRequestTrade(const Position& pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendInspectTrade(bool counterOffer, uint8_t index);
    void sendAcceptTrade();
    void sendRejectTrade();
    void sendEditText(uint32_t id, std::string_view text);
    void sendEditList(uint32_t id, uint8_t doorId, std::string_view text);
    void sendOpenRuleViolation(std::string_view reporter);
    void sendCloseRuleViolation(std::string_view reporter);
    void sendCancelRuleViolation();
    // The category byte ("other") above protocol 1000.
    void sendBugReport(std::string_view comment);
    void sendRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment,
                           std::string_view statement, uint16_t statementId, bool ipBanishment);
    void sendDebugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
    void sendRequestQuestLog();
    void sendRequestQuestLine(uint16_t questId);
    // The names go with client 1410 on.
    void sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& quests);
    void sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);
    void sendGmTeleport(const Position& pos);

    // Store, market, prey, forge, imbuing, bestiary, cyclopedia and rewards
    // (protocolgamesendservices.cpp).
    // The service type and category with FeatureStoreServiceType.
    void sendOpenStore(uint8_t serviceType, std::string_view category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void sendRequestStoreOffers(std::string_view category, std::string_view subCategory, uint8_t sortOrder,
                                uint8_t serviceType);
    void sendRequestUsefulThings(uint8_t offerId);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(std::string_view text, uint8_t sortOrder, uint8_t serviceType);
    // The name with product types 1 to 5, the type with 3 and 5, the location with 5.
    void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t type,
                           std::string_view location);
    void sendTransferCoins(std::string_view recipient, uint16_t amount);
    void sendOpenTransactionHistory(uint8_t entriesPerPage);
    void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void sendMarketLeave();
    // The tier goes with an item type that has a classification (browse 3 from client 1251).
    void sendBrowseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier);
    void sendMarketCreate(uint8_t kind, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                          uint8_t anonymous);
    void sendMarketCancel(uint32_t timestamp, uint16_t counter);
    void sendMarketAccept(uint32_t timestamp, uint16_t counter, uint16_t amount);
    // The index as u8 with actions 2 and 5, as u16 with 4, else none.
    void sendPreyAction(uint8_t slot, uint8_t action, uint16_t index);
    void sendPreyRequest();
    // The items and options go with actions 0 and 1.
    void sendForgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                          bool improveChance, bool reduceTierLoss);
    // The page as one byte.
    void sendForgeBrowseHistory(uint16_t page);
    // The protection charm below client 1510.
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm);
    void sendClearImbuement(uint8_t slot);
    void sendCloseImbuingWindow();
    void sendImbuementDurations(bool open);
    void sendRequestBless();
    void sendRequestBestiary();
    void sendRequestBestiaryOverview(std::string_view raceName, bool byIdList, const std::vector<uint16_t>& raceIds);
    void sendRequestBestiarySearch(uint16_t raceId);
    void sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool tracked);
    void sendRequestBosstiaryInfo();
    void sendRequestBossSlotInfo();
    void sendRequestBossSlotAction(uint8_t action, uint32_t raceId);
    // The page fields go with info types 3 and 4.
    void sendRequestCharacterInfo(uint32_t playerId, uint8_t infoType, uint16_t entriesPerPage, uint16_t page);
    void sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t timestamp, uint64_t bidValue,
                                    std::string_view name);
    void sendRequestHighscore(uint8_t action, uint8_t category, uint32_t vocation, std::string_view world,
                              uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage);
    void sendOpenRewardWall();
    void sendRequestOpenRewardHistory();
    void sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);

    // --- state ---------------------------------------------------------------------------
    bool isGameInitialized() const { return m_gameInitialized; }
    bool isMapKnown() const { return m_mapKnown; }
    void setMapKnown(bool known) { m_mapKnown = known; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    // While set, every item record carries its glow flags (and slot states).
    void setItemExtraData(bool extraData) { m_itemExtraData = extraData; }
    bool getItemExtraData() const { return m_itemExtraData; }
    uint32_t getPacketsReceived() const { return m_packetsReceived; }
    uint32_t getBytesReceived() const { return m_bytesReceived; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }

    // Connection events; public so that a test or fuzz driver can raise them without a socket.
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const std::error_code& error) override;

protected:
    // Parses one opcode's message; false for an opcode this client does not handle.
    virtual bool parseOpcode(uint8_t opcode, const InputMessagePtr& msg);

private:
    // The parser of each server opcode, indexed by it; null where the client handles none.
    using OpcodeParser = void (*)(ProtocolGame&, const InputMessagePtr&);
    using OpcodeParsers = std::array<OpcodeParser, 256>;
    static OpcodeParsers opcodeParsers();

    ProtocolGamePtr self() { return static_self_cast<ProtocolGame>(); }
    // The error report of the parse loop: the log line and the "packet.log" record.
    void reportParseError(const InputMessage& msg, int opcode, int prevOpcode, std::string_view what);
    // The name and the items of one side of a player trade, raised as `event`.
    void parsePlayerTrade(const InputMessagePtr& msg, const char* event);
    // The session ends as after a connection error, which scripts receive.
    void failSession(SessionError error);
    // Map descriptions: the local player placed on the first one and the centre moved; the
    // player's previous position.
    Position placeForDescription(const Position& pos);
    // Posts onMapKnown (the first time) and onMapDescription, then raises onTeleport.
    void announceDescription(const Position& pos, const Position& oldPos);

    bool m_extendedOpcodesEnabled = false;
    bool m_itemExtraData = false;
    bool m_gameInitialized = false;
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    uint32_t m_packetsReceived = 0;
    uint32_t m_bytesReceived = 0;
    // g_clock milliseconds of the last party analyzer event.
    int64_t m_lastPartyAnalyzerTime = 0;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    LocalPlayerPtr m_localPlayer;
};
