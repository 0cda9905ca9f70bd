#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// The parts of the client's self-update that do not need the virtual file system: checksum
// text, the check of names taken from an update list, and the swap of the executable file.
namespace updater {

// CRC-32 as zlib computes it from its initial value.
uint32_t crc32Of(std::string_view bytes);
// The CRC-32 of the bytes so far (previous) followed by bytes: checksums of streamed files.
uint32_t crc32Continue(uint32_t previous, std::string_view bytes);
// Lower-case hexadecimal without leading zeros ("0" for a zero CRC).
std::string checksumText(uint32_t crc);
std::string checksumOf(std::string_view bytes);

// Drops the one leading "/" of a name longer than one character.
std::string stripLeadingSlash(std::string name);
// A name from an update list may only name a file below the update folder: no "..", no
// absolute path, no backslash, no empty component.
bool isSafeUpdateName(std::string_view name);

// File operations behind the executable swap; tests replace single ones to provoke failures.
struct FileOps
{
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> rename;
    std::function<bool(const std::filesystem::path&)> remove;
    // The size on disk, or -1 when it cannot be read.
    std::function<int64_t(const std::filesystem::path&)> size;

    static FileOps standard();
};

// Writes body to executable + ".new", moves the executable to executable + ".old" and the new
// file in its place. Every failure is logged and leaves a program under the executable's name;
// an empty body never replaces it. True when the new executable is in place.
bool swapExecutable(const std::filesystem::path& executable, std::string_view body,
                    const FileOps& ops = FileOps::standard());

} // namespace updater
