#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/gameclasses.h"
#include "assets/assettest.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/workerpool.h"
#include "fixtures/assets/spritewriter.h"
#include "game/creature.h"
#include "game/effect.h"
#include "game/item.h"
#include "game/missile.h"
#include "graphics/graphics.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/minimap.h"
#include "map/tile.h"

// Thing types for the map from a written dat file, with one opaque sprite, the game's script
// classes, a frozen clock and a map sized to the default setup. Events reach Lua handlers that
// append to the global list `log`.
class MapTest : public AssetTest
{
protected:
    enum : uint16_t
    {
        GROUND = 100,       // ground speed 150, minimap colour 12
        BORDER = 101,       // ground border
        WALL = 102,         // on-bottom, not walkable, blocks projectiles, minimap colour 40
        TOP = 103,          // on-top, lens help
        PLAIN = 104,        // common
        OTHER = 105,        // common
        FULL_GROUND = 106,  // ground, full ground
        LARGE_GROUND = 107, // ground of 2 x 2
        LARGE_BORDER = 108, // ground border of 2 x 2
        BLOCKING = 109,     // common: not walkable, not pathable, blocks projectiles
        ELEVATED = 110,     // common, elevation 8
        LIGHTED = 111,      // common with light
        DISPLACED = 112,    // common with displacement (4, 4)
        HUGE = 113,         // common of 3 x 3
        IGNORED = 114,      // common, ignore look
        CORPSE = 115,       // common, lying corpse of 2 x 2
        FORCE_USE = 116,    // common, force use
        SPLASH = 117,       // common splash
        FIXED = 118,        // common, not moveable
        HOOKS = 119,        // on-bottom hooking east and south
        STAIRS = 120,       // on-bottom with floor change
        SEE_THROUGH = 121,  // on-bottom, don't hide, blocks projectiles
        SLOW_GROUND = 122,  // ground speed 2600
        WATER = 123,        // ground speed 100, not walkable, minimap colour 30
        RAMP = 124,         // on-bottom, not pathable, minimap colour 210
    };
    static constexpr uint16_t OUTFIT = 1;       // creature of 1 x 1
    static constexpr uint16_t SMALL_EFFECT = 1; // 1 x 1, 4 phases
    static constexpr uint16_t LARGE_EFFECT = 2; // 2 x 2, 4 phases
    static constexpr uint16_t SLOW_EFFECT = 3;  // 1 x 1, 9 phases
    static constexpr uint16_t TOP_EFFECT = 4;   // 1 x 1, top effect
    // Missile 1: 1 x 1, a pattern cell for each direction.

    void SetUp() override
    {
        AssetTest::SetUp();
        allowMissingTypingIcon();
        registerGameClasses();
        g_clock.freeze(true);
        setMillis(1'000'000);
        g_gameConfig.reset();
        g_graphics.setMaxTextureSize(4096);
        m_settings.forcedEffectOptimization = false;
        m_settings.optimized = false;
        frameloop::install(&m_settings);
        run("log = {}");
        ASSERT_TRUE(loadFixture());
        writeFile("things.spr", fixtures::sprOfImages({fixtures::filledImage(32, {200, 100, 50, 255})}, 32));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
        g_map.init();
        g_minimap.clean();
        g_logger.clearHistory();
    }

    void TearDown() override
    {
        for (const MapViewPtr& view : std::vector<MapViewPtr>(g_map.getMapViews()))
            g_map.removeMapView(view);
        g_map.setCentralPosition(Position());
        g_map.clean();
        g_map.setFloatingEffect(true);
        g_game.enableTileThingLuaCallback(false);
        // Pending creature and effect events hold their objects: let them run.
        for (int round = 0; round < 3; ++round) {
            drainDispatchers();
            advance(5000);
        }
        drainDispatchers();
        g_minimap.clean();
        g_clock.freeze(false);
        AssetTest::TearDown();
    }

