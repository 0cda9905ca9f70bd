/*
 * Keeps one PhysFS view of the file system: a work directory found at start-up, an ordered list of
 * mounted search paths, and a single write directory. Reads pass through resolvePath. Names under
 * "/downloads" are answered from the download store. Other names are read through PhysFS up to the
 * file size limit, and the body is decrypted when it carries the data cipher's header. Writes go
 * around PhysFS to the real write directory through safefile. init must come before any mount.
 * terminate waits for every outstanding background-write hold, then shuts PhysFS down and forgets
 * every path, so a later init starts afresh.
 */
#include "core/resourcemanager.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

#include "core/application.h"
#include "core/backgroundwrites.h"
#include "core/datacipher.h"
#include "core/downloadstore.h"
#include "core/logger.h"
#include "core/physfsutil.h"
#include "core/platform.h"
#include "core/safefile.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "core/updater.h"

// The single global instance; its constructor gives it an empty in-memory download store.
ResourceManager g_resources;

namespace {

constexpr std::string_view DownloadsDir = "/downloads";

// The organisation and compact names of the application object; the defaults before one exists.
std::pair<std::string, std::string> applicationNames()
{
    // Consulted before the application object exists as well as after, so the built-in pair stands
    // in until then.
    if (g_application)
        return {g_application->getOrganizationName(), g_application->getCompactName()};
    return {"wyqn", "quillon"};
}

} // namespace

// Starts with a store so that findDownload and the other download lookups have one from the first
// call.
ResourceManager::ResourceManager() : m_downloads(std::make_shared<MemoryDownloadStore>()) { }

ResourceManager::~ResourceManager() = default;

bool ResourceManager::init(const char* argv0)
{
    // Calling init twice is harmless: PhysFS is started only when it is not already running, and
    // PHYSFS_init returns 0 on failure.
    if (!PHYSFS_isInit() && PHYSFS_init(argv0) == 0)
        return false;
    PHYSFS_permitSymbolicLinks(1);
    return true;
}

namespace {

// Never destroyed: a hold may be released by a pool thread while statics are going away.
struct BackgroundWrites
{
    // Guards count and pairs with done.
    std::mutex mutex;
    std::condition_variable done;
    // Number of holds still alive; waitForAll returns once it reaches 0.
    int count = 0;
};
BackgroundWrites& backgroundWrites()
{
    // Function-local static initialisation is thread-safe, and the object is never deleted, so the
    // reference captured by each hold stays valid.
    static auto* writes = new BackgroundWrites;
    return *writes;
}

} // namespace

std::shared_ptr<void> backgroundwrites::hold()
{
    BackgroundWrites& writes = backgroundWrites();
    std::lock_guard lock(writes.mutex);
    ++writes.count;
    // A shared_ptr built from a null pointer still runs its deleter when its last copy goes away,
    // so dropping every copy of one hold decrements the count exactly once.
    return std::shared_ptr<void>(nullptr, [&writes](void*) {
        std::lock_guard lock(writes.mutex);
        // Waiters are woken only at zero, the one state their predicate accepts.
        if (--writes.count == 0)
            writes.done.notify_all();
    });
}

void backgroundwrites::waitForAll()
{
    BackgroundWrites& writes = backgroundWrites();
    std::unique_lock lock(writes.mutex);
    // The predicate guards against spurious wake-ups and returns at once when the count is already
    // 0.
    writes.done.wait(lock, [&writes] { return writes.count == 0; });
}

void ResourceManager::terminate()
{
    // Waits first, so no background write is still in progress when PhysFS is shut down and the
    // paths are cleared.
    backgroundwrites::waitForAll();
    if (PHYSFS_isInit())
        PHYSFS_deinit();
    m_workDir.clear();
    m_writeDir.clear();
    m_searchPaths.clear();
    // The user directory belongs to the file system's run; a new one takes the names afresh.
    m_userDir.clear();
    m_userDirTaken = false;
}

std::vector<std::string> ResourceManager::workDirCandidates(const std::string& currentDir, const std::string& baseDir,
                                                            const std::string& compactName)
{
    // Tried in this order. With baseDir "/opt/app/" and compactName "x" the list is currentDir,
    // "/opt/app/", "/opt/app//game_data/", "/opt/app/../" and "/opt/app/../share/x/".
    return {currentDir, baseDir, baseDir + "/game_data/", baseDir + "../", baseDir + "../share/" + compactName + "/"};
}

