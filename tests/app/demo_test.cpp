// The live demo as scripts/run.sh runs it: the demo server on a frozen island, quillon on the
// default data directory logged in to it at once, the window saved once the map shows and
// compared with the golden picture, then SIGTERM: the client logs out and ends in order, with
// no error in its log, and the server sees the logout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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

namespace {

// The window's pixels as read back through X; empty while the window cannot be read.
struct WindowShot
{
    int width = 0;
    int height = 0;
    std::vector<unsigned long> pixels; // 0xRRGGBB, row by row

    int channel(int x, int y, int c) const
    {
        return static_cast<int>((pixels[static_cast<size_t>(y) * width + x] >> (16 - 8 * c)) & 0xff);
    }
    bool lit(int x, int y) const { return (pixels[static_cast<size_t>(y) * width + x] & 0xffffff) != 0; }
};

WindowShot readWindow(Display* display, pid_t pid)
{
    WindowShot shot;
    const Window window = windowOf(display, pid);
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return shot;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return shot;
}

// Edges, inclusive, of a rectangle of the window.
struct Box
{
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* out)
{
    *out << "(" << box.left << ", " << box.top << ")-(" << box.right << ", " << box.bottom << ")";
}

// Where the map lies in a shot: the window is black around it (the bands its aspect leaves),
// so the lit span of the middle row and of a column right of the statistics line at the top.
Box mapBox(const WindowShot& shot)
{
    Box box;
    if (shot.width == 0)
        return box;
    const int row = shot.height / 2;
    const int column = shot.width * 7 / 8;
    box.left = 0;
    while (box.left < shot.width && !shot.lit(box.left, row))
        ++box.left;
    box.right = shot.width - 1;
    while (box.right >= 0 && !shot.lit(box.right, row))
        --box.right;
    box.top = 0;
    while (box.top < shot.height && !shot.lit(column, box.top))
        ++box.top;
    box.bottom = shot.height - 1;
    while (box.bottom >= 0 && !shot.lit(column, box.bottom))
        --box.bottom;
    return box;
}

// The mean of each colour channel over a box of the shot.
std::array<double, 3> meanColour(const WindowShot& shot, const Box& box)
{
    std::array<double, 3> sum{};
    long count = 0;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) {
            for (int c = 0; c < 3; ++c)
                sum[static_cast<size_t>(c)] += shot.channel(x, y, c);
            ++count;
        }
    for (double& s : sum)
        s /= static_cast<double>(std::max(1L, count));
    return sum;
}

// Whether a box is the map's as the demo lays it out in a window of that shot: keeping its
// aspect, it fills the width or the height of the window.
bool fillsTheWindow(const Box& box, const WindowShot& shot)
{
    const int w = box.right - box.left + 1;
    const int h = box.bottom - box.top + 1;
    return (box.left <= 1 && box.right >= shot.width - 2 && h > shot.height / 2) ||
           (box.top <= 1 && box.bottom >= shot.height - 2 && w > shot.width / 2);
}

