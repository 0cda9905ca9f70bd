/*
 * Reads creature, outfit and thing records straight from wire bytes through the protocol's record
 * readers, and checks the objects they create or update. Records are written with MessageBuilder
 * and read back through readAll. readAll asserts that the reader consumed exactly the bytes
 * written and that the sentinel comes next, so a misread field fails on length even when the
 * values look right. Lua hooks installed in SetUp turn creature events into entries in events()
 * once a test names them with watch. Cases vary the client version and features with useClient and
 * enable, and several clean g_map so that an id counts as new again.
 */
#include <string>
#include <vector>

#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/creature.h"
#include "game/item.h"
#include "game/outfitcolors.h"
#include "game/paperdoll.h"
#include "protocol/protocoltest.h"
#include "script/luabinder.h"
#include "support/logexpect.h"

using gameserver::CreatureRecord;
using gameserver::MessageBuilder;
using gameserver::OutfitRecord;

// Fixture for reading single records. Its helpers build one record, read it back and check the
// byte count, so a test only states the record and its expectations.
class ThingRecords : public ProtocolTest
{
protected:
    // Installs a Creature hook for each of the seven events. Each hook checks watched at call
    // time, so events stay silent until watch names them. getId is bound because the hooks read
    // it.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        // The watched creature events, on every creature, with the creature's id first.
        run("watched = {}");
        for (const char* event : {"onCreate", "onSkullChange", "onShieldChange", "onEmblemChange", "onTypeChange",
                                  "onIconChange", "onChangeName"})
            run(std::string("function Creature.") + event + "(self, ...) if watched." + event + " then __record('" +
                event + "', self:getId(), ...) end end");
        g_lua.bindClassMemberFn<Creature>("getId", &Creature::getId);
    }

    // Runs the reader over the builder's bytes and the sentinel; the record must be exactly
    // as long as the builder wrote it.
    template<typename Read> auto readAll(const MessageBuilder& builder, Read read)
    {
        const InputMessagePtr msg = message(builder.bytes() + gameserver::sentinel());
        auto result = read(msg);
        // A short read would leave record bytes in front of the sentinel and a long read would eat
        // into it; either way this fails, even if the returned object looks right.
        EXPECT_EQ(size_t(msg->getReadSize()), builder.size()) << "bytes read";
        expectSentinelNext(msg);
        return result;
    }

    CreaturePtr readCreature(const CreatureRecord& record)
    {
        MessageBuilder builder;
        builder.creature(record);
        return readAll(builder, [this](const InputMessagePtr& msg) { return m_protocol->getCreature(msg); });
    }

    Outfit readOutfit(const OutfitRecord& record, bool withMount = true)
    {
        MessageBuilder builder;
        builder.outfit(record, withMount);
        // withMount goes to both the builder and the reader, so the mount part is left out or
        // written on both sides together.
        return readAll(builder, [&](const InputMessagePtr& msg) { return m_protocol->getOutfit(msg, withMount); });
    }

    // Creature events to log from now on.
    void watch(std::initializer_list<std::string> events)
    {
        for (const std::string& event : events)
            run("watched." + event + " = true");
    }

    // type and bodyType get the same value and look type 1 is set, so the record is a plain new
    // creature of that type unless a test changes it.
    static CreatureRecord newCreature(uint32_t id, const std::string& name, uint8_t type = 1)
    {
        CreatureRecord record;
        record.id = id;
        record.name = name;
        record.type = type;
        record.bodyType = type;
        record.outfit.lookType = 1;
        return record;
    }
};

