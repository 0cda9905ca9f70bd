#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/gameclasses.h"
#include "assets/assettest.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "fixtures/assets/spritewriter.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/client.h"
#include "game/gameconfig.h"
#include "game/paperdoll.h"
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
        STACKABLE = 101, // 4 x 2 count patterns
        FLUID = 102,     // fluid container, 4 x 2
        SPLASH = 103,
        HANGABLE = 104,   // 3 columns
        HOOK_SOUTH = 105, // on-bottom hook (a wall)
        HOOK_EAST = 106,  // on-bottom hook (a wall)
        GROUND = 107,
        BORDER = 108,
        BOTTOM = 109,
        TOP = 110,
        PATTERNED = 111,   // 2 x 3 x 2 patterns
        LIGHTED = 112,     // light 5, colour 215
        NO_PATTERNS = 113, // 0 x 0 x 0 patterns
        ELEVATED = 114,    // elevation 8
    };
    static constexpr uint16_t OUTFIT = 1;        // creature: two layers, three addon rows
    static constexpr uint16_t PLAIN_OUTFIT = 2;  // creature: one layer
    static constexpr uint16_t ALWAYS_OUTFIT = 3; // creature: animates always, 4 phases
    static constexpr uint16_t WALKER3 = 4;       // creature: 3 phases
    static constexpr uint16_t WALKER2 = 5;       // creature: 2 phases
    static constexpr uint16_t MOUNT = 6;         // creature: displacement (4, 6)
    static constexpr uint16_t RIDER = 7;         // creature: two layers, two z patterns (mounted)
    static constexpr uint16_t DISPLACED = 8;     // creature: displacement (8, 8)
    static constexpr uint16_t LONG_EFFECT = 33;

    void SetUp() override
    {
        AssetTest::SetUp();
        allowMissingTypingIcon();
        registerGameClasses();
        g_clock.freeze(true);
        setMillis(1'000'000);
        g_gameConfig.reset();
        g_map.init();
        g_graphics.setMaxTextureSize(4096);
        run("log = {}");
        ASSERT_TRUE(loadFixture());
        writeFile("things.spr",
                  fixtures::sprOfImages(std::vector<std::vector<uint8_t>>(32, fixtures::maskStripes(32)), 32));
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
        // Timers the frozen clock never reached (an effect's end, a walk's step) go while the
        // script state lives.
        g_dispatcher.shutdown();
        g_dispatcher.init();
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
            withAttrs({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrHookSouth))}),
            withAttrs({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrHookEast))}),
            withAttrs({u16(code(ThingAttrGround), 100)}),
            withAttrs({flag(code(ThingAttrGroundBorder))}),
            withAttrs({flag(code(ThingAttrOnBottom))}),
            withAttrs({flag(code(ThingAttrOnTop))}),
            record({}, grid(2, 3, 2)),
            withAttrs({pair16(code(ThingAttrLight), 5, 215)}),
            record({}, grid(0, 0, 0)),
            withAttrs({u16(code(ThingAttrElevation), 8)}),
        };
        file.records[ThingCategoryCreature] = {record({}, grid(4, 3, 1, 2)),
                                               record({}, grid(4, 1)),
                                               record({flag(code(ThingAttrAnimateAlways))}, grid(1, 1, 1, 1, 4)),
                                               record({}, grid(4, 1, 1, 1, 3)),
                                               record({}, grid(4, 1, 1, 1, 2)),
                                               record({pair16(code(ThingAttrDisplacement), 4, 6)}, grid(4, 1)),
                                               record({}, grid(4, 1, 2, 2)),
                                               record({pair16(code(ThingAttrDisplacement), 8, 8)}, grid(4, 1))};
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

    template<typename T> void bind(const std::string& name, const std::shared_ptr<T>& object)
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

    // What the logger writes at error level during `action` and the dispatcher's queued events,
    // without the "ERROR: " prefix and the trace lines after the first.
    static std::vector<std::string> errorsOf(const std::function<void()>& action)
    {
        std::vector<std::string> errors;
        g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) {
            if (level != Fw::LogError)
                return;
            std::string_view what = message.substr(0, message.find('\n'));
            if (what.starts_with("ERROR: "))
                what.remove_prefix(7);
            errors.emplace_back(what);
        });
        action();
        g_dispatcher.poll();
        g_logger.setOnLog(nullptr);
        // The caller compares the whole list, so it declares them.
        for (const std::string& error : errors)
            allowLog(Fw::LogError, error);
        return errors;
    }
};