// Polls the window every 50 ms until `wanted` holds for a shot of it, or the time is over; the
// last shot.
WindowShot waitForShot(Display* display, pid_t pid, const std::function<bool(const WindowShot&)>& wanted,
                       std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    WindowShot shot = readWindow(display, pid);
    while (!wanted(shot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        shot = readWindow(display, pid);
    }
    return shot;
}

// Moves the client's window to the screen's corner at a new size (a window partly off the
// screen cannot be read back whole) and waits until it shows the map laid out anew, then reads
// it a few times more: the shots, each of the new layout; empty when the window never settled
// on it.
std::vector<WindowShot> resizeAndRead(Display* display, pid_t pid, int width, int height, const Box& before)
{
    XMoveResizeWindow(display, windowOf(display, pid), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(display, False);
    // Until the client draws anew, the window shows a part of its old picture: a box of another
    // place, but also of another shape, or one that fills neither the width nor the height.
    const double aspect = static_cast<double>(before.right - before.left + 1) / (before.bottom - before.top + 1);
    const auto laidOut = [&](const WindowShot& shot) {
        if (shot.width != width || shot.height != height)
            return false;
        const Box box = mapBox(shot);
        const double shape = static_cast<double>(box.right - box.left + 1) / (box.bottom - box.top + 1);
        return box != before && fillsTheWindow(box, shot) && std::abs(shape - aspect) < 0.02 * aspect;
    };
    // On a loaded machine a read may also catch the old picture for a while, or a frame half put
    // into the window. So the layout counts once three reads in a row show the same box that
    // passes; then four shots of it are kept, several frames apart so that the means take the
    // falling rain and the drifting mist in. Any other box starts the count again.
    constexpr size_t SHOTS = 4;
    constexpr int SETTLED_READS = 3;
    const auto deadline = std::chrono::steady_clock::now() + START_TIME;
    std::vector<WindowShot> shots;
    Box settled{};
    int same = 0;
    while (shots.size() < SHOTS && std::chrono::steady_clock::now() < deadline) {
        WindowShot shot = readWindow(display, pid);
        if (!laidOut(shot)) {
            same = 0;
            shots.clear();
            std::this_thread::sleep_for(50ms);
            continue;
        }
        const Box box = mapBox(shot);
        if (same == 0 || box != settled) {
            settled = box;
            same = 1;
            shots.clear();
        } else if (same < SETTLED_READS) {
            ++same;
        } else {
            shots.push_back(std::move(shot));
        }
        std::this_thread::sleep_for(150ms);
    }
    if (shots.size() < SHOTS)
        shots.clear();
    return shots;
}

// How much the mean colour of the ground differs across an edge: the largest channel difference.
struct EdgeStep
{
    const char* edge;
    double step;
};

// For each edge of the map's box before a resize that lies inside the map's box after it, by
// how much the mean colour of a band just inside the old box differs from that of a band just
// outside it, over the shots. The bands keep off the corners and the statistics line.
std::vector<EdgeStep> stepsAtOldEdges(const std::vector<WindowShot>& shots, const Box& old, const Box& now)
{
    constexpr int BAND = 8;
    constexpr int MARGIN = 24;
    // The statistics line over the top of the map, the same in every weather, flattens what
    // lies under it.
    constexpr int STATISTICS_LINE = 40;
    struct Edge
    {
        const char* name;
        bool inside;
        Box in, out;
    };
    const int top = std::max(old.top, now.top) + MARGIN;
    const int bottom = std::min(old.bottom, now.bottom) - MARGIN;
    const int left = std::max(old.left, now.left) + MARGIN;
    const int right = std::min(old.right, now.right) - MARGIN;
    const Edge edges[] = {
        {"left",
         old.left - BAND > now.left,
         {old.left, top, old.left + BAND - 1, bottom},
         {old.left - BAND, top, old.left - 1, bottom}},
        {"right",
         old.right + BAND < now.right,
         {old.right - BAND + 1, top, old.right, bottom},
         {old.right + 1, top, old.right + BAND, bottom}},
        {"top",
         old.top - BAND > std::max(now.top, STATISTICS_LINE),
         {left, old.top, right, old.top + BAND - 1},
         {left, old.top - BAND, right, old.top - 1}},
        {"bottom",
         old.bottom + BAND < now.bottom,
         {left, old.bottom - BAND + 1, right, old.bottom},
         {left, old.bottom + 1, right, old.bottom + BAND}},
    };
    std::vector<EdgeStep> steps;
    for (const Edge& edge : edges) {
        if (!edge.inside)
            continue;
        std::array<double, 3> in{}, out{};
        for (const WindowShot& shot : shots) {
            const auto a = meanColour(shot, edge.in);
            const auto b = meanColour(shot, edge.out);
            for (size_t c = 0; c < 3; ++c) {
                in[c] += a[c] / static_cast<double>(shots.size());
                out[c] += b[c] / static_cast<double>(shots.size());
            }
        }
        double step = 0;
        for (size_t c = 0; c < 3; ++c)
            step = std::max(step, std::abs(in[c] - out[c]));
        steps.push_back({edge.name, step});
    }
    return steps;
}

} // namespace

// The window resized while the rain and mist fall: the map shader's picture, its mist, mask and
// light, covers the map as it lies after the resize, with no seam where the map lay before. The
// ground just inside and just outside the old map's edges differs by no more in the rain than it
// does in clear weather (the content alone), after the window grew and after it shrank again.
TEST(LiveDemo, TheRainAndMistFollowTheMapThroughAResize)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The rain tempers the content's differences (the mist greys it): it may differ less, and
    // more only by the rain's own noise.
    constexpr double NOISE = 5.0;
    struct Resize
    {
        int width, height;
    };
    const Resize resizes[] = {{1280, 800}, {600, 480}};
    // Per weather, per resize, per old edge inside the new map.
    std::vector<std::vector<EdgeStep>> steps[2];
    const char* weathers[] = {"clear", "rain"};
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(weathers[w]);
        ChildProcess server;
        std::string port, key;
        ASSERT_TRUE(startServer(server, port, key));
        ChildProcess client;
        ASSERT_TRUE(client.start({BIN + "/quillon", "--demo-server", "127.0.0.1:" + port, "--demo-key", key,
                                  "--demo-login", "--demo-weather", weathers[w]},
                                 {"QUILLON_LOG_STDERR=1", "QUILLON_NO_MESSAGE_BOX=1"}, {SOURCE + "/data", true}));
        std::vector<std::string> log;
        ASSERT_TRUE(readUntil(client, "demo: the map shows the island", log, START_TIME)) << joined(log);
        const auto mapShows = [](const WindowShot& shot) {
            return shot.width == 600 && shot.height == 480 && fillsTheWindow(mapBox(shot), shot);
        };
        const WindowShot first = waitForShot(display, client.pid(), mapShows, START_TIME);
        ASSERT_TRUE(mapShows(first)) << "the island never showed in a window of 600 x 480";
        Box box = mapBox(first);
        for (const Resize& resize : resizes) {
            SCOPED_TRACE(std::to_string(resize.width) + "x" + std::to_string(resize.height));
            const std::vector<WindowShot> shots =
                resizeAndRead(display, client.pid(), resize.width, resize.height, box);
            ASSERT_FALSE(shots.empty()) << "the window never showed the map at its new size; the map now at "
                                        << testing::PrintToString(mapBox(readWindow(display, client.pid())));
            const Box now = mapBox(shots.front());
            for (const WindowShot& later : shots)
                ASSERT_EQ(mapBox(later), now);
            steps[w].push_back(stepsAtOldEdges(shots, box, now));
            ASSERT_FALSE(steps[w].back().empty()) << "no edge of the old map lies inside the new one";
            box = now;
        }
        ASSERT_EQ(kill(client.pid(), SIGTERM), 0);
        std::string line;
        while (client.readLine(line, 60s))
            log.push_back(line);
        EXPECT_EQ(client.wait(30s), 0) << joined(log);
    }
    for (size_t r = 0; r < steps[1].size(); ++r) {
        ASSERT_EQ(steps[1][r].size(), steps[0][r].size());
        for (size_t e = 0; e < steps[1][r].size(); ++e) {
            const EdgeStep& clear = steps[0][r][e];
            const EdgeStep& rain = steps[1][r][e];
            EXPECT_LE(rain.step, clear.step + NOISE)
                << "after the resize to " << resizes[r].width << " x " << resizes[r].height << ", at the old map's "
                << rain.edge << " edge the rain's picture steps by " << rain.step << " (clear weather: " << clear.step
                << ")";
        }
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
