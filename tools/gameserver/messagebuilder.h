#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/position.h"

// Writes server messages as a game server sends them, for the tests, the benchmarks, the fuzz
// seeds and the loopback game server. Records (items, outfits, creatures) are described with
// every field they can carry; the builder writes the fields whose gates hold for the client
// version, the features and the thing types set in the client at the time of writing, so one
// description serves every version. The gates are written out here on their own rather than
// shared with the client's readers, so that a mistake in one cannot hide in the other.
namespace gameserver {

struct ItemRecord
{
    uint16_t id = 0;
    uint16_t count = 1; // stackables, fluids, splashes and chargeables
    uint8_t animationPhase = 0;
    // Container data: with FeatureContainerKinds a kind and the u32 values that kind carries;
    // without it the two flagged values of FeatureContainerFirstValue and
    // FeatureContainerSecondValue (0 writes the flag 0 alone).
    uint8_t containerKind = 0;
    std::vector<uint32_t> containerValues{1, 2, 3};
    uint32_t lootContainer = 0;
    uint32_t quickLootContainer = 0;
    // Podium: look type (5 bytes follow when it is not 0), mount (4 bytes when not 0).
    uint16_t podiumLookType = 0;
    uint16_t podiumMount = 0;
    uint8_t tier = 0;
    uint32_t duration = 0;
    uint32_t charges = 0;
    std::string shader;
    std::string tooltip;
    uint8_t glow = 0;       // with the protocol's item extra data
    uint8_t slotStates = 0; // also, when glow & 0x0C
};

struct OutfitRecord
{
    uint16_t lookType = 0;
    uint8_t head = 0, body = 0, legs = 0, feet = 0;
    uint8_t addons = 0;
    uint16_t lookTypeEx = 0; // the item shown when the look type is 0
    uint16_t mount = 0;
    uint8_t mountHead = 0, mountBody = 0, mountLegs = 0, mountFeet = 0;
    uint16_t wings = 0, auras = 0, effects = 0;
    std::string shader;
};

struct IconEntry
{
    uint8_t id = 0;
    uint8_t kind = 0;
    uint16_t number = 0;
};

struct PaperdollRecord
{
    uint16_t id = 0;
    uint8_t priority = 255;
    uint8_t color = 0;
    uint8_t head = 0, body = 0, legs = 0, feet = 0;
    std::string shader;
};

struct CreatureRecord
{
    uint16_t kind = 0x61; // 0x61 new, 0x62 known, 0x63 turn
    uint32_t removeId = 0;
    uint32_t id = 0;
    uint8_t type = 1;      // head type (client 910 and later)
    uint32_t masterId = 0; // head and body, for type 3 from client 1281
    std::string name;
    uint8_t health = 100;
    uint8_t direction = 2;
    OutfitRecord outfit;
    uint8_t lightIntensity = 0;
    uint8_t lightColor = 215;
    uint16_t speed = 220;
    std::vector<IconEntry> icons;
    uint8_t skull = 0;
    uint8_t shield = 0;
    uint8_t emblem = 0;
    uint8_t bodyType = 1; // FeatureCreatureTypes
    uint8_t vocation = 0;
    uint8_t icon = 0;
    uint8_t mark = 255;
    uint8_t unpassable = 1;
    std::vector<PaperdollRecord> paperdolls;
    std::string shader;
    std::vector<uint16_t> attachedEffects;
};

// The player's statistics (0xA0). Capacities are in whole ounces: clients from 773 read the
// free capacity in hundredths, and the total capacity comes in hundredths too.
struct StatsRecord
{
    uint32_t health = 150, maxHealth = 150;
    uint32_t freeCapacity = 400, totalCapacity = 400;
    uint64_t experience = 0;
    uint16_t level = 1;
    uint8_t levelPercent = 0;
    // The base rate, then the ones clients from 1097 read as u16 percentages; older clients
    // read the base rate alone as a double.
    std::vector<uint16_t> experienceRates{100, 100, 100, 100, 100};
    uint32_t mana = 0, maxMana = 0;
    uint8_t magicLevel = 0, baseMagicLevel = 0, magicLevelPercent = 0;
    uint8_t soul = 100;
    uint16_t stamina = 2520; // minutes
    uint16_t baseSpeed = 220;
    uint16_t regeneration = 0;
    uint16_t offlineTraining = 0;
    uint16_t storeExpBoost = 0;
    uint32_t manaShield = 0, maxManaShield = 0;
};

class MessageBuilder
{
public:
    MessageBuilder& u8(uint8_t value);
    MessageBuilder& u16(uint16_t value);
    MessageBuilder& u32(uint32_t value);
    MessageBuilder& u64(uint64_t value);
    MessageBuilder& string(const std::string& text);
    // A u8 precision and the u32 value * 10^precision + 2147483647.
    MessageBuilder& doubleValue(double value, uint8_t precision = 2);
    MessageBuilder& position(const Position& pos);
    MessageBuilder& raw(const std::string& bytes);

    // An item record; with the id first unless withId is false.
    MessageBuilder& item(const ItemRecord& item, bool withId = true);
    MessageBuilder& outfit(const OutfitRecord& outfit, bool withMount = true);
    // A creature record with its u16 kind first unless withKind is false.
    MessageBuilder& creature(const CreatureRecord& creature, bool withKind = true);
    MessageBuilder& paperdoll(const PaperdollRecord& paperdoll);
    // The statistics message with its opcode 0xA0.
    MessageBuilder& playerStats(const StatsRecord& stats);

    // The world-time message 0xEF.
    MessageBuilder& worldTime(uint8_t hour, uint8_t minute);

    // Item records carry the glow flags while this is set, as the protocol's flag says.
    void setItemExtraData(bool extraData) { m_itemExtraData = extraData; }

    const std::string& bytes() const { return m_bytes; }
    std::vector<uint8_t> body() const { return {m_bytes.begin(), m_bytes.end()}; }
    size_t size() const { return m_bytes.size(); }
    void clear() { m_bytes.clear(); }

private:
    std::string m_bytes;
    bool m_itemExtraData = false;
};

// The sentinel that ends every message of the tests: world time 23:59.
constexpr uint8_t SENTINEL_HOUR = 23;
constexpr uint8_t SENTINEL_MINUTE = 59;
std::string sentinel();

// The login success message 0x17 (player id, beat, and the fields the client version and
// features add) followed by nothing: the session's first message after an accepted login.
std::string loginSuccess(uint32_t playerId, uint16_t beat = 50);

} // namespace gameserver
