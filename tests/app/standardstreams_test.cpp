// quillon started with standard streams that cannot be written, as a launcher or a shell
// pipeline may hand them: its log goes on in its history and its scripts' callback, its
// window shows, and a close request ends it in order with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quillonrun.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// Sanitized builds with software GL start slowly.
constexpr auto kStreamsStartTime = 120s;

// The bit of SIGPIPE in the signal masks of /proc/PID/status.
constexpr uint64_t kSigpipeBit = uint64_t{1} << (SIGPIPE - 1);

// Logs a line before the window and one each second after it (the log callback also gets what
// was logged before the script ran); once two seconds of frames
// are drawn it says "shown" on standard output. At the end it says what the log callback got,
// saves its settings and says "terminated".
const char* kStreamsScript = R"(
g_configs.loadSettings('/settings.wyml')
local logged = {}
g_logger.setOnLog(function(level, message) logged[#logged + 1] = message end)
g_logger.fireOldMessages()
g_logger.info('before the window')
local seconds = 0
function g_app.onFps()
  seconds = seconds + 1
  g_logger.info('second ' .. seconds)
  if seconds == 2 then
    print('shown')
    io.stdout:flush()
  end
end
function g_app.onTerminate()
  for _, message in ipairs(logged) do print('logged: ' .. message) end
  g_configs.getSettings():setValue('closed', 'in order')
  print('terminated')
end
)";

struct ClientRun
{
    std::vector<std::string> lines; // standard output
    int status = -1;                // the exit status, -1 when it ended by a signal or never did
};

// Runs quillon on the script in its working folder until it says "shown", calls `whileShown` with its
// process, then asks it to close as SIGTERM does and waits for it.
ClientRun runUntilShown(const ChildOptions& options, const std::function<void(pid_t)>& whileShown = {})
{
    ClientRun run;
    ChildProcess client;
    if (!client.start({kBinary}, kEnv, options)) {
        ADD_FAILURE() << "quillon did not start";
        return run;
    }
    if (!readUntil(client, "shown", run.lines, kStreamsStartTime)) {
        ADD_FAILURE() << "the window never showed:\n" << joined(run.lines);
        client.wait(0s);
        return run;
    }
    if (whileShown)
        whileShown(client.pid());
    kill(client.pid(), SIGTERM);
    std::string line;
    while (client.readLine(line, 30s))
        run.lines.push_back(line);
    run.status = client.wait(5s);
    return run;
}

// A signal mask of a /proc/PID/status text ("SigIgn", "SigCgt"), from its line such as
// "SigIgn:\t0...01000".
uint64_t signalMask(const std::string& status, const std::string& name)
{
    const size_t at = status.find(name + ":\t");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no line " << name << " in:\n" << status;
        return 0;
    }
    return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// A standard error, as a launcher may hand it to the client, that takes nothing written to it.
struct UnwritableErrors
{
    const char* name;
    ChildOptions::Errors errors;
    const char* file;
};
const UnwritableErrors kReaderGone = {"a pipe whose reader has gone", ChildOptions::Errors::ReaderGone, ""};
const UnwritableErrors kFullDisk = {"a full disk", ChildOptions::Errors::File, "/dev/full"};
// Without the guard the first socket the client opens, its display connection, takes it.
const UnwritableErrors kClosedAtLaunch = {"closed at launch", ChildOptions::Errors::Closed, ""};

ChildOptions launchedIn(const TempDir& dir, const UnwritableErrors& errors)
{
    ChildOptions options;
    options.workingDir = dir.str();
    options.errors = errors.errors;
    options.errorsFile = errors.file;
    return options;
}

} // namespace

TEST(StandardStreams, ALogThatCannotBeWrittenLeavesTheClientRunning)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    struct Case
    {
        const UnwritableErrors& errors;
        // The one warning the log callback gets about it; empty where standard error takes it all.
        const char* warning;
    };
    const Case cases[] = {
        {kReaderGone,
         "WARNING: The log cannot be written to standard error (Broken pipe): it goes on in the log history only"},
        {kFullDisk, "WARNING: The log cannot be written to standard error (No space left on device): it goes on in "
                    "the log history only"},
        {kClosedAtLaunch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors.name);
        TempDir dir;
        dir.write("settings.wyml", "started: yes\n");
        dir.write("init.lua", "g_resources.setWriteDir('" + dir.str() + "')\n" + kStreamsScript);
        const ChildOptions options = launchedIn(dir, c.errors);
        std::string errorsLeadTo;
        const ClientRun run = runUntilShown(options, [&](pid_t pid) {
            std::error_code error;
            errorsLeadTo = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/2", error).string();
        });
        const std::string output = joined(run.lines);
        EXPECT_EQ(run.status, 0) << output;
        EXPECT_TRUE(contains(output, "logged: before the window")) << output;
        EXPECT_TRUE(contains(output, "logged: second 2")) << output;
        EXPECT_TRUE(contains(output, "terminated")) << output;
        int warnings = 0;
        for (const std::string& line : run.lines)
            warnings += contains(line, "cannot be written to standard error");
        EXPECT_EQ(warnings, *c.warning ? 1 : 0) << output;
        if (*c.warning) {
            EXPECT_TRUE(contains(output, std::string("logged: ") + c.warning)) << output;
        }
        if (&c.errors == &kClosedAtLaunch) {
            EXPECT_EQ(errorsLeadTo, "/dev/null");
        }
        const std::string settings = readRealFile(dir.path() / "settings.wyml");
        EXPECT_TRUE(contains(settings, "in order")) << settings;
    }
}

