#pragma once

#include <string>
#include <vector>

// The program's view of its data files. Paths are virtual: "/" separated and rooted at the
// data directory; a name without a leading "/" is relative to the running script's folder.
// Files under "/downloads" are the downloads the HTTP client keeps in memory.
class ResourceManager
{
public:
    // The real directory mounted at the virtual root.
    void setRoot(std::string root) { m_root = std::move(root); }
    const std::string& getRoot() const { return m_root; }

    std::string resolvePath(const std::string& path);
    std::string readFileContents(const std::string& path);
    bool fileExists(const std::string& path);
    bool directoryExists(const std::string& path);
    // Names in a directory, sorted; full paths when fullPath is set.
    std::vector<std::string> listDirectoryFiles(const std::string& directory, bool fullPath = false, bool raw = false,
                                                bool recursive = false);
    // True for "/downloads" and everything below it (a resolved path).
    static bool isDownloadPath(const std::string& resolvedPath);

private:
    std::string realPath(const std::string& resolvedPath) const;

    std::string m_root;
};

extern ResourceManager g_resources;