TEST_F(ThingRecords, OutfitCategories)
{
    useClient(1098, {Qln::FeatureLookTypeU16, Qln::FeatureAddons});
    OutfitRecord look;
    look.lookType = 2;
    look.head = 10;
    look.body = 20;
    look.legs = 30;
    look.feet = 40;
    look.addons = 3;
    // Look type 2 with colours 10 to 40 and addons 3 makes a creature outfit whose colour indices
    // resolve through getOutfitColor.
    Outfit outfit = readOutfit(look);
    EXPECT_EQ(outfit.category, ThingCategoryCreature);
    EXPECT_EQ(outfit.type, 2);
    EXPECT_EQ(outfit.auxType, 0);
    EXPECT_EQ(outfit.addons, 3);
    EXPECT_EQ(outfit.head, 10);
    EXPECT_EQ(outfit.feet, 40);
    EXPECT_EQ(outfit.headColor, getOutfitColor(10));
    EXPECT_EQ(outfit.legsColor, getOutfitColor(30));

    // Look type 0 switches to the item look, with lookTypeEx carried as the item id in auxType.
    look.lookType = 0;
    look.lookTypeEx = PLAIN;
    outfit = readOutfit(look);
    EXPECT_EQ(outfit.category, ThingCategoryItem);
    EXPECT_EQ(outfit.auxType, PLAIN);
    EXPECT_EQ(outfit.type, 0);

    // With both look types 0 the outfit falls to the effect category.
    look.lookTypeEx = 0;
    outfit = readOutfit(look);
    EXPECT_EQ(outfit.category, ThingCategoryEffect);
    EXPECT_EQ(outfit.auxType, 13);
    EXPECT_EQ(outfit.headColor, getOutfitColor(0));

    // A u8 look type and no addons without FeatureLookTypeU16 and FeatureAddons.
    useClient(1098, {});
    look.lookType = 3;
    outfit = readOutfit(look);
    EXPECT_EQ(outfit.type, 3);
    EXPECT_EQ(outfit.addons, 0);
}

TEST_F(ThingRecords, OutOfRangeLookTypesAreLoggedAndTheColoursKept)
{
    useClient(1098, {Qln::FeatureLookTypeU16});
    OutfitRecord look;
    // The log text shows CREATURE_TYPES + 1 as 4.
    look.lookType = CREATURE_TYPES + 1;
    look.head = 7;
    look.feet = 9;
    {
        LogExpectation log;
        log.expect(Fw::LogError, "invalid outfit looktype 4");
        // The type is reset to 0 but the outfit stays a creature outfit. The colours after the
        // look type are still read and kept.
        const Outfit outfit = readOutfit(look);
        EXPECT_EQ(outfit.type, 0);
        EXPECT_EQ(outfit.category, ThingCategoryCreature);
        EXPECT_EQ(outfit.head, 7);
        EXPECT_EQ(outfit.feetColor, getOutfitColor(9));
    }
    look.lookType = 0;
    // LAST_ITEM + 1 is logged as 112. auxType is reset to 0 and the category stays item.
    look.lookTypeEx = LAST_ITEM + 1;
    LogExpectation log;
    log.expect(Fw::LogError, "invalid outfit looktypeex 112");
    const Outfit outfit = readOutfit(look);
    EXPECT_EQ(outfit.auxType, 0);
    EXPECT_EQ(outfit.category, ThingCategoryItem);
}

TEST_F(ThingRecords, MountColoursOnlyFrom1281AndOnlyForAMount)
{
    struct Case
    {
        uint16_t client;
        uint16_t mount;
        bool withMount;
        size_t length; // look type u16, four colours, then the mount part
    };
    // Four mount colour bytes are added only from 1281, only with a non-zero mount, and only when
    // the mount is read at all. So 1280 and mount 0 stay at eight bytes, and withMount false drops
    // the mount part entirely, leaving six.
    const Case cases[] = {
        {1098, 5, true, 2 + 4 + 2}, {1281, 5, true, 2 + 4 + 2 + 4}, {1281, 0, true, 2 + 4 + 2},
        {1281, 5, false, 2 + 4},    {1280, 5, true, 2 + 4 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client << " mount " << c.mount << " " << c.withMount);
        useClient(c.client, {Qln::FeatureMounts, Qln::FeatureLookTypeU16});
        OutfitRecord look;
        look.lookType = 1;
        look.mount = c.mount;
        look.mountHead = 99;
        MessageBuilder builder;
        builder.outfit(look, c.withMount);
        // The builder's own length is checked first, so a failure in the read below points at the
        // reader rather than the builder.
        EXPECT_EQ(builder.size(), c.length);
        const Outfit outfit = readOutfit(look, c.withMount);
        // Without the mount part the outfit's mount reads 0.
        EXPECT_EQ(outfit.mount, c.withMount ? c.mount : 0);
    }
    // Wings, auras, effects and the shader with FeatureWingsAuras.
    useClient(1281, {Qln::FeatureLookTypeU16, Qln::FeatureWingsAuras});
    OutfitRecord look;
    look.lookType = 1;
    look.wings = 4;
    look.auras = 5;
    look.effects = 6;
    look.shader = "glow";
    const Outfit outfit = readOutfit(look);
    EXPECT_EQ(outfit.wings, 4);
    EXPECT_EQ(outfit.auras, 5);
    EXPECT_EQ(outfit.effects, 6);
    EXPECT_EQ(outfit.shader, "glow");
}

