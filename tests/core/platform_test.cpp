/*
 * Tests Platform on Linux: starting child processes from argument vectors, path search, what
 * children inherit, device and OS name tables, file helpers, machine figures, the text parsers in
 * platform_text and the opening of URLs and folders. The parsers are fed literal input directly,
 * and the open tests replace the launcher and, where asked, the scheduler, so no opener program
 * really starts. The helpers at the top read files back, reap children and search the logger
 * history for warnings.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/platform.h"
#include "support/logexpect.h"
#include "support/tempdir.h"

namespace {

// Reads in binary so the zero bytes written by the argument helper survive; a file that cannot be
// opened gives an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for a child started with Platform::startProcess; its exit status, or -1.
int waitForExit(int pid)
{
    int status = 0;
    // Also gives -1 when the child ended by a signal, so a test expecting a real exit code fails
    // in that case too.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// True when any stored warning contains text; entries of other levels are ignored.
bool loggedWarningContaining(std::string_view text)
{
    for (const LogMessage& m : g_logger.history())
        if (m.level == Fw::LogWarning && m.message.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(PlatformProcess, ArgumentsArriveIntactWithoutAShell)
{
    // Arguments a shell would split, quote, expand or run, plus an empty one and one that looks
    // like an option, must each arrive byte for byte.
    const std::vector<std::string> args = {
        "plain", "two words",   "with \"double\" quotes", "it's", "$HOME", "`id`", "semi;colon && echo hi > x",
        "",      "back\\slash", "tab\tand\nnewline",      "*",    "-c",
    };
    TempDir dir;
    const auto out = dir.path() / "args";
    // The helper writes each argument it receives followed by a zero byte.
    std::vector<std::string> argv = {"-c", "out=$1; shift; printf '%s\\0' \"$@\" > \"$out\"", "helper", out.string()};
    // The script takes the output path as $1 and shifts it off, so "$@" is exactly args, while
    // "helper" becomes $0.
    argv.insert(argv.end(), args.begin(), args.end());

    // startProcess returns the child's pid, which the test then reaps itself.
    const int pid = Platform::startProcess("/bin/sh", argv);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitForExit(pid), 0);

    std::vector<std::string> received;
    const std::string text = readFile(out);
    // Splits on the zero terminators; a trailing piece without one fails the assertion.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        ASSERT_NE(end, std::string::npos);
        received.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(received, args);
}

TEST(PlatformProcess, ProgramNameIsSearchedInPathAndFailuresReportFalse)
{
    // A bare name is found on PATH, and the child's own exit code 3 comes back through waitpid.
    const int pid = Platform::startProcess("sh", {"-c", "exit 3"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForExit(pid), 3);

    Platform platform;
    // spawnProcess reports only a bool: a missing path, a name not on PATH and an empty name all
    // give false, and startProcess gives -1 for the missing path.
    EXPECT_TRUE(platform.spawnProcess("true", {}));
    EXPECT_FALSE(platform.spawnProcess("/nonexistent/quillon-tool", {"a"}));
    EXPECT_FALSE(platform.spawnProcess("quillon-no-such-program-in-path", {}));
    EXPECT_FALSE(platform.spawnProcess("", {}));
    EXPECT_EQ(Platform::startProcess("/nonexistent/quillon-tool", {}), -1);
}

TEST(PlatformProcess, ChildDoesNotInheritOurDescriptors)
{
    TempDir dir;
    const auto file = dir.write("open", "x");
    const int fd = ::open(file.c_str(), O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    // The child checks whether our descriptor number is open in itself; test exits with 1, so the
    // descriptor was not passed on.
    const int pid = Platform::startProcess("/bin/sh", {"-c", "test -e /proc/self/fd/" + std::to_string(fd)});
    ::close(fd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForExit(pid), 1);
}

TEST(PlatformProcess, ChildrenDoNotInheritTheDataKey)
{
    ::setenv("QUILLON_DATA_KEY", "00112233445566778899aabbccddeeff", 1);
    ::setenv("QUILLON_DATA_MASK", "5a", 1);
    ::setenv("QUILLON_DATA_KEYRING", "kept", 1); // only the exact names are withheld
    // Runs a script in a child and returns its exit code, or -2 when the child could not start, so
    // a start failure cannot pass for a shell result.
    const auto exitOf = [](const std::string& script) {
        const int pid = Platform::startProcess("/bin/sh", {"-c", script});
        return pid > 0 ? waitForExit(pid) : -2;
    };
    // ${VAR+set} expands to "set" whenever VAR exists, even empty, so test -z passes only when the
    // child lacks the variable altogether.
    EXPECT_EQ(exitOf("test -z \"${QUILLON_DATA_KEY+set}\""), 0);
    EXPECT_EQ(exitOf("test -z \"${QUILLON_DATA_MASK+set}\""), 0);
    // A longer name that only begins with a withheld one still reaches the child.
    EXPECT_EQ(exitOf("test \"$QUILLON_DATA_KEYRING\" = kept"), 0);
    EXPECT_STREQ(std::getenv("QUILLON_DATA_KEY"), "00112233445566778899aabbccddeeff") << "ours stays";
    ::unsetenv("QUILLON_DATA_KEY");
    ::unsetenv("QUILLON_DATA_MASK");
    ::unsetenv("QUILLON_DATA_KEYRING");
}

TEST(PlatformProcess, ProcessIdAndWindowClassQueries)
{
    // The process id matches getpid, and killProcess with this name reports false.
    EXPECT_EQ(g_platform.getProcessId(), ::getpid());
    EXPECT_FALSE(g_platform.killProcess("quillon"));
}

TEST(PlatformDevice, DefaultsToDesktopOnLinux)
{
    Platform platform;
    // A freshly built Platform reports a desktop Linux device.
    EXPECT_EQ(platform.getDevice(), (Platform::Device{Platform::Desktop, Platform::Linux}));
    EXPECT_TRUE(platform.isDesktop());
    EXPECT_FALSE(platform.isMobile());
    EXPECT_EQ(platform.getDeviceShortName(), "desktop");
    EXPECT_EQ(platform.getOsShortName(), "linux");
    EXPECT_EQ(platform.getOSName(), "Linux");

    // setDevice replaces the stored device; the name getters given DeviceNone or OsNone fall back
    // to it.
    platform.setDevice({Platform::Mobile, Platform::Android});
    EXPECT_TRUE(platform.isMobile());
    EXPECT_FALSE(platform.isDesktop());
    EXPECT_EQ(platform.getDeviceShortName(Platform::DeviceNone), "mobile");
    EXPECT_EQ(platform.getOsShortName(Platform::OsNone), "android");
}

TEST(PlatformDevice, ShortNameTables)
{
    const Platform platform;
    // Values 3, 5 and -1 have no short name and give an empty string; only named values are
    // checked to round-trip through getDeviceTypeByName.
    const std::pair<int, const char*> devices[] = {
        {1, "desktop"}, {2, "mobile"}, {3, ""}, {4, "console"}, {5, ""}, {-1, ""},
    };
    for (const auto& [value, name] : devices) {
        EXPECT_EQ(platform.getDeviceShortName(Platform::DeviceType(value)), name) << value;
        // Skips empty names, since the empty string must map to DeviceNone rather than to the
        // row's value.
        if (*name) {
            EXPECT_EQ(Platform::getDeviceTypeByName(name), value);
        }
    }
    const std::pair<int, const char*> systems[] = {
        {1, "windows"}, {2, "linux"}, {3, "macos"}, {4, "android"}, {5, "ios"}, {6, ""},
    };
    for (const auto& [value, name] : systems) {
        EXPECT_EQ(platform.getOsShortName(Platform::OperatingSystem(value)), name) << value;
        if (*name) {
            EXPECT_EQ(Platform::getOsByName(name), value);
        }
    }
    // Lookup is exact: unknown words, other case and surrounding space give DeviceNone, and the OS
    // lookup likewise rejects the capitalized "Linux" that getOSName returns.
    for (const char* unknown : {"browser", "Desktop", "", "desktop "})
        EXPECT_EQ(Platform::getDeviceTypeByName(unknown), Platform::DeviceNone) << unknown;
    EXPECT_EQ(Platform::getOsByName("Linux"), Platform::OsNone);
}

TEST(PlatformFiles, ExistsCopyRemove)
{
    TempDir dir;
    const std::string src = dir.write("src.txt", "new contents").string();
    const std::string dst = dir.write("dst.txt", "old").string();
    const std::string missing = (dir.path() / "missing").string();

    EXPECT_TRUE(g_platform.fileExists(src));
    // fileExists is false for a directory, a missing path and the empty string; here only the
    // regular file counts.
    EXPECT_FALSE(g_platform.fileExists(dir.str()));
    EXPECT_FALSE(g_platform.fileExists(missing));
    EXPECT_FALSE(g_platform.fileExists(""));

    EXPECT_TRUE(g_platform.copyFile(src, dst)); // replaces the existing file
    EXPECT_EQ(readFile(dst), "new contents");
    // Each failed copy, from a missing source, into a missing folder or from a directory, returns
    // false and leaves dst as it was.
    EXPECT_FALSE(g_platform.copyFile(missing, dst));
    EXPECT_FALSE(g_platform.copyFile(src, (dir.path() / "no/such/dir/f").string()));
    EXPECT_FALSE(g_platform.copyFile(dir.str(), (dir.path() / "dircopy").string()));
    EXPECT_EQ(readFile(dst), "new contents");

    EXPECT_TRUE(g_platform.removeFile(dst));
    EXPECT_FALSE(g_platform.fileExists(dst));
    // Removing a file already gone returns false, and removeFile refuses a directory, leaving it
    // in place.
    EXPECT_FALSE(g_platform.removeFile(dst));
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_FALSE(g_platform.removeFile((dir.path() / "sub").string()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
}

TEST(PlatformFiles, ModificationTimeInHundredNanosecondsSince1601)
{
    TempDir dir;
    const auto file = dir.write("f", "x");
    // 2000-01-01 00:00:00 UTC plus 123456789 ns.
    const timespec times[2] = {{946684800, 123456789}, {946684800, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // (946684800 + 11644473600) s times 10^7 gives 125911584000000000, and 123456789 ns adds
    // 1234567 units of 100 ns, the last 89 ns dropped; a missing file gives 0.
    EXPECT_EQ(g_platform.getFileModificationTime(file.string()), 125911584000000000 + 1234567);
    EXPECT_EQ(g_platform.getFileModificationTime((dir.path() / "missing").string()), 0);
}

TEST(PlatformFiles, FolderPathsEndInASlash)
{
    // Both folder paths end in '/', so a file name can be appended directly.
    const std::string temp = g_platform.getTempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(temp));

    const std::string cwd = g_platform.getCurrentDir();
    // The process's working directory with a trailing slash.
    EXPECT_EQ(cwd, std::filesystem::current_path().string() + "/");
}

TEST(PlatformFigures, ProcessorAndMemoryOfThisMachine)
{
    EXPECT_FALSE(g_platform.getCPUName().empty());
    const double total = g_platform.getTotalSystemMemory();
    const double used = g_platform.getMemoryUsage();
    // The 64 MiB bound treats the figures as bytes; this process's usage must lie between zero and
    // the total.
    EXPECT_GT(total, 64.0 * 1024 * 1024);
    EXPECT_GT(used, 0);
    EXPECT_LT(used, total);
}

TEST(PlatformText, CpuNameFromCpuinfo)
{
    const std::pair<const char*, const char*> cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\nflags\t\t: fpu\n",
         "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        // The first processor's entry wins.
        {"model name : First CPU\n\nmodel name : Second CPU\n", "First CPU"},
        // "model name" is preferred wherever it appears.
        {"Hardware\t: BCM2835\nmodel name\t: ARMv7 Processor rev 4 (v7l)\n", "ARMv7 Processor rev 4 (v7l)"},
        {"Processor\t: AArch64 Processor rev 4 (aarch64)\nprocessor\t: 0\n", "AArch64 Processor rev 4 (aarch64)"},
        {"processor\t: 0\ncpu\t\t: POWER9 (raw), altivec supported\n", "POWER9 (raw), altivec supported"},
        {"model name\t:   \nHardware\t: Board\n", "Board"},
        {"processor\t: 0\nBogoMIPS\t: 50.00\n", ""},
        {"", ""},
    };
    // A "model name" line with a value wins over "Hardware", "Processor" or "cpu" lines, values
    // are trimmed, a blank model name falls through to the other keys, the lowercase processor
    // index line is never taken, and input with none of these keys gives an empty string.
    for (const auto& [cpuinfo, name] : cases)
        EXPECT_EQ(platform_text::cpuNameFromCpuinfo(cpuinfo), name) << cpuinfo;
}

TEST(PlatformText, ResidentPagesFromStatm)
{
    // Returns the second field of statm; 2^64-1 still parses, so the full unsigned 64-bit range is
    // accepted.
    EXPECT_EQ(platform_text::residentPagesFromStatm("10942 2051 1536 242 0 1171 0\n"), 2051u);
    EXPECT_EQ(platform_text::residentPagesFromStatm("1 18446744073709551615 0"), 18446744073709551615u);
    // Empty input, a missing second field, a non-number, a negative number and trailing characters
    // all give nullopt.
    for (const char* bad : {"", "10942", "10942 x 1", "10942 -5 1", "10942 12x 1"})
        EXPECT_EQ(platform_text::residentPagesFromStatm(bad), std::nullopt) << bad;
}

TEST(PlatformText, FileTimeFromUnix)
{
    struct Case
    {
        int64_t seconds, nanoseconds, expected;
    };
    // The result is (seconds + 11644473600) * 10^7 + nanoseconds / 100, so 946684800 s and 199 ns
    // give 125911584000000000 + 1; times before 1601, a nanosecond field of 10^9 or more, or a sum
    // past INT64_MAX give 0, as the last boundary row shows when 999999999 ns push
    // 9223372036850000000 over the limit.
    const Case cases[] = {
        {0, 0, 116444736000000000},
        {946684800, 0, 125911584000000000},
        {946684800, 199, 125911584000000001}, // below 100 ns is dropped
        {-11644473600, 0, 0},                 // 1601-01-01 itself
        {-11644473600, 100, 1},
        {-11644473601, 0, 0}, // before 1601: unreadable
        {INT64_MAX, 0, 0},    // would overflow
        {922337203685 - 11644473600, 0, 9223372036850000000},
        {922337203685 - 11644473600, 999999999, 0},
        {0, 1000000000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_text::fileTimeFromUnix(c.seconds, c.nanoseconds), c.expected)
            << c.seconds << " s " << c.nanoseconds << " ns";
}

// Live reload compares file times with load times kept in whole seconds.
TEST(PlatformText, UnixSecondsFromFileTime)
{
    // The inverse divides by 10^7 rounding toward negative infinity, then subtracts 11644473600:
    // one unit before the Unix epoch gives -1, not 0, and -1 gives -11644473601.
    const std::pair<int64_t, int64_t> cases[] = {
        {116444736000000000, 0},  {116444736009999999, 0}, {125911584000000001, 946684800},
        {116444735999999999, -1}, {0, -11644473600},       {-1, -11644473601},
    };
    for (const auto& [fileTime, seconds] : cases)
        EXPECT_EQ(platform_text::unixSecondsFromFileTime(fileTime), seconds) << fileTime;
    // The round trip keeps whole seconds even with 999999999 ns added, since the fraction is
    // floored away; -86400 checks this before the epoch.
    for (const int64_t seconds : {int64_t(0), int64_t(1700000000), int64_t(-86400)})
        EXPECT_EQ(platform_text::unixSecondsFromFileTime(platform_text::fileTimeFromUnix(seconds, 999'999'999)),
                  seconds);
}

TEST(PlatformText, TempPathFromEnv)
{
    // An unset or empty value falls back to /tmp/, and a slash is appended only when missing.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"/", "/"},
    };
    for (const auto& [env, expected] : cases)
        EXPECT_EQ(platform_text::tempPathFromEnv(env), expected) << (env ? env : "(unset)");
}

TEST(PlatformText, UrlToOpen)
{
    const std::pair<const char*, const char*> accepted[] = {
        {"example.com", "http://example.com"},
        {"www.example.com/a b?c=\"d\"", "http://www.example.com/a b?c=\"d\""},
        {"https://example.com/x?y=1", "https://example.com/x?y=1"},
        {"http://example.com", "http://example.com"},
        {"-flag", "http://-flag"},
        {"javascript:alert(1)", "http://javascript:alert(1)"},
    };
    for (const auto& [url, expected] : accepted)
        EXPECT_EQ(platform_text::urlToOpen(url), std::optional<std::string>(expected)) << url;

    // Only http and https reach the desktop: another scheme that mentions http:// later is
    // not prefixed, and is refused.
    for (const char* url : {"file:///etc/passwd?http://x", "ftp://host/?https://x", " http://x", "", "http://",
                            "https://", "http://a\nb", "http://a\x7f"})
        EXPECT_EQ(platform_text::urlToOpen(url), std::nullopt) << url;
}

class PlatformOpen : public testing::Test
{
protected:
    // Records one call to the launcher: the program and its argument vector.
    struct Launch
    {
        std::string program;
        std::vector<std::string> args;
    };
    // One task handed to the scheduler, with its delay in milliseconds.
    struct Scheduled
    {
        int delay;
        std::function<void()> task;
    };

    void SetUp() override
    {
        // The fake launcher records each request and returns launcherResult, so a test decides
        // whether opening succeeds without any program starting.
        platform.setLauncher([this](const std::string& program, const std::vector<std::string>& args) {
            launches.push_back({program, args});
            return launcherResult;
        });
        // Cleared so loggedWarningContaining sees only this test's warnings.
        g_logger.clearHistory();
    }

    // Tests that call this keep delayed opens in scheduled; the others go through g_dispatcher.
    void useScheduler()
    {
        platform.setScheduler([this](int delay, std::function<void()> task) {
            scheduled.push_back({delay, std::move(task)});
        });
    }

    Platform platform;
    std::vector<Launch> launches;
    std::vector<Scheduled> scheduled;
    bool launcherResult = true;
};

TEST_F(PlatformOpen, UrlNowGivesTheUrlAsOneArgumentToTheOpener)
{
    // With true the open happens at once: the whole URL, space and semicolon included, is one
    // argument to xdg-open, and the launcher's result is returned.
    EXPECT_TRUE(platform.openUrl("example.com/a b;c", true));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, "xdg-open");
    EXPECT_EQ(launches[0].args, std::vector<std::string>{"http://example.com/a b;c"});

    launcherResult = false;
    EXPECT_FALSE(platform.openUrl("https://example.com", true));
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].args, std::vector<std::string>{"https://example.com"});
}

TEST_F(PlatformOpen, OtherSchemesAreRefusedWithAWarning)
{
    expectLog(Fw::LogWarning, "only http and https URLs are opened", 2);
    useScheduler();
    EXPECT_FALSE(platform.openUrl("file:///etc/passwd#http://", true));
    EXPECT_FALSE(platform.openUrl("smb://host/share?https://x", false));
    EXPECT_TRUE(launches.empty());
    EXPECT_TRUE(scheduled.empty());
    EXPECT_TRUE(loggedWarningContaining("file:///etc/passwd#http://"));
    EXPECT_TRUE(loggedWarningContaining("smb://host/share?https://x"));
}

TEST_F(PlatformOpen, DelayedOpeningIsScheduledAndAlwaysReportsSuccess)
{
    useScheduler();
    launcherResult = false;
    // A delayed open returns true although the launcher would fail, since launching waits for the
    // scheduled task.
    EXPECT_TRUE(platform.openUrl("example.com", false));
    EXPECT_TRUE(launches.empty());
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, 50);

    // Running the queued task by hand performs the launch.
    scheduled[0].task();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].args, std::vector<std::string>{"http://example.com"});
}

// Without a scheduler of the test's own the delayed form runs on g_dispatcher, 50 ms later.
TEST_F(PlatformOpen, DelayedOpeningRunsOnTheLogicDispatcher50MsLater)
{
    // The frozen clock makes the 50 ms delay exact: at 5049000 µs nothing has run, at 5050000 µs
    // both queued opens run; openUrl with one argument takes the delayed path.
    g_clock.freeze(true);
    g_clock.setMicros(5'000'000);
    launcherResult = false;
    EXPECT_TRUE(platform.openUrl("example.com"));
    EXPECT_TRUE(platform.openDir(".", false));
    EXPECT_TRUE(launches.empty()) << "nothing opens on the caller's thread";
    g_clock.setMicros(5'049'000);
    g_dispatcher.poll();
    EXPECT_TRUE(launches.empty());
    g_clock.setMicros(5'050'000);
    g_dispatcher.poll();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].args, std::vector<std::string>{"http://example.com"});
    g_clock.freeze(false);
}

TEST_F(PlatformOpen, DirOpensOnlyExistingDirectoriesByAbsolutePath)
{
    expectLog(Fw::LogWarning, "not a directory", 3);
    TempDir dir;
    const auto file = dir.write("file.txt", "x");

    // The temporary folder's path is already absolute and passes unchanged.
    EXPECT_TRUE(platform.openDir(dir.str(), true));
    // A relative path is made absolute before launching, so the argument begins with '/'.
    EXPECT_TRUE(platform.openDir(".", true));
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].program, "xdg-open");
    EXPECT_EQ(launches[0].args, std::vector<std::string>{dir.str()});
    ASSERT_EQ(launches[1].args.size(), 1u);
    EXPECT_EQ(launches[1].args[0].front(), '/'); // never read as an option
    EXPECT_TRUE(std::filesystem::equivalent(launches[1].args[0], std::filesystem::current_path()));

    // A regular file, a missing path and the empty string are refused without a launch, and the
    // warning names the path.
    EXPECT_FALSE(platform.openDir(file.string(), true));
    EXPECT_FALSE(platform.openDir((dir.path() / "missing").string(), false));
    EXPECT_FALSE(platform.openDir("", true));
    EXPECT_EQ(launches.size(), 2u);
    EXPECT_TRUE(loggedWarningContaining("file.txt"));
}
