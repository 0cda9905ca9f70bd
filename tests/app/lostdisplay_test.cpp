// quillon on an X server of its own: its window carries the application's title, and when the
// display goes away (the server ends, the window is destroyed from outside) the program stops
// in order, saving its settings, with a failure status and a log line.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/graphicalapplication.h"
#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/modulemanager.h"
#include "core/resourcemanager.h"
#include "fwapi/fwapi.h"
#include "graphics/applicationdrawevents.h"
#include "platform/platformwindow.h"
#include "quillonrun.h"
#include "script/luainterface.h"
#include "support/process.h"
#include "support/tempdir.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with ordinary names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "Quillon - Tessaly";

// A private X server; the display name it took, empty when it did not start.
std::string startServer(ChildProcess& server)
{
    ChildOptions options;
    options.mergeErrors = true;
    if (!server.start({kXvfb, "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, options))
        return {};
    std::string line;
    while (server.readLine(line, 30s))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return ":" + line;
    return {};
}

// A text property of a window as its bytes, empty when it has none.
std::string textProperty(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    return text;
}

// The top-level window whose name (WM_NAME and _NET_WM_NAME) is the title, 0 when none is.
Window findWindowByName(Display* display, const std::string& title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            if (textProperty(display, children[i], "WM_NAME") == title &&
                textProperty(display, children[i], "_NET_WM_NAME") == title)
                found = children[i];
        XFree(children);
    }
    return found;
}

// A display of its own in front of the test's X server that passes every byte both ways until
// told to stop reading what its clients send, as a server that has gone away would: a client's
// next request then meets a closed reader before any read of its own has seen the end, which
// a killed server leaves to chance.
class XRelay
{
public:
    XRelay() = default;
    XRelay(const XRelay&) = delete;
    XRelay& operator=(const XRelay&) = delete;
    ~XRelay()
    {
        if (m_thread.joinable()) {
            m_quit = true;
            wake();
            m_thread.join();
        }
        for (const auto& [client, server] : m_links) {
            close(client);
            close(server);
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0)
                close(fd);
    }

    // Listens as a free display and relays to the server of `serverDisplay` (":N"). The
    // display name for its clients, empty when none could be had.
    std::string start(const std::string& serverDisplay)
    {
        m_serverPath = "/tmp/.X11-unix/X" + serverDisplay.substr(1);
        if (pipe2(m_wake, O_CLOEXEC) != 0)
            return {};
        // Clients try the abstract socket of a display first.
        for (int number = 400; number < 500 && m_listener < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::copy(name.begin(), name.end(), address.sun_path + 1);
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
                m_listener = fd;
                m_name = ":" + std::to_string(number);
            } else {
                close(fd);
            }
        }
        if (m_listener >= 0)
            m_thread = std::thread([this] { relay(); });
        return m_name;
    }

    // From now on the clients' writes fail; what the server sends still reaches them.
    void stopReading()
    {
        m_stopReading = true;
        wake();
    }

private:
    void wake() { [[maybe_unused]] const ssize_t written = write(m_wake[1], "x", 1); }

    void accept()
    {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(m_serverPath.begin(), m_serverPath.end(), address.sun_path);
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(client);
            if (server >= 0)
                close(server);
            return;
        }
        m_links.emplace_back(client, server);
    }

    // Passes what `from` has to `to`; false at its end, on an error, or when nothing waits and
    // `flags` holds MSG_DONTWAIT.
    static bool pass(int from, int to, int flags = 0)
    {
        char buffer[65536];
        const ssize_t n = recv(from, buffer, sizeof(buffer), flags);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = write(to, buffer + done, static_cast<size_t>(n - done));
            if (written <= 0)
                return false;
            done += written;
        }
        return true;
    }

    // What the client sent before its writes began to fail still reaches the server, and the
    // server's answers still reach the client: a client that waits for the reply to a request
    // it did send is not left waiting.
    void stopReadingClients()
    {
        for (const auto& [client, server] : m_links) {
            shutdown(client, SHUT_RD);
            while (pass(client, server, MSG_DONTWAIT)) { }
        }
    }

    void relay()
    {
        bool stopped = false;
        while (!m_quit) {
            if (m_stopReading && !stopped) {
                stopped = true;
                stopReadingClients();
            }
            // The listener, then each link's client and server end; a client end no longer read
            // is left out of the poll, not out of the list.
            std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {stopped ? -1 : m_listener, POLLIN, 0}};
            for (const auto& [client, server] : m_links) {
                fds.push_back({stopped ? -1 : client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) <= 0)
                continue;
            if (fds[0].revents) {
                char drained[64];
                [[maybe_unused]] const ssize_t n = read(m_wake[0], drained, sizeof(drained));
                continue;
            }
            // Either side gone: the other sees the end as well.
            std::vector<std::pair<int, int>> open;
            for (size_t i = 0; i < m_links.size(); ++i) {
                const auto [client, server] = m_links[i];
                const bool ended = ((fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) && !pass(client, server)) ||
                                   ((fds[3 + 2 * i].revents & (POLLIN | POLLHUP)) && !pass(server, client));
                if (!ended) {
                    open.push_back(m_links[i]);
                } else {
                    close(client);
                    close(server);
                }
            }
            m_links = std::move(open);
            if (fds[1].revents & POLLIN)
                accept();
        }
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::string m_name;
    std::string m_serverPath;
    std::atomic<bool> m_stopReading{false};
    std::atomic<bool> m_quit{false};
    // Client and server end of each connection; the relay thread's alone while it runs.
    std::vector<std::pair<int, int>> m_links;
    std::thread m_thread;
};

