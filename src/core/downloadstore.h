#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// Finished downloads kept in memory, seen by the resource manager under "/downloads".
// The HTTP manager installs its own store at start-up (ResourceManager::setDownloadStore).
class DownloadStore
{
public:
    virtual ~DownloadStore() = default;
    // The bytes stored under path (one leading "/" removed, then an exact match), or null.
    virtual std::shared_ptr<const std::string> getFile(std::string_view path) const = 0;

    // The key of a path: the path with one leading "/" removed.
    static std::string keyOf(std::string_view path)
    {
        if (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        return std::string(path);
    }
};

// The in-memory store used until the HTTP manager installs its own.
class MemoryDownloadStore : public DownloadStore
{
public:
    std::shared_ptr<const std::string> getFile(std::string_view path) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(keyOf(path));
        return it == m_files.end() ? nullptr : it->second;
    }

    void store(std::string_view path, std::string contents)
    {
        std::lock_guard lock(m_mutex);
        m_files[keyOf(path)] = std::make_shared<const std::string>(std::move(contents));
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_files.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> m_files;
};
