#pragma once

#include <deque>
#include <string>
#include <vector>

// The program's view of its data files. Paths are virtual: "/" separated and rooted at the
// union of the search paths; a name without a leading "/" is relative to the running script's
// folder. Files under "/downloads" are the downloads the HTTP client keeps in memory.
class ResourceManager
{
public:
    // Mounts a real directory at the virtual root, in front of the others or behind them.
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);

    std::string resolvePath(const std::string& path);
    std::string readFileContents(const std::string& path);
    bool fileExists(const std::string& path);
    bool directoryExists(const std::string& path);
    // Names in a directory of every search path, sorted; full paths when fullPath is set.
    std::vector<std::string> listDirectoryFiles(const std::string& directory, bool fullPath = false, bool raw = false,
                                                bool recursive = false);
    // True for "/downloads" and everything below it (a resolved path).
    static bool isDownloadPath(const std::string& resolvedPath);

private:
    // The real file for a resolved path: the first search path that has it, or "".
    std::string findReal(const std::string& resolvedPath) const;

    std::deque<std::string> m_searchPaths;
};

extern ResourceManager g_resources;