// One rectangle drawn, with the state it was drawn with; equal when the rectangle, the colour
// and the outfit-colour mode are.
struct Drawn
{
    Rect rect;
    Color color;
    bool outfitColorMode = false;
    uint8_t outfitChannel = 0;
    const PainterShaderProgram* shader = nullptr;
    // An action of the pool (a frame-buffer bind or release) rather than a rectangle.
    bool action = false;
    // The smallest texture coordinates: tells the cells of a sprite sheet apart.
    PointF src;
    bool operator==(const Drawn& other) const
    {
        return rect == other.rect && color == other.color && outfitColorMode == other.outfitColorMode &&
               action == other.action;
    }
};

// The same with the draw pools made, for tests that draw.
class PoolThingTest : public ThingTest
{
protected:
    // Draws `draw` into two pools from two threads, over and over, while this thread, the
    // logic task, runs `logic`.
    static void drawWhile(const std::function<void()>& draw, const std::function<void()>& logic,
                          DrawPoolType first = DrawPoolType::MAP, DrawPoolType second = DrawPoolType::FOREGROUND_MAP)
    {
        std::atomic<bool> stop{false};
        const auto drawer = [&](DrawPoolType type) {
            while (!stop.load())
                g_drawPool.preDraw(type, draw);
        };
        std::thread one(drawer, first);
        std::thread two(drawer, second);
        logic();
        stop = true;
        one.join();
        two.join();
    }

    // The rectangles the draw adds to the pool, in drawing order within each draw order; with
    // `actions` the pool's actions too, in place.
    static std::vector<Drawn> record(const std::function<void()>& draw, DrawPoolType type = DrawPoolType::MAP,
                                     bool actions = false)
    {
        std::vector<Drawn> out;
        g_drawPool.preDraw(type, [&] {
            draw();
            DrawPool* pool = g_drawPool.getCurrentPool();
            pool->flush();
            for (const DrawPool::DrawObject& object : pool->getFlushedObjects()) {
                if (!object.coords) {
                    if (actions && object.action)
                        out.push_back({Rect(), Color(), false, 0, nullptr, true});
                    continue;
                }
                const std::vector<float>& v = object.coords->getVertices();
                for (size_t i = 0; i + 12 <= v.size(); i += 12) {
                    float minX = v[i], minY = v[i + 1], maxX = v[i], maxY = v[i + 1];
                    for (size_t k = i; k < i + 12; k += 2) {
                        minX = std::min(minX, v[k]);
                        maxX = std::max(maxX, v[k]);
                        minY = std::min(minY, v[k + 1]);
                        maxY = std::max(maxY, v[k + 1]);
                    }
                    PointF src;
                    const std::vector<float>& t = object.coords->getTexCoords();
                    if (t.size() >= i + 12) {
                        src = PointF(t[i], t[i + 1]);
                        for (size_t k = i; k < i + 12; k += 2)
                            src = PointF(std::min(src.x, t[k]), std::min(src.y, t[k + 1]));
                    }
                    out.push_back({Rect(Point(int(minX), int(minY)), Size(int(maxX - minX), int(maxY - minY))),
                                   object.state.color, object.state.outfitColorMode, object.state.outfitChannel,
                                   object.state.shaderProgram.get(), false, src});
                }
            }
        });
        return out;
    }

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
