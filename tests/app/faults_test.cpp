/*
 * Runs the program on scripts and special files that provoke faults, then checks its status and
 * standard error. Fatal errors raised from scheduled logic-task events must end it with status
 * 255. A script that never returns is ended by a second signal, while copies of one signal give an
 * orderly stop that still saves the settings. A FIFO and a symlink to /dev/zero are refused, so
 * the program does not block on them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quillonrun.h"
#include "support/process.h"
#include "support/tempdir.h"

// The program run on small data folders that provoke a fault: it must report it and end
// with a failure status, or carry on, but never hang or crash.

TEST(Faults, FatalErrorsEndTheProgramFromAnyThread)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    struct Case
    {
        const char* name;
        const char* script;
        const char* message;
    };
    // Both faults are scheduled 50 ms ahead, so they happen on the running logic task rather than
    // while init.lua is loading.
    const Case cases[] = {
        {"logic task", "g_dispatcher.scheduleEvent(function() g_logger.fatal('stopping from the logic task') end, 50)",
         "FATAL ERROR: stopping from the logic task"},
        {"module that must load",
         "g_dispatcher.scheduleEvent(function() g_modules.ensureModuleLoaded('no_such_module') end, 50)",
         "FATAL ERROR: Unable to load 'no_such_module' module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("init.lua", c.script);
        const auto result = runProcess({kBinary}, dir.str(), kEnv, 60);
        EXPECT_EQ(result.exitCode, 255) << result.errors;
        EXPECT_TRUE(contains(result.errors, c.message)) << result.errors;
        // "Resource deadlock" is the message a thread produces when it tries to join itself. This
        // check, together with the one for sanitizer reports, catches a fatal exit that goes wrong
        // on the way out.
        EXPECT_FALSE(contains(result.errors, "Resource deadlock")) << result.errors;
        EXPECT_FALSE(contains(result.errors, "Sanitizer")) << result.errors;
    }
}

TEST(Faults, ASecondSignalStopsAScriptThatNeverReturns)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    TempDir dir;
    dir.write("init.lua", "g_dispatcher.scheduleEvent(function()\n"
                          "  os.execute('kill -TERM $PPID; sleep 1.5; kill -TERM $PPID')\n"
                          "  while true do end\n"
                          "end, 50)");
    const auto result = runProcess({kBinary}, dir.str(), kEnv, 60);
    // 128 + 15 = 143, the status of a process ended by SIGTERM. The busy loop never lets the close
    // request from the first signal be answered, so the second signal, sent 1.5 s later, ends the
    // program.
    EXPECT_EQ(result.exitCode, 128 + 15) << result.errors;
    EXPECT_TRUE(contains(result.errors, "ERROR: a second signal came before the close request was answered"))
        << result.errors;
}

// `timeout` sends its signal to the process and then to its group: the copies are one close
// request, and the program stops in order, its settings saved.
TEST(Faults, CopiesOfOneSignalStopTheProgramInOrder)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    TempDir dir;
    dir.write("settings.wyml", "started: yes\n");
    // The settings file already exists, and onTerminate changes it. Finding "in order" in the file
    // afterwards proves that onTerminate ran and that the settings were then written out. The two
    // signals 0.1 s apart are one close request, which gives status 0 instead of the 143 of the
    // previous test.
    dir.write("init.lua", "g_resources.setWriteDir('" + dir.str() +
                              "')\n"
                              "g_configs.loadSettings('/settings.wyml')\n"
                              "function g_app.onTerminate()\n"
                              "  g_configs.getSettings():setValue('closed', 'in order') print('terminated')\n"
                              "end\n"
                              "g_dispatcher.scheduleEvent(function()\n"
                              "  os.execute('kill -TERM $PPID; sleep 0.1; kill -TERM $PPID')\n"
                              "end, 50)");
    const auto result = runProcess({kBinary}, dir.str(), kEnv, 60);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(contains(result.output, "terminated")) << result.output << result.errors;
    const std::string settings = readRealFile(dir.path() / "settings.wyml");
    EXPECT_TRUE(contains(settings, "in order")) << settings;
}

TEST(Faults, SpecialFilesAreRefusedInsteadOfBlocking)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    TempDir dir;
    // A FIFO with no writer would block an open or read. /dev/zero never ends. Both must be
    // refused as "not a regular file" while the program carries on and exits with status 0.
    ASSERT_EQ(::mkfifo((dir.path() / "config.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path() / "settings.wyml");
    dir.write("init.lua", "local ok = g_configs.loadSettings('/settings.wyml')\n"
                          "print(ok and 'loaded' or 'refused')\n"
                          "g_dispatcher.scheduleEvent(function() g_app.exit() end, 50)");
    const auto result = runProcess({kBinary}, dir.str(), kEnv, 60);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(contains(result.errors, "unable to open file '/config.ini': not a regular file")) << result.errors;
    EXPECT_TRUE(contains(result.errors, "unable to open file '/settings.wyml': not a regular file")) << result.errors;
}
