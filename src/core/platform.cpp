/*
 * Implements the name tables, opening URLs and folders with the desktop, and the text and time
 * conversions behind Platform. Name lookups read function-local static maps. Opening goes through
 * urlToOpen or a directory check, then openWithDesktop, which either calls the launcher at once or
 * passes a copy of it to the scheduler with DEFERRED_OPEN_DELAY. The platform_text functions only
 * take text or numbers given to them.
 */
#include "core/platform.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

#include <absl/container/flat_hash_map.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"

namespace {

// Fixed tables; built on first use so that other static initialisers may read them.
const absl::flat_hash_map<Platform::DeviceType, std::string>& deviceShortNames()
{
    // Browser has no entry, so its short name is "" and getDeviceTypeByName never returns it.
    static const absl::flat_hash_map<Platform::DeviceType, std::string> names = {
        {Platform::Desktop, "desktop"},
        {Platform::Mobile, "mobile"},
        {Platform::Console, "console"},
    };
    return names;
}

const absl::flat_hash_map<Platform::OperatingSystem, std::string>& osShortNames()
{
    static const absl::flat_hash_map<Platform::OperatingSystem, std::string> names = {
        {Platform::Windows, "windows"}, {Platform::Linux, "linux"}, {Platform::MacOs, "macos"},
        {Platform::Android, "android"}, {Platform::Ios, "ios"},
    };
    return names;
}

// A linear search over the values; the first key whose name matches exactly is returned.
template<typename Map> auto keyOfName(const Map& map, std::string_view name, typename Map::key_type none)
{
    for (const auto& [key, value] : map)
        if (value == name)
            return key;
    return none;
}

constexpr const char* DESKTOP_OPENER = "xdg-open";

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For example, "  ab \n" has first 2 and last 3, which gives "ab". Text made only of blanks
    // gives an empty view.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    // Using <= keeps the text after the last newline, even when it is empty. For example, "a\nb\n"
    // gives "a", "b" and "", and empty text gives one empty line.
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

Platform g_platform;

std::string Platform::getDeviceShortName(DeviceType type) const
{
    if (type == DeviceNone)
        type = m_device.type;
    const auto& names = deviceShortNames();
    const auto it = names.find(type);
    // A type without a table entry gives an empty string.
    return it != names.end() ? it->second : std::string();
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    if (os == OsNone)
        os = m_device.os;
    const auto& names = osShortNames();
    const auto it = names.find(os);
    return it != names.end() ? it->second : std::string();
}

Platform::DeviceType Platform::getDeviceTypeByName(std::string_view name)
{
    return keyOfName(deviceShortNames(), name, DeviceNone);
}

Platform::OperatingSystem Platform::getOsByName(std::string_view name)
{
    return keyOfName(osShortNames(), name, OsNone);
}

bool Platform::openUrl(std::string url, bool now)
{
    auto target = platform_text::urlToOpen(url);
    if (!target) {
        g_logger.warning("refusing to open '{}': only http and https URLs are opened", url);
        return false;
    }
    return openWithDesktop(std::move(*target), now);
}

bool Platform::openDir(std::string path, bool now)
{
    std::error_code ec;
    // The error_code overloads turn a failed check into a refusal instead of an exception.
    if (path.empty() || !std::filesystem::is_directory(path, ec)) {
        g_logger.warning("refusing to open '{}': not a directory", path);
        return false;
    }
    // An absolute path can never be mistaken for an option of the opener.
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        g_logger.warning("refusing to open '{}': {}", path, ec.message());
        return false;
    }
    return openWithDesktop(absolute.string(), now);
}

bool Platform::openWithDesktop(std::string target, bool now)
{
    // Only the immediate form reports the launcher's result.
    if (now)
        return m_launcher(DESKTOP_OPENER, {target});

    // The lambda captures a copy of the launcher, so a later setLauncher does not change an open
    // that is already queued.
    auto open = [launcher = m_launcher, target = std::move(target)] { launcher(DESKTOP_OPENER, {target}); };
    m_scheduler(DEFERRED_OPEN_DELAY, std::move(open));
    return true; // the deferred result is not reported
}