TEST_F(ThingRecords, CreatureClassByVersion)
{
    // Below 910 the class follows from the id; from 910 the type byte decides.
    struct Case
    {
        uint16_t client;
        uint32_t id;
        uint8_t type;
        bool player, monster, npc;
    };
    // Below 910, ids under 0x10000000 or from 0x80000000 up are NPCs, 0x10000000 to 0x3FFFFFFF are
    // players and 0x40000000 to 0x7FFFFFFF are monsters, whatever the type byte says. From 910 the
    // type decides: 0 player, 2 NPC, and 1, 3, 4 and 5 monster.
    const Case cases[] = {
        {909, 0x0FFFFFFF, 0, false, false, true}, {909, 0x10000000, 1, true, false, false},
        {909, 0x3FFFFFFF, 2, true, false, false}, {909, 0x40000000, 0, false, true, false},
        {909, 0x7FFFFFFF, 2, false, true, false}, {909, 0x80000000, 0, false, false, true},
        {910, 0x40000000, 0, true, false, false}, {910, 0x10000000, 2, false, false, true},
        {910, 0x10000000, 1, false, true, false}, {910, 0x10000000, 5, false, true, false},
        {910, 0x10000000, 3, false, true, false}, {910, 0x10000000, 4, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client << " id " << std::hex << c.id << " type " << int(c.type));
        useClient(c.client, {});
        // Cleaning the map each time keeps the id new, since several cases reuse 0x10000000.
        g_map.clean();
        const CreaturePtr creature = readCreature(newCreature(c.id, "someone", c.type));
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->isPlayer(), c.player);
        EXPECT_EQ(creature->isMonster(), c.monster);
        EXPECT_EQ(creature->isNpc(), c.npc);
        EXPECT_EQ(creature->getId(), c.id);
        // Each creature that is read is also registered on the map under its id.
        EXPECT_EQ(g_map.getCreatureById(c.id), creature);
    }

    // A type above 5 makes no creature; the record is still read to its end.
    LogExpectation log;
    // Type 6 is logged, no creature is returned or registered, and readAll still checks that the
    // record was read to its end.
    log.expect(Fw::LogError, "ProtocolGame::getCreature: creature type is invalid");
    EXPECT_EQ(readCreature(newCreature(77, "nobody", 6)), nullptr);
    EXPECT_EQ(g_map.getCreatureById(77), nullptr);
}

TEST_F(ThingRecords, NewCreatureRecordsReuseOrReplace)
{
    watch({"onCreate", "onChangeName", "onTypeChange"});
    // onCreate is recorded with id 0, so the id is not yet set when that hook runs.
    const CreaturePtr first = readCreature(newCreature(5, "rat"));
    // The type comes with FeatureCreatureTypes only.
    EXPECT_EQ(events(), (std::vector<std::string>{"onCreate(0)", "onChangeName(5, \"rat\", \"\")"}));

    // The same id to remove and to add: the known creature stays, without onCreate, with its
    // name set again.
    clearEvents();
    CreatureRecord again = newCreature(5, "cave rat");
    again.removeId = 5;
    EXPECT_EQ(readCreature(again), first);
    // The old name, rat, is passed as the previous name.
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeName(5, \"cave rat\", \"rat\")"});

    // Another id to remove: that one goes, and a new creature replaces the known one.
    const CreaturePtr other = readCreature(newCreature(7, "bat"));
    clearEvents();
    CreatureRecord replacing = newCreature(5, "rat");
    // Removing 7 drops the bat. The record for 5 then builds a fresh creature that takes 5's place
    // on the map, with onCreate again.
    replacing.removeId = 7;
    const CreaturePtr second = readCreature(replacing);
    EXPECT_NE(second, first);
    EXPECT_EQ(g_map.getCreatureById(5), second);
    EXPECT_EQ(g_map.getCreatureById(7), nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{"onCreate(0)", "onChangeName(5, \"rat\", \"\")"}));

    // With FeatureCreatureTypes the body's type is applied.
    enable(Qln::FeatureCreatureTypes);
    clearEvents();
    // onTypeChange(8, 1) comes last, after the name change.
    readCreature(newCreature(8, "snake"));
    EXPECT_EQ(events(),
              (std::vector<std::string>{"onCreate(0)", "onChangeName(8, \"snake\", \"\")", "onTypeChange(8, 1)"}));
}

