#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/filestream.h"

class DownloadStore;

// The program's one view of the file system: a PhysFS search path of directories and archives
// read as one tree, and one write directory. Relative names are resolved against the folder of
// the running script. Finished downloads are visible under "/downloads".
class ResourceManager
{
public:
    ResourceManager();
    ~ResourceManager();

    // Starts and stops PhysFS (argv0 may be null).
    bool init(const char* argv0);
    void terminate();

    bool findWorkDir(const std::string& name);
    // Mounts the first candidate holding name; the candidates of findWorkDir, in order.
    bool findWorkDirIn(const std::vector<std::string>& candidates, const std::string& name);
    static std::vector<std::string> workDirCandidates(const std::string& currentDir, const std::string& baseDir,
                                                      const std::string& compactName);

    bool setupUserWriteDir(const std::string& name);
    bool setWriteDir(const std::string& writeDir, bool create = false);
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);

    const std::string& getWorkDir() const { return m_workDir; }
    const std::string& getWriteDir() const { return m_writeDir; }
    const std::deque<std::string>& getSearchPaths() const { return m_searchPaths; }
    std::string getUserDir();

    bool fileExists(const std::string& fileName);
    bool directoryExists(const std::string& directoryName);
    std::string resolvePath(const std::string& path) const;
    std::string getRealDir(const std::string& path);
    std::string getRealPath(const std::string& path);
    int64_t getFileTime(const std::string& fileName);

    // The whole file (decrypted when it carries the data cipher's header). Throws with the file
    // name and the cause when it cannot be opened, is not a regular file or is larger than the
    // file size limit.
    std::string readFileContents(const std::string& fileName);
    // The largest file readFileContents reads whole, in bytes; any thread may read it.
    static constexpr uint64_t DEFAULT_FILE_SIZE_LIMIT = 512ull << 20;
    void setFileSizeLimit(uint64_t bytes) { m_fileSizeLimit.store(bytes, std::memory_order_relaxed); }
    uint64_t getFileSizeLimit() const { return m_fileSizeLimit.load(std::memory_order_relaxed); }
    void readFileStream(const std::string& fileName, std::iostream& out);
    // Replaces a file below the write directory as a whole (a temporary file renamed over
    // it): on any failure the old file stays as it was. writeFile throws with the file name
    // and the cause; writeFileContents logs them and returns false.
    void writeFile(const std::string& fileName, std::string_view data);
    bool writeFileContents(const std::string& fileName, const std::string& data);
    FileStreamPtr openFile(const std::string& fileName);
    FileStreamPtr createFile(const std::string& fileName);
    bool deleteFile(const std::string& fileName);
    bool makeDir(const std::string& directory);

    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false,
                                                bool raw = false, bool recursive = false);
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive);

    static bool isFileType(const std::string& fileName, const std::string& type);
    static std::string guessFilePath(const std::string& fileName, const std::string& type);
    static std::string getFileName(const std::string& path);
    std::string createArchive(const std::map<std::string, std::string>&) { return {}; }
    std::map<std::string, std::string> decompressArchive(const std::string&) { return {}; }

    // Checksums: CRC-32 of the raw bytes as lower-case hex without leading zeros; "" when the
    // file cannot be opened. fileChecksum caches per path for the life of the process.
    std::string fileChecksum(const std::string& path);
    std::map<std::string, std::string> filesChecksums();
    std::string selfChecksum();
    // Writes the named downloads below the work directory's "upd" folder and mounts it in front.
    void updateFiles(const std::set<std::string>& files);
    // Puts the named download in place of the executable (effective at the next start).
    void updateExecutable(std::string name);

    // True when the name resolves into "/downloads": bytes there come from the network and must
    // never be run as code; the script loaders refuse them.
    bool isDownloadPath(const std::string& path) const;
    static bool isDownloadVirtualPath(std::string_view resolvedPath);

    // The executable's full path, set by the start-up.
    void setExecutablePath(std::filesystem::path path) { m_executablePath = std::move(path); }
    const std::filesystem::path& getExecutablePath() const { return m_executablePath; }

    // Hooks installed by higher layers. The script engine gives the folder of the running
    // script; the graphics layer tells whether this thread is preparing a draw pool.
    void setSourcePathProvider(std::function<std::string()> provider) { m_sourcePath = std::move(provider); }
    void setDrawPoolQuery(std::function<bool()> query) { m_inDrawPool = std::move(query); }
    // The store of finished downloads; the HTTP manager installs its own. Null restores the default.
    void setDownloadStore(std::shared_ptr<DownloadStore> store);
    const std::shared_ptr<DownloadStore>& getDownloadStore() const { return m_downloads; }

private:
    // The real path below the write directory that a write of fileName replaces.
    std::filesystem::path writePathOf(const std::string& fileName) const;
    // Opens a regular file at a resolved path for reading, or throws naming it and the cause.
    static PHYSFS_File* openRegularFile(const std::string& path);
    // The checksum of a file at a virtual path (not resolved); false when it cannot be read.
    static bool checksumVirtualFile(const std::string& path, std::string& out);
    // The bytes of a download under a resolved "/downloads/..." path, or null.
    std::shared_ptr<const std::string> findDownload(std::string_view resolvedPath) const;

    std::string m_workDir;
    std::string m_writeDir;
    std::filesystem::path m_executablePath;
    std::deque<std::string> m_searchPaths;
    std::string m_userDir;
    bool m_userDirTaken = false;
    std::function<std::string()> m_sourcePath;
    std::function<bool()> m_inDrawPool;
    std::shared_ptr<DownloadStore> m_downloads;
    std::unordered_map<std::string, std::string> m_fileChecksums;
    std::string m_selfChecksum;
    std::atomic<uint64_t> m_fileSizeLimit{DEFAULT_FILE_SIZE_LIMIT};
};

extern ResourceManager g_resources;
