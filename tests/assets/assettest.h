#pragma once

#include <initializer_list>
#include <string>

#include "assets/spriteappearances.h"
#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "fixtures/assets/datwriter.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "support/luatest.h"

// A Lua state, a virtual root on a temporary folder and initialised thing-type tables; the
// client version and features are set per test.
class AssetTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_things.init();
        useVersion(1098, {});
    }

    void TearDown() override
    {
        g_things.terminate();
        g_sprites.unload();
        g_spriteAppearances.unload();
        g_game.setProtocolVersion(0);
        useVersion(0, {});
        g_gameConfig = GameConfig();
        frameloop::install(nullptr);
        LuaTest::TearDown();
    }

    // The sprite size of the game configuration, through its setup file.
    void useSpriteSize(int size)
    {
        writeFile("data/setup.wyml", "game:\n  sprite-size: " + std::to_string(size) + "\n");
        g_gameConfig.load();
        ASSERT_EQ(g_gameConfig.getSpriteSize(), size);
    }

    // Asynchronous texture loading on or off, as the application's setting.
    void useAsyncTextures(bool async)
    {
        m_frameLoop.loadingAsyncTexture = async;
        frameloop::install(&m_frameLoop);
    }

    // Exactly these features, whatever was set before.
    static void useVersion(uint16_t version, std::initializer_list<Qln::GameFeature> features)
    {
        g_game.setClientVersion(version);
        for (int f = 0; f < Qln::LastGameFeature; ++f)
            g_game.setFeature(static_cast<Qln::GameFeature>(f), false);
        for (const Qln::GameFeature f : features)
            g_game.enableFeature(f);
    }

    static bool hasFeature(Qln::GameFeature f) { return g_game.getFeature(f); }

    // The file layout of the version and features in use.
    static fixtures::DatFormat format()
    {
        fixtures::DatFormat f;
        f.clientVersion = g_game.getClientVersion();
        f.wideSpriteIds = hasFeature(Qln::FeatureWideSpriteIds);
        f.animations = hasFeature(Qln::FeatureAnimations);
        f.frameGroups = hasFeature(Qln::FeatureFrameGroups);
        return f;
    }

    // Writes the file as "<name>.dat" and loads it by its name without the extension.
    bool loadDat(const fixtures::DatFile& file, const std::string& name = "things")
    {
        writeFile(name + ".dat", fixtures::writeDat(file, format()));
        return g_things.loadDat("/" + name);
    }

    // A file of items from id 100.
    bool loadItems(const std::vector<fixtures::DatRecord>& items)
    {
        fixtures::DatFile file;
        file.records[ThingCategoryItem] = items;
        return loadDat(file);
    }

    const ThingType& item(uint16_t id) { return *g_things.getThingType(id, ThingCategoryItem); }

    StoredFrameLoopSettings m_frameLoop;
};