TEST_F(ThingRecords, TheLocalPlayerIsRecognised)
{
    watch({"onCreate"});
    // Type 0 with LOCAL_PLAYER_ID resolves to m_player instead of creating a creature.
    CreatureRecord self = newCreature(LOCAL_PLAYER_ID, "Knight", 0);
    EXPECT_FALSE(m_player->isKnown());
    EXPECT_EQ(readCreature(self), m_player);
    EXPECT_TRUE(m_player->isKnown());
    EXPECT_EQ(m_player->getName(), "Knight");
    EXPECT_EQ(g_map.getCreatureById(LOCAL_PLAYER_ID), m_player);
    EXPECT_TRUE(events().empty()) << "the local player is not created here";

    // Without an id yet, a player of the local player's name is the local player.
    g_map.clean();
    // With id 0 and known cleared, m_player can be claimed by name.
    m_player->setId(0);
    m_player->setKnown(false);
    EXPECT_EQ(readCreature(newCreature(0x10000009, "Knight", 0)), m_player);
    // The player takes its id from the record.
    EXPECT_EQ(m_player->getId(), 0x10000009u);
    EXPECT_TRUE(m_player->isKnown());
    // A monster of that name is not.
    m_player->setId(0);
    const CreaturePtr monster = readCreature(newCreature(0x40000001, "Knight", 1));
    EXPECT_NE(monster, m_player);
    EXPECT_TRUE(monster->isMonster());
}

TEST_F(ThingRecords, UnknownCreaturesAreLoggedOnceAndTheNextRecordAligned)
{
    // Every optional creature part is on at 1281, so the unknown creature's record has every part
    // to skip.
    useClient(1281, {Qln::FeatureCreatureEmblems, Qln::FeatureCreatureTypes, Qln::FeatureCreatureIcons,
                     Qln::FeaturePaperdolls, Qln::FeatureCreatureShaders, Qln::FeatureCreatureEffects,
                     Qln::FeatureLookTypeU16, Qln::FeatureMounts, Qln::FeatureWingsAuras});
    CreatureRecord known = newCreature(9, "ghost");
    // Kind 0x62 claims id 9 is known, though the map holds no creature 9.
    known.kind = 0x62;
    known.icons = {{1, 2, 300}, {4, 5, 6}};
    known.paperdolls = {{3, 1, 2, 3, 4, 5, 6, "x"}};
    known.attachedEffects = {1, 2, 3};
    known.shader = "shader";
    known.outfit.mount = 8;
    MessageBuilder builder;
    // A new wolf follows in the same buffer to show the reader stopped exactly at the end of the
    // unknown record.
    builder.creature(known).creature(newCreature(10, "wolf"));
    LogExpectation log;
    log.expect(Fw::LogError, "ProtocolGame::getCreature: server said that a creature is known, but it's not", 1);
    // The paperdoll record is read and looked up even without a creature.
    log.expect(Fw::LogError, "PaperdollManager::getById(3): not found.");
    const InputMessagePtr msg = message(builder.bytes() + gameserver::sentinel());
    // No creature comes back for the known-but-absent id, and the error is logged once.
    EXPECT_EQ(m_protocol->getCreature(msg), nullptr);
    const CreaturePtr wolf = m_protocol->getCreature(msg);
    ASSERT_TRUE(wolf);
    EXPECT_EQ(wolf->getName(), "wolf");
    expectSentinelNext(msg);
}

TEST_F(ThingRecords, SummonsOfOthersAreStoredAsType4)
{
    useClient(1281, {Qln::FeatureCreatureTypes});
    watch({"onTypeChange"});
    // Type 3 with a master other than the local player.
    CreatureRecord summon = newCreature(20, "wolf", 3);
    summon.masterId = 12345;
    const CreaturePtr creature = readCreature(summon);
    // The stored type becomes 4 and onTypeChange reports 4, while the master id is kept as sent.
    EXPECT_EQ(creature->getType(), 4);
    EXPECT_EQ(creature->getMasterId(), 12345u);
    EXPECT_EQ(events(), std::vector<std::string>{"onTypeChange(20, 4)"});

    // The local player's own summon stays type 3.
    clearEvents();
    summon.id = 21;
    summon.masterId = LOCAL_PLAYER_ID;
    // With LOCAL_PLAYER_ID as the master, type 3 is kept.
    EXPECT_EQ(readCreature(summon)->getType(), 3);
    EXPECT_EQ(events(), std::vector<std::string>{"onTypeChange(21, 3)"});
}

