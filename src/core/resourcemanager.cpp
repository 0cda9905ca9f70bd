#include "core/resourcemanager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/stdext/exception.h"
#include "script/luainterface.h"

ResourceManager g_resources;

namespace fs = std::filesystem;

std::string ResourceManager::resolvePath(const std::string& path)
{
    std::string resolved = path;
    if (!path.starts_with("/"))
        resolved = "/" + g_lua.getCurrentSourcePath() + "/" + path;
    size_t pos;
    while ((pos = resolved.find("//")) != std::string::npos)
        resolved.erase(pos, 1);
    return resolved;
}

std::string ResourceManager::realPath(const std::string& resolvedPath) const
{
    return m_root + resolvedPath;
}

std::string ResourceManager::readFileContents(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    std::ifstream file(realPath(resolved), std::ios::binary);
    if (!file || fs::is_directory(realPath(resolved)))
        throw stdext::exception("unable to open file '{}': {}", resolved, "not found");
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool ResourceManager::fileExists(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    std::error_code ec;
    return fs::exists(realPath(resolved), ec) && !directoryExists(resolved);
}

bool ResourceManager::directoryExists(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    if (resolved == "/downloads")
        return true;
    std::error_code ec;
    return fs::is_directory(realPath(resolved), ec);
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directory, bool fullPath, bool raw,
                                                             bool recursive)
{
    const std::string dir = raw ? directory : resolvePath(directory);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(realPath(dir), ec)) {
        std::string name = entry.path().filename().string();
        if (fullPath)
            name = (dir == "/" ? "/" : dir + "/") + name;
        if (recursive && directoryExists("/" + name)) {
            auto sub = listDirectoryFiles(name, fullPath, raw, recursive);
            names.insert(names.end(), sub.begin(), sub.end());
        } else {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ResourceManager::isDownloadPath(const std::string& resolvedPath)
{
    return resolvedPath == "/downloads" || resolvedPath.starts_with("/downloads/");
}
