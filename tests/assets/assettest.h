#pragma once

#include <initializer_list>
#include <string>

#include "assets/thingtypemanager.h"
#include "fixtures/assets/datwriter.h"
#include "game/game.h"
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
        useVersion(0, {});
        LuaTest::TearDown();
    }

    // Exactly these features, whatever was set before.
    static void useVersion(uint16_t version, std::initializer_list<int> features)
    {
        g_game.setClientVersion(version);
        for (int f = 0; f < Qln::LastGameFeature; ++f)
            g_game.setFeature(static_cast<Qln::GameFeature>(f), false);
        for (const int f : features)
            g_game.enableFeature(static_cast<Qln::GameFeature>(f));
    }

    static bool hasFeature(int f) { return g_game.getFeature(static_cast<Qln::GameFeature>(f)); }

    // The file layout of the version and features in use.
    static fixtures::DatFormat format()
    {
        fixtures::DatFormat f;
        f.clientVersion = g_game.getClientVersion();
        f.wideSpriteIds = hasFeature(18);
        f.animations = hasFeature(59);
        f.frameGroups = hasFeature(71);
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
};
