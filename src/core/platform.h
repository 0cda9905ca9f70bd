#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Operating-system services outside the window: the device the program runs as, processes,
// native file operations, opening URLs and folders with the desktop, processor and memory
// figures. Failures are reported through results only (false, 0, "" or a zero figure).
class Platform
{
public:
    enum DeviceType : int32_t
    {
        DeviceNone = 0,
        Desktop = 1,
        Mobile = 2,
        Browser = 3,
        Console = 4
    };

    enum OperatingSystem : int32_t
    {
        OsNone = 0,
        Windows = 1,
        Linux = 2,
        MacOs = 3,
        Android = 4,
        Ios = 5
    };

    struct Device
    {
        DeviceType type = DeviceNone;
        OperatingSystem os = OsNone;
        bool operator==(const Device&) const = default;
    };

    // Starts `program` with `args` (argv[1..]); true when the process was started.
    using Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
    // Runs `task` after `delayMillis` on the thread that owns deferred work.
    using Scheduler = std::function<void(int delayMillis, std::function<void()> task)>;

    static constexpr int DEFERRED_OPEN_DELAY = 50; // ms, the delayed form of openUrl/openDir

    Platform();

    void setDevice(Device device) { m_device = device; }
    Device getDevice() const { return m_device; }
    bool isDesktop() const { return m_device.type == Desktop; }
    bool isMobile() const { return m_device.type == Mobile; }
    bool isBrowser() const { return m_device.type == Browser; }
    bool isConsole() const { return m_device.type == Console; }

    // Short names of the fixed tables; DeviceNone / OsNone stand for the current device.
    std::string getDeviceShortName(DeviceType type = DeviceNone) const;
    std::string getOsShortName(OperatingSystem os = OsNone) const;
    // Reverse lookups (exact, case-sensitive); DeviceNone / OsNone when the name is unknown.
    static DeviceType getDeviceTypeByName(std::string_view name);
    static OperatingSystem getOsByName(std::string_view name);

    // The program is started directly with an argument vector; no shell sees the arguments.
    // A path without "/" is searched in PATH. The child is reaped in the background.
    bool spawnProcess(std::string process, const std::vector<std::string>& args);
    // Same start, but the caller owns the child: returns its pid, or -1.
    static int startProcess(const std::string& process, const std::vector<std::string>& args);
    int getProcessId() const;
    // Finding a process by its window class has no equivalent here: always false.
    bool isProcessRunning(std::string_view name) const;
    bool killProcess(std::string_view name);

    std::string getTempPath() const;
    std::string getCurrentDir() const;
    bool fileExists(std::string file) const;
    bool copyFile(std::string from, std::string to);
    bool removeFile(std::string file);
    // 100 ns units since 1601-01-01 UTC; 0 when the time cannot be read.
    int64_t getFileModificationTime(std::string file) const;

    // Only http and https URLs are opened; a URL without either gets "http://" in front.
    // Anything else is refused with a warning and false, also in the delayed form.
    bool openUrl(std::string url, bool now = false);
    // Only existing directories are opened.
    bool openDir(std::string path, bool now = false);

    std::string getCPUName() const;
    double getTotalSystemMemory() const;
    double getMemoryUsage() const;
    std::string getOSName() const;

    // The default launcher starts the desktop opener with spawnProcess; tests replace it.
    void setLauncher(Launcher launcher);
    // The delayed form of openUrl/openDir runs on g_dispatcher (the logic task) unless tests
    // give another scheduler; null restores that one.
    void setScheduler(Scheduler scheduler);

private:
    bool openWithDesktop(std::string target, bool now);

    Device m_device{Desktop, Linux};
    Launcher m_launcher;
    Scheduler m_scheduler;
};

extern Platform g_platform;

// Text and number conversions behind Platform, kept free of system calls.
namespace platform_text {

// The processor name from the text of /proc/cpuinfo; empty when none is given.
std::string cpuNameFromCpuinfo(std::string_view cpuinfo);
// The resident page count (second field) from the text of /proc/self/statm.
std::optional<uint64_t> residentPagesFromStatm(std::string_view statm);
// Seconds and nanoseconds since the Unix epoch as 100 ns units since 1601-01-01.
int64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
// The whole seconds since the Unix epoch of a file time (rounded down).
int64_t unixSecondsFromFileTime(int64_t fileTime);
// The temporary folder from the value of TMPDIR (null or empty: "/tmp/"), ending in "/".
std::string tempPathFromEnv(const char* tmpdir);
// The URL to hand to the desktop, or nothing when it is not an http(s) URL.
std::optional<std::string> urlToOpen(std::string url);

} // namespace platform_text