bool ResourceManager::findWorkDir(const std::string& name)
{
    std::error_code ec;
    std::string currentDir = std::filesystem::current_path(ec).generic_string();
    // Normalises any backslashes so every candidate uses '/'.
    std::replace(currentDir.begin(), currentDir.end(), '\\', '/');
    currentDir += "/";
    const char* base = PHYSFS_getBaseDir();
    // A null base dir becomes "", and findWorkDirIn skips empty candidates.
    return findWorkDirIn(workDirCandidates(currentDir, base ? base : "", applicationNames().second), name);
}

bool ResourceManager::findWorkDirIn(const std::vector<std::string>& candidates, const std::string& name)
{
    for (const std::string& dir : candidates) {
        // Append flag 0 mounts the candidate at the front of the search path.
        if (dir.empty() || PHYSFS_mount(dir.c_str(), nullptr, 0) == 0)
            continue;
        if (PHYSFS_exists(name.c_str())) {
            g_logger.debug("Found work dir at '{}'", dir);
            // The work directory is mounted but is not recorded in m_searchPaths.
            m_workDir = dir;
            return true;
        }
        // Candidates that do not hold the name are unmounted again, so at most the one that was
        // found stays mounted.
        PHYSFS_unmount(dir.c_str());
    }
    return false;
}

std::string ResourceManager::getUserDir()
{
    // Only a successful lookup is cached; after a failure the next call tries again.
    if (!m_userDirTaken) {
        // PhysFS crashes when asked before it is initialised.
        if (!PHYSFS_isInit())
            return {};
        // The application's names as they are now, kept from here on.
        const auto [organization, compactName] = applicationNames();
        // PhysFS creates this directory when it is missing and returns it with a trailing
        // separator, so the name can be appended directly.
        const char* dir = PHYSFS_getPrefDir(organization.c_str(), compactName.c_str());
        if (!dir)
            return {};
        m_userDir = dir;
        m_userDirTaken = true;
    }
    return m_userDir;
}

bool ResourceManager::setupUserWriteDir(const std::string& name)
{
    const std::string user = getUserDir();
    const std::string path = user + name;
    // Tries the folder directly first. Otherwise it writes into the user directory, creates the
    // folder there and retries. For user ".../app/" and name "data" the result is ".../app/data".
    if (PHYSFS_setWriteDir(path.c_str()) != 0)
        return setWriteDir(path);
    if (PHYSFS_setWriteDir(user.c_str()) != 0 && PHYSFS_mkdir(name.c_str()) != 0)
        return setWriteDir(path);
    g_logger.error("Unable to create write directory '{}': {}", path, physfsError());
    return false;
}

bool ResourceManager::setWriteDir(const std::string& writeDir, bool)
{
    // On failure m_writeDir and the search list are left untouched.
    if (PHYSFS_setWriteDir(writeDir.c_str()) == 0) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, physfsError());
        return false;
    }
    // Unmounts the previous write directory so the search path holds only the current one.
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    // Appended at the back, so the write directory has the lowest lookup priority. The method
    // still returns true when this mount fails, because the write directory itself is set.
    if (!addSearchPath(writeDir, false))
        g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    // PhysFS prepends for 0 and appends for 1.
    const int append = pushFront ? 0 : 1;
    std::string mounted = path;
    if (PHYSFS_mount(path.c_str(), nullptr, append) == 0) {
        // Captured now, because the retries below overwrite PhysFS's last error.
        const std::string error = physfsError();
        bool found = false;
        // Retries the name relative to each recorded entry in list order, and the first join that
        // mounts is kept. With entry "/game/" and path "mods/a.zip" it tries "/game/mods/a.zip".
        for (const std::string& entry : m_searchPaths) {
            const std::string joined = entry + path;
            if (PHYSFS_mount(joined.c_str(), nullptr, append) != 0) {
                mounted = joined;
                found = true;
                break;
            }
        }
        if (!found) {
            g_logger.error("Unable to add search path '{}': {}", stdext::escape_control(path), error);
            return false;
        }
    }
    // m_searchPaths mirrors the mount order and records the name that actually mounted, so
    // removeSearchPath can unmount it by that name.
    if (pushFront)
        m_searchPaths.push_front(mounted);
    else
        m_searchPaths.push_back(mounted);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    // PhysFS unmounts only by the exact mounted name; on failure the list stays unchanged.
    if (PHYSFS_unmount(path.c_str()) == 0)
        return false;
    const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if (it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    const auto files = listDirectoryFiles(packagesDir);
    // listDirectoryFiles returns the names sorted. Walking them in reverse while pushing each to
    // the front leaves the alphabetically first in front: "b.pak" is pushed, then "a.pak", giving
    // a then b.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const std::string& file = *it;
        // The extension is compared exactly and case-sensitively at the end of the name.
        if (file.size() < packageExt.size() ||
            file.compare(file.size() - packageExt.size(), packageExt.size(), packageExt) != 0)
            continue;
        // The real path of the package: its search-path entry followed by the folder and name.
        const std::string virtualPath = resolvePath(packagesDir + "/" + file);
        // getRealDir names the mounted directory or archive that holds the file.
        const std::string package = getRealDir(virtualPath) + virtualPath;
        addSearchPath(package, true);
    }
}