struct Outcome
{
    int status = -1;
    std::string output;
    std::chrono::steady_clock::duration took{};
};

using TakeAway = std::function<void(ChildProcess& server, Display* display, XRelay& relay)>;

// Runs quillon on the display (through a relay, if `relayed`) until it shows its window, then
// takes the display away and waits for it to end.
Outcome loseDisplay(const TempDir& dir, bool relayed, const TakeAway& takeAway)
{
    Outcome outcome;
    ChildProcess server;
    const std::string name = startServer(server);
    if (name.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return outcome;
    }
    XRelay relay;
    const std::string clientDisplay = relayed ? relay.start(name) : name;
    if (clientDisplay.empty()) {
        ADD_FAILURE() << "the relay found no free display";
        return outcome;
    }
    ChildProcess client;
    ChildOptions options;
    options.workingDir = dir.str();
    options.mergeErrors = true;
    EXPECT_TRUE(client.start(
        {"/usr/bin/env", "DISPLAY=" + clientDisplay, kBinary},
        {"QUILLON_LOG_STDERR=1", "QUILLON_NO_MESSAGE_BOX=1", "ALSOFT_DRIVERS=null", "LIBGL_ALWAYS_SOFTWARE=1"},
        options));
    std::string line;
    while (client.readLine(line, 90s) && line != "shown")
        outcome.output += line + "\n";
    if (line != "shown") {
        ADD_FAILURE() << "the window never showed:\n" << outcome.output;
        return outcome;
    }

    Display* display = XOpenDisplay(name.c_str());
    if (!display) {
        ADD_FAILURE() << "cannot open " << name;
        return outcome;
    }
    const auto start = std::chrono::steady_clock::now();
    takeAway(server, display, relay);
    // Output ends when the process does; it is never left waiting.
    while (client.readLine(line, 20s))
        outcome.output += line + "\n";
    outcome.took = std::chrono::steady_clock::now() - start;
    outcome.status = client.wait(5s);
    if (server.running()) {
        XCloseDisplay(display);
        server.stop();
    }
    return outcome;
}

const char* kScript = R"(
g_configs.loadSettings('/settings.wyml')
function g_app.onTerminate()
  g_configs.getSettings():setValue('closed', 'in order')
  print('terminated')
end
local shown = false
function g_app.onFps()
  if shown then return end
  shown = true
  io.stderr:write('shown\n')
end
)";

// A frame drawn in every pass: the window's connection is written all the time.
const char* kDrawingScript = R"(
local tick = 0
g_dispatcher.cycleEvent(function()
  tick = tick + 1
  g_ui.getRootWidget():setBackgroundColor(tick % 2 == 0 and '#203040' or '#304050')
end, 5)
)";

} // namespace

