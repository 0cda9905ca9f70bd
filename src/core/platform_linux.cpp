/*
 * Implements the platform layer on Linux: starting child programs, file and directory queries, and
 * system figures read from sysinfo, sysconf and /proc. startProcess builds the argument and
 * environment arrays and spawns through a SpawnSetup, which closes inherited descriptors and
 * resets signal state in the child. launchDetached adds a detached thread that waits on the child.
 * The constructor installs launchDetached as the default launcher. Failures come back as -1,
 * false, 0 or an empty string rather than as exceptions.
 */
#include "core/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/datacipher.h"

extern char** environ;

namespace {

// Gives an empty string when the file cannot be opened, the same result as an empty file.
std::string readProcFile(const char* path)
{
    // /proc files report a size of 0, so read until the end instead of by size.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the program and lets a background thread collect its exit status, so that a
// launched program never lingers as a zombie.
bool launchDetached(const std::string& program, const std::vector<std::string>& args)
{
    // startProcess returns -1 both for an empty name and for a failed spawn, so this single check
    // covers both.
    const int pid = Platform::startProcess(program, args);
    if (pid < 0)
        return false;
    try {
        // pid is captured by value because the thread outlives this call; detaching means nobody
        // has to join it.
        std::thread([pid] {
            // Retries only while the wait is interrupted by a signal; any other error ends the
            // loop and the thread.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is only reaped when we exit; it still runs.
    }
    return true;
}

// Owns the posix_spawn attribute and file-action objects for one spawn, initialised in the
// constructor and destroyed in the destructor. Copying is deleted because two copies would destroy
// the same objects twice.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
        // Our sockets and files stay ours.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        // The child starts with no blocked signals and default handlers for those we may change.
        sigset_t mask;
        sigemptyset(&mask);
        posix_spawnattr_setsigmask(&m_attr, &mask);
        sigset_t defaults;
        sigemptyset(&defaults);
        // Handlers a process has caught are reset by exec anyway, but ignored dispositions carry
        // over into the child; listing these signals returns each one to its default action.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        // posix_spawn applies the mask and the default set only when these flags are set; without
        // them both calls above have no effect.
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&m_attr);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attr() const { return &m_attr; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

} // namespace

Platform::Platform()
{
    setLauncher(nullptr);
    setScheduler(nullptr);
}

void Platform::setLauncher(Launcher launcher)
{
    // An empty std::function tests false, so passing a null or empty launcher falls back to
    // launchDetached.
    m_launcher = launcher ? std::move(launcher) : Launcher(launchDetached);
}

int Platform::startProcess(const std::string& process, const std::vector<std::string>& args)
{
    if (process.empty())
        return -1;

    std::vector<char*> argv;
    // Two extra slots: one for the program name as argv[0] and one for the terminating null.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(process.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The data key given to us through the environment is ours alone: no child inherits it.
    std::vector<char*> env;
    // environ may be null, and the list ends at its first null entry.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto names = [&text](std::string_view name) {
            // Matches only the exact name followed by '='. With a name "K", the entry "K=1" is
            // dropped, while "KX=1" is kept because text[1] is 'X'. The size test keeps the index
            // in range.
            return text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=';
        };
        if (!names(datacipher::KeyEnvironmentVariable) && !names(datacipher::MaskEnvironmentVariable))
            env.push_back(*entry);
    }
    env.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = -1;
    // A name without a slash, such as "sh", is looked up in PATH; "./tool" or "/bin/sh" is used as
    // given.
    const bool searchPath = process.find('/') == std::string::npos;
    const int error = searchPath
                          ? posix_spawnp(&pid, process.c_str(), setup.actions(), setup.attr(), argv.data(), env.data())
                          : posix_spawn(&pid, process.c_str(), setup.actions(), setup.attr(), argv.data(), env.data());
    // posix_spawn returns an error number instead of setting errno, and pid is valid only when
    // that number is 0.
    return error == 0 ? pid : -1;
}

bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    // Calls launchDetached directly, not the launcher held in m_launcher.
    return launchDetached(process, args);
}

int Platform::getProcessId() const { return static_cast<int>(::getpid()); }

bool Platform::isProcessRunning(std::string_view) const { return false; }

bool Platform::killProcess(std::string_view) { return false; }

std::string Platform::getTempPath() const { return platform_text::tempPathFromEnv(std::getenv("TMPDIR")); }

std::string Platform::getCurrentDir() const
{
    std::error_code ec;
    // The error_code overload does not throw; on failure the result is an empty string.
    std::string dir = std::filesystem::current_path(ec).string();
    if (ec || dir.empty())
        return {};
    // The trailing slash lets callers append a file name directly.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

bool Platform::fileExists(std::string file) const
{
    struct stat st;
    // stat follows symlinks, so a link to a file counts as existing, while a directory does not.
    return !file.empty() && ::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Platform::copyFile(std::string from, std::string to)
{
    std::error_code ec;
    if (from.empty() || to.empty() || std::filesystem::is_directory(from, ec))
        return false;
    // overwrite_existing replaces the target; on failure copy_file returns false and fills ec.
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool Platform::removeFile(std::string file)
{
    // unlink refuses directories, as a file deletion should.
    return !file.empty() && ::unlink(file.c_str()) == 0;
}

int64_t Platform::getFileModificationTime(std::string file) const
{
    struct stat st;
    if (file.empty() || ::stat(file.c_str(), &st) != 0)
        return 0;
    // Returns 0 for a missing file; otherwise passes the modification time with nanosecond
    // precision.
    return platform_text::fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string Platform::getCPUName() const { return platform_text::cpuNameFromCpuinfo(readProcFile("/proc/cpuinfo")); }

double Platform::getTotalSystemMemory() const
{
    struct sysinfo info;
    if (::sysinfo(&info) != 0)
        return 0;
    // totalram is counted in mem_unit units. With totalram 2,000,000 and mem_unit 4096 the result
    // is 8,192,000,000 bytes. Multiplying as double avoids overflow in the unsigned long.
    return static_cast<double>(info.totalram) * info.mem_unit;
}

double Platform::getMemoryUsage() const
{
    const auto pages = platform_text::residentPagesFromStatm(readProcFile("/proc/self/statm"));
    // sysconf returns -1 when the value is unavailable.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!pages || pageSize <= 0)
        return 0;
    // Pages times page size gives bytes: 2560 pages × 4096 = 10,485,760.
    return static_cast<double>(*pages) * static_cast<double>(pageSize);
}

std::string Platform::getOSName() const { return "Linux"; }