// The fatal path writes what standard error takes and goes on to its exit; the ordinary log is
// off, so the fatal message is the first write there.
TEST(StandardStreams, AFatalErrorEndsTheClientWithItsStatusWhateverStandardErrorTakes)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    for (const UnwritableErrors* errors : {&kReaderGone, &kFullDisk, &kClosedAtLaunch}) {
        SCOPED_TRACE(errors->name);
        TempDir dir;
        dir.write("init.lua", "print('started') io.stdout:flush() g_logger.fatal('stopping here')");
        const ChildOptions options = launchedIn(dir, *errors);
        ChildProcess client;
        ASSERT_TRUE(client.start(
            {kBinary}, {"QUILLON_NO_MESSAGE_BOX=1", "ALSOFT_DRIVERS=null", "LIBGL_ALWAYS_SOFTWARE=1"}, options));
        std::vector<std::string> lines;
        EXPECT_TRUE(readUntil(client, "started", lines, kStreamsStartTime)) << joined(lines);
        std::string line;
        while (client.readLine(line, 30s))
            lines.push_back(line);
        EXPECT_EQ(client.wait(5s), 255) << joined(lines);
    }
}

// A write to a reader that has gone fails instead of ending the client, and every road by
// which it starts a program gives that program the default action back.
TEST(StandardStreams, SigpipeNeverEndsTheClientAndItsProgramsGetTheDefault)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    TempDir dir;
    dir.write("settings.wyml", "started: yes\n");
    // Each program reports the signal masks of its own process into a file of its road.
    dir.write("init.lua",
              "g_resources.setWriteDir('" + dir.str() + "')\nlocal dir = '" + dir.str() + "'\n" + kStreamsScript + R"(
local masks = "/bin/sed -n '/^Sig\\(Ign\\|Cgt\\):/p' /proc/self/status"
g_platform.spawnProcess('/bin/sh', {'-c', 'exec ' .. masks .. ' > ' .. dir .. '/spawned.txt'})
os.execute(masks .. ' > ' .. dir .. '/shell.txt')
local pipe = io.popen(masks)
local file = io.open(dir .. '/piped.txt', 'w')
file:write(pipe:read('*a'))
file:close()
pipe:close()
)");
    ChildOptions options;
    options.workingDir = dir.str();
    std::string client;
    const ClientRun run =
        runUntilShown(options, [&](pid_t pid) { client = readRealFile("/proc/" + std::to_string(pid) + "/status"); });
    EXPECT_EQ(run.status, 0) << joined(run.lines);
    // Caught or ignored, it no longer ends the process.
    EXPECT_NE((signalMask(client, "SigIgn") | signalMask(client, "SigCgt")) & kSigpipeBit, 0u) << client;
    for (const char* road : {"spawned", "shell", "piped"}) {
        SCOPED_TRACE(road);
        const std::string masks = readRealFile(dir.path() / (std::string(road) + ".txt"));
        EXPECT_EQ(signalMask(masks, "SigIgn") & kSigpipeBit, 0u) << masks;
        EXPECT_EQ(signalMask(masks, "SigCgt") & kSigpipeBit, 0u) << masks;
    }
}

// Started with its standard error closed, the demo server still has descriptor 2 for its
// messages, not its world file or its listening socket, and says its port first as ever.
TEST(StandardStreams, TheDemoServerKeepsItsStandardErrorWhenClosedAtLaunch)
{
    ChildProcess server;
    ChildOptions options;
    options.errors = ChildOptions::Errors::Closed;
    ASSERT_TRUE(server.start({std::string(QLN_BINARY_DIR) + "/quillon-demoserver", "--frozen"}, {}, options));
    std::string first;
    ASSERT_TRUE(server.readLine(first, kStreamsStartTime));
    EXPECT_NE(first.find(' '), std::string::npos) << first; // "PORT MODULUS"
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(server.pid()) + "/fd/2", error).string(),
              "/dev/null");
    EXPECT_EQ(server.stop(), 0);
}
