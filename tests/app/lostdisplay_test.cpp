// quillon on an X server of its own: its window carries the application's title, and when the
// display goes away (the server ends, the window is destroyed from outside) the program stops
// in order, saving its settings, with a failure status and a log line.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "quillonrun.h"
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

struct Outcome
{
    int status = -1;
    std::string output;
    std::chrono::steady_clock::duration took{};
};

// Runs quillon on the display until it shows its window, then takes the display away and
// waits for it to end.
Outcome loseDisplay(const TempDir& dir, const std::function<void(ChildProcess& server, Display* display)>& takeAway)
{
    Outcome outcome;
    ChildProcess server;
    const std::string name = startServer(server);
    if (name.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return outcome;
    }
    ChildProcess client;
    ChildOptions options;
    options.workingDir = dir.str();
    options.mergeErrors = true;
    EXPECT_TRUE(client.start(
        {"/usr/bin/env", "DISPLAY=" + name, kBinary},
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
    takeAway(server, display);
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

} // namespace

TEST(LostDisplay, TheProgramStopsInOrderWithAFailureStatus)
{
    if (access(kXvfb.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << kXvfb;
    struct Case
    {
        const char* name;
        std::function<void(ChildProcess& server, Display* display)> takeAway;
        const char* reason;
    };
    const Case cases[] = {
        {"the server ends",
         [](ChildProcess& server, Display* display) {
             // Found by its name, as tools find windows.
             EXPECT_NE(findWindowByName(display, kTitle), 0u) << "no window named " << kTitle;
             XCloseDisplay(display);
             kill(server.pid(), SIGKILL);
             server.wait(5s);
         },
         "the connection to the display was closed"},
        {"the window is destroyed from outside",
         [](ChildProcess&, Display* display) {
             const Window window = findWindowByName(display, kTitle);
             ASSERT_NE(window, 0u) << "no window named " << kTitle;
             XDestroyWindow(display, window);
             XSync(display, False);
         },
         "the window was destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("settings.wyml", "started: yes\n");
        dir.write("init.lua", "g_resources.setWriteDir('" + dir.str() + "')\n" + kScript);
        const Outcome outcome = loseDisplay(dir, c.takeAway);
        EXPECT_EQ(outcome.status, EXIT_FAILURE) << outcome.output;
        EXPECT_TRUE(contains(outcome.output, std::string("The display was lost (") + c.reason + "): the program stops"))
            << outcome.output;
        EXPECT_TRUE(contains(outcome.output, "terminated")) << outcome.output;
        EXPECT_LT(outcome.took, 2s) << outcome.output;
        const std::string settings = readRealFile(dir.path() / "settings.wyml");
        EXPECT_TRUE(contains(settings, "in order")) << settings;
    }
}
