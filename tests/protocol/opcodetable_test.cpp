/*
 * Describes the server opcode table as rows, each pairing an opcode with a condition, a handling
 * name, a minimal body and sometimes an off-map variant. The tests check that every opcode from 0
 * to 255 is either in the table or listed as unhandled, but never both. Each built row is fed
 * under its own version and features. Each off-map variant must leave the map, player and scripts
 * untouched. Separate tests cover enter-game, pending rows and unhandled opcodes, checking the
 * warning each logs and that the next message is still read.
 */
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/eventdispatcher.h"
#include "game/creature.h"
#include "protocol/protocoltest.h"

// The server's opcode table as data: every opcode with the condition that picks its row and
// what handles it. Rows whose parser is built carry a minimal valid body and are fed with the
// sentinel; the others sit in the pending list until their parser lands, and until then they
// must still be reported as unhandled.
using gameserver::MessageBuilder;

namespace {

// A row's applicability, which meet turns into a client version and a feature setting.
struct Condition
{
    enum Kind
    {
        None,
        Feature,
        ClientAtLeast,
        ClientBelow,
    };
    Kind kind = None;
    int number = 0; // a Qln::GameFeature or a client version
    // Whether the feature must be on or off for a Feature row. Two rows of one opcode split on
    // this, such as 0x1D parsePing and 0x1D parsePingBack.
    bool on = true;
};

// One way an opcode is handled. An opcode has several rows only when its handling changes with
// version or feature, and then exactly one row's condition holds at a time.
struct Row
{
    uint8_t opcode;
    Condition condition;
    // A parser name or a short description. Together with the opcode it keys the row in
    // pendingRows and forms its trace name.
    const char* handling;
    // A minimal valid message of a built row, without its opcode.
    std::string body = {};
    // For a row that reads a position or a floor: the message naming one off the map.
    std::string offMap = {};
};

// Short aliases, so the table's condition column stays compact.
constexpr Condition::Kind Feature = Condition::Feature;
constexpr Condition::Kind ClientAtLeast = Condition::ClientAtLeast;
constexpr Condition::Kind ClientBelow = Condition::ClientBelow;

// The login success at 1098 without features: player id, server beat, can report bugs and
// the two bytes from 1054 and 1058.
const std::string LOGIN_1098 = std::string("\x01\x00\x00\x10\x32\x00\x01\x00\x00", 9);
// The map rows play one scene in table order, each on what the rows before it left: a full
// description at (100, 100, 7) with an empty 18 x 14 area, a step in each direction back to
// it, a tile with an item, a creature added under it, the item changed and removed, the
// creature moved, then the floor changes. Every area is sent as end markers that skip it all.
// Markers skipping 256 positions each, enough for that many floors of the default area.
std::string skipAll(int floors) { return std::string(size_t(floors) * 2, '\xFF'); }
// The map holds floors 0 to 15: floor 16 is the first beyond it, 255 the invalid position's.
const std::string FLOOR_16 = at(100, 100, 16);
// The creature the 0x6A row adds to the tile and the 0x6D row moves, addressed by this id. The
// off-map test registers a monster with the same id.
gameserver::CreatureRecord mover()
{
    gameserver::CreatureRecord creature;
    // 0x6D bodies address the creature through 0xFFFF followed by this id, not by a tile position.
    creature.id = 0x40000010;
    creature.name = "mover";
    creature.outfit.lookType = 1;
    return creature;
}

const std::vector<Row>& opcodeTable()
{
    // Built on first call and shared by all tests. The order of the rows is the order the scene is
    // played in. The version splits are 0x84 at 1320, 0x86, 0x87 and 0x8A at 1281, and 0xB1 at
    // 1310. The feature splits are 0x0A, 0x1D, 0x1E and 0x85. Each split is written as a
    // complementary pair of conditions.
    static const std::vector<Row> rows = {
        {0x0A, {Feature, Qln::FeatureLoginPending, true}, "parsePendingGame", ""},
        {0x0A, {Feature, Qln::FeatureLoginPending, false}, "parseLogin", LOGIN_1098},
        {0x0B, {}, "parseGMActions", std::string(20, '\x01')},
        {0x0F, {}, "parseEnterGame"},
        {0x11, {}, "parseUpdateNeeded", std::string("\x01\x00s", 3)},
        {0x14,
         {},
         "parseLoginError",
         std::string("\x01\x00"
                     "e",
                     3)},
        {0x15,
         {},
         "parseLoginAdvice",
         std::string("\x01\x00"
                     "a",
                     3)},
        {0x16, {}, "parseLoginWait", std::string("\x01\x00w\x05", 4)},
        {0x17, {}, "parseLogin", LOGIN_1098},
        {0x18, {}, "parseSessionEnd", std::string("\x02", 1)},
        {0x19, {}, "two u8, ignored", std::string("\x01\x02", 2)},
        {0x1A, {}, "parseBugReportPermission", std::string("\x01", 1)},
        {0x1D, {Feature, Qln::FeaturePingOpcodes, false}, "parsePingBack"},
        {0x1D, {Feature, Qln::FeaturePingOpcodes, true}, "parsePing", ""},
        {0x1E, {Feature, Qln::FeaturePingOpcodes, false}, "parsePing", ""},
        {0x1E, {Feature, Qln::FeaturePingOpcodes, true}, "parsePingBack"},
        {0x1F, {}, "parseChallenge", std::string("\x01\x02\x03\x04\x05", 5)},
        {0x28, {}, "parseDeath", ""},
        {0x29, {}, "parseSupplyStash", std::string(4, '\0')},
        {0x2A, {}, "parseSupplyStashAvailable", std::string(1, '\0')},
        {0x2B, {}, "parsePartyAnalyzer", std::string(11, '\0')},
        {0x32, {}, "parseExtendedOpcode", std::string("\x00\x00\x00", 3)},
        {0x33, {}, "aware range", std::string("\x12\x0E")},
        {0x34, {}, "parseAttachedEffect", std::string(6, '\0')},
        {0x35, {}, "parseDetachEffect", std::string(6, '\0')},
        {0x36, {}, "parseCreatureShader", std::string(6, '\0')},
        {0x37, {}, "parseMapShader", std::string(2, '\0')},
        {0x38, {}, "parseCreatureTyping", std::string(5, '\0')},
        {0x3C, {}, "parseAttachPaperdoll", std::string(14, '\0')},
        {0x3D, {}, "parseDetachPaperdoll", std::string(7, '\0')},
        {0x43, {}, "parseFeatureFlags", std::string(2, '\0')},
        {0x4B,
         {},
         "parseFloorDescription",
         at(100, 100, 7) + "\x07" + skipAll(1),
         at(100, 100, 7) + "\x10" + skipAll(1)},
        {0x5C, {}, "skipMessage", std::string(7, '\0')},
        {0x5D, {}, "parseImbuementTracker", std::string(1, '\0')},
        {0x5E, {}, "parsePassiveData", std::string("\x00\x01\x00\x00", 4)},
        {0x61, {}, "skipMessage61", std::string(36, '\0')},
        {0x62, {}, "parseBosstiarySlots", std::string(28, '\0')},
        {0x63, {}, "skipMessage", std::string(4, '\0')},
        {0x64, {}, "parseMapDescription", at(100, 100, 7) + skipAll(8), FLOOR_16 + skipAll(8)},
        {0x65, {}, "move north", skipAll(1)},
        {0x66, {}, "move east", skipAll(1)},
        {0x67, {}, "move south", skipAll(1)},
        {0x68, {}, "move west", skipAll(1)},
        {0x69,
         {},
         "tile update",
         at(100, 100, 7) + MessageBuilder().u16(100).u16(0xFF00).bytes(),
         FLOOR_16 + MessageBuilder().u16(100).u16(0xFF00).bytes()},
        {0x6A,
         {},
         "add thing",
         at(100, 100, 7) + MessageBuilder().creature(mover()).bytes(),
         at(100, 100, 255) + MessageBuilder().u16(100).bytes()},
        {0x6B,
         {},
         "parseTileTransformThing",
         at(100, 100, 7) + "\x01" + MessageBuilder().u16(101).u8(3).bytes(),
         FLOOR_16 + "\x01" + MessageBuilder().u16(101).u8(3).bytes()},
        {0x6C, {}, "parseTileRemoveThing", at(100, 100, 7) + "\x01", at(100, 65535, 7) + "\x01"},
        {0x6D,
         {},
         "parseCreatureMove",
         MessageBuilder().u16(0xFFFF).u32(mover().id).position(Position(101, 100, 7)).bytes(),
         MessageBuilder().u16(0xFFFF).u32(mover().id).position(Position(101, 100, 16)).bytes()},
        {0x6E, {}, "parseOpenContainer", std::string("\x00\x64\x00\x00\x00\x00\x00\x00", 8)},
        {0x6F, {}, "parseCloseContainer", std::string("\x05", 1)},
        {0x70, {}, "parseContainerAddItem", std::string("\x05\x64\x00", 3)},
        {0x71, {}, "parseContainerUpdateItem", std::string("\x05\x00\x64\x00", 4)},
        {0x72, {}, "parseContainerRemoveItem", std::string("\x05\x00", 2)},
        {0x73, {}, "parseSendBosstiary", std::string(2, '\0')},
        {0x75, {}, "parseTakeScreenshot", std::string(1, '\0')},
        {0x76, {}, "parseItemDetail", std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x64\x00\x00\x00", 13)},
        {0x78, {}, "parseSetInventoryItem", std::string("\x00\x64\x00", 3)},
        {0x79, {}, "parseClearInventoryItem", std::string("\x00", 1)},
        {0x7A, {}, "parseOpenNpcTrade", std::string(2, '\0')},
        {0x7B, {}, "parsePlayerGoods", std::string(5, '\0')},
        {0x7C, {}, "parseCloseNpcTrade", std::string()},
        {0x7D, {}, "parseOwnTrade", std::string(3, '\0')},
        {0x7E, {}, "parseCounterTrade", std::string(3, '\0')},
        {0x7F, {}, "parseCloseTrade", std::string()},
        {0x82, {}, "world light", std::string(2, '\0')},
        {0x83, {}, "parseMagicEffects", std::string("\x64\x00\x64\x00\x07\x01", 6), at(65535, 65535, 255) + "\x01"},
        {0x84,
         {ClientAtLeast, 1320},
         "parseRemoveMagicEffect",
         std::string("\x64\x00\x64\x00\x07\x01", 6),
         FLOOR_16 + "\x01"},
        {0x84,
         {ClientBelow, 1320},
         "animated text",
         std::string("\x64\x00\x64\x00\x07\x01\x00\x00", 8),
         FLOOR_16 + std::string("\x01\x00\x00", 3)},
        {0x85,
         {Feature, Qln::FeatureMissileIgnored, false},
         "missile",
         std::string("\x64\x00\x64\x00\x07\x65\x00\x64\x00\x07\x01", 11),
         at(100, 100, 7) + at(101, 100, 16) + "\x01"},
        {0x85, {Feature, Qln::FeatureMissileIgnored, true}, "ignored bytes", std::string("\x03", 1)},
        {0x86, {ClientAtLeast, 1281}, "parseForgeData", std::string(12, '\0')},
        {0x86, {ClientBelow, 1281}, "parseCreatureMark", std::string(5, '\0')},
        {0x87, {ClientAtLeast, 1281}, "parseOpenForge", std::string(8, '\0')},
        {0x87, {ClientBelow, 1281}, "parseTrappers", std::string(1, '\0')},
        {0x88, {}, "parseForgeHistory", std::string(5, '\0')},
        {0x89, {}, "parseCloseForgeWindows", std::string()},
        {0x8A, {ClientAtLeast, 1281}, "parseForgeResult", std::string(10, '\0')},
        {0x8A, {ClientBelow, 1281}, "no body: nothing is read", std::string()},
        {0x8B, {}, "parseCreatureData", std::string("\x00\x00\x00\x00\x09", 5)},
        {0x8C, {}, "parseCreatureHealth", std::string(5, '\0')},
        {0x8D, {}, "parseCreatureLight", std::string(6, '\0')},
        {0x8E, {}, "parseCreatureOutfit", std::string(7, '\0')},
        {0x8F, {}, "parseCreatureSpeed", std::string(8, '\0')},
        {0x90, {}, "parseCreatureSkulls", std::string(5, '\0')},
        {0x91, {}, "parseCreatureShields", std::string(5, '\0')},
        {0x92, {}, "parseCreatureUnpass", std::string(5, '\0')},
        {0x93, {}, "parseCreatureSquare", std::string(6, '\0')},
        {0x94, {}, "parsePlayerHelpers", std::string(6, '\0')},
        {0x95, {}, "parseCreatureType", std::string(5, '\0')},
        {0x96, {}, "parseEditText", std::string("\x00\x00\x00\x00\x64\x00\x00\x00\x00\x00\x00\x00", 12)},
        {0x97, {}, "parseEditList", std::string(7, '\0')},
        {0x98, {}, "skipMessage", std::string(5, '\0')},
        {0x9B, {}, "parseBlessDialog", std::string(11, '\0')},
        {0x9C, {}, "parseBlessings", std::string(2, '\0')},
        {0x9D, {}, "one u32, ignored", std::string(4, '\0')},
        {0x9E, {}, "a counted byte list, ignored", std::string(1, '\0')},
        {0x9F, {}, "parseBasicPlayerData", std::string(4, '\0')},
        {0xA0, {}, "parsePlayerStats", std::string(21, '\0')},
        {0xA1, {}, "parsePlayerSkills", std::string(16, '\0')},
        {0xA2, {}, "parsePlayerStates", std::string(1, '\0')},
        {0xA3, {}, "parseCancelTarget", std::string()},
        {0xA4, {}, "parseSpellCooldown", std::string(5, '\0')},
        {0xA5, {}, "parseSpellGroupCooldown", std::string(5, '\0')},
        {0xA6, {}, "parseMultiUseCooldown", std::string(4, '\0')},
        {0xA7, {}, "parsePlayerModes", std::string(3, '\0')},
        {0xA8, {}, "one u8, ignored", std::string(1, '\0')},
        {0xA9, {}, "parseRestingAreaState", std::string(4, '\0')},
        {0xAA, {}, "parseTalk", std::string("\x00\x00\x04\x00\x00", 5)},
        {0xAB, {}, "parseChannelList", std::string(1, '\0')},
        {0xAC, {}, "parseOpenChannel", std::string(4, '\0')},
        {0xAD, {}, "parseOpenPrivateChannel", std::string(2, '\0')},
        {0xAE, {}, "parseRuleViolationChannel", std::string(2, '\0')},
        {0xAF, {}, "parseRuleViolationRemove", std::string(2, '\0')},
        {0xB0, {}, "parseRuleViolationCancel", std::string(2, '\0')},
        {0xB1, {ClientAtLeast, 1310}, "parseHighscores", std::string(33, '\0')},
        {0xB1, {ClientBelow, 1310}, "parseRuleViolationLock", std::string()},
        {0xB2, {}, "parseOpenOwnPrivateChannel", std::string(4, '\0')},
        {0xB3, {}, "parseCloseChannel", std::string(2, '\0')},
        {0xB4, {}, "parseTextMessage", std::string(3, '\0')},
        {0xB5, {}, "cancel walk", std::string("\x02")},
        {0xB6, {}, "walk wait", std::string("\x10\x00", 2)},
        {0xB7, {}, "parseUnjustifiedPoints", std::string(7, '\0')},
        {0xB8, {}, "parseOpenPvpSituations", std::string(1, '\0')},
        {0xB9, {}, "parseCyclopediaTracker", std::string(1, '\0')},
        {0xBA, {}, "skipMessage", std::string(3, '\0')},
        {0xBB, {}, "skipMessageBB", std::string("\x00\x01\x00\x00\x00\x00", 6)},
        {0xBD, {}, "parseBossCooldown", std::string(2, '\0')},
        {0xBE, {}, "floor change up", std::string()},
        {0xBF, {}, "floor change down", skipAll(1)},
        {0xC0, {}, "parseQuickLootContainers", std::string(2, '\0')},
        {0xC1, {}, "parseMonkData", std::string("\x02\x00", 2)},
        {0xC3, {}, "skipMessage", std::string(6, '\0')},
        {0xC4, {}, "skipMessage", std::string(7, '\0')},
        {0xC6, {}, "skipMessage", std::string(17, '\0')},
        {0xC7, {}, "skipMessage", std::string(2, '\0')},
        {0xC8, {}, "parseOpenOutfitWindow", std::string("\x01\0\0\0\0\x01\0", 7)},
        {0xCC, {}, "parseImpactTracker", std::string(5, '\0')},
        {0xCD, {}, "skipMessage", std::string(2, '\0')},
        {0xCE, {}, "parseSupplyTracker", std::string(2, '\0')},
        {0xCF, {}, "parseLootStats", std::string("\x64\x00\x00\x00", 4)},
        {0xD0, {}, "parseQuestTracker", std::string(7, '\0')},
        {0xD1, {}, "parseKillTracker", std::string(6, '\0')},
        {0xD2, {}, "parseAddVip", std::string(7, '\0')},
        {0xD3, {}, "parseVipState", std::string(4, '\0')},
        {0xD4, {}, "parseVipGroups", std::string(4, '\0')},
        {0xD5, {}, "parseBestiaryRaces", std::string(2, '\0')},
        {0xD6, {}, "parseBestiaryOverview", std::string(4, '\0')},
        {0xD7, {}, "parseBestiaryMonsterData", std::string(18, '\0')},
        {0xD8, {}, "parseBestiaryCharmsData", std::string(8, '\0')},
        {0xD9, {}, "one u16, ignored", std::string(2, '\0')},
        {0xDA, {}, "parseCyclopediaCharacterInfo", std::string("\x01\x01", 2)},
        {0xDC, {}, "parseTutorialHint", std::string(1, '\0')},
        {0xDD, {}, "parseAutomapFlag", std::string(8, '\0'), FLOOR_16 + std::string(3, '\0')},
        {0xDE, {}, "parseDailyRewardCollectionState", std::string(1, '\0')},
        {0xDF, {}, "parseCoinBalance", std::string(1, '\0')},
        {0xE0, {}, "parseStoreError", std::string(3, '\0')},
        {0xE1, {}, "skipMessage", std::string(5, '\0')},
        {0xE2, {}, "parseRewardWall", std::string(16, '\0')},
        {0xE4, {}, "parseDailyReward", std::string(3, '\0')},
        {0xE5, {}, "parseRewardHistory", std::string(1, '\0')},
        {0xE6, {}, "parsePreyFreeRerolls", std::string(3, '\0')},
        {0xE7, {}, "parsePreyTimeLeft", std::string(3, '\0')},
        {0xE8, {}, "parsePreyData", std::string("\x00\x01\x00\x00", 4)},
        {0xE9, {}, "parsePreyRerollPrice", std::string(4, '\0')},
        {0xEA, {}, "parseStoreOfferDescriptions", std::string(6, '\0')},
        {0xEB, {}, "parseImbuementWindow", std::string("\x64\x00\x00\x00\x00\x00\x00\x00\x00", 9)},
        {0xEC, {}, "parseCloseImbuementWindow", std::string()},
        {0xED,
         {},
         "parseServerError",
         std::string("\x01\x01\x00"
                     "e",
                     4)},
        {0xEE, {}, "parseResourceBalance", std::string("\x1F\x00\x00\x00\x00", 5)},
        {0xEF, {}, "parseWorldTime", std::string("\x01\x02", 2)},
        {0xF0, {}, "parseQuestLog", std::string(2, '\0')},
        {0xF1, {}, "parseQuestLine", std::string(3, '\0')},
        {0xF2, {}, "parseStoreCoinUpdate", std::string(1, '\0')},
        {0xF3, {}, "parseChannelEvent", std::string(5, '\0')},
        {0xF4, {}, "parseItemInfo", std::string(1, '\0')},
        {0xF5, {}, "parsePlayerInventory", std::string(2, '\0')},
        {0xF6, {}, "parseMarketEnter", std::string(11, '\0')},
        {0xF8, {}, "parseMarketDetail", std::string(34, '\0')},
        {0xF9, {}, "parseMarketBrowse", std::string(10, '\0')},
        {0xFA, {}, "parseModalDialog", std::string(13, '\0')},
        {0xFB, {}, "parseStoreGetCategories", std::string(3, '\0')},
        {0xFC, {}, "parseStoreOffers", std::string(4, '\0')},
        {0xFD, {}, "parseStoreTransactionHistory", std::string(9, '\0')},
        {0xFE, {}, "parseStoreCompletePurchase", std::string(11, '\0')},
    };
    return rows;
}

// The rows whose parser is not built yet, by opcode and handling. A row leaves this list when
// its parser lands, with a body in the table; every row is built now.
const std::set<std::pair<int, std::string>>& pendingRows()
{
    // Empty, so isBuilt holds for every row and the pending test loops over nothing.
    static const std::set<std::pair<int, std::string>> rows;
    return rows;
}

// Both the opcode and the exact handling text must match a pending entry. A row whose handling is
// renamed counts as built.
bool isBuilt(const Row& row) { return !pendingRows().count({row.opcode, row.handling}); }

// Opcodes no server message uses.
std::vector<int> unhandledOpcodes()
{
    std::vector<int> opcodes;
    // Opcodes 0x00 to 0x09, all below the table's first opcode 0x0A.
    for (int op = 0; op < 0x0A; ++op)
        opcodes.push_back(op);
    // Adds first to last inclusive, so range(0x39, 0x3B) adds three opcodes.
    const auto range = [&](int first, int last) {
        for (int op = first; op <= last; ++op)
            opcodes.push_back(op);
    };
    for (const int op : {0x0C, 0x0D, 0x0E, 0x10, 0x12, 0x13, 0x1B, 0x1C})
        opcodes.push_back(op);
    range(0x20, 0x27);
    range(0x2C, 0x31);
    range(0x39, 0x3B);
    range(0x3E, 0x42);
    range(0x44, 0x4A);
    range(0x4C, 0x5B);
    for (const int op : {0x5F, 0x60, 0x74, 0x77, 0x80, 0x81, 0x99, 0x9A, 0xBC, 0xC2, 0xC5})
        opcodes.push_back(op);
    range(0xC9, 0xCB);
    for (const int op : {0xDB, 0xE3, 0xF7, 0xFF})
        opcodes.push_back(op);
    // The first test checks that this list, with the table's opcodes, covers 0 to 255 with no
    // overlap.
    return opcodes;
}

} // namespace

class OpcodeTable : public ProtocolTest
{
protected:
    // The version and features under which the row's condition holds.
    void meet(const Condition& condition)
    {
        // None and Feature both run at 1098, and Feature then sets its one feature. ClientAtLeast
        // runs at the version itself and ClientBelow at one less, so {ClientBelow, 1320} runs
        // 1319.
        switch (condition.kind) {
        case Condition::None: useClient(1098, {}); break;
        case Condition::Feature:
            useClient(1098, {});
            enable(static_cast<Qln::GameFeature>(condition.number), condition.on);
            break;
        case Condition::ClientAtLeast: useClient(uint16_t(condition.number), {}); break;
        case Condition::ClientBelow: useClient(uint16_t(condition.number - 1), {}); break;
        }
        // The protocol is made after the version and features are set, so it parses under them.
        newProtocol();
    }

