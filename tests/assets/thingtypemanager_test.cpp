/*
 * Tests g_things, the global thing type manager: its tables after init and terminate, lookups by
 * id and category with their error logging, searches by attribute, and WYML override files that
 * change the opacity, image and flags of loaded types. Each test loads a small dat set through the
 * AssetTest fixture. It then reads the logger's error history to check which calls reported a
 * problem and with what text. Lookups return the shared null type or nullptr instead of failing,
 * and only a table request for an invalid category throws.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assettest.h"
#include "core/stdext/exception.h"

using namespace fixtures;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::vector<uint16_t> idsOf(const ThingTypeList& types)
{
    std::vector<uint16_t> ids;
    // The ids keep the order the manager returned, so the tests also check that results come in
    // ascending id.
    for (const ThingTypePtr& t : types)
        ids.push_back(t->getId());
    return ids;
}

} // namespace

class ThingTypeManagerTest : public AssetTest
{
protected:
    // Items 100 to 104: ground, plain, ground, stackable, ground with full ground.
    void loadSample()
    {
        DatFile file;
        file.records[ThingCategoryItem] = {withAttrs({u16(0, 100)}), DatRecord{}, withAttrs({u16(0, 150)}),
                                           withAttrs({flag(5)}), withAttrs({u16(0, 90), flag(31)})};
        // Creatures and effects are numbered from 1.
        file.records[ThingCategoryCreature] = {DatRecord{}, DatRecord{}};
        file.records[ThingCategoryEffect] = {DatRecord{}};
        ASSERT_TRUE(loadDat(file));
        // Anything the load logged is dropped, so each test sees only the errors of its own calls.
        g_logger.clearHistory();
    }
};

TEST_F(ThingTypeManagerTest, TablesAfterInitAndTerminate)
{
    const ThingTypePtr& null = g_things.getNullThingType();
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(null->isNull());
    // Before any load, every category table holds exactly the null type at id 0.
    for (uint8_t category = 0; category < ThingLastCategory; ++category)
        EXPECT_THAT(g_things.getThingTypes(static_cast<ThingCategory>(category)), ElementsAre(null));
    EXPECT_FALSE(g_things.isDatLoaded());

    // terminate drops the null type and empties the tables, and init at the end rebuilds them for
    // the tests that follow.
    g_things.terminate();
    EXPECT_EQ(g_things.getNullThingType(), nullptr);
    EXPECT_TRUE(g_things.getThingTypes(ThingCategoryItem).empty());
    g_things.init();
}

TEST_F(ThingTypeManagerTest, Lookups)
{
    loadSample();
    const ThingTypePtr& null = g_things.getNullThingType();
    // Id 0 is in the table: the null type without a message.
    EXPECT_EQ(g_things.getThingType(0, ThingCategoryItem), null);
    // An id below the first loaded item is still inside the table, so it also returns the null
    // type without logging.
    EXPECT_EQ(g_things.getThingType(99, ThingCategoryItem), null);
    // The raw form returns a plain pointer, here to the null type itself.
    EXPECT_EQ(g_things.rawGetThingType(0, ThingCategoryItem), null.get());
    EXPECT_EQ(g_things.getThingType(104, ThingCategoryItem)->getId(), 104);
    EXPECT_EQ(g_things.rawGetThingType(2, ThingCategoryCreature)->getId(), 2);
    EXPECT_TRUE(logged(Fw::LogError).empty());

    // One past the table, or a category of 4: an error line and the null type or nothing.
    EXPECT_EQ(g_things.getThingType(105, ThingCategoryItem), null);
    // Out of range, the raw lookup returns nullptr where getThingType returns the null type, and
    // both log an error.
    EXPECT_EQ(g_things.rawGetThingType(3, ThingCategoryCreature), nullptr);
    EXPECT_EQ(g_things.getThingType(1, ThingInvalidCategory), null);
    EXPECT_THAT(logged(Fw::LogError), ElementsAre("ERROR: invalid thing type client id 105 in category 0",
                                                  "ERROR: invalid thing type client id 3 in category 1",
                                                  "ERROR: invalid thing type client id 1 in category 4"));

    // The 100 null slots plus items 100 to 104 make 105 entries.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 105u);
    try {
        // Unlike the id lookups, asking for the whole table of an invalid category throws instead
        // of logging.
        g_things.getThingTypes(ThingInvalidCategory);
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid thing type category 4");
    }
}

TEST_F(ThingTypeManagerTest, FindByAttribute)
{
    loadSample();
    // Item 104 counts as ground as well as full ground.
    EXPECT_THAT(idsOf(g_things.findThingTypeByAttr(ThingAttrGround, ThingCategoryItem)), ElementsAre(100, 102, 104));
    EXPECT_THAT(idsOf(g_things.findThingTypeByAttr(ThingAttrFullGround, ThingCategoryItem)), ElementsAre(104));
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttrGround, ThingCategoryCreature).empty());
    // 38 has no flag bit.
    EXPECT_TRUE(g_things.findThingTypeByAttr(static_cast<ThingAttr>(38), ThingCategoryItem).empty());
    EXPECT_TRUE(logged(Fw::LogError).empty());

    // Here an invalid category is logged and gives an empty list rather than throwing.
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttrGround, ThingInvalidCategory).empty());
    EXPECT_THAT(logged(Fw::LogError), ElementsAre("ERROR: invalid thing type category 4"));
}

TEST_F(ThingTypeManagerTest, Overrides)
{
    loadSample();
    // The file is written as overrides.wyml and loaded below as /overrides, so the loader accepts
    // a path without its extension.
    writeFile("overrides.wyml",
              writeOverrides({{"items",
                               {{"100", {{"opacity", "0.5"}, {"image", "/images/stone"}, {"full-ground", "false"}}},
                                {"104", {{"full-ground", "true"}, {"colour", "red"}}}}},
                              {"effects", {{"1", {{"opacity", "0.25"}}}}}}));
    ASSERT_TRUE(g_things.loadWyml("/overrides"));
    EXPECT_FLOAT_EQ(item(100).getOpacity(), 0.5f);
    EXPECT_EQ(item(100).getCustomImage(), "/images/stone");
    // Inverted: false sets the full-ground bit, true clears it.
    EXPECT_TRUE(item(100).isFullGround());
    EXPECT_FALSE(item(104).isFullGround());
    EXPECT_TRUE(item(104).isGround());
    // A key the override does not name, opacity for item 104, keeps its default value.
    EXPECT_FLOAT_EQ(item(104).getOpacity(), 1.f);
    // Effects are overridden by their id within their own category.
    EXPECT_FLOAT_EQ(g_things.getThingType(1, ThingCategoryEffect)->getOpacity(), 0.25f);
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

TEST_F(ThingTypeManagerTest, OverrideFailures)
{
    loadSample();
    const struct
    {
        const char* name;
        std::vector<OverrideCategory> markup;
        std::string error; // after "Failed to read dat wyml '/o.wyml': "
    } cases[] = {
        {"bad category in the second node",
         {{"items", {{"101", {{"opacity", "0.5"}}}}}, {"walls", {}}},
         "WYML error in '/o.wyml:4': not a valid thing category'"},
        {"id past the table",
         {{"items", {{"102", {{"opacity", "0.5"}}}, {"105", {{"opacity", "0.5"}}}}}},
         "WYML error in '/o.wyml:4': thing not found'"},
        // An unfilled id shares the null type with every empty slot; it is not found either.
        {"id without a type",
         {{"items", {{"103", {{"opacity", "0.5"}}}, {"99", {{"opacity", "0.5"}}}}}},
         "WYML error in '/o.wyml:4': thing not found'"},
        {"id that is not a number",
         {{"creatures", {{"abc", {}}}}},
         "failed to cast value of type 'std::string' to type 'unsigned short''"},
        {"value that does not cast",
         {{"effects", {{"1", {{"opacity", "high"}}}}}},
         "failed to cast node value 'high' to type 'float''"},
    };
    // Each case fails at its second entry or at its only one. The message has a fixed prefix and
    // ends with the cause, including the closing quote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The history is cleared for each case so that errors.back() is this case's report.
        g_logger.clearHistory();
        writeFile("o.wyml", writeOverrides(c.markup));
        EXPECT_FALSE(g_things.loadWyml("/o.wyml"));
        const auto errors = logged(Fw::LogError);
        ASSERT_FALSE(errors.empty());
        EXPECT_THAT(errors.back(), testing::StartsWith("ERROR: Failed to read dat wyml '/o.wyml': "));
        EXPECT_THAT(errors.back(), testing::EndsWith(c.error));
    }
    // Overrides read before each failure stay.
    EXPECT_FLOAT_EQ(item(101).getOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(item(102).getOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(item(103).getOpacity(), 0.5f);
    // The override for id 99 failed as not found, so the shared null type keeps an opacity of 1.
    EXPECT_FLOAT_EQ(g_things.getNullThingType()->getOpacity(), 1.f);
}
