/*
 * Tests loading of an asset catalogue: a directory whose JSON index, catalog-content.json, names
 * an appearances file, sprite sheets and a static data file. writeDir turns a CatalogueDir built
 * in the test into files under the fixture's temporary root. Each test then calls
 * g_things.loadAppearances or loadStaticData with a virtual path and checks the thing-type tables,
 * the sheets registered in g_spriteAppearances, the race list and the error log. One case instead
 * overlays a single appearances file on items already read from a dat file. Every test starts from
 * the version and empty feature set that AssetTest's SetUp applies.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assettest.h"
#include "fixtures/assets/cataloguewriter.h"
#include "fixtures/assets/sheetwriter.h"
#include "game/outfitcolors.h"
#include "graphics/image.h"
#include "support/printers.h"

using namespace fixtures;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Collects race names in list order, so one matcher checks both the content and the order of
// getRaces or getRacesByName results.
std::vector<std::string> namesOf(const std::vector<RaceType>& races)
{
    std::vector<std::string> names;
    for (const RaceType& race : races)
        names.push_back(race.name);
    return names;
}

} // namespace

class CatalogueTest : public AssetTest
{
protected:
    // Writes each name and contents pair that writeCatalogue returns under path; the default
    // directory is the '/things/' path most tests load.
    void writeDir(const CatalogueDir& dir, const std::string& path = "things")
    {
        for (const auto& [name, contents] : writeCatalogue(dir))
            writeFile(path + "/" + name, contents);
    }

    // Items 100 and 101, outfit 1, effect 2, missile 3; sheets of 64 x 64 from id 1 (index
    // says up to 40, it holds 36) and of 32 x 32 from 37; races of the static data.
    CatalogueDir sample()
    {
        CatalogueDir dir;
        appearances::Appearance sword = appearance(100, {{.firstSprite = 5}}, "sword");
        sword.mutable_flags()->set_take(true);
        *dir.appearances.add_object() = sword;
        *dir.appearances.add_object() = appearance(101, {{.patternX = 2, .firstSprite = 40}}, "shield");
        *dir.appearances.add_outfit() =
            appearance(1, {{.fixedFrameGroup = 1, .patternX = 4, .phases = 2, .firstSprite = 37}});
        *dir.appearances.add_effect() = appearance(2, {{.phases = 3, .firstSprite = 50}});
        *dir.appearances.add_missile() = appearance(3, {{.patternX = 3, .patternY = 3, .firstSprite = 60}});
        // Sheet entries are file, sprite type, first id and last id. Only small.lzma gets a file,
        // so big.lzma's sprites are listed in the index but cannot be read.
        dir.sheets = {{"big.lzma", 3, 1, 40}, {"small.lzma", 0, 37, 180}};
        // The small sheet is numbered, so a sprite read from it can be identified by its colour,
        // as the check on sprite 40 does.
        dir.sheetFiles = {{"small.lzma", writeSheet(numberedSheet(32, 32))}};
        *dir.staticData.add_monsters() = race(1, "Rat", 21, 0, {0, 19, 61, 132}, 1);
        *dir.staticData.add_monsters() = race(2, "Cave Rat", 56);
        *dir.staticData.add_monsters() = race(3, "Gold Coin Mimic", 0, 3031);
        *dir.staticData.add_bosses() = race(4, "Rat King", 60);
        *dir.staticData.add_bosses() = race(2, "Cave Rat Boss", 57);
        return dir;
    }

    const ThingType& thing(uint16_t id, ThingCategory category) { return *g_things.getThingType(id, category); }
};

TEST_F(CatalogueTest, LoadsADirectory)
{
    writeDir(sample());
    ASSERT_TRUE(g_things.loadAppearances("/things/"));
    EXPECT_TRUE(logged(Fw::LogError).empty());
    EXPECT_TRUE(g_things.isDatLoaded());

    // Tables run to the largest id of each list.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 102u);
    // Each size is the largest id plus one: items up to 101 give 102, outfit 1 gives 2, effect 2
    // gives 3 and missile 3 gives 4.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 2u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 4u);
    // Ids below the first item appearance still have slots, and those slots hold the shared null
    // type.
    EXPECT_EQ(g_things.getThingType(99, ThingCategoryItem), g_things.getNullThingType());

    const ThingType& sword = thing(100, ThingCategoryItem);
    EXPECT_EQ(sword.getName(), "sword");
    EXPECT_TRUE(sword.isPickupable());
    EXPECT_EQ(sword.getSize(), Size(2, 2)); // sprite 5 lies in the 64 x 64 sheet
    EXPECT_THAT(sword.getSprites(), ElementsAre(5));
    // Item 101 starts at sprite 40, which lies past big.lzma's cut last id 36 and inside
    // small.lzma, so it takes the 1 x 1 size of a 32 x 32 sheet.
    EXPECT_EQ(thing(101, ThingCategoryItem).getSize(), Size(1, 1));
    EXPECT_NE(thing(1, ThingCategoryCreature).getAnimator(), nullptr);
    EXPECT_EQ(thing(2, ThingCategoryEffect).getAnimationPhases(), 3);
    // 3 x 3 patterns make 9 sprite ids.
    EXPECT_EQ(thing(3, ThingCategoryMissile).getSprites().size(), 9u);

    // The first sheet's last id is cut to what it holds; the count follows the largest id.
    const auto sheets = g_spriteAppearances.getSheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]->file, "big.lzma");
    EXPECT_EQ(sheets[0]->firstId, 1);
    EXPECT_EQ(sheets[0]->lastId, 36);
    EXPECT_EQ(sheets[0]->spriteType, 3);
    EXPECT_EQ(sheets[1]->lastId, 180);
    // 181 is small.lzma's last id, 180, plus one.
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 181);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/things/");

    // Sprites come from the sheets the index names.
    g_game.setProtocolVersion(1281);
    // busy is an out-parameter of the read; every read here must leave it false.
    bool busy = false;
    const ImagePtr image = g_sprites.getSpriteImage(40, busy);
    ASSERT_NE(image, nullptr);
    // small.lzma starts at 37, so sprite 40 is its fourth sprite, numbered 3. Only the first pixel
    // byte is compared, against the low byte of that colour.
    EXPECT_EQ(image->getPixels()[0], numberedColour(3) & 0xFF);
    EXPECT_EQ(g_sprites.getSpriteImage(5, busy), nullptr); // big.lzma was never written
    EXPECT_FALSE(busy);

    // A second load replaces the sheets and the tables.
    CatalogueDir other;
    *other.appearances.add_object() = appearance(7);
    writeDir(other, "other");
    ASSERT_TRUE(g_things.loadAppearances("/other/"));
    // The new directory has no sheet entries, so the sheet list ends empty. Its item table is id 7
    // plus one, 8 slots, and the creature table keeps only slot 0.
    EXPECT_TRUE(g_spriteAppearances.getSheets().empty());
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 8u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 1u);
}

TEST_F(CatalogueTest, IndexErrors)
{
    // The sample's valid index is kept for the end of the test, where it shows that an unrelated
    // entry is skipped.
    const std::string valid = catalogueIndex(sample());
    const struct
    {
        const char* name;
        std::string index;
        std::string error; // after "Failed to load '/things/' (Appearances): "
    } cases[] = {
        {"not JSON", "[{", "[json.exception.parse_error.101] parse error"},
        {"an entry without a type", R"([{"file": "appearances.dat"}])",
         "[json.exception.out_of_range.403] key 'type' not found"},
        {"a type that is no string", R"([{"type": 3}])",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"an entry that is no object", R"([3])", "[json.exception.type_error.304] cannot use at() with number"},
        {"a sheet without its first id", R"([{"type": "sprite", "file": "a", "spritetype": 0, "lastspriteid": 3}])",
         "[json.exception.out_of_range.403] key 'firstspriteid' not found"},
        {"a sheet id that is text",
         R"([{"type": "sprite", "file": "a", "spritetype": 0, "firstspriteid": "1", "lastspriteid": 3}])",
         "[json.exception.type_error.302] type must be number, but is string"},
        {"a sheet id out of range",
         R"([{"type": "sprite", "file": "a", "spritetype": 0, "firstspriteid": 1e300, "lastspriteid": 3}])",
         "'firstspriteid' 1e+300 is out of range in the catalogue index"},
        {"a parent directory", R"([{"type": "appearances", "file": "../appearances.dat"}])",
         "invalid file name '../appearances.dat' in the catalogue index"},
        {"an absolute name",
         R"([{"type": "sprite", "file": "/etc/x", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 3}])",
         "invalid file name '/etc/x' in the catalogue index"},
        {"a backslash", R"([{"type": "staticdata", "file": "a\\b"}, {"type": "appearances", "file": "a\\b"}])",
         "invalid file name 'a\\b' in the catalogue index"},
        {"an empty component", R"([{"type": "appearances", "file": "a//b"}])",
         "invalid file name 'a//b' in the catalogue index"},
        {"no appearances entry", R"([{"type": "other"}])", "unable to read file '/things/': not a file"},
        {"appearances that do not parse", R"([{"type": "appearances", "file": "garbage.dat"}])",
         "Couldn't parse appearances lib."},
    };
    // The sample's files stay in place for every case and only the index is swapped, so each
    // failure comes from the index or from the file it names.
    writeDir(sample());
    // Bytes the appearances parser rejects, used by the last case.
    writeFile("things/garbage.dat", "\xFF\xFF\xFF");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The history is cleared per case, so exactly one error, this case's own, is counted.
        g_logger.clearHistory();
        writeFile("things/catalog-content.json", c.index);
        EXPECT_FALSE(g_things.loadAppearances("/things/"));
        const auto errors = logged(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], StartsWith("ERROR: Failed to load '/things/' (Appearances): " + c.error));
    }
    // Entries of other types are ignored.
    writeFile("things/catalog-content.json", R"([{"type": "sounds", "file": "../x"}, )" + valid.substr(1));
    // The prepended entry names a parent directory, yet the load succeeds, because names are not
    // checked for unknown entry types. substr(1) drops the valid index's opening bracket, so the
    // entry joins its array.
    EXPECT_TRUE(g_things.loadAppearances("/things/"));

    // A missing index.
    g_logger.clearHistory();
    // No index exists at this path; the failure still logs exactly one error with the same prefix.
    EXPECT_FALSE(g_things.loadAppearances("/nowhere/"));
    EXPECT_THAT(logged(Fw::LogError), ElementsAre(StartsWith("ERROR: Failed to load '/nowhere/' (Appearances): ")));
}

TEST_F(CatalogueTest, IdsAboveSixteenBits)
{
    CatalogueDir dir;
    *dir.appearances.add_object() = appearance(100);
    *dir.appearances.add_object() = appearance(70000);
    *dir.appearances.add_missile() = appearance(65536);
    *dir.appearances.add_missile() = appearance(65535);
    writeDir(dir);
    ASSERT_TRUE(g_things.loadAppearances("/things/"));
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Skipped item appearance 70000: thing ids are at most 65535",
                            "ERROR: Skipped missile appearance 65536: thing ids are at most 65535"));
    // Skipped ids leave no slot: items end at id 100, giving 101 slots, and missiles end at 65535,
    // giving 65536.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 101u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 65536u);
    // 70000 would land on 4464 if it were cut to 16 bits.
    EXPECT_TRUE(thing(100, ThingCategoryItem).getId() == 100);
    // The largest 16-bit id loads as a real type.
    EXPECT_FALSE(thing(65535, ThingCategoryMissile).isNull());
}

TEST_F(CatalogueTest, FlagsOverDatItems)
{
    // Items 100 to 102 from the dat file; 102 has a market name of its own.
    ASSERT_TRUE(loadItems({DatRecord{}, withAttrs({flag(5)}),
                           withAttrs({market(datCode(ThingAttrMarket, 1098), 1, 0, 0, "dat name", 0, 0)})}));
    // Kept to show that the overlay leaves the dat signature unchanged.
    const uint32_t signature = g_things.getDatSignature();
    // A sheet list and path set beforehand; the single-file overlay must leave both untouched.
    g_spriteAppearances.setSheets({std::make_shared<SpriteSheet>(1, 10, 0, "kept")}, 11, "/kept/");

    // A bare Appearances message written as one file rather than as a catalogue directory.
    appearances::Appearances overlay;
    appearances::Appearance a100 = appearance(100, {{.patternX = 4}});
    a100.mutable_flags()->set_container(true);
    a100.mutable_flags()->mutable_light()->set_brightness(3);
    *overlay.add_object() = a100;
    appearances::Appearance a101 = appearance(101);
    a101.mutable_flags()->mutable_market()->set_name("catalogue name");
    *overlay.add_object() = a101;
    appearances::Appearance a102 = appearance(102);
    a102.mutable_flags()->mutable_market()->set_name("other name");
    *overlay.add_object() = a102;
    appearances::Appearance a70 = appearance(70); // no dat record: the shared null type
    a70.mutable_flags()->set_unpass(true);
    *overlay.add_object() = a70;
    *overlay.add_object() = appearance(500);   // past the table
    *overlay.add_object() = appearance(70000); // past 16 bits
    *overlay.add_outfit() = appearance(1);     // other lists are not read
    writeFile("things/appearances.dat", overlay.SerializeAsString());

    // With FeatureOldAssetFiles the path names one appearances file, and '/things/appearances'
    // finds the file written as things/appearances.dat.
    useVersion(1098, {Qln::FeatureOldAssetFiles});
    ASSERT_TRUE(g_things.loadAppearances("/things/appearances"));
    // Item 500 lies past the 103-slot table and is reported with its category, while 70000 is
    // skipped before any lookup; appearances 70 and outfit 1 log nothing.
    EXPECT_THAT(logged(Fw::LogError), ElementsAre("ERROR: invalid thing type client id 500 in category 0",
                                                  "ERROR: Skipped item appearance 70000: thing ids are at most 65535"));

    const ThingType& item100 = item(100);
    EXPECT_TRUE(item100.isContainer());
    EXPECT_EQ(item100.getLight().intensity, 3);
    EXPECT_EQ(item100.getSprites().size(), 1u); // the dat file's frames stay
    EXPECT_TRUE(item(101).isStackable());       // flags are only added
    EXPECT_TRUE(item(101).isMarketable());
    EXPECT_EQ(item(101).getMarketData().name, "catalogue name");
    // Item 102 already had a market name from the dat file, so the catalogue's name does not
    // replace it; item 101 had none and takes the catalogue's.
    EXPECT_EQ(item(102).getMarketData().name, "dat name");
    // Appearance 70 resolves to the shared null type, which must not pick up its unpass flag.
    EXPECT_FALSE(g_things.getNullThingType()->isNotWalkable());
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 103u);
    // The outfit list is not read, so the creature table keeps only slot 0.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 1u);
    EXPECT_EQ(g_things.getDatSignature(), signature);
    ASSERT_EQ(g_spriteAppearances.getSheets().size(), 1u);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/kept/");

    g_logger.clearHistory();
    writeFile("things/broken.dat", "\xFF\xFF");
    // A file that does not parse fails the load with its own message, which names appearances.dat.
    EXPECT_FALSE(g_things.loadAppearances("/things/broken.dat"));
    EXPECT_THAT(
        logged(Fw::LogError),
        ElementsAre("ERROR: Failed to load '/things/broken.dat' (Appearances): Couldn't parse appearances.dat."));
}

TEST_F(CatalogueTest, StaticData)
{
    writeDir(sample());
    // Reads the index's staticdata entry and fills the race list from its monsters and bosses.
    ASSERT_TRUE(g_things.loadStaticData("/things/"));
    EXPECT_TRUE(logged(Fw::LogError).empty());
    const auto& races = g_things.getRaces();
    ASSERT_EQ(races.size(), 5u);
    // Monsters first, then bosses.
    EXPECT_THAT(namesOf(races), ElementsAre("Rat", "Cave Rat", "Gold Coin Mimic", "Rat King", "Cave Rat Boss"));
    // Gold Coin Mimic comes from the monster list and Rat King from the boss list, which the boss
    // flag reflects.
    EXPECT_FALSE(races[2].boss);
    EXPECT_TRUE(races[3].boss);

    const RaceType& rat = g_things.getRaceData(1);
    EXPECT_EQ(rat.outfit.type, 21);
    EXPECT_EQ(rat.outfit.addons, 1);
    EXPECT_EQ(rat.outfit.head, 0);
    // Each outfit part keeps its colour index and the colour derived from it; index 0 gives white.
    EXPECT_EQ(rat.outfit.headColor, Color::white);
    EXPECT_EQ(rat.outfit.body, 19);
    EXPECT_EQ(rat.outfit.bodyColor, getOutfitColor(19));
    EXPECT_EQ(rat.outfit.legs, 61);
    EXPECT_EQ(rat.outfit.legsColor, getOutfitColor(61));
    EXPECT_EQ(rat.outfit.feetColor, Color(127, 0, 0));
    EXPECT_EQ(rat.outfit.category, 4);

    // A look item wins over the look type.
    const RaceType& mimic = g_things.getRaceData(3);
    EXPECT_EQ(mimic.outfit.type, 0);
    EXPECT_EQ(mimic.outfit.auxType, 3031);

    // The first race of an id; an unknown id gives an empty race.
    EXPECT_EQ(g_things.getRaceData(2).name, "Cave Rat");
    const RaceType& none = g_things.getRaceData(99);
    EXPECT_EQ(none.raceId, 0u);
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.outfit, Outfit());
    EXPECT_FALSE(none.boss);

    // The name search is a case-sensitive substring match in list order. 'Cave' finds both the
    // monster and the boss, 'cave rat' finds nothing, and an empty string matches all five.
    EXPECT_THAT(namesOf(g_things.getRacesByName("Cave")), ElementsAre("Cave Rat", "Cave Rat Boss"));
    EXPECT_THAT(namesOf(g_things.getRacesByName("Rat K")), ElementsAre("Rat King"));
    EXPECT_TRUE(g_things.getRacesByName("cave rat").empty());
    EXPECT_EQ(g_things.getRacesByName("").size(), 5u);

    // A reload replaces the list; terminate empties it.
    CatalogueDir few = sample();
    // Dropping the bosses leaves three monsters, which shows that a reload replaces the list
    // rather than appending to it.
    few.staticData.clear_bosses();
    writeDir(few);
    ASSERT_TRUE(g_things.loadStaticData("/things/"));
    EXPECT_EQ(g_things.getRaces().size(), 3u);
    g_things.terminate();
    EXPECT_TRUE(g_things.getRaces().empty());
    // Initialised again, so TearDown's terminate runs on the same kind of state SetUp leaves.
    g_things.init();
}

TEST_F(CatalogueTest, StaticDataErrors)
{
    writeDir(sample());
    const struct
    {
        const char* name;
        std::string index;
        std::string error;
    } cases[] = {
        {"no staticdata entry", R"([{"type": "appearances", "file": "appearances.dat"}])",
         "unable to read file '/things/': not a file"},
        {"not parsable", R"([{"type": "staticdata", "file": "garbage.dat"}])", "Couldn't parse staticdata lib."},
        {"unsafe name", R"([{"type": "staticdata", "file": "../staticdata.dat"}])",
         "invalid file name '../staticdata.dat' in the catalogue index"},
        {"no file key", R"([{"type": "staticdata"}])", "[json.exception.out_of_range.403] key 'file' not found"},
    };
    // Bytes the static data parser rejects, used by the 'not parsable' case.
    writeFile("things/garbage.dat", "\x0A\x05\x08");
    // A good load comes first, so each failing case can show that its five races survive.
    ASSERT_TRUE(g_things.loadStaticData("/things/"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_logger.clearHistory();
        writeFile("things/catalog-content.json", c.index);
        EXPECT_FALSE(g_things.loadStaticData("/things/"));
        const auto errors = logged(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], StartsWith("ERROR: Failed to load '/things/' (StaticData): " + c.error));
        // The races of the last good load stay.
        EXPECT_EQ(g_things.getRaces().size(), 5u);
    }
    // A broken sheet entry does not concern the static data.
    writeFile("things/catalog-content.json",
              R"([{"type": "sprite"}, {"type": "staticdata", "file": "staticdata.dat"}])");
    // An incomplete sprite entry is not read by the static data load, so the load succeeds.
    EXPECT_TRUE(g_things.loadStaticData("/things/"));
}
