#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/resourcemanager.h"
#include "fixtures/assets/datwriter.h"
#include "fixtures/assets/spritewriter.h"
#include "game/game.h"
#include "graphics/graphics.h"

// The asset files a thing benchmark generates, in a temporary folder of its own that is mounted
// at the root and removed with this object: things.dat and things.spr of protocol 1098, loaded
// into g_things and g_sprites, and whatever else the benchmark writes beside them.
class BenchThingAssets
{
public:
    BenchThingAssets()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a folder for the generated assets\n");
            std::abort();
        }
        m_dir = pattern;
    }
    ~BenchThingAssets()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    BenchThingAssets(const BenchThingAssets&) = delete;
    BenchThingAssets& operator=(const BenchThingAssets&) = delete;

    // A file under the folder; its own folders are made as needed.
    void write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = m_dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Writes the dat file and the sprites (32 x 32 RGBA each), mounts the folder and loads both;
    // a benchmark without its things cannot run, so a failure ends the program.
    void loadThings(const fixtures::DatFile& dat, const std::vector<std::vector<uint8_t>>& sprites) const
    {
        write("things.dat", fixtures::writeDat(dat, fixtures::DatFormat{}));
        write("things.spr", fixtures::sprOfImages(sprites, 32));
        g_resources.addSearchPath(m_dir.string(), false);
        g_graphics.setMaxTextureSize(16384);
        g_game.setClientVersion(1098);
        g_things.init();
        if (!g_things.loadDat("/things") || !g_sprites.loadSpr("/things")) {
            std::fprintf(stderr, "loading the generated things failed\n");
            std::abort();
        }
    }

private:
    std::filesystem::path m_dir;
};
