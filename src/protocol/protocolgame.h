#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "game/outfit.h"
#include "game/position.h"
#include "net/protocol.h"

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
// "packet.log" and drops the rest of that body only.
//
// The readers of the shared records (positions, things, items, outfits, creatures) live in
// protocolgamethings.cpp; the message-mode table in protocolgamemodes.cpp; the parsers in one
// file per topic.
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
    Position getPosition(const InputMessagePtr& msg);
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

    // --- session messages ----------------------------------------------------------------
    void parseWorldTime(const InputMessagePtr& msg);

    // --- senders ------------------------------------------------------------------------
    // 0x1D.
    void sendPing();
    // 0x32, the opcode (u8) and the payload (u16 length and bytes); refused with an error until
    // the server has enabled extended opcodes.
    void sendExtendedOpcode(uint8_t opcode, std::string_view payload);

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
    ProtocolGamePtr self() { return static_self_cast<ProtocolGame>(); }
    // The error report of the parse loop: the log line and the "packet.log" record.
    void reportParseError(const InputMessage& msg, int opcode, int prevOpcode, std::string_view what);
    // The session ends as after a connection error, without its event.
    void endSession();

    bool m_extendedOpcodesEnabled = false;
    bool m_itemExtraData = false;
    bool m_gameInitialized = false;
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    uint32_t m_packetsReceived = 0;
    uint32_t m_bytesReceived = 0;
    LocalPlayerPtr m_localPlayer;
};