TEST(LostDisplay, TheProgramStopsInOrderWithAFailureStatus)
{
    if (access(kXvfb.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << kXvfb;
    struct Case
    {
        const char* name;
        bool relayed;
        TakeAway takeAway;
        const char* reason;
    };
    const Case cases[] = {
        {"the server ends", false,
         [](ChildProcess& server, Display* display, XRelay&) {
             // Found by its name, as tools find windows.
             EXPECT_NE(findWindowByName(display, kTitle), 0u) << "no window named " << kTitle;
             XCloseDisplay(display);
             kill(server.pid(), SIGKILL);
             server.wait(5s);
         },
         "the connection to the display was closed"},
        {"the window is destroyed from outside", false,
         [](ChildProcess&, Display* display, XRelay&) {
             const Window window = findWindowByName(display, kTitle);
             ASSERT_NE(window, 0u) << "no window named " << kTitle;
             XDestroyWindow(display, window);
             XSync(display, False);
         },
         "the window was destroyed"},
        // A write that meets the closed connection first must fail, not end the process.
        {"the server stops reading while frames are drawn", true,
         [](ChildProcess&, Display*, XRelay& relay) { relay.stopReading(); },
         "the connection to the display was closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("settings.wyml", "started: yes\n");
        dir.write("init.lua", "g_resources.setWriteDir('" + dir.str() + "')\n" + kScript + kDrawingScript);
        const Outcome outcome = loseDisplay(dir, c.relayed, c.takeAway);
        EXPECT_EQ(outcome.status, EXIT_FAILURE) << outcome.output;
        EXPECT_TRUE(contains(outcome.output, std::string("The display was lost (") + c.reason + "): the program stops"))
            << outcome.output;
        EXPECT_TRUE(contains(outcome.output, "terminated")) << outcome.output;
        EXPECT_LT(outcome.took, 2s) << outcome.output;
        const std::string settings = readRealFile(dir.path() / "settings.wyml");
        EXPECT_TRUE(contains(settings, "in order")) << settings;
    }
}

namespace {

// Where the threads of the loop meet a lost display is chosen here: the window layer tells it
// on the thread that met it, from inside the window system's error handling.
struct WindowSystem : PlatformWindow
{
    using PlatformWindow::notifyDisplayLost;
};

[[noreturn]] void loseDisplayHere(std::string_view reason) { (g_window.*&WindowSystem::notifyDisplayLost)(reason); }

// The threads that met the loss while another one stops the program, and now wait.
std::mutex s_waitingMutex;
std::condition_variable s_waitingChanged;
int s_waiting = 0;

[[noreturn]] void waitForTheEnd()
{
    {
        std::lock_guard lock(s_waitingMutex);
        ++s_waiting;
    }
    s_waitingChanged.notify_all();
    for (;;)
        pause();
}

void awaitWaitingThreads(int count)
{
    std::unique_lock lock(s_waitingMutex);
    if (!s_waitingChanged.wait_for(lock, std::chrono::seconds(30), [count] { return s_waiting >= count; }))
        std::fprintf(stderr, "no thread waited\n");
}

// How the display is lost in one run of the program: `first` runs on the logic task in one of
// its passes, between two steps as its own call to the window system does; `duringStop` runs in
// the stop, as it unloads the modules.
struct Loss
{
    const char* name;
    std::function<void()> first;
    std::function<void()> duringStop;
    // The reason the log line gives, or the message of a stop that did not end.
    std::string told;
    bool saved;
};

const std::vector<Loss>& losses()
{
    static const auto onMainThread = [](std::string reason) {
        g_windowDispatcher.addEvent([reason] { loseDisplayHere(reason); });
    };
    static const std::vector<Loss> list = {
        {"logic",
         [] { loseDisplayHere("met on the logic task"); },
         {},
         "The display was lost (met on the logic task): the program stops",
         true},
        {"main",
         [] { onMainThread("met on the main thread"); },
         {},
         "The display was lost (met on the main thread): the program stops",
         true},
        {"main-then-logic",
         [] {
             onMainThread("met on the main thread");
             awaitWaitingThreads(1);
             loseDisplayHere("met on the logic task too");
         },
         {},
         "The display was lost (met on the main thread): the program stops",
         true},
        {"logic-then-another-during-the-stop", [] { loseDisplayHere("met on the logic task"); },
         [] {
             std::thread([] { loseDisplayHere("met on another thread"); }).detach();
             awaitWaitingThreads(1);
         },
         "The display was lost (met on the logic task): the program stops", true},
        {"a-stop-that-never-ends", [] { loseDisplayHere("met on the logic task"); },
         [] {
             for (;;)
                 pause();
         },
         "ERROR: the display was lost and the program did not stop in time: stopping at once", false},
    };
    return list;
}

// Nothing to draw; the logic task's first pass with the window shown loses the display.
class LosingDrawEvents : public ApplicationDrawEvents
{
public:
    explicit LosingDrawEvents(const Loss& loss) : m_loss(loss) { }
    void preLoad() override { }
    void draw(DrawPoolType) override { }
    bool canDraw(DrawPoolType type) const override
    {
        if (type == DrawPoolType::FOREGROUND_UI && g_app.isRunning() && !m_lost.exchange(true))
            m_loss.first();
        return false;
    }
    bool requiresAsyncTextures() const override { return false; }
    bool forcesAsyncTextures() const override { return false; }
    void setLoadingAsyncTexture(bool) override { }
    void doMapScreenshot(std::string) override { }

private:
    const Loss& m_loss;
    mutable std::atomic<bool> m_lost{false};
};

} // namespace

// Run by the test below in a process of its own, in the folder of its settings: the program,
// with its settings and modules, until it loses its display as QLN_LOST_DISPLAY says.
TEST(LostDisplayChild, DISABLED_RunsUntilTheDisplayIsLost)
{
    const char* name = std::getenv("QLN_LOST_DISPLAY");
    ASSERT_TRUE(name && hasDisplay());
    const Loss* found = nullptr;
    for (const Loss& loss : losses())
        if (loss.name == std::string_view(name))
            found = &loss;
    ASSERT_TRUE(found) << name;
    const Loss& loss = *found;

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    g_resources.init("qln_app_tests");
    g_app.setLuaRegistration(registerFrameworkLuaFunctions);
    g_app.setServiceHooks({
        [] { g_configs.createSettings(); },
        [] { g_configs.terminate(); },
        [&loss] {
            if (loss.duringStop)
                loss.duringStop();
            g_modules.unloadModules();
            g_modules.clear();
        },
    });
    g_app.setLostDisplayWait(waitForTheEnd);
    std::vector<std::string> args = {"quillon"};
    g_app.init(args, new GraphicalApplicationContext(32, std::make_shared<LosingDrawEvents>(loss)));
    g_lua.runBuffer("g_resources.setWriteDir('" + std::filesystem::current_path().string() + "')\n" + kScript);
    g_app.run();
    ADD_FAILURE() << "the loop ended";
}

// However the threads meet the loss, first the logic task or the main thread, one after the
// other, or one while another stops the program, the program stops once and in order.
TEST(LostDisplay, EveryThreadThatMeetsItLeavesTheStopToOne)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    for (const Loss& loss : losses()) {
        SCOPED_TRACE(loss.name);
        TempDir dir;
        dir.write("settings.wyml", "started: yes\n");
        const ProcessResult result = runOwnTests("LostDisplayChild.*", dir.str(),
                                                 {std::string("QLN_LOST_DISPLAY=") + loss.name, "QUILLON_LOG_STDERR=1",
                                                  "ALSOFT_DRIVERS=null", "LIBGL_ALWAYS_SOFTWARE=1"},
                                                 120);
        const std::string output = result.output + result.errors;
        EXPECT_EQ(result.exitCode, EXIT_FAILURE) << output;
        EXPECT_TRUE(contains(result.errors, loss.told)) << output;
        EXPECT_TRUE(contains(result.output, "terminated")) << output;
        EXPECT_FALSE(contains(result.errors, "no thread waited")) << output;
        EXPECT_FALSE(contains(result.errors, "stopping at once") && loss.saved) << output;
        const std::string settings = readRealFile(dir.path() / "settings.wyml");
        EXPECT_EQ(contains(settings, "in order"), loss.saved) << settings;
    }
}