TEST_F(ThingRecords, ZeroNeverClearsEmblemTypeOrIconButClearsSkullAndShield)
{
    useClient(1098, {Qln::FeatureCreatureEmblems, Qln::FeatureCreatureTypes, Qln::FeatureCreatureIcons});
    watch({"onSkullChange", "onShieldChange", "onEmblemChange", "onTypeChange", "onIconChange"});
    // A type 2 creature with skull 3, shield 4, emblem 5 and icon 6 raises its events in the order
    // skull, shield, emblem, type, icon.
    CreatureRecord marked = newCreature(30, "marked", 2);
    marked.skull = 3;
    marked.shield = 4;
    marked.emblem = 5;
    marked.icon = 6;
    const CreaturePtr creature = readCreature(marked);
    EXPECT_EQ(events(),
              (std::vector<std::string>{"onSkullChange(30, 3)", "onShieldChange(30, 4)", "onEmblemChange(30, 5)",
                                        "onTypeChange(30, 2)", "onIconChange(30, 6)"}));
    clearEvents();
    CreatureRecord cleared = marked;
    // The known kind updates the same creature. Skull and shield set to 0 raise events, bodyType 0
    // and icon 0 leave type and icon as they were, and the emblem, still 5, raises nothing.
    cleared.kind = 0x62;
    cleared.skull = 0;
    cleared.shield = 0;
    cleared.bodyType = 0;
    cleared.icon = 0;
    EXPECT_EQ(readCreature(cleared), creature);
    EXPECT_EQ(events(), (std::vector<std::string>{"onSkullChange(30, 0)", "onShieldChange(30, 0)"}));
    EXPECT_EQ(creature->getEmblem(), 5);
    EXPECT_EQ(creature->getType(), 2);
    EXPECT_EQ(creature->getIcon(), 6);
}

TEST_F(ThingRecords, NamesAreCapitalisedWithFormatNames)
{
    // A letter after a space is raised but one after a hyphen is not. Runs of spaces and a leading
    // space are kept, and the empty name stays empty.
    const std::pair<const char*, const char*> names[] = {{"a rat", "A Rat"},
                                                         {"a  cave rat", "A  Cave Rat"},
                                                         {" x", " X"},
                                                         {"", ""},
                                                         {"Bob-the builder", "Bob-the Builder"}};
    for (const bool on : {false, true}) {
        useClient(1098, {});
        // enable with false turns the feature off in the first pass, so the names must come
        // through exactly as sent.
        enable(Qln::FeatureFormatNames, on);
        uint32_t id = 100;
        for (const auto& [sent, shown] : names) {
            // ++id gives 101 to 105 in each pass.
            const CreaturePtr creature = readCreature(newCreature(++id, sent));
            EXPECT_EQ(creature->getName(), on ? shown : sent);
        }
    }
}

TEST_F(ThingRecords, BodyFieldsReachTheCreature)
{
    useClient(1098, {Qln::FeatureCreatureTypes, Qln::FeatureLookTypeU16});
    CreatureRecord body = newCreature(40, "lamp");
    body.health = 55;
    body.direction = 3;
    body.lightIntensity = 4;
    body.lightColor = 100;
    body.speed = 300;
    body.mark = 180;
    // Unpassable 0 makes the creature passable.
    body.unpassable = 0;
    body.outfit.lookType = 2;
    const CreaturePtr creature = readCreature(body);
    EXPECT_EQ(creature->getHealthPercent(), 55);
    EXPECT_EQ(creature->getDirection(), 3);
    EXPECT_EQ(creature->getLight(), (Light{4, 100}));
    EXPECT_EQ(creature->getSpeed(), 300);
    EXPECT_EQ(creature->getOutfit().type, 2);
    EXPECT_TRUE(creature->isPassable());
    EXPECT_TRUE(creature->isStaticSquareVisible());
    // Mark 180 shows a static square in palette colour 180.
    EXPECT_EQ(creature->getStaticSquareColor(), Color::fromPaletteIndex(180));

    // Sent as a known record, the same body updates the existing creature in place: mark 255 hides
    // the square and unpassable 1 blocks passage.
    body.kind = 0x62;
    body.mark = 255;
    body.unpassable = 1;
    readCreature(body);
    EXPECT_FALSE(creature->isStaticSquareVisible());
    EXPECT_FALSE(creature->isPassable());

    // The turn record.
    CreatureRecord turn;
    // Kind 0x63 turns creature 40 and sets its passability again, returning the existing object.
    turn.kind = 0x63;
    turn.id = 40;
    turn.direction = 1;
    turn.unpassable = 0;
    EXPECT_EQ(readCreature(turn), creature);
    EXPECT_EQ(creature->getDirection(), 1);
    EXPECT_TRUE(creature->isPassable());

    // Below 854 nothing tells: the creature is not passable.
    useClient(853, {});
    body.kind = 0x61;
    body.unpassable = 0;
    EXPECT_FALSE(readCreature(body)->isPassable());
}

