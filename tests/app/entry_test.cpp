/*
 * Runs the built program in a fresh work directory holding an init.lua and checks its exit status,
 * standard output and standard error. Help requests are answered before any script runs, but only
 * once the work directory is found. A missing display or a failing entry script is fatal with
 * status 255. A running program reports, through its script handlers, the order in which it starts
 * and stops.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "quillonrun.h"
#include "support/process.h"
#include "support/tempdir.h"

TEST(Entry, HelpPrintsTheUsageTextOnceTheWorkDirectoryIsFound)
{
    TempDir dir;
    // The script raises an error if it ever runs, so an exit status of 0 with only the usage text
    // shows that the help path skipped every script.
    dir.write("init.lua", "error('the help request must not run scripts')");
    for (const std::string arg : {"--help", "-h", "/?"}) {
        const auto result = runProcess({kBinary, "x", arg}, dir.str(), kEnv);
        EXPECT_EQ(result.exitCode, 0) << arg;
        EXPECT_EQ(result.output, startup::usageText(kBinary)) << arg;
    }
}

// Written through a shell, which hands the client its standard output as a launcher may.
TEST(Entry, HelpFailsWhenItsTextCannotBeWritten)
{
    TempDir dir;
    dir.write("init.lua", "error('the help request must not run scripts')");
    struct Case
    {
        const char* name;
        const char* redirection;
        int exitCode;
    };
    const Case cases[] = {
        {"a full disk", ">/dev/full", EXIT_FAILURE},
        // Nothing takes the text, and nothing else takes the descriptor.
        {"closed at launch", ">&-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inside sh -c, "$0" is the next argument, kBinary, and exec replaces the shell, so the
        // client itself inherits the redirected or closed standard output.
        const auto result = runProcess({"/bin/sh", "-c", std::string("exec \"$0\" x --help ") + c.redirection, kBinary},
                                       dir.str(), kEnv);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
        EXPECT_EQ(result.errors, "");
    }
}

TEST(Entry, NoWorkDirectoryIsFatalEvenForHelp)
{
    TempDir dir; // no init.lua here, nor beside the executable
    // Both a plain start and a help request must fail the same way, with nothing written to
    // standard output.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{kBinary}, {kBinary, "--help"}}) {
        const auto result = runProcess(argv, dir.str(), kEnv);
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find("Unable to find work directory, the application cannot be initialized."),
                  std::string::npos)
            << result.errors;
    }
}

TEST(Entry, NoDisplayIsFatalBeforeAnyScriptRuns)
{
    TempDir dir;
    dir.write("init.lua", "print('ran')");
    // Both display variables are removed, so neither an X nor a Wayland display is left to open.
    const auto result =
        runProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", kBinary}, dir.str(), kEnv, 90);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("Unable to open the window: no display"), std::string::npos) << result.errors;
}

TEST(Entry, FailingEntryScriptIsFatal)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    TempDir dir;
    dir.write("init.lua", "error('entry script broke')");
    // These upper-case forms are not taken as help: the entry script runs, and its error becomes
    // fatal.
    const auto result = runProcess({kBinary, "-H", "--HELP"}, dir.str(), kEnv);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(result.errors.find("entry script broke"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("Unable to run script init.lua!"), std::string::npos) << result.errors;
}

TEST(Entry, RunsTheLoopAndStopsInOrder)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    struct Case
    {
        const char* name;
        const char* stop;     // how the running script asks to stop, from onFps
        const char* expected; // the events the scripts saw
        int exitCode;
    };
    // Each stop string is spliced into onFps. Plain exit never reaches onClose, so "close" is
    // missing and the exit code 3 carries through. $PPID is the program, which is the parent of
    // the shell that os.execute starts.
    const Case cases[] = {
        {"exit", "g_app.setExitCode(3) g_app.exit()", "init hidden run fps visible exit terminate", 3},
        // The signal becomes one close request; the first onClose vetoes, so a second signal
        // is needed... and ignored: the loop only stops through the scheduled exit.
        {"vetoed signal",
         "vetoes = 1 os.execute('kill -TERM $PPID') g_dispatcher.scheduleEvent(function() os.execute('kill -TERM "
         "$PPID') "
         "g_dispatcher.scheduleEvent(function() g_app.exit() end, 300) end, 300)",
         "init hidden run fps visible close exit terminate", 0},
        {"signal", "os.execute('kill -TERM $PPID')", "init hidden run fps visible close exit terminate", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The second entry reads "hidden" because isRunning() is still false while init.lua runs.
        // The fpsSeen guard makes the stop code run only once.
        dir.write("init.lua", std::string(R"(
local seen = {}
local function see(what) seen[#seen + 1] = what end
see('init')
see(g_app.isRunning() and 'running' or 'hidden')
vetoes = 0
function g_app.onRun() see('run') end
local fpsSeen = false
function g_app.onFps(fps)
  if fpsSeen then return end
  fpsSeen = true
  see('fps')
  if g_app.isRunning() then see('visible') end
  )") + c.stop + R"(
end
function g_app.onClose() see('close') if vetoes > 0 then vetoes = vetoes - 1 return true end end
function g_app.onExit() see('exit') end
function g_app.onTerminate() see('terminate') print(table.concat(seen, ' ')) end
)");
        const auto result = runProcess({kBinary}, dir.str(), kEnv, 90);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
        // Only onTerminate prints, so the whole output is the one joined line of events.
        EXPECT_EQ(result.output, std::string(c.expected) + "\n") << result.errors;
    }
}