void Platform::setScheduler(Scheduler scheduler)
{
    // A null scheduler falls back to g_dispatcher.scheduleCallback with the same delay.
    if (!scheduler)
        scheduler = [](int delayMillis, std::function<void()> task) {
            g_dispatcher.scheduleCallback(std::move(task), delayMillis);
        };
    m_scheduler = std::move(scheduler);
}

namespace platform_text {

std::string cpuNameFromCpuinfo(std::string_view cpuinfo)
{
    // x86 names the processor "model name"; other architectures use one of the later keys.
    static constexpr std::string_view keys[] = {"model name", "Processor", "cpu model", "Hardware", "cpu"};
    const std::vector<std::string_view> all = lines(cpuinfo);
    for (std::string_view key : keys) {
        for (std::string_view line : all) {
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            if (trimmed(line.substr(0, colon)) != key)
                continue;
            std::string_view value = trimmed(line.substr(colon + 1));
            if (!value.empty())
                return std::string(value);
        }
    }
    return {};
}

std::optional<uint64_t> residentPagesFromStatm(std::string_view statm)
{
    // Fields are separated by single blanks: skip the first, take the second.
    statm = trimmed(statm);
    const size_t start = statm.find(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    // For example, "1234 567 89" gives "567". With only two fields, find returns npos and substr
    // clamps to the end. Two blanks in a row give an empty field, which from_chars rejects.
    const std::string_view field = statm.substr(start + 1, statm.find(' ', start + 1) - start - 1);
    uint64_t pages = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), pages);
    // Any character after the digits makes the field invalid.
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return pages;
}

namespace {

constexpr int64_t EPOCH_DIFFERENCE = 11644473600; // seconds from 1601-01-01 to 1970-01-01
constexpr int64_t TICKS_PER_SECOND = 10'000'000;  // of 100 ns

} // namespace

int64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    // Rejects seconds before 1601 and seconds whose tick count would overflow int64, as well as
    // nanoseconds outside 0 to 999,999,999; all of these give 0.
    if (seconds < -EPOCH_DIFFERENCE || seconds > MAX / TICKS_PER_SECOND - EPOCH_DIFFERENCE || nanoseconds < 0 ||
        nanoseconds >= 1'000'000'000)
        return 0;
    const int64_t ticks = (seconds + EPOCH_DIFFERENCE) * TICKS_PER_SECOND;
    if (ticks > MAX - nanoseconds / 100)
        return 0;
    // For example, seconds 0 and nanoseconds 0 give 116444736000000000.
    return ticks + nanoseconds / 100;
}

int64_t unixSecondsFromFileTime(int64_t fileTime)
{
    // Division in C++ truncates toward zero, so one is subtracted for a negative remainder to
    // round down. For example, -1 gives -1 second before the epoch offset is removed.
    const int64_t seconds = fileTime / TICKS_PER_SECOND - (fileTime % TICKS_PER_SECOND < 0 ? 1 : 0);
    return seconds - EPOCH_DIFFERENCE;
}

std::string tempPathFromEnv(const char* tmpdir)
{
    std::string path = (tmpdir && *tmpdir) ? tmpdir : "/tmp/";
    // path is never empty here, so back() is valid.
    if (path.back() != '/')
        path += '/';
    return path;
}

std::optional<std::string> urlToOpen(std::string url)
{
    if (url.find("http://") == std::string::npos && url.find("https://") == std::string::npos)
        url.insert(0, "http://");

    size_t rest = 0;
    if (url.starts_with("http://"))
        rest = 7;
    else if (url.starts_with("https://"))
        rest = 8;
    else
        return std::nullopt; // another scheme that merely mentions http:// later on
    if (url.size() == rest)
        return std::nullopt;
    // Any control character or DEL anywhere in the URL refuses it.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return url;
}

} // namespace platform_text
