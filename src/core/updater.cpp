/*
 * Implements the self-update steps that work on plain bytes and files: zlib CRC-32 checksums and
 * their text, the check of names from an update list, and the executable swap. swapExecutable
 * writes the body with safefile::replace and makes every later move through a FileOps table, so a
 * test can make a single step fail.
 */
#include "core/updater.h"

#include <algorithm>

#include <fmt/format.h>
#include <zlib.h>

#include "core/logger.h"
#include "core/safefile.h"

namespace updater {

// crc32(0, Z_NULL, 0) gives zlib's starting value, so this equals continuing from an empty input.
uint32_t crc32Of(std::string_view bytes) { return crc32Continue(static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), bytes); }

uint32_t crc32Continue(uint32_t previous, std::string_view bytes)
{
    uLong crc = previous;
    // zlib takes lengths as uInt: feed large buffers in chunks.
    constexpr size_t CHUNK = 1u << 30;
    // A 3 GiB buffer goes to zlib as three calls of 1 GiB, each length fitting uInt; the running
    // crc carries across the calls.
    while (!bytes.empty()) {
        const size_t n = std::min(bytes.size(), CHUNK);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<uint32_t>(crc);
}

// For example 0x00ab12cd gives "ab12cd", six characters and not eight.
std::string checksumText(uint32_t crc) { return fmt::format("{:x}", crc); }

std::string checksumOf(std::string_view bytes) { return checksumText(crc32Of(bytes)); }

std::string stripLeadingSlash(std::string name)
{
    // "/" alone stays "/", "/a" gives "a", and "//a" gives "/a", as only one slash is removed.
    if (name.size() > 1 && name.front() == '/')
        name.erase(0, 1);
    return name;
}

bool isSafeUpdateName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
        return false;
    // A drive-letter prefix ("c:") is absolute on the platforms that have one.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // A trailing slash leaves an empty last component at start == size(), so "a/" fails just like
    // "a//b" and "a/./b"; start passes size() only after the last component.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

FileOps FileOps::standard()
{
    FileOps ops;
    ops.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        return !ec;
    };
    ops.remove = [](const std::filesystem::path& file) {
        std::error_code ec;
        // False both on error and when there was no file to remove.
        return std::filesystem::remove(file, ec);
    };
    ops.size = [](const std::filesystem::path& file) -> int64_t {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        return ec ? -1 : static_cast<int64_t>(size);
    };
    return ops;
}

bool swapExecutable(const std::filesystem::path& executable, std::string_view body, const FileOps& ops)
{
    if (body.empty()) {
        g_logger.error("Updater: downloaded executable is empty");
        return false;
    }

    std::filesystem::path newFile = executable;
    newFile += ".new";
    std::filesystem::path oldFile = executable;
    oldFile += ".old";

    try {
        safefile::replace(newFile, body);
    } catch (const std::exception& e) {
        g_logger.error("Updater: cannot write {}: {}", newFile.string(), e.what());
        return false;
    }
    // A file written here starts without the execute bits; give it the running program's.
    std::error_code ec;
    const auto status = std::filesystem::status(executable, ec);
    if (!ec)
        std::filesystem::permissions(newFile, status.permissions(), ec);
    // Catches a short write before the running executable is touched; only the new file is
    // removed.
    if (ops.size(newFile) != static_cast<int64_t>(body.size())) {
        ops.remove(newFile);
        g_logger.error("Updater: downloaded executable has the wrong size");
        return false;
    }

    // Clears the backup of an earlier update so the executable's rename has a free target; its
    // result is not checked, since a first update has no backup.
    ops.remove(oldFile);
    if (!ops.rename(executable, oldFile)) {
        ops.remove(newFile);
        g_logger.error("Updater: cannot move the running executable");
        return false;
    }
    if (!ops.rename(newFile, executable)) {
        // The executable now sits under the .old name, so moving it back puts a program under the
        // original name again.
        ops.rename(oldFile, executable);
        g_logger.error("Updater: cannot place the new executable");
        return false;
    }
    g_logger.info("Updater: executable updated");
    return true;
}

} // namespace updater
