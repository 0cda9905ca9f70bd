// The live demo as scripts/run.sh runs it: the demo server on a frozen island, quillon on the
// default data directory logged in to it at once, the window saved once the map shows and
// compared with the golden picture, then SIGTERM: the client logs out and ends in order, with
// no error in its log, and the server sees the logout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <signal.h>

#include "graphics/image.h"
#include "support/imagecompare.h"
#include "support/process.h"
#include "support/tempdir.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with ordinary names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The demo server on a frozen island; false when it did not start.
bool startServer(ChildProcess& server, std::string& port, std::string& key)
{
    std::string first;
    if (!server.start({BIN + "/quillon-demoserver", "--frozen"}) || !server.readLine(first, START_TIME))
        return false;
    std::istringstream words(first);
    words >> port >> key;
    return !port.empty() && !key.empty();
}

// The top-level window of a process on the display, found by its _NET_WM_PID; 0 while none.
Window windowOf(Display* display, pid_t pid)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid)
                found = children[i];
            if (data)
                XFree(data);
        }
        XFree(children);
    }
    return found;
}

// Of the parts of the window that no widget of the login screen covers (the login window of
// 300 x 236 in the middle, the news at the top of the left half), the pixels that are not the
// clear colour (black), every other one counted; -1 when the window cannot be read.
int litPixelsOutsideTheWidgets(Display* display, pid_t pid)
{
    const Window window = windowOf(display, pid);
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return -1;
    const int width = attributes.width;
    const int height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const int cx = width / 2;
    const int cy = height / 2;
    struct Band
    {
        int left, top, right, bottom;
    };
    // Above the login window right of the news, and below it (its status line may run wider).
    const Band bands[] = {{cx - 140, 0, width, cy - 128}, {0, cy + 128, width, height}};
    int lit = 0;
    for (const Band& band : bands)
        for (int y = std::max(0, band.top); y < std::min(height, band.bottom); y += 2)
            for (int x = std::max(0, band.left); x < std::min(width, band.right); x += 2)
                lit += (XGetPixel(image, x, y) & 0xffffff) != 0;
    XDestroyImage(image);
    return lit;
}

// Polls the window every 50 ms until `wanted` holds for its lit pixels, or the time is over;
// the last count.
int waitForWindow(Display* display, pid_t pid, const std::function<bool(int)>& wanted,
                  std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int lit = litPixelsOutsideTheWidgets(display, pid);
    while (!wanted(lit) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        lit = litPixelsOutsideTheWidgets(display, pid);
    }
    return lit;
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

// The server ends the game: the login window comes back, and nothing of the map stays on the
// screen around it, neither the island nor the rain and mist the map shader drew over it.
TEST(LiveDemo, NothingOfTheMapStaysOnceTheServerEndsTheGame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // Reading a window that is just going away must not end the test.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"clear weather", {}}, {"rain and mist", {"--demo-rain"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess server;
        std::string port, key;
        ASSERT_TRUE(startServer(server, port, key));
        std::vector<std::string> argv = {BIN + "/quillon", "--demo-server", "127.0.0.1:" + port, "--demo-key", key,
                                         "--demo-login"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ChildProcess client;
        ASSERT_TRUE(client.start(argv, {"QUILLON_LOG_STDERR=1", "QUILLON_NO_MESSAGE_BOX=1"}, {SOURCE + "/data", true}));
        std::vector<std::string> log;
        ASSERT_TRUE(readUntil(client, "demo: the map shows the island", log, START_TIME)) << joined(log);
        const auto someLit = [](int lit) { return lit > 0; };
        const int shown = waitForWindow(display, client.pid(), someLit, START_TIME);
        ASSERT_GT(shown, 0) << "the island never showed around the login window's place";

        EXPECT_EQ(server.stop(10s), 0);
        ASSERT_TRUE(readUntil(client, "demo: the game ended; the login window shows", log, 30s)) << joined(log);
        const auto noneLit = [](int lit) { return lit == 0; };
        const int left = waitForWindow(display, client.pid(), noneLit, 15s);
        EXPECT_EQ(left, 0) << "pixels of the map still drawn beside the login window";

        ASSERT_EQ(kill(client.pid(), SIGTERM), 0);
        std::string line;
        while (client.readLine(line, 60s))
            log.push_back(line);
        EXPECT_EQ(client.wait(30s), 0) << joined(log);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

// The client on its own data without a game server, its window closed by a signal: it ends in
// order with status 0. In sanitizer builds the leak check at exit must still find the graphics
// driver loaded (the window's end unloads it otherwise), or the driver's own allocations count
// as leaks that its suppressions no longer match.
TEST(LiveClient, EndsWithStatusZeroOnASignal)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ChildProcess client;
    ASSERT_TRUE(client.start({BIN + "/quillon"}, {"QUILLON_LOG_STDERR=1", "QUILLON_NO_MESSAGE_BOX=1"},
                             {SOURCE + "/data", true}));
    std::vector<std::string> log;
    ASSERT_TRUE(readUntil(client, "init.lua: data directory loaded", log, START_TIME)) << joined(log);
    // The login screen is drawn: the window shows.
    const auto readable = [](int lit) { return lit >= 0; };
    const int lit = waitForWindow(display, client.pid(), readable, START_TIME);
    EXPECT_GE(lit, 0) << "the window never showed";
    XSetErrorHandler(previous);
    XCloseDisplay(display);

    ASSERT_EQ(kill(client.pid(), SIGTERM), 0);
    std::string line;
    while (client.readLine(line, 60s))
        log.push_back(line);
    EXPECT_EQ(client.wait(30s), 0) << joined(log);
    EXPECT_FALSE(contains(joined(log), "LeakSanitizer")) << joined(log);
}
