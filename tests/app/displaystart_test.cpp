// The program started on a display that cannot be used yet or at all: a display without a server
// fails at once with SDL's reason in the fatal message; a server that is there but does not take
// connections yet (its socket made while it starts, or reset after its last client left) is
// waited for.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quillonrun.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

const std::string kSocketDir = "/tmp/.X11-unix";
const char* kRetryNote = "did not take the connection";

// A display number that no server holds (no lock file, no socket), away from the usual ones.
int freeDisplayNumber()
{
    for (int n = 900 + static_cast<int>(getpid() % 500); n < 3000; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X" + number + "-lock") &&
            !std::filesystem::exists(kSocketDir + "/X" + number))
            return n;
    }
    return -1;
}

// Leaves a socket file at `path` that nothing listens on: connections to it are refused, as
// they are while a server that made it is still starting.
bool leaveDeadSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

TEST(DisplayStart, ADisplayWithoutAServerFailsAtOnceWithSdlsReason)
{
    const int number = freeDisplayNumber();
    ASSERT_GE(number, 0);
    const std::string display = ":" + std::to_string(number);
    TempDir dir;
    dir.write("init.lua", "print('ran')");
    const auto result = runProcess({"/usr/bin/env", "DISPLAY=" + display, kBinary}, dir.str(), kEnv, 90);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.output, "");
    const std::string lead = "FATAL ERROR: Unable to initialize the video subsystem: ";
    const std::string tail = " (DISPLAY=" + display + ")";
    const size_t start = result.errors.find(lead);
    ASSERT_NE(start, std::string::npos) << result.errors;
    const size_t end = result.errors.find(tail, start);
    ASSERT_NE(end, std::string::npos) << result.errors;
    EXPECT_GT(end, start + lead.size()) << "SDL's reason: " << result.errors;
    EXPECT_FALSE(contains(result.errors, kRetryNote)) << "nothing to wait for: " << result.errors;
}

TEST(DisplayStart, AServerThatDoesNotTakeConnectionsYetIsWaitedFor)
{
    if (access(kXvfb.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << kXvfb;
    const int number = freeDisplayNumber();
    ASSERT_GE(number, 0);
    const std::string display = ":" + std::to_string(number);
    const std::string socket = kSocketDir + "/X" + std::to_string(number);
    ::mkdir(kSocketDir.c_str(), 01777);
    ASSERT_TRUE(leaveDeadSocket(socket)) << socket;

    TempDir dir;
    // A global holds the handler: the dispatcher holds script functions weakly.
    dir.write("init.lua", "run = function() print('running') g_app.exit() end g_dispatcher.scheduleEvent(run, 50)");
    ChildProcess client;
    ChildOptions options;
    options.workingDir = dir.str();
    options.mergeErrors = true;
    ASSERT_TRUE(client.start({"/usr/bin/env", "DISPLAY=" + display, kBinary}, kEnv, options));
    std::vector<std::string> output;
    const bool waiting = readUntil(client, kRetryNote, output, 60s);
    EXPECT_TRUE(waiting) << joined(output);

    // The server comes up on that display (replacing the socket) while the program waits.
    ChildProcess server;
    ChildOptions serverOptions;
    serverOptions.mergeErrors = true;
    if (waiting) {
        ASSERT_TRUE(server.start({kXvfb, display, "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, {},
                                 serverOptions));
    }
    EXPECT_TRUE(readUntil(client, "running", output, 60s)) << joined(output);
    EXPECT_EQ(client.wait(30s), 0) << joined(output);
    if (server.running())
        server.stop();
    std::error_code ignored;
    std::filesystem::remove(socket, ignored);
}
