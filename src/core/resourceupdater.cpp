// The checksum and self-update operations of the resource manager.

#include <fstream>
#include <sstream>

#include "core/downloadstore.h"
#include "core/logger.h"
#include "core/physfsutil.h"
#include "core/resourcemanager.h"
#include "core/updater.h"

namespace {

// The whole file at a virtual path (not resolved), or false when PhysFS cannot open it.
bool readVirtualFile(const std::string& path, std::string& out)
{
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        return false;
    out.clear();
    char chunk[64 * 1024];
    PHYSFS_sint64 got;
    while ((got = PHYSFS_readBytes(file, chunk, sizeof(chunk))) > 0)
        out.append(chunk, static_cast<size_t>(got));
    PHYSFS_close(file);
    return got == 0;
}

} // namespace

std::string ResourceManager::fileChecksum(const std::string& path)
{
    if (const auto it = m_fileChecksums.find(path); it != m_fileChecksums.end())
        return it->second;
    std::string data;
    if (!readVirtualFile(path, data))
        return {};
    std::string checksum = updater::checksumOf(data);
    m_fileChecksums.emplace(path, checksum);
    return checksum;
}

std::map<std::string, std::string> ResourceManager::filesChecksums()
{
    std::map<std::string, std::string> checksums;
    std::string data;
    for (const std::string& path : listDirectoryFiles("/", true, false, true))
        if (readVirtualFile(path, data))
            checksums[path] = updater::checksumOf(data);
    return checksums;
}

std::string ResourceManager::selfChecksum()
{
    if (!m_selfChecksum.empty())
        return m_selfChecksum;
    std::ifstream in(m_executablePath, std::ios::binary);
    if (!in.is_open())
        return {};
    std::ostringstream data;
    data << in.rdbuf();
    m_selfChecksum = updater::checksumOf(data.str());
    return m_selfChecksum;
}

void ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());

    const std::string previousWriteDir = m_writeDir;
    const std::string updateDir = m_workDir + "upd";
    std::error_code ec;
    std::filesystem::create_directories(updateDir, ec);
    setWriteDir(updateDir);

    for (const std::string& listed : files) {
        if (listed.empty())
            continue;
        const std::string name = updater::stripLeadingSlash(listed);
        // Names come from a downloaded list: nothing may land outside the update folder.
        if (!updater::isSafeUpdateName(name)) {
            g_logger.error("Refusing to update file with an unsafe name: {}", name);
            continue;
        }
        const std::shared_ptr<const std::string> download = m_downloads->getFile(name);
        if (!download) {
            g_logger.error("Cannot find file: {} in downloads", name);
            continue;
        }
        std::filesystem::create_directories(std::filesystem::path(updateDir + "/" + name).parent_path(), ec);
        PHYSFS_File* file = PHYSFS_openWrite(name.c_str());
        if (!file) {
            g_logger.error(physfsError());
            g_logger.error("Cannot write file: {}", name);
            continue;
        }
        const PHYSFS_sint64 written = PHYSFS_writeBytes(file, download->data(), download->size());
        if (PHYSFS_close(file) == 0 || written != static_cast<PHYSFS_sint64>(download->size())) {
            g_logger.error(physfsError());
            g_logger.error("Cannot write file: {}", name);
        }
    }

    if (previousWriteDir.empty()) {
        // There was no write directory before: only take the update folder away again.
        PHYSFS_setWriteDir(nullptr);
        removeSearchPath(updateDir);
        m_writeDir.clear();
    } else {
        setWriteDir(previousWriteDir);
    }
    addSearchPath(updateDir, true);
}

void ResourceManager::updateExecutable(std::string name)
{
    if (name.size() <= 2)
        g_logger.fatal("Invalid executable name");
    if (name.front() == '/')
        name.erase(0, 1);
    const std::shared_ptr<const std::string> download = m_downloads->getFile(name);
    if (!download)
        g_logger.fatal("Cannot find executable: {} in downloads", name);
    updater::swapExecutable(m_executablePath, *download);
}