    // For example "0x84 parseRemoveMagicEffect". Pending lookups use the same format.
    static std::string name(const Row& row) { return fmt::format("0x{:02X} {}", row.opcode, row.handling); }
};

TEST_F(OpcodeTable, EveryOpcodeHasRowsOrIsUnhandledNeverBoth)
{
    std::set<int> inTable;
    for (const Row& row : opcodeTable())
        inTable.insert(row.opcode);
    std::set<int> unhandled;
    for (const int op : unhandledOpcodes())
        EXPECT_TRUE(unhandled.insert(op).second) << "listed twice: " << op;
    for (int op = 0; op < 256; ++op)
        EXPECT_NE(inTable.count(op), unhandled.count(op)) << fmt::format("opcode 0x{:02X}", op);
    // Every pending entry names a row of the table.
    for (const auto& [opcode, handling] : pendingRows())
        EXPECT_TRUE(std::any_of(opcodeTable().begin(), opcodeTable().end(), [&](const Row& row) {
            return row.opcode == opcode && row.handling == handling;
        })) << fmt::format("0x{:02X} {}", opcode, handling);
}

TEST_F(OpcodeTable, BuiltRowsReadExactlyTheirMessage)
{
    // The map is not cleaned between rows. The map rows rely on the state earlier rows left, so
    // the table's order is part of this test.
    for (const Row& row : opcodeTable()) {
        if (!isBuilt(row))
            continue;
        SCOPED_TRACE(name(row));
        meet(row.condition);
        // A fresh expectation per row holds only the errors that row is expected to log.
        LogExpectation log;
        // No ping is in flight here: the session logs the answer and does not count it.
        if (row.handling == std::string("parsePingBack"))
            log.expect(Fw::LogError, "got an invalid ping from server");
        // The paperdoll messages log a creature they cannot find at error level.
        if (row.opcode == 0x3C || row.opcode == 0x3D)
            log.expect(Fw::LogError, "could not get creature with id 0");
        if (row.opcode == 0x3C)
            log.expect(Fw::LogError, "PaperdollManager::getById(0): not found.");
        clearEvents();
        // The opcode byte is prefixed to the body and the sentinel follows it.
        feedWithSentinel(std::string(1, char(row.opcode)) + row.body);
    }
}

// A position or floor off the map is a parse error of its message: nothing of it reaches the map
// or the scripts, and the next message is read as ever.
TEST_F(OpcodeTable, OffMapPositionsEndTheirMessage)
{
    // onChangeWorldTime is recorded so that a sentinel read after a partly parsed message would
    // show up as an event.
    record({"onChangeWorldTime", "onTeleport", "onAddAutomapFlag"});
    for (const Row& row : opcodeTable()) {
        if (row.offMap.empty())
            continue;
        SCOPED_TRACE(name(row));
        meet(row.condition);
        // Map, centre and player are reset each row, so every off-map message starts from the same
        // empty map at (100, 100, 7).
        g_map.clean();
        g_map.setCentralPosition({100, 100, 7});
        m_player->setPosition({100, 100, 7});
        // Known by id, so that the creature move gets as far as its new position.
        const auto known = std::make_shared<Monster>();
        known->setId(mover().id);
        g_map.addCreature(known);
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogError, "is not on the map");
        // The sentinel sits inside the same feed. An empty event list therefore also shows that it
        // was dropped along with the rest of the message.
        feed(std::string(1, char(row.opcode)) + row.offMap + gameserver::sentinel());
        log.check();
        // Deferred tasks run before the checks, so a callback queued by the message would surface
        // here.
        g_dispatcher.poll();
        EXPECT_TRUE(events().empty()) << "the rest of the message is dropped";
        EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
        EXPECT_EQ(m_player->getPosition(), Position(100, 100, 7));
        EXPECT_TRUE(g_map.getTiles().empty());
        EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
        // Animated texts are checked only after the draw dispatcher has run its queued work.
        g_drawDispatcher.poll();
        EXPECT_TRUE(g_map.getAnimatedTexts().empty());
        // A lone sentinel afterwards must parse normally, showing that the session recovered.
        feedWithSentinel("");
    }
}

