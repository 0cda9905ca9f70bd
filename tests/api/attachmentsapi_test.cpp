// Attached effects, paperdolls and texts as scripts change them: the state the calls leave in
// the objects, where scripts have no getter to read it back, on a frozen clock.
#include <cmath>
#include <memory>

#include "api/clientapitest.h"
#include "core/eventdispatcher.h"
#include "game/animatedtext.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/paperdoll.h"
#include "game/statictext.h"
#include "graphics/fontmanager.h"
#include "map/map.h"
#include "script/luavaluecasts.h"
#include "support/textfonts.h"

namespace {

// Fixture for scripts that create effects, paperdolls and texts. It adds a teardown for the script
// globals and registries, and a helper to reach the C++ object behind a global.
class AttachmentsApiTest : public ClientApiWorldTest
{
protected:
    // The script globals are set to nil first, while the Lua state still exists; the base TearDown
    // terminates that state.
    void TearDown() override
    {
        run("__e = nil __p = nil __owner = nil __t = nil");
        // The registries outlive a test. Tests reuse ids such as 1, 2 and 3, and a second
        // registration of the same id is refused as already registered.
        g_attachedEffects.clear();
        g_paperdolls.clear();
        ClientApiWorldTest::TearDown();
    }

    // Evaluates a global name and pops it as the C++ object. Tests use it to inspect fields that
    // scripts cannot read back.
    template<typename T> std::shared_ptr<T> global(const std::string& name) { return eval<std::shared_ptr<T>>(name); }
};

using EffectEntry = AttachedEffect::DirOffset;
using DollEntry = Paperdoll::DirOffset;

// A direction past the eight lands in entry 7, in every setter that takes one.
TEST_F(AttachmentsApiTest, AnEffectsDirectionSettersStayWithinTheEightEntries)
{
    // direction is spliced into the script as a Lua literal. entry is the index the setters are
    // expected to write.
    struct Case
    {
        const char* direction;
        size_t entry;
    };
    // Fractions are truncated: "4.9" writes entry 4. Values past 7, including 255 and -1, all land
    // in entry 7.
    for (const Case& c : {Case{"0", 0}, Case{"6", 6}, Case{"7", 7}, Case{"8", 7}, Case{"9", 7}, Case{"255", 7},
                          Case{"-1", 7}, Case{"4.9", 4}}) {
        // Cleared on each pass so that id 1 can be registered again.
        g_attachedEffects.clear();
        // Writes offset (-3, 4) with onTop true for the raw direction, then sets the current
        // direction to the same raw value.
        run(std::string("g_attachedEffects.registerByThing(1, 'e', 0, 0) __e = g_attachedEffects.getById(1) "
                        "__e:setDirOffset(") +
            c.direction + ", -3, 4, true) __e:setDirection(" + c.direction + ")");
        const auto effect = global<AttachedEffect>("__e");
        ASSERT_TRUE(effect);
        // All eight entries are checked. Effects start with zero offsets and onTop false, so only
        // the expected entry may differ.
        for (size_t i = 0; i < 8; ++i) {
            const EffectEntry& entry = effect->getDirOffset(static_cast<uint8_t>(i));
            const bool written = i == c.entry;
            EXPECT_EQ(entry.x, written ? -3 : 0) << c.direction << " entry " << i;
            EXPECT_EQ(entry.y, written ? 4 : 0) << c.direction << " entry " << i;
            EXPECT_EQ(entry.onTop, written) << c.direction << " entry " << i;
        }
        EXPECT_EQ(effect->getDirection(), c.entry) << c.direction;
        // setOnTopByDir gets the same raw direction. It must clear exactly the entry the other
        // setters chose, so it maps directions the same way.
        run(std::string("__e:setOnTopByDir(") + c.direction + ", false)");
        EXPECT_FALSE(effect->getDirOffset(static_cast<uint8_t>(c.entry)).onTop) << c.direction;
    }
    // Offsets past int8 wrap as the argument type says; nothing outside the entries is written.
    run("__e:setDirOffset(8, 300, -129, false)");
    // __e is the effect from the last case. Direction 8 goes to entry 7. As int8, 300 wraps to 300
    // - 256 = 44, and -129 wraps to -129 + 256 = 127.
    EXPECT_EQ(global<AttachedEffect>("__e")->getDirOffset(7).x, 44);
    EXPECT_EQ(global<AttachedEffect>("__e")->getDirOffset(7).y, 127);
}

// Opacity has no getter for scripts: it is read here.
TEST_F(AttachmentsApiTest, OpacityIsKeptInHundredthsFromZeroTo255)
{
    // value is a Lua expression spliced into both setters; opacity is the stored float expected.
    struct Case
    {
        const char* value;
        float opacity;
    };
    // Hundredths are truncated, not rounded: 1.257 keeps 1.25. Results are capped to 0..2.55, so 3
    // and math.huge give 2.55. Negative values and NaN (0/0) give 0.
    for (const Case& c : {Case{"0.5", 0.5f}, Case{"1.257", 1.25f}, Case{"3", 2.55f}, Case{"-1", 0.f}, Case{"0/0", 0.f},
                          Case{"math.huge", 2.55f}, Case{"-math.huge", 0.f}}) {
        g_attachedEffects.clear();
        g_paperdolls.clear();
        // The effect and the paperdoll get the same value, so both setters are held to one
        // expectation.
        run(std::string("g_attachedEffects.registerByThing(3, 'e', 0, 0) __e = g_attachedEffects.getById(3) "
                        "__p = g_paperdolls.register(2, 0) __e:setOpacity(") +
            c.value + ") __p:setOpacity(" + c.value + ")");
        EXPECT_FLOAT_EQ(global<AttachedEffect>("__e")->getOpacity(), c.opacity) << c.value;
        EXPECT_FLOAT_EQ(global<Paperdoll>("__p")->getOpacity(), c.opacity) << c.value;
    }
}

TEST_F(AttachmentsApiTest, AttachingNilToAnEffectAddsNothing)
{
    run("g_attachedEffects.registerByThing(4, 'e', 0, 0) __e = g_attachedEffects.getById(4) __e:attachEffect(nil)");
    EXPECT_TRUE(global<AttachedEffect>("__e")->getChildren().empty());
    // One attach of a real effect adds one child, and the nil that follows adds nothing.
    run("__e:attachEffect(g_attachedEffects.getById(4)) __e:attachEffect(nil)");
    EXPECT_EQ(global<AttachedEffect>("__e")->getChildren().size(), 1u);
    // Passing nil as the argument logs nothing at warning level or above.
    EXPECT_TRUE(takeWarnings().empty());
}

TEST_F(AttachmentsApiTest, AScriptSetDurationEndsTheEffectWithOnDetach)
{
    // onDetach counts only calls whose owner is the item the effect was attached to. A detach with
    // another owner would leave the count unchanged.
    run(R"(
        g_attachedEffects.registerByThing(5, 'timed', 0, 0)
        __e = g_attachedEffects.getById(5)
        __e:setDuration(300)
        __owner = Item.create(0)
        __detached = 0
        __e.onDetach = function(self, owner) if owner == __owner then __detached = __detached + 1 end end
        __owner:attachEffect(__e))");
    // The clock is frozen, so time moves only through advance. At 299 ms the 300 ms duration has
    // not run out.
    advance(299);
    EXPECT_EQ(eval<int>("__detached"), 0);
    EXPECT_EQ(eval<int>("#__owner:getAttachedEffects()"), 1);
    // Exactly at 300 ms the effect leaves its owner and onDetach runs once.
    advance(1);
    EXPECT_EQ(eval<int>("__detached"), 1);
    EXPECT_EQ(eval<int>("#__owner:getAttachedEffects()"), 0);
    // TearDown does not clear __detached, so it is cleared here.
    run("__detached = nil");
}

// Four entries on foot (0 to 3) and four mounted (4 to 7): directions above 3 change nothing.
TEST_F(AttachmentsApiTest, APaperdollsDirectionSettersIgnoreDirectionsAbove3)
{
    // call is the setter invoked on the paperdoll; entry is the index expected to change.
    struct Case
    {
        const char* call;
        int entry; // -1: none
    };
    // Mounted entries are 4 + direction: mount direction 2 writes entry 6. NaN maps to entry 0,
    // and 1e10 as a mount direction maps to entry 4. Directions 4, 7 and -1 write nothing.
    for (const Case& c :
         {Case{"setDirOffset(2, 5, -6, false)", 2}, Case{"setMountDirOffset(2, 5, -6, false)", 6},
          Case{"setDirOffset(4, 5, -6, false)", -1}, Case{"setMountDirOffset(4, 5, -6, false)", -1},
          Case{"setDirOffset(7, 5, -6, false)", -1}, Case{"setMountDirOffset(-1, 5, -6, false)", -1},
          Case{"setDirOffset(0/0, 5, -6, false)", 0}, Case{"setMountDirOffset(1e10, 5, -6, false)", 4}}) {
        // Cleared so that id 1 can be registered again.
        g_paperdolls.clear();
        run(std::string("__p = g_paperdolls.register(1, 0) __p:") + c.call);
        const auto doll = global<Paperdoll>("__p");
        // Paperdoll entries start with onTop true, so the one written with false is the only entry
        // whose flag drops.
        for (int i = 0; i < 8; ++i) {
            const DollEntry& entry = doll->getDirOffset(static_cast<uint8_t>(i));
            const bool written = i == c.entry;
            EXPECT_EQ(entry.x, written ? 5 : 0) << c.call << " entry " << i;
            EXPECT_EQ(entry.y, written ? -6 : 0) << c.call << " entry " << i;
            EXPECT_EQ(entry.onTop, !written) << c.call << " entry " << i;
        }
    }
    g_paperdolls.clear();
    // Foot direction 3 clears entry 3 and mount direction 3 clears entry 7. Directions 4 and 9 are
    // above 3 and change nothing.
    run("__p = g_paperdolls.register(1, 0) __p:setOnTopByDir(3, false) __p:setMountOnTopByDir(3, false) "
        "__p:setOnTopByDir(4, false) "
        "__p:setMountOnTopByDir(9, false)");
    const auto doll = global<Paperdoll>("__p");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(doll->getDirOffset(static_cast<uint8_t>(i)).onTop, i != 3 && i != 7) << i;
}

TEST_F(AttachmentsApiTest, ResetRestoresTheLookAndKeepsColoursSpeedOpacityAndPriority)
{
    // Every setter is given a non-default value before reset. This shows which fields reset puts
    // back and which it keeps.
    run(R"(
        __p = g_paperdolls.register(1, 0)
        __p:setAddons(7) __p:setSizeFactor(2.5) __p:setOnTop(false) __p:setOffset(3, 4) __p:setMountOffset(5, 6)
        __p:setCanDrawOnUI(false) __p:setOnlyAddon(true) __p:setHeadColor(1) __p:setBodyColor(2)
        __p:setLegsColor(3) __p:setFeetColor(4) __p:setSpeed(1.5) __p:setOpacity(0.25) __p:setPriority(9)
        __p:setUseMountPattern(true) __p:setShowOnMount(false)
        __p:reset())");
    const auto doll = global<Paperdoll>("__p");
    EXPECT_EQ(doll->getAddons(), 0u);
    EXPECT_FLOAT_EQ(doll->getSizeFactor(), 1.f);
    for (int i = 0; i < 8; ++i) {
        const DollEntry& entry = doll->getDirOffset(static_cast<uint8_t>(i));
        EXPECT_TRUE(entry.onTop && entry.x == 0 && entry.y == 0) << i;
    }
    EXPECT_TRUE(doll->canDrawOnUI());
    EXPECT_FALSE(doll->isOnlyAddon());
    // The colours 1, 2, 3 and 4 pack into 1 * 1000 + 2 * 100 + 3 * 10 + 4 = 1234, so one check
    // covers all four in order.
    EXPECT_EQ(doll->getHeadColor() * 1000 + doll->getBodyColor() * 100 + doll->getLegsColor() * 10 +
                  doll->getFeetColor(),
              1234);
    EXPECT_FLOAT_EQ(doll->getSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(doll->getOpacity(), 0.25f);
    EXPECT_EQ(doll->getPriority(), 9);
    EXPECT_TRUE(doll->isUsingMountPattern());
    EXPECT_FALSE(doll->isShowingOnMount());
}

// A static text made before the game configuration has its fonts shows the default font, not
// none; an unknown font name also gives the default.
TEST_F(AttachmentsApiTest, AStaticTextMadeBeforeTheFontsAreLoadedUsesTheDefaultFont)
{
    TextFonts fonts;
    // Drops the configured static text font, as before the game configuration loads. The next line
    // confirms it is gone.
    g_gameConfig.releaseFonts();
    ASSERT_FALSE(g_gameConfig.getStaticTextFont());
    ASSERT_TRUE(g_fonts.getDefaultFont());
    run("__t = StaticText.create()");
    EXPECT_EQ(global<StaticText>("__t")->getCachedText().getFont(), g_fonts.getDefaultFont());

    // A text created after loadFonts takes the configured font instead of the default.
    g_gameConfig.loadFonts();
    run("__t = StaticText.create()");
    EXPECT_EQ(global<StaticText>("__t")->getCachedText().getFont(), g_gameConfig.getStaticTextFont());
    // An unknown font name falls back to the default font and logs one message counted by
    // takeWarnings.
    run("__t:setFont('no-such-font')");
    EXPECT_EQ(global<StaticText>("__t")->getCachedText().getFont(), g_fonts.getDefaultFont());
    EXPECT_EQ(takeWarnings().size(), 1u);
    run("__t = nil");
}

TEST_F(AttachmentsApiTest, ScriptsReadTheAnimatedTextsTheyAreHanded)
{
    // The object is built in C++ and only handed to the script; the script creates nothing.
    auto text = std::make_shared<AnimatedText>("125", 180);
    text->setOffset(Point(3, -4));
    g_lua.pushSharedObject(text);
    // The pushed object becomes the global __t. The base TearDown checks that the Lua stack is
    // left empty.
    g_lua.setGlobal("__t");
    EXPECT_EQ(eval<std::string>("__t:getText()"), "125");
    EXPECT_EQ(eval<Point>("__t:getOffset()"), Point(3, -4));
    // Compared with whatever colour the constructor set from 180, not a fixed value.
    EXPECT_EQ(eval<Color>("__t:getColor()"), text->getColor());
    EXPECT_EQ(eval<std::string>("__t:getClassName()"), "AnimatedText");
}

} // namespace