TEST_F(ThingRecords, IconsGoToTheCreature)
{
    useClient(1281, {});
    CreatureRecord iconic = newCreature(50, "iconic");
    // bodyType 0 at 1281, carrying one icon.
    iconic.bodyType = 0;
    iconic.icons = {{1, 2, 300}};
    const CreaturePtr creature = readCreature(iconic);
    EXPECT_EQ(creature->getIcons(), (std::vector<Creature::IconRecord>{{1, 2, 300}}));

    // The icon list alone, for a known creature and for an unknown one.
    MessageBuilder list;
    // The icon list alone: a count of 2, then two entries of u8, u8, u16, stored in that order as
    // IconRecord fields.
    list.u8(2).u8(7).u8(8).u16(9).u8(10).u8(11).u16(12);
    // readAll needs a result, so the lambda returns 0; the real checks are the icons and the byte
    // count.
    readAll(list, [this](const InputMessagePtr& msg) {
        m_protocol->addCreatureIcon(msg, 50);
        return 0;
    });
    EXPECT_EQ(creature->getIcons(), (std::vector<Creature::IconRecord>{{7, 8, 9}, {10, 11, 12}}));
    // For id 51, which has no creature, the list is still read to its end.
    readAll(list, [this](const InputMessagePtr& msg) {
        m_protocol->addCreatureIcon(msg, 51);
        return 0;
    });
}

TEST_F(ThingRecords, ThingRecordsByTheirId)
{
    useClient(1098, {});
    // Thing id 0 throws instead of returning null.
    EXPECT_THROW(m_protocol->getThing(message(MessageBuilder().u16(0).bytes())), stdext::exception);
    try {
        // Called again to check the exception text; EXPECT_THROW above already fails the test if
        // nothing is thrown.
        m_protocol->getThing(message(MessageBuilder().u16(0).bytes()));
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "ProtocolGame::getThing: invalid thing id");
    }
    try {
        // A u16 0x64 is not a creature record kind, so getCreature throws.
        m_protocol->getCreature(message(MessageBuilder().u16(0x64).bytes()));
        ADD_FAILURE();
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "ProtocolGame::getCreature: invalid creature opcode");
    }

    MessageBuilder builder;
    gameserver::ItemRecord item;
    item.id = PLAIN;
    builder.item(item).creature(newCreature(60, "thing"));
    const InputMessagePtr msg = message(builder.bytes() + gameserver::sentinel());
    // getThing tells an item from a creature record by the leading u16 and reads each to its end,
    // so the next record starts in the right place.
    const ThingPtr first = m_protocol->getThing(msg);
    ASSERT_TRUE(first && first->isItem());
    const ThingPtr second = m_protocol->getThing(msg);
    ASSERT_TRUE(second && second->isCreature());
    expectSentinelNext(msg);
}

