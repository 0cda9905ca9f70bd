#include "net/packetlog.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/configmanager.h"
#include "core/logger.h"

namespace {

// The file last found full, as it was then. Nothing more is written to it, and it is not
// warned of again, until it holds less (it was emptied or removed) or the limit changes.
struct FullFile
{
    std::filesystem::path path; // absolute; empty while no file is full
    uintmax_t size = 0;
    uint64_t limit = 0;
};

FullFile& fullFile()
{
    static FullFile full;
    return full;
}

} // namespace

uint64_t packetlog::maxSize()
{
    const std::string text = g_configs.getIniValue(SECTION, MAX_KEY);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return DEFAULT_MAX;
    return value;
}

bool packetlog::append(std::string_view record)
{
    const uint64_t limit = maxSize();
    if (limit == 0)
        return false;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(FILE_NAME, error);
    // A file that is missing (or no file at all, which the open below refuses) holds nothing.
    uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        size = 0;
    FullFile& full = fullFile();
    if (full.path == path && full.limit == limit && size >= full.size)
        return false;
    if (size > limit || record.size() > limit - size) {
        full = {path, size, limit};
        g_logger.warning("{} holds {} bytes and has reached its limit of {} ([{}] {}): the messages that fail "
                         "to parse are no longer recorded there",
                         path.string(), size, limit, SECTION, MAX_KEY);
        return false;
    }
    std::FILE* file = std::fopen(FILE_NAME, "a");
    if (!file)
        return false;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    std::fclose(file);
    return written;
}
