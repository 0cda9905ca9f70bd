// The checksum and self-update operations of the resource manager.

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/downloadstore.h"
#include "core/logger.h"
#include "core/physfsutil.h"
#include "core/resourcemanager.h"
#include "core/safefile.h"
#include "core/stdext/string.h"
#include "core/updater.h"

namespace {

// The CRC-32 of an open file, read in pieces so that a file of any size takes little memory;
// false when it cannot be read. Closes the file.
bool checksumOpenFile(PHYSFS_File* file, std::string& out)
{
    // The CRC starts from the value of empty input, so a zero-length file still succeeds with that
    // checksum.
    uint32_t crc = updater::crc32Of({});
    std::vector<char> chunk(256 * 1024);
    PHYSFS_sint64 got;
    // Only the bytes actually read feed the CRC, so a short last piece adds no stale data from the
    // reused buffer.
    while ((got = PHYSFS_readBytes(file, chunk.data(), chunk.size())) > 0)
        crc = updater::crc32Continue(crc, std::string_view(chunk.data(), static_cast<size_t>(got)));
    PHYSFS_close(file);
    out = updater::checksumText(crc);
    // The loop ends on 0 at end of file or on a negative read error; only the first is success,
    // though out is set either way.
    return got == 0;
}

} // namespace

bool ResourceManager::checksumVirtualFile(const std::string& path, std::string& out)
{
    try {
        // Any exception from opening becomes false, giving callers one failure path.
        return checksumOpenFile(openRegularFile(path), out);
    } catch (const std::exception&) {
        return false;
    }
}

std::string ResourceManager::fileChecksum(const std::string& path)
{
    // Only successful checksums are cached, so an unreadable file returns empty and is retried on
    // the next call.
    if (const auto it = m_fileChecksums.find(path); it != m_fileChecksums.end())
        return it->second;
    std::string checksum;
    if (!checksumVirtualFile(path, checksum))
        return {};
    m_fileChecksums.emplace(path, checksum);
    return checksum;
}

std::map<std::string, std::string> ResourceManager::filesChecksums()
{
    std::map<std::string, std::string> checksums;
    std::string checksum;
    // The cache is bypassed: each file is read afresh, and files that fail are left out of the
    // map.
    for (const std::string& path : listDirectoryFiles("/", true, false, true))
        if (checksumVirtualFile(path, checksum))
            checksums[path] = checksum;
    return checksums;
}

std::string ResourceManager::selfChecksum()
{
    // Empty means not yet computed; a failed open is not cached, so a later call retries.
    if (!m_selfChecksum.empty())
        return m_selfChecksum;
    std::ifstream in(m_executablePath, std::ios::binary);
    if (!in.is_open())
        return {};
    uint32_t crc = updater::crc32Of({});
    std::vector<char> chunk(256 * 1024);
    // read fails on the last partial piece but gcount still holds its length; a 600 KiB file
    // hashes 256, 256 and 88 KiB, then gcount 0 ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        crc = updater::crc32Continue(crc, std::string_view(chunk.data(), static_cast<size_t>(in.gcount())));
    m_selfChecksum = updater::checksumText(crc);
    return m_selfChecksum;
}

void ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());

    const std::filesystem::path updateDir = m_workDir + "upd";
    std::error_code ec;
    // The error_code overload clears ec on success, so ec can be reused below; an existing folder
    // is no error.
    std::filesystem::create_directories(updateDir, ec);
    if (ec) {
        g_logger.error("Cannot create the update folder '{}': {}", stdext::escape_control(updateDir.string()),
                       ec.message());
        return;
    }

    for (const std::string& listed : files) {
        if (listed.empty())
            continue;
        // Both the safety check and the download lookup use the name without its leading slash.
        const std::string name = updater::stripLeadingSlash(listed);
        const std::string shown = stdext::escape_control(name);
        // Names come from a downloaded list: nothing may land outside the update folder.
        if (!updater::isSafeUpdateName(name)) {
            g_logger.error("Refusing to update file with an unsafe name: {}", shown);
            continue;
        }
        const std::shared_ptr<const std::string> download = m_downloads->getFile(name);
        if (!download) {
            g_logger.error("Cannot find file: {} in downloads", shown);
            continue;
        }
        const std::filesystem::path target = updateDir / name;
        // A symbolic link below the update folder must not carry a write elsewhere.
        if (!safefile::staysInside(target, updateDir)) {
            g_logger.error("Refusing to update file {}: its path leads out of the update folder", shown);
            continue;
        }
        // Subfolders in the name, such as "data/x.dat", are created below the update folder; a
        // failure skips only this file.
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) {
            g_logger.error("Cannot write file: {}: {}", shown, ec.message());
            continue;
        }
        // The file appears only complete: a failed write leaves the original visible.
        try {
            safefile::replace(target, *download);
        } catch (const std::exception& e) {
            g_logger.error("Cannot write file: {}: {}", shown, e.what());
        }
    }

    // Adding the folder only when absent keeps repeated updates from listing it twice.
    if (std::find(m_searchPaths.begin(), m_searchPaths.end(), updateDir.string()) == m_searchPaths.end())
        addSearchPath(updateDir.string(), true);
}

void ResourceManager::updateExecutable(std::string name)
{
    // The length is checked before the slash is stripped, so "/a" is too short.
    if (name.size() <= 2)
        g_logger.fatal("Invalid executable name");
    if (name.front() == '/')
        name.erase(0, 1);
    const std::shared_ptr<const std::string> download = m_downloads->getFile(name);
    if (!download)
        g_logger.fatal("Cannot find executable: {} in downloads", stdext::escape_control(name));
    updater::swapExecutable(m_executablePath, *download);
}