    bool loadFixture()
    {
        using namespace fixtures;
        const uint16_t v = g_game.getClientVersion();
        const auto code = [v](uint8_t attr) { return datCode(attr, v); };
        const auto sized = [](std::vector<DatAttr> attrs, uint8_t width, uint8_t height, uint8_t phases = 1) {
            DatGroup group;
            group.width = width;
            group.height = height;
            group.phases = phases;
            group.spriteIds.assign(static_cast<size_t>(width) * height * phases, 1);
            DatRecord record;
            record.attrs = std::move(attrs);
            record.groups = {group};
            return record;
        };
        const auto one = [&sized](std::vector<DatAttr> attrs) { return sized(std::move(attrs), 1, 1); };
        DatFile file;
        file.records[ThingCategoryItem] = {
            one({u16(code(ThingAttrGround), 150), u16(code(ThingAttrMinimapColor), 12)}),
            one({flag(code(ThingAttrGroundBorder))}),
            one({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrNotWalkable)), flag(code(ThingAttrBlockProjectile)),
                 u16(code(ThingAttrMinimapColor), 40)}),
            one({flag(code(ThingAttrOnTop)), u16(code(ThingAttrLensHelp), 1100)}),
            one({}),
            one({}),
            one({u16(code(ThingAttrGround), 100), flag(code(ThingAttrFullGround))}),
            sized({u16(code(ThingAttrGround), 100)}, 2, 2),
            sized({flag(code(ThingAttrGroundBorder))}, 2, 2),
            one({flag(code(ThingAttrNotWalkable)), flag(code(ThingAttrNotPathable)),
                 flag(code(ThingAttrBlockProjectile))}),
            one({u16(code(ThingAttrElevation), 8)}),
            one({pair16(code(ThingAttrLight), 5, 215)}),
            one({pair16(code(ThingAttrDisplacement), 4, 4)}),
            sized({}, 3, 3),
            one({flag(code(ThingAttrLook))}),
            sized({flag(code(ThingAttrLyingCorpse))}, 2, 2),
            one({flag(code(ThingAttrForceUse))}),
            one({flag(code(ThingAttrSplash))}),
            one({flag(code(ThingAttrNotMoveable))}),
            one({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrHookEast)), flag(code(ThingAttrHookSouth))}),
            one({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrFloorChange))}),
            one({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrDontHide)), flag(code(ThingAttrBlockProjectile))}),
            one({u16(code(ThingAttrGround), 2600)}),
            one({u16(code(ThingAttrGround), 100), flag(code(ThingAttrNotWalkable)),
                 u16(code(ThingAttrMinimapColor), 30)}),
            one({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrNotPathable)),
                 u16(code(ThingAttrMinimapColor), 210)}),
        };
        file.records[ThingCategoryCreature] = {one({})};
        // Up to 13, the look of an invisible creature.
        std::vector<DatRecord> effects(13, sized({}, 1, 1, 4));
        effects[1] = sized({}, 2, 2, 4);
        effects[2] = sized({}, 1, 1, 9);
        effects[3] = sized({flag(code(ThingAttrTopEffect))}, 1, 1, 4);
        file.records[ThingCategoryEffect] = effects;
        // One pattern cell per direction, as missiles have them.
        DatRecord arrow = one({});
        arrow.groups[0].patternX = 3;
        arrow.groups[0].patternY = 3;
        arrow.groups[0].spriteIds.assign(9, 1);
        file.records[ThingCategoryMissile] = {arrow};
        return loadDat(file);
    }

    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }
    static void advance(int64_t millis) { setMillis(g_clock.millis() + millis); }
    static void drainDispatchers()
    {
        for (int i = 0; i < 4; ++i) {
            g_dispatcher.poll();
            g_drawDispatcher.poll();
        }
    }

    static ItemPtr item(uint16_t id) { return Item::create(id); }
    static EffectPtr effect(uint16_t id)
    {
        auto made = Effect::create();
        made->setId(id);
        return made;
    }
    static MissilePtr missile()
    {
        auto made = Missile::create();
        made->setId(1);
        return made;
    }
    // A creature of the fixture's outfit with that id.
    static CreaturePtr creature(uint32_t id = 1)
    {
        auto made = std::make_shared<Monster>();
        made->setId(id);
        Outfit outfit;
        outfit.type = OUTFIT;
        made->setOutfit(outfit, false);
        return made;
    }

    // Builds the type's first texture, which makes a type with an opaque sprite opaque.
    static void makeOpaque(uint16_t id)
    {
        ThingType* type = g_things.getThingType(id, ThingCategoryItem).get();
        ASSERT_TRUE(type);
        ASSERT_TRUE(type->buildPhaseTexture(0));
        ASSERT_EQ(type->getOpaque(), 1);
    }

    template<typename T> void bind(const std::string& name, const std::shared_ptr<T>& object)
    {
        g_lua.pushSharedObject(object);
        g_lua.setGlobal(name);
    }
    std::vector<std::string> eventLog() { return eval<std::vector<std::string>>("log"); }

    StoredFrameLoopSettings m_settings;
};

// Keeps every worker-pool thread busy until released, so that work handed to the pool (a
// texture build) stays pending.
class BlockedWorkers
{
public:
    BlockedWorkers()
    {
        for (unsigned i = 0; i < g_workerPool.get_thread_count(); ++i)
            g_workerPool.detach_task([this] {
                std::unique_lock lock(m_mutex);
                m_released.wait(lock, [this] { return m_release; });
            });
    }
    ~BlockedWorkers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        g_workerPool.wait();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};
