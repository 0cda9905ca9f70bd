#pragma once

#include <chrono>
#include <string>
#include <vector>
#include <sys/types.h>

struct ProcessResult
{
    int exitCode = -1;  // the exit status, or -1 when the process did not exit normally
    std::string output; // standard output
    std::string errors; // standard error
};

// Whether a program's output holds `part`.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test executable itself (empty when unknown).
std::string ownExecutable();

// Runs a program with an argument vector (no shell) in a working directory, waits for it
// and collects its output. Extra environment entries ("NAME=value") are added to ours.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
                         const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 60);
// Runs the tests of this executable that the gtest filter names, disabled ones included (tests
// meant to run only as such a child), in a process of their own, as runProcess does; all of them,
// whatever share of the tests this process runs.
ProcessResult runOwnTests(const std::string& filter, const std::string& workingDir = {},
                          const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 60);

struct ChildOptions
{
    std::string workingDir;   // empty: ours
    bool mergeErrors = false; // its standard error into the lines read as well
    // Otherwise its standard error is ours, or one a launcher may hand it.
    enum class Errors
    {
        Ours,
        Closed,     // no descriptor 2 at all
        ReaderGone, // a pipe whose reading end is closed before it starts
        File,       // errorsFile opened for writing: "/dev/full" stands for a full disk
    };
    Errors errors = Errors::Ours;
    std::string errorsFile;
};

// A child process started with an argument vector (no shell) beside the test: a peer server,
// say. It starts as from a shell: no signal blocked, SIGPIPE at its default action. Its standard output is read line by line; its standard input is a pipe that stays open
// until stop(), so a child that watches it ends when the test does. The destructor stops it.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
               const ChildOptions& options = {});
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The next line of standard output, without its line end; false at its end or after the time.
    bool readLine(std::string& line, std::chrono::milliseconds timeout);
    // Sends SIGTERM, closes its standard input and waits for it; the exit status, or -1 when it
    // did not exit normally.
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes its standard input and waits for it to exit; killed after the time. The exit
    // status, or -1.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffered;
};

// Reads the child's lines into `log` until one contains `text`; false at the end of its output
// or after the time.
bool readUntil(ChildProcess& process, const std::string& text, std::vector<std::string>& log,
               std::chrono::milliseconds timeout);
// The lines of a log, each with its line end: for a failure message.
std::string joined(const std::vector<std::string>& lines);