// The enter-game message raises onEnterGame and then starts the game once per session.
TEST_F(OpcodeTable, EnterGameStartsTheGameOnce)
{
    record({"onEnterGame", "onGameStart"});
    // With this feature, enter-game is handled through parseEnterGame rather than as a login.
    enable(Qln::FeatureLoginPending);
    feed(opcode(ServerOpcode::EnterGame));
    feed(opcode(ServerOpcode::EnterGame));
    // The second feed raises onEnterGame again but not onGameStart, since the game is already
    // initialised.
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame()", "onGameStart()", "onEnterGame()"}));
    EXPECT_TRUE(m_protocol->isGameInitialized());
}

TEST_F(OpcodeTable, PendingRowsAreStillUnhandled)
{
    record({"onChangeWorldTime"});
    for (const Row& row : opcodeTable()) {
        if (isBuilt(row))
            continue;
        SCOPED_TRACE(name(row));
        meet(row.condition);
        clearEvents();
        LogExpectation log;
        // The three unread bytes are the sentinel after the opcode. "previous opcode: none" holds
        // because the row's opcode is the first thing a fresh protocol reads.
        log.expect(Fw::LogWarning,
                   fmt::format("Unhandled opcode 0x{:02X} ({}) with 3 unread bytes; previous opcode: none; "
                               "next bytes: EF 17 3B ",
                               row.opcode, row.opcode));
        feed(std::string(1, char(row.opcode)) + gameserver::sentinel());
        log.check();
        EXPECT_TRUE(events().empty()) << "a built parser leaves the pending list";
    }
}

TEST_F(OpcodeTable, UnhandledOpcodesSkipTheRestOfTheirMessage)
{
    record({"onChangeWorldTime"});
    for (const int op : unhandledOpcodes()) {
        SCOPED_TRACE(op);
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogWarning,
                   fmt::format("Unhandled opcode 0x{:02X} ({}) with 3 unread bytes; previous opcode: 0xEF (239); "
                               "next bytes: EF 17 3B ",
                               op, op));
        // The world-time message goes first, so the warning names 0xEF (239) as the previous
        // opcode. The single onChangeWorldTime event shows that parsing reached the unknown
        // opcode, and that the sentinel behind it was skipped rather than read.
        feed(gameserver::MessageBuilder().worldTime(1, 2).u8(uint8_t(op)).bytes() + gameserver::sentinel());
        log.check();
        EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(1, 2)"});
    }
}