TEST_F(ThingRecords, MappedThings)
{
    useClient(1098, {});
    const CreaturePtr creature = readCreature(newCreature(70, "mapped"));
    const ItemPtr item = Item::create(PLAIN);
    const Position pos(100, 200, 7);
    g_map.addThing(item, pos);

    MessageBuilder byId;
    // 0xFFFF followed by a u32 selects a creature by id.
    byId.u16(0xFFFF).u32(70);
    EXPECT_EQ(readAll(byId, [this](const InputMessagePtr& msg) { return m_protocol->getMappedThing(msg); }), creature);
    MessageBuilder byPos;
    // Otherwise the bytes are a position and a stack position, here 0, the one item placed there.
    byPos.position(pos).u8(0);
    EXPECT_EQ(readAll(byPos, [this](const InputMessagePtr& msg) { return m_protocol->getMappedThing(msg); }), item);

    LogExpectation log;
    log.expect(Fw::LogError, "ProtocolGame::getMappedThing: no creature with id 71");
    // Stack position 1 on a tile holding one item finds nothing, and a position with no tile finds
    // nothing either; each logs its own error.
    log.expect(Fw::LogError, "no thing at pos:100,200,7, stackpos:1");
    log.expect(Fw::LogError, "no thing at pos:1,2,3, stackpos:0");
    MessageBuilder missing;
    missing.u16(0xFFFF).u32(71);
    EXPECT_EQ(readAll(missing, [this](const InputMessagePtr& msg) { return m_protocol->getMappedThing(msg); }),
              nullptr);
    MessageBuilder beyond;
    beyond.position(pos).u8(1);
    EXPECT_EQ(readAll(beyond, [this](const InputMessagePtr& msg) { return m_protocol->getMappedThing(msg); }), nullptr);
    MessageBuilder noTile;
    noTile.position(Position(1, 2, 3)).u8(0);
    EXPECT_EQ(readAll(noTile, [this](const InputMessagePtr& msg) { return m_protocol->getMappedThing(msg); }), nullptr);
}

TEST_F(ThingRecords, PaperdollsAndAttachedEffects)
{
    useClient(1098, {Qln::FeatureCreatureEffects, Qln::FeaturePaperdolls});
    // Paperdoll 1 is registered as a template with priority 5 and colour 2.
    const PaperdollPtr hat = g_paperdolls.registerPaperdoll(1, 1);
    hat->setPriority(5);
    hat->setColor(2);
    // Effects 1 and 2 are registered so that their ids resolve.
    g_attachedEffects.registerByThing(1, "one", 1, ThingCategoryEffect);
    g_attachedEffects.registerByThing(2, "two", 1, ThingCategoryEffect);

    CreatureRecord dressed = newCreature(80, "dressed");
    dressed.paperdolls = {{1, 255, 0, 7, 0, 0, 0, ""}, {1, 9, 4, 0, 6, 0, 0, ""}};
    dressed.attachedEffects = {1, 2};
    const CreaturePtr creature = readCreature(dressed);
    const std::vector<PaperdollPtr> paperdolls = creature->getPaperdolls();
    ASSERT_EQ(paperdolls.size(), 2u);
    // 255 keeps the registered priority and 0 the colours held so far.
    EXPECT_EQ(paperdolls[0]->getPriority(), 5);
    EXPECT_EQ(paperdolls[0]->getHeadColor(), 7);
    EXPECT_EQ(paperdolls[0]->getBodyColor(), 2);
    EXPECT_EQ(paperdolls[1]->getPriority(), 9);
    EXPECT_EQ(paperdolls[1]->getHeadColor(), 4);
    EXPECT_EQ(paperdolls[1]->getBodyColor(), 6);
    EXPECT_NE(paperdolls[0], hat) << "copies of the template";
    // Each entry is a copy, so the template's head colour stays 2 while the copies take 7 and 4.
    EXPECT_EQ(hat->getHeadColor(), 2);

    const auto ids = [&] {
        std::vector<std::pair<int, bool>> out;
        for (const AttachedEffectPtr& effect : creature->getAttachedEffects())
            out.emplace_back(effect->getId(), effect->isPermanent());
        return out;
    };
    // Both effects came from the server, so neither is permanent.
    EXPECT_EQ(ids(), (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));

    // The received list replaces the effects the server attached; one attached for good stays,
    // and is not attached twice.
    const AttachedEffectPtr permanent = g_attachedEffects.getById(1);
    // Effect 1 is marked permanent and attached directly before the next record.
    permanent->setPermanent(true);
    creature->attachEffect(permanent);
    CreatureRecord again = dressed;
    again.kind = 0x62;
    again.paperdolls = {};
    // The ids arrive as 2 then 1, yet 1 stays first and is not attached twice.
    again.attachedEffects = {2, 1};
    readCreature(again);
    EXPECT_EQ(ids(), (std::vector<std::pair<int, bool>>{{1, true}, {2, false}}));

    // Unknown ids attach nothing.
    LogExpectation log;
    log.expect(Fw::LogError, "PaperdollManager::getById(5): not found.");
    log.expect(Fw::LogError, "AttachedEffectManager::getById(9): not found.");
    again.paperdolls = {{5, 1, 1, 1, 1, 1, 1, ""}};
    again.attachedEffects = {9};
    readCreature(again);
    // Effect 9 is unknown, so only the permanent effect remains, and the unknown paperdoll leaves
    // the two earlier copies in place.
    EXPECT_EQ(ids(), (std::vector<std::pair<int, bool>>{{1, true}}));
    EXPECT_EQ(creature->getPaperdolls().size(), 2u);
    // The managers are global, so the registrations are removed for later tests.
    g_paperdolls.clear();
    g_attachedEffects.clear();
}