bool ResourceManager::isDownloadVirtualPath(std::string_view resolvedPath)
{
    if (!resolvedPath.starts_with(DownloadsDir))
        return false;
    // The check at the boundary rejects "/downloadsX" and accepts both "/downloads" and
    // "/downloads/...".
    return resolvedPath.size() == DownloadsDir.size() || resolvedPath[DownloadsDir.size()] == '/';
}

bool ResourceManager::isDownloadPath(const std::string& path) const { return isDownloadVirtualPath(resolvePath(path)); }

std::shared_ptr<const std::string> ResourceManager::findDownload(std::string_view resolvedPath) const
{
    // At least one character must follow "/downloads/", so "/downloads/" on its own, 11 characters
    // long, is rejected.
    if (!isDownloadVirtualPath(resolvedPath) || resolvedPath.size() <= DownloadsDir.size() + 1 || !m_downloads)
        return nullptr;
    // Strips only the folder name and keeps the slash: "/downloads/a/b.txt" becomes "/a/b.txt".
    return m_downloads->getFile(resolvedPath.substr(DownloadsDir.size()));
}

void ResourceManager::setDownloadStore(std::shared_ptr<DownloadStore> store)
{
    // A null store is replaced with a fresh empty one, so m_downloads is never left null.
    m_downloads = store ? std::move(store) : std::make_shared<MemoryDownloadStore>();
}

bool ResourceManager::fileExists(const std::string& fileName)
{
    const std::string path = resolvePath(fileName);
    // Download names are answered from the store alone and never from PhysFS.
    if (isDownloadVirtualPath(path))
        return findDownload(path) != nullptr;
    return PHYSFS_exists(path.c_str()) && !directoryExists(path);
}

