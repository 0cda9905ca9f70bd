#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/gameclasses.h"
#include "assets/assettest.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/client.h"
#include "game/gameconfig.h"
#include "game/paperdoll.h"
#include "fixtures/assets/spritewriter.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "map/map.h"

// Thing types from a written dat file with sprites, the game's script classes, a frozen clock and
// an empty map. Every sprite is opaque and striped in the four outfit mask colours, so each
// drawn cell, masked ones too, is the whole 32 x 32 tile. Events reach Lua handlers that append
// to the global list `log`.
class ThingTest : public AssetTest
{
protected:
    // Item ids of the fixture file.
    enum : uint16_t
    {
        PLAIN = 100,
        STACKABLE = 101,   // 4 x 2 count patterns
        FLUID = 102,       // fluid container, 4 x 2
        SPLASH = 103,
        HANGABLE = 104,    // 3 columns
        HOOK_SOUTH = 105,
        HOOK_EAST = 106,
        GROUND = 107,
        BORDER = 108,
        BOTTOM = 109,
        TOP = 110,
        PATTERNED = 111,   // 2 x 3 x 2 patterns
        LIGHTED = 112,     // light 5, colour 215
        NO_PATTERNS = 113, // 0 x 0 x 0 patterns
    };
    static constexpr uint16_t OUTFIT = 1;      // creature: two layers, three addon rows
    static constexpr uint16_t PLAIN_OUTFIT = 2; // creature: one layer
    static constexpr uint16_t ALWAYS_OUTFIT = 3; // creature: animates always, 4 phases
    static constexpr uint16_t LONG_EFFECT = 33;

    void SetUp() override
    {
        AssetTest::SetUp();
        registerGameClasses();
        g_clock.freeze(true);
        setMillis(1'000'000);
        g_gameConfig.reset();
        g_graphics.setMaxTextureSize(4096);
        run("log = {}");
        ASSERT_TRUE(loadFixture());
        writeFile("things.spr", fixtures::sprOfImages(std::vector<std::vector<uint8_t>>(32, fixtures::maskStripes(32)), 32));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
        g_logger.clearHistory();
    }

    void TearDown() override
    {
        drainDispatcher();
        g_map.clean();
        g_attachedEffects.clear();
        g_paperdolls.clear();
        g_client.setMapWidget(nullptr);
        g_clock.freeze(false);
        AssetTest::TearDown();
    }

    bool loadFixture()
    {
        using namespace fixtures;
        const uint16_t v = g_game.getClientVersion();
        const auto code = [v](uint8_t attr) { return datCode(attr, v); };
        const auto grid = [](uint8_t x, uint8_t y, uint8_t z = 1, uint8_t layers = 1, uint8_t phases = 1) {
            DatGroup group;
            group.patternX = x;
            group.patternY = y;
            group.patternZ = z;
            group.layers = layers;
            group.phases = phases;
            return group;
        };
        const auto record = [](std::vector<DatAttr> attrs, DatGroup group) {
            DatRecord r;
            r.attrs = std::move(attrs);
            r.groups = {group};
            return r;
        };
        DatFile file;
        file.records[ThingCategoryItem] = {
            DatRecord{},
            record({flag(code(ThingAttrStackable))}, grid(4, 2)),
            record({flag(code(ThingAttrFluidContainer))}, grid(4, 2)),
            record({flag(code(ThingAttrSplash))}, grid(4, 2)),
            record({flag(code(ThingAttrHangable))}, grid(3, 1)),
            withAttrs({flag(code(ThingAttrHookSouth))}),
            withAttrs({flag(code(ThingAttrHookEast))}),
            withAttrs({u16(code(ThingAttrGround), 100)}),
            withAttrs({flag(code(ThingAttrGroundBorder))}),
            withAttrs({flag(code(ThingAttrOnBottom))}),
            withAttrs({flag(code(ThingAttrOnTop))}),
            record({}, grid(2, 3, 2)),
            withAttrs({pair16(code(ThingAttrLight), 5, 215)}),
            record({}, grid(0, 0, 0)),
        };
        file.records[ThingCategoryCreature] = {record({}, grid(4, 3, 1, 2)), record({}, grid(4, 1)),
                                               record({flag(code(ThingAttrAnimateAlways))}, grid(1, 1, 1, 1, 4))};
        std::vector<DatRecord> effects(LONG_EFFECT, record({}, grid(2, 2, 1, 1, 4)));
        effects[1] = record({}, grid(3, 1, 1, 1, 4));
        file.records[ThingCategoryEffect] = effects;
        file.records[ThingCategoryMissile] = {record({}, grid(3, 3))};
        return loadDat(file);
    }

    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }
    static void advance(int64_t millis) { setMillis(g_clock.millis() + millis); }

    // Runs the logic dispatcher's queued and due events.
    static void poll() { g_dispatcher.poll(); }
    static void drainDispatcher()
    {
        for (int i = 0; i < 4; ++i)
            g_dispatcher.poll();
    }

    template<typename T>
    void bind(const std::string& name, const std::shared_ptr<T>& object)
    {
        g_lua.pushSharedObject(object);
        g_lua.setGlobal(name);
    }

    // Handlers on the bound object that log "<event> <tag>" for each of the named events.
    void logEvents(const std::string& name, const std::vector<std::string>& events, const std::string& tag)
    {
        for (const std::string& event : events)
            run(name + "." + event + " = function(self, owner) log[#log + 1] = '" + event + " " + tag + "' end");
    }

    std::vector<std::string> eventLog() { return eval<std::vector<std::string>>("log"); }
    void clearLog() { run("log = {}"); }
};

// The same with the draw pools made, for tests that draw.
class PoolThingTest : public ThingTest
{
protected:
    void SetUp() override
    {
        ThingTest::SetUp();
        g_drawPool.init();
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        ThingTest::TearDown();
    }
};
