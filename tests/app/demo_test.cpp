// The live demo as scripts/run.sh runs it: the demo server on a frozen island, quillon on the
// default data directory logged in to it at once, the window saved once the map shows and
// compared with the golden picture, then SIGTERM: the client logs out and ends in order, with
// no error in its log, and the server sees the logout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <signal.h>

#include "graphics/image.h"
#include "support/imagecompare.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

const std::string BIN = QLN_BINARY_DIR;
const std::string SOURCE = QLN_SOURCE_DIR;
// Sanitized builds with software GL start slowly.
constexpr auto START_TIME = 120s;

std::string readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Reads lines into `log` until one contains `text`; false at the end of the output or after
// the time.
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
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(LiveDemo, ShowsTheIslandAndLogsOutOnSigterm)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    TempDir dir;
    ChildProcess server;
    ASSERT_TRUE(server.start({BIN + "/quillon-demoserver", "--frozen"}));
    std::string first;
    ASSERT_TRUE(server.readLine(first, START_TIME));
    std::istringstream words(first);
    std::string port, key;
    words >> port >> key;
    ASSERT_FALSE(port.empty() || key.empty()) << first;

    const std::string shot = (dir.path() / "demo.png").string();
    ChildProcess client;
    ASSERT_TRUE(client.start({BIN + "/quillon", "--demo-server", "127.0.0.1:" + port, "--demo-key", key, "--demo-login",
                              "--demo-screenshot", shot},
                             {"QUILLON_LOG_STDERR=1", "QUILLON_NO_MESSAGE_BOX=1"}, {SOURCE + "/data", true}));
    std::vector<std::string> log;
    ASSERT_TRUE(readUntil(client, "demo: the map shows the island", log, START_TIME)) << joined(log);
    ASSERT_TRUE(readUntil(client, "demo: the screenshot is saved", log, START_TIME)) << joined(log);
    std::vector<std::string> serverLog;
    EXPECT_TRUE(readUntil(server, "login: accepted", serverLog, 10s)) << joined(serverLog);

    // The picture, beside the golden one (written instead while QLN_UPDATE_GOLDEN is set).
    const std::string golden = SOURCE + "/tests/app/golden/demo_island.png";
    const std::string written = BIN + "/demo_island.png";
    const std::string png = readBytes(shot);
    std::ofstream(written, std::ios::binary) << png;
    if (std::getenv("QLN_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << png;
    const ImagePtr actual = Image::loadPNG(png);
    const ImagePtr expected = Image::loadPNG(readBytes(golden));
    ASSERT_TRUE(actual) << shot;
    ASSERT_TRUE(expected) << golden;
    ASSERT_EQ(actual->getSize(), expected->getSize());
    EXPECT_TRUE(
        rgbaImagesMatch(actual->getPixels(), expected->getPixels(), actual->getWidth(), actual->getHeight(), 2, 0.005))
        << "see " << written;

    // SIGTERM: the client logs out, the server ends the session, and the client closes.
    ASSERT_EQ(kill(client.pid(), SIGTERM), 0);
    std::string line;
    while (client.readLine(line, 60s))
        log.push_back(line);
    EXPECT_EQ(client.wait(30s), 0) << joined(log);
    for (const std::string& entry : log)
        EXPECT_EQ(entry.find("ERROR"), std::string::npos) << entry;
    EXPECT_TRUE(readUntil(server, "logout: the session ended", serverLog, 10s)) << joined(serverLog);
    for (const std::string& entry : serverLog)
        EXPECT_NE(entry.rfind("fault:", 0), 0u) << entry;

    // The server ends in order on SIGTERM too.
    EXPECT_EQ(server.stop(10s), 0);
}

} // namespace