bool ResourceManager::directoryExists(const std::string& directoryName)
{
    const std::string path = resolvePath(directoryName);
    // The downloads folder counts as a directory even though PhysFS has no entry for it.
    if (path == DownloadsDir || path == std::string(DownloadsDir) + "/")
        return true;
    PHYSFS_Stat stat;
    // PHYSFS_stat returns 0 when the name is not found.
    return PHYSFS_stat(path.c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

std::string ResourceManager::resolvePath(const std::string& path) const
{
    std::string resolved;
    // Absolute names are kept as they are. A relative name gets the running script's folder unless
    // this thread prepares a draw pool: with source "mods/x", "a.png" becomes "/mods/x/a.png", but
    // only "/a.png" inside a draw pool. Without a provider the result is "//a.png", which is
    // collapsed below.
    if (path.starts_with('/'))
        resolved = path;
    else if (!m_inDrawPool || !m_inDrawPool())
        resolved = "/" + (m_sourcePath ? m_sourcePath() : std::string()) + "/" + path;
    else
        resolved = "/" + path;

    // Collapse every run of separators to one.
    std::string out;
    out.reserve(resolved.size());
    // For example, "/a//b///c/" becomes "/a/b/c/"; a trailing slash is kept.
    for (const char c : resolved) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

std::string ResourceManager::getRealDir(const std::string& path)
{
    const char* dir = PHYSFS_getRealDir(resolvePath(path).c_str());
    // PhysFS returns null when no mounted entry holds the name.
    return dir ? dir : "";
}

std::string ResourceManager::getRealPath(const std::string& path) { return getRealDir(path) + "/" + path; }

int64_t ResourceManager::getFileTime(const std::string& fileName)
{
    // Returns 0 when the real file cannot be stat'ed.
    return g_platform.getFileModificationTime(getRealPath(fileName));
}

std::string ResourceManager::readFileContents(const std::string& fileName)
{
    const std::string path = resolvePath(fileName);
    // Download bytes are returned as stored, without the header check and decryption applied
    // below.
    if (const auto download = findDownload(path))
        return *download;

    PHYSFS_File* file = openRegularFile(path);

    // The length PhysFS reports is only a hint: the buffer holds exactly the bytes read.
    std::string data;
    // Read once, so both size checks in this call use the same limit even if another thread
    // changes it.
    const uint64_t limit = m_fileSizeLimit.load(std::memory_order_relaxed);
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    // A length of -1, meaning unknown, skips this early test; the loop still enforces the limit.
    if (length > 0 && static_cast<uint64_t>(length) > limit) {
        PHYSFS_close(file);
        throw stdext::exception("unable to read file '{}': its {} bytes exceed the limit of {} bytes", path, length,
                                limit);
    }
    if (length > 0)
        data.reserve(static_cast<size_t>(length));
    char chunk[65536];
    for (;;) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, chunk, sizeof(chunk));
        // The error text is taken before the handle is closed, and the handle is closed on every
        // exit, because nothing else owns it.
        if (got < 0) {
            const std::string error = physfsError();
            PHYSFS_close(file);
            throw stdext::exception("unable to read file '{}': {}", path, error);
        }
        if (got == 0)
            break;
        // Counts the bytes actually read, so a file longer than its reported length still stops at
        // the limit: with a limit of 100 and 90 bytes already held, 20 more give 110 and the read
        // throws.
        if (data.size() + static_cast<uint64_t>(got) > limit) {
            PHYSFS_close(file);
            throw stdext::exception("unable to read file '{}': it exceeds the limit of {} bytes", path, limit);
        }
        data.append(chunk, static_cast<size_t>(got));
    }
    PHYSFS_close(file);

    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // Data without the header is returned as read.
    if (!datacipher::hasHeader(bytes, data.size()))
        return data;
    const datacipher::Counter counter = datacipher::counterOf(bytes);
    std::string body = data.substr(datacipher::HeaderSize);
    // The key stream is applied in place to the bytes after the header, starting at offset 0, with
    // the counter taken from the header.
    datacipher::applyKeyStream(counter, 0, reinterpret_cast<uint8_t*>(body.data()), body.size());
    return body;
}

void ResourceManager::readFileStream(const std::string& fileName, std::iostream& out)
{
    const std::string contents = readFileContents(fileName);
    // An empty file only sets eofbit and leaves the stream's contents untouched. Read errors
    // propagate as exceptions from readFileContents.
    if (contents.empty()) {
        out.setstate(std::ios::eofbit);
        return;
    }
    // Clears any earlier error state so the write is not refused, then rewinds so the caller reads
    // from the first byte.
    out.clear();
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.seekg(0, std::ios::beg);
}

std::filesystem::path ResourceManager::writePathOf(const std::string& fileName) const
{
    const char* writeDir = PHYSFS_getWriteDir();
    if (!writeDir)
        throw stdext::exception("no write directory is set");
    std::string name;
    // Drops leading slashes and collapses repeated ones: "//a//b" becomes "a/b".
    for (const char c : fileName)
        if (c != '/' || (!name.empty() && name.back() != '/'))
            name.push_back(c);
    // The same names PhysFS accepts for writing: nothing may climb out of the write directory.
    if (!updater::isSafeUpdateName(name))
        throw stdext::exception("'{}' is not a valid file name", fileName);
    // A real path for writing directly, outside PhysFS.
    return std::filesystem::path(writeDir) / name;
}

void ResourceManager::writeFile(const std::string& fileName, std::string_view data)
{
    try {
        // Any exception, including one from writePathOf, is rethrown with the file name in front.
        safefile::replace(writePathOf(fileName), data);
    } catch (const std::exception& e) {
        throw stdext::exception("unable to write file '{}': {}", fileName, e.what());
    }
}

bool ResourceManager::writeFileContents(const std::string& fileName, const std::string& data)
{
    try {
        writeFile(fileName, data);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("{}", e.what());
        return false;
    }
}

PHYSFS_File* ResourceManager::openRegularFile(const std::string& path)
{
    // A FIFO would block the open forever and a device such as /dev/zero never ends: only
    // regular files are read (archives hold nothing else).
    if (!PHYSFS_isInit())
        throw stdext::exception("unable to open file '{}': the file system is not started",
                                stdext::escape_control(path));
    // PhysFS does not tell them apart from files: ask the real folder the name comes from.
    if (const char* dir = PHYSFS_getRealDir(path.c_str())) {
        struct stat st;
        const std::string real = std::string(dir) + "/" + path;
        // Applies only when the real directory is a folder; for an archive, stat of that name does
        // not find a directory and the check is skipped. If stat of the file fails, PhysFS decides
        // at open time.
        if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode))
            throw stdext::exception("unable to open file '{}': not a regular file", stdext::escape_control(path));
    }
    // PHYSFS_openRead returns null on failure, and its last error explains why.
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", stdext::escape_control(path), physfsError());
    return file;
}