// Creature record layouts, each with its length counted by hand (kind included).
TEST_F(ThingRecords, CreatureRecordLayouts)
{
    // These errors come from the last case, whose paperdoll and effect ids are never registered in
    // this test.
    expectLog(Fw::LogError, "PaperdollManager::getById(1): not found.");
    expectLog(Fw::LogError, "AttachedEffectManager::getById(4): not found.");
    expectLog(Fw::LogError, "AttachedEffectManager::getById(5): not found.");
    struct Case
    {
        const char* name;
        uint16_t client;
        std::vector<Qln::GameFeature> features;
        void (*change)(CreatureRecord&);
        size_t length;
    };
    // A new creature "rat" of type 1 with look type 1 and nothing else.
    const Case cases[] = {
        {"new at 1098", 1098, {}, nullptr, 30},
        {"no type byte at 909", 909, {}, nullptr, 29},
        {"neither type nor unpassable byte at 853", 853, {}, nullptr, 28},
        {"known", 1098, {}, [](CreatureRecord& r) { r.kind = 0x62; }, 20},
        {"known: no emblem", 1098, {Qln::FeatureCreatureEmblems}, [](CreatureRecord& r) { r.kind = 0x62; }, 20},
        {"turn", 1098, {}, [](CreatureRecord& r) { r.kind = 0x63; }, 8},
        {"turn at 952", 952, {}, [](CreatureRecord& r) { r.kind = 0x63; }, 7},
        {"emblem", 1098, {Qln::FeatureCreatureEmblems}, nullptr, 31},
        {"type, mark and the old u16", 1098, {Qln::FeatureCreatureTypes}, nullptr, 34},
        {"1281: icons, vocation of a type-0 body, one u8", 1281, {}, nullptr, 33},
        {"1281: summons carry their master twice",
         1281,
         {Qln::FeatureCreatureTypes},
         [](CreatureRecord& r) {
             // A summon, with type 3 in both places, which at 1281 makes the master id appear
             // twice.
             r.type = 3;
             r.bodyType = 3;
         },
         42},
        {"icon byte", 1098, {Qln::FeatureCreatureIcons}, nullptr, 31},
        {"wide look type, addons, mount",
         1098,
         {Qln::FeatureLookTypeU16, Qln::FeatureAddons, Qln::FeatureMounts},
         nullptr,
         34},
        {"wings, auras, effects and a shader",
         1098,
         {Qln::FeatureWingsAuras},
         [](CreatureRecord& r) { r.outfit.shader = "ab"; },
         40},
        {"paperdolls, shader, attached effects",
         1098,
         {Qln::FeaturePaperdolls, Qln::FeatureCreatureShaders, Qln::FeatureCreatureEffects},
         [](CreatureRecord& r) {
             r.paperdolls = {{1, 2, 3, 4, 5, 6, 7, "p"}};
             r.shader = "xyz";
             r.attachedEffects = {4, 5};
         },
         30 + 1 + 11 + 5 + 5},
    };
    // Compared with the 30 bytes at 1098: 909 drops the type byte (29), and 853 also drops the
    // unpassable byte (28). FeatureCreatureEmblems or FeatureCreatureIcons each add one byte to a
    // new record. A known record stays at 20 even with emblems on, and a turn record is 8 bytes at
    // 1098 but 7 at 952.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useClient(c.client, {});
        for (const Qln::GameFeature f : c.features)
            enable(f);
        g_map.clean();
        // The id lies in the monster range and the type is 1, so both the id rule and the type
        // rule class it as a monster.
        CreatureRecord record = newCreature(0x40000001, "rat");
        if (c.change) {
            // A known or turned creature is known first.
            readCreature(record);
            c.change(record);
        }
        MessageBuilder builder;
        builder.creature(record);
        // The hand count is checked against the builder, then readCreature checks that the reader
        // takes the same number of bytes.
        EXPECT_EQ(builder.size(), c.length) << "the builder's layout";
        readCreature(record);
    }
}
