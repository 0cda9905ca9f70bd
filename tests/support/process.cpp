/*
 * Starts other programs for tests. runProcess() and runOwnTests() fork, exec and collect stdout
 * and stderr until both close or a deadline passes. ChildProcess spawns a program with pipes to
 * its stdin and stdout for a conversation in lines. After start(), a caller reads with readLine()
 * or readUntil() and finishes with wait() or stop(); the destructor stops a child that still runs.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// The process's own environment, copied into the children's.
extern char** environ;

std::string ownExecutable()
{
    char path[4096];
    // readlink() writes no terminating NUL, so the length it returns makes the string; on failure
    // the result is empty.
    const ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return size > 0 ? std::string(path, size_t(size)) : std::string();
}

namespace {

// Ours, less the variables whose names start one of `dropped`, with the extra entries added.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extraEnv,
                                          const std::vector<std::string>& dropped = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool drop = false;
        for (const std::string& name : dropped)
            drop = drop || entry.rfind(name + "=", 0) == 0;
        if (!drop)
            env.push_back(entry);
    }
    // Nobody can close a modal box in a test.
    env.emplace_back("QUILLON_NO_MESSAGE_BOX=1");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

ProcessResult runWithEnvironment(const std::vector<std::string>& argv, const std::string& workingDir,
                                 const std::vector<std::string>& env, int timeoutSeconds)
{
    ProcessResult result;
    int out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of the executed program; the descriptors made by dup2()
    // in the child do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;

    // The pointers stay valid because argv and env outlive the exec and the parent's use.
    std::vector<char*> cargs, cenv;
    for (const auto& a : argv)
        cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    for (const auto& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // As from a shell, whatever this process does with the signal.
        signal(SIGPIPE, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // A failed chdir() exits with 127, the same code as a failed execve().
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0)
            _exit(127);
        execve(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
    // The parent drops its write ends, or read() would never see end of file.
    close(out[1]);
    close(err[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The whole run shares one deadline; at the deadline the child is killed, and waitpid()
        // below reaps it.
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll() goes back to check the deadline.
        if (poll(fds, 2, static_cast<int>(left)) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is taken too, so that the read of 0 bytes at end of file closes the stream;
            // a descriptor set to -1 is ignored.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.output : result.errors).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);

    int status = 0;
    waitpid(pid, &status, 0);
    // exitCode is set only on a normal exit; a child killed by a signal leaves it at its default.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workingDir,
                         const std::vector<std::string>& extraEnv, int timeoutSeconds)
{
    return runWithEnvironment(argv, workingDir, childEnvironment(extraEnv), timeoutSeconds);
}

ProcessResult runOwnTests(const std::string& filter, const std::string& workingDir,
                          const std::vector<std::string>& extraEnv, int timeoutSeconds)
{
    // The child runs the tests named whatever share of the tests this process runs.
    return runWithEnvironment({ownExecutable(), "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"},
                              workingDir, childEnvironment(extraEnv, {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}),
                              timeoutSeconds);
}

ChildProcess::~ChildProcess()
{
    if (running())
        stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         const ChildOptions& options)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // Unlike childEnvironment(), this passes the whole environment on and adds nothing of its own.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargs, cenv;
    for (const auto& a : argv)
        cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    for (const auto& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    // The write end of a pipe whose reader has gone: the reader is closed before the child starts.
    int errorsPipe[2] = {-1, -1};
    // With the read end closed, the child's writes to stderr hit a pipe without readers. That
    // raises SIGPIPE, which is reset to its default action below.
    if (!options.mergeErrors && options.errors == ChildOptions::Errors::ReaderGone) {
        if (pipe2(errorsPipe, O_CLOEXEC) != 0) {
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            return false;
        }
        close(errorsPipe[0]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // mergeErrors wins over options.errors: stderr goes to the same pipe as stdout.
    if (options.mergeErrors) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    } else {
        switch (options.errors) {
        case ChildOptions::Errors::Ours: break;
        case ChildOptions::Errors::Closed: posix_spawn_file_actions_addclose(&actions, STDERR_FILENO); break;
        case ChildOptions::Errors::ReaderGone:
            posix_spawn_file_actions_adddup2(&actions, errorsPipe[1], STDERR_FILENO);
            break;
        case ChildOptions::Errors::File:
            // Opened without O_CREAT, so the file must already exist.
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorsFile.c_str(), O_WRONLY, 0);
            break;
        }
    }
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask unblocks every signal in the child; the set then gets SIGPIPE so that it is
    // reset to the default action.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, cargs[0], &actions, &attributes, cargs.data(), cenv.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends whether or not the spawn worked, so end of file reaches
    // the reader.
    close(in[0]);
    close(out[1]);
    if (errorsPipe[1] >= 0)
        close(errorsPipe[1]);
    if (failed != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    m_pid = pid;
    m_input = in[1];
    m_output = out[0];
    // Drops text left over from an earlier child.
    m_buffered.clear();
    return true;
}

// Returns a buffered line first, even after the pipe has closed. Text after the last newline is
// never returned as a line.
bool ChildProcess::readLine(std::string& line, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const size_t end = m_buffered.find('\n'); end != std::string::npos) {
            line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return true;
        }
        if (m_output < 0)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{m_output, POLLIN, 0};
        // A timeout or interruption loops back to the deadline check.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(m_output, buffer, sizeof(buffer));
        if (n <= 0) {
            close(m_output);
            m_output = -1;
        } else {
            m_buffered.append(buffer, static_cast<size_t>(n));
        }
    }
}

int ChildProcess::stop(std::chrono::milliseconds timeout)
{
    if (!running())
        return -1;
    // SIGTERM first; wait() sends SIGKILL if the child is still there when the timeout ends.
    kill(m_pid, SIGTERM);
    return wait(timeout);
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (!running())
        return -1;
    // Closing stdin first lets a child that reads its input see end of file and exit.
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd none{-1, 0, 0};
        // poll() with no descriptors serves as a 5 ms sleep between checks.
        poll(&none, 0, 5);
    }
    if (done == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (m_output >= 0) {
        close(m_output);
        m_output = -1;
    }
    // -1 when the child was killed by a signal or waitpid() failed.
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every line read, the matching one included, is appended to log, so a caller can show what came
// before.
bool readUntil(ChildProcess& process, const std::string& text, std::vector<std::string>& log,
               std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!process.readLine(line, left))
            return false;
        log.push_back(line);
        if (contains(line, text))
            return true;
    }
    return false;
}

// Every line gets a newline after it: {"a", "b"} gives "a\nb\n".
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