FileStreamPtr ResourceManager::openFile(const std::string& fileName)
{
    const std::string path = resolvePath(fileName);
    PHYSFS_File* file = openRegularFile(path);
    return std::make_shared<FileStream>(path, file, false);
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    // The name is used unresolved, relative to the PhysFS write directory.
    PHYSFS_File* file = PHYSFS_openWrite(fileName.c_str());
    if (!file)
        throw stdext::exception("failed to create file '{}': {}", fileName, physfsError());
    return std::make_shared<FileStream>(fileName, file, true);
}

bool ResourceManager::deleteFile(const std::string& fileName)
{
    // PHYSFS_delete acts only inside the write directory.
    return PHYSFS_delete(resolvePath(fileName).c_str()) != 0;
}

bool ResourceManager::makeDir(const std::string& directory) { return PHYSFS_mkdir(directory.c_str()) != 0; }

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw,
                                                             bool recursive)
{
    std::vector<std::string> files;
    // raw skips resolution and passes the name to PhysFS exactly as given.
    const std::string path = raw ? directoryPath : resolvePath(directoryPath);
    char** list = PHYSFS_enumerateFiles(path.c_str());
    if (!list)
        return files;
    for (char** it = list; *it; ++it) {
        std::string name = *it;
        // Avoids "//name" when listing the root.
        const std::string childPath = path == "/" ? "/" + name : path + "/" + name;
        if (fullPath)
            name = childPath;
        // Nested folders are tested and listed by their own path, not as if below the root.
        if (recursive && directoryExists("/" + childPath)) {
            // Folders are expanded into their contents and are not listed themselves.
            auto inner = listDirectoryFiles(childPath, fullPath, raw, recursive);
            files.insert(files.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        } else {
            files.push_back(std::move(name));
        }
    }
    PHYSFS_freeList(list);
    // Sorted after recursion, so the whole result is in byte order; searchAndAddPackages relies on
    // this.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    // The result keeps the directory iterator's order and is not sorted, unlike
    // listDirectoryFiles.
    if (!fs::exists(path))
        return files;
    for (const auto& entry : fs::directory_iterator(path)) {
        if (recursive && entry.is_directory()) {
            auto inner = getDirectoryFiles(entry.path().string(), filenameOnly, recursive);
            files.insert(files.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        } else {
            // generic_string uses '/' as the separator.
            files.push_back(filenameOnly ? entry.path().filename().string() : entry.path().generic_string());
        }
    }
    return files;
}

bool ResourceManager::isFileType(const std::string& fileName, const std::string& type)
{
    const std::string suffix = "." + type;
    // For example ("a.png", "png") is true, while ("png", "png") is false because the name is
    // shorter than ".png".
    return fileName.size() >= suffix.size() &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ResourceManager::guessFilePath(const std::string& fileName, const std::string& type)
{
    // Appends ".type" unless the name already ends with it: ("a", "png") gives "a.png".
    return isFileType(fileName, type) ? fileName : fileName + "." + type;
}

std::string ResourceManager::getFileName(const std::string& path)
{
    // Either separator ends the directory part: "a\\b/c.txt" gives "c.txt", and a name with no
    // separator is returned whole.
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}
