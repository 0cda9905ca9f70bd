#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/resourcemanager.h"

// A temporary folder mounted as the data root, made on a fuzz target's first input; targets
// write each input's files into it and read them back through the resource manager.
inline const std::string& fuzzDataDir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        g_resources.init(nullptr);
        g_resources.addSearchPath(pattern, false);
        return pattern;
    }();
    return dir;
}

// Replaces a file of the data root ("name" below it, folders made as needed).
inline void writeFuzzFile(const std::string& name, std::string_view contents)
{
    const std::filesystem::path path = fuzzDataDir() + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}
