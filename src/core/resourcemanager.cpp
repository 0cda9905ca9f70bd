#include "core/resourcemanager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/stdext/exception.h"
#include "script/luainterface.h"

ResourceManager g_resources;

namespace fs = std::filesystem;

bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return false;
    if (pushFront)
        m_searchPaths.push_front(path);
    else
        m_searchPaths.push_back(path);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if (it == m_searchPaths.end())
        return false;
    m_searchPaths.erase(it);
    return true;
}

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

std::string ResourceManager::findReal(const std::string& resolvedPath) const
{
    for (const std::string& root : m_searchPaths) {
        std::error_code ec;
        const std::string real = root + resolvedPath;
        if (fs::exists(real, ec))
            return real;
    }
    return {};
}

std::string ResourceManager::readFileContents(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    const std::string real = findReal(resolved);
    std::error_code ec;
    std::ifstream file(real, std::ios::binary);
    if (real.empty() || fs::is_directory(real, ec) || !file)
        throw stdext::exception("unable to open file '{}': {}", resolved, "not found");
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool ResourceManager::fileExists(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    return !findReal(resolved).empty() && !directoryExists(resolved);
}

bool ResourceManager::directoryExists(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    if (resolved == "/downloads")
        return true;
    std::error_code ec;
    const std::string real = findReal(resolved);
    return !real.empty() && fs::is_directory(real, ec);
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directory, bool fullPath, bool raw,
                                                             bool recursive)
{
    const std::string dir = raw ? directory : resolvePath(directory);
    std::set<std::string> entries;
    for (const std::string& root : m_searchPaths) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root + dir, ec))
            entries.insert(entry.path().filename().string());
    }
    std::vector<std::string> names;
    for (std::string name : entries) {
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
