/*
 * Tests how modules are found, which keys a module file may carry and their defaults, and how
 * device filters, priorities, dependencies and load-later lists decide what loads and in which
 * order. It also covers sandboxed and shared globals, script wildcards, unload and reload rules,
 * live reload, and the refusal of nested loads. Each ModuleTest case starts with an empty
 * temporary data folder mounted as the work dir, a fresh Lua state and its own ModuleManager, and
 * TearDown removes them in reverse order and checks that the Lua stack is empty. The live-reload
 * cases freeze the clock and move it by hand. They poll the dispatcher and wait on the worker
 * pool, so the cycle, the scan and the reload it posts happen in a fixed order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/modulemanager.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/workerpool.h"
#include "script/luabinder.h"
#include "support/logcheck.h"
#include "support/poolgate.h"
#include "support/tempdir.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A module file with the given name and extra lines of the "Module" node (two-space indented).
std::string wymod(const std::string& name, const std::string& body = "")
{
    // The name line is indented under "Module", and each body line must bring its own two-space
    // indent and trailing newline. For example, wymod("a", "  autoload: true\n") gives "Module\n
    // name: a\n  autoload: true\n".
    return "Module\n  name: " + name + "\n" + body;
}

// Keeps the manager's list order, so tests can check ordering with ElementsAre.
std::vector<std::string> names(const std::deque<ModulePtr>& modules)
{
    std::vector<std::string> out;
    for (const ModulePtr& m : modules)
        out.push_back(m->getName());
    return out;
}

} // namespace

// A data folder mounted at the root, a fresh Lua state and a manager of its own per test.
class ModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // findWorkDirIn below is given "init.lua" as the file to look for in the folder, so the
        // file must exist before that call.
        m_dir.write("init.lua", "");
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.findWorkDirIn({m_dir.str() + "/"}, "init.lua"));
        g_lua.init();
        // Clearing the log history after setup means logged() and loggedAt() only see what the
        // test itself produced.
        g_logger.clearHistory();
        // Tests start on a known desktop Linux device. TearDown sets it again because one test
        // switches devices.
        g_platform.setDevice({Platform::Desktop, Platform::Linux});
        // The manager is made after Lua and resources are up, and TearDown resets it before either
        // goes.
        m_modules = std::make_unique<ModuleManager>();
    }
    void TearDown() override
    {
        // Modules release Lua state when they are destroyed (see the threaded live-reload test),
        // so the manager must go before g_lua.terminate.
        m_modules.reset();
        // A manager that reloaded live cancelled its cycle as it went; the dispatcher holds it
        // until its time comes.
        g_dispatcher.shutdown();
        g_dispatcher.init();
        // Every helper that pushes onto the Lua stack pops again, so a value left here means a
        // test unbalanced the stack.
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.terminate();
        g_resources.terminate();
        g_platform.setDevice({Platform::Desktop, Platform::Linux});
    }

    void write(std::string_view path, std::string_view contents) { m_dir.write(path, contents); }
    // The chunk name "test" is what Lua errors from this code will cite.
    void run(std::string_view code) { g_lua.runBuffer(code, "test"); }
    // Wrapping the expression in tostring brings back nil, numbers and booleans as text, so an
    // unset global reads as "nil".
    std::string global(const std::string& expression)
    {
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    }

    ModulePtr discover(const std::string& file)
    {
        // discoverModule returns null for a file it cannot read. EXPECT is used rather than ASSERT
        // so the test goes on, with the file name attached to the failure.
        ModulePtr module = m_modules->discoverModule(file);
        EXPECT_NE(module, nullptr) << file;
        return module;
    }

    TempDir m_dir;
    std::unique_ptr<ModuleManager> m_modules;
};

TEST_F(ModuleTest, DiscoveryLooksExactlyOneFolderBelowTheRoot)
{
    write("alpha/alpha.wymod", wymod("alpha"));
    write("beta/one.wymod", wymod("beta"));
    write("beta/two.wymod", wymod("gamma"));
    write("beta/notes.txt", "not a module");
    write("top.wymod", wymod("top"));
    write("deep/inner/deep.wymod", wymod("deep"));
    write("nameless/nameless.wymod", "Module\n  description: no name\n");
    write("broken/broken.wymod", "Module\n\tname: tabs\n");

    // Only .wymod files directly inside a first-level folder count, so top.wymod at the root and
    // deep/inner/deep.wymod are not found. One folder may hold several modules, as beta/one and
    // beta/two give "beta" and "gamma", and notes.txt is skipped.
    m_modules->discoverModules();
    EXPECT_THAT(names(m_modules->getModules()), ElementsAre("alpha", "beta", "gamma"));
    EXPECT_TRUE(logged(Fw::LogError,
                       "Unable to discover module from file '/nameless/nameless.wymod': "
                       "WYML error in '/nameless/nameless.wymod:1': child node with tag 'name' not found"));
    EXPECT_TRUE(logged(Fw::LogError, "Unable to discover module from file '/broken/broken.wymod': WYML error"));

    // Discovering again describes the known modules again instead of adding them twice.
    m_modules->discoverModules();
    EXPECT_EQ(m_modules->getModules().size(), 3u);
}

TEST_F(ModuleTest, KeysAndTheirDefaults)
{
    write("plain/plain.wymod", wymod("plain"));
    const ModulePtr plain = discover("/plain/plain.wymod");
    // Unset text keys read as "none", the priority defaults to 9999, and enabled and reloadable
    // default to true.
    EXPECT_EQ(plain->getDescription(), "none");
    EXPECT_EQ(plain->getAuthor(), "none");
    EXPECT_EQ(plain->getWebsite(), "none");
    EXPECT_EQ(plain->getVersion(), "none");
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_FALSE(plain->isAutoLoad());
    EXPECT_TRUE(plain->isReloadable());
    EXPECT_FALSE(plain->isSandboxed());
    EXPECT_EQ(plain->getAutoLoadPriority(), 9999);
    EXPECT_THAT(plain->getDevices(), IsEmpty());
    EXPECT_THAT(plain->getDependencies(), IsEmpty());
    EXPECT_THAT(plain->getScripts(), IsEmpty());
    EXPECT_THAT(plain->getLoadLaterModules(), IsEmpty());
    EXPECT_EQ(plain->getOnLoadCode(), "");
    EXPECT_FALSE(plain->isLoaded());

    // In devices, "~" is a null item and is dropped, which leaves two filters. Relative script
    // paths resolve under the module's folder, absolute ones stay as written, and only the last
    // ".lua" is removed. So "sub/part.min.lua" becomes "/full/sub/part.min".
    write("full/full.wymod", wymod("full", "  description: Everything set\n"
                                           "  author: someone\n"
                                           "  website: example.org\n"
                                           "  version: 1.2\n"
                                           "  enabled: false\n"
                                           "  autoload: true\n"
                                           "  reloadable: false\n"
                                           "  sandboxed: true\n"
                                           "  autoload-priority: -3\n"
                                           "  devices:\n    - desktop\n    - ~\n    - mobile:android\n"
                                           "  dependencies:\n    - plain\n"
                                           "  scripts:\n    - main.lua\n    - /shared/util\n    - sub/part.min.lua\n"
                                           "  load-later:\n    - extra\n"
                                           "  @onLoad: init()\n"
                                           "  @onUnload: |\n    a()\n    b()\n"));
    const ModulePtr full = discover("/full/full.wymod");
    EXPECT_EQ(full->getDescription(), "Everything set");
    EXPECT_EQ(full->getAuthor(), "someone");
    EXPECT_EQ(full->getWebsite(), "example.org");
    EXPECT_EQ(full->getVersion(), "1.2");
    EXPECT_FALSE(full->isEnabled());
    EXPECT_TRUE(full->isAutoLoad());
    EXPECT_FALSE(full->isReloadable());
    EXPECT_TRUE(full->isSandboxed());
    EXPECT_EQ(full->getAutoLoadPriority(), -3);
    EXPECT_THAT(full->getDevices(), ElementsAre(Module::DeviceFilter{Platform::Desktop, 0},
                                                Module::DeviceFilter{Platform::Mobile, Platform::Android}));
    EXPECT_THAT(full->getDependencies(), ElementsAre("plain"));
    EXPECT_THAT(full->getScripts(), ElementsAre("/full/main", "/shared/util", "/full/sub/part.min"));
    EXPECT_THAT(full->getLoadLaterModules(), ElementsAre("extra"));
    EXPECT_EQ(full->getOnLoadCode(), "init()");
    EXPECT_EQ(full->getOnLoadChunkName(), "@/full/full.wymod:24:[@onLoad]");
    // The "|" block keeps a newline after each line, including the last.
    EXPECT_EQ(full->getOnUnloadCode(), "a()\nb()\n");
    EXPECT_EQ(full->getOnUnloadChunkName(), "@/full/full.wymod:25:[@onUnload]");

    // A disabled module reports success and stays unloaded.
    EXPECT_TRUE(full->load());
    EXPECT_FALSE(full->isLoaded());

    // A priority that is not a number fails the whole discovery, and the manager returns null
    // rather than using the default.
    write("odd/odd.wymod", wymod("odd", "  autoload-priority: soon\n"));
    EXPECT_EQ(m_modules->discoverModule("/odd/odd.wymod"), nullptr);
    EXPECT_TRUE(logged(Fw::LogError, "failed to cast node value 'soon' to type 'int'"));
}

TEST_F(ModuleTest, DeviceEntries)
{
    struct Case
    {
        const char* text;
        Module::DeviceFilter filter;
    };
    // An unknown second part is ignored, so desktop:amiga keeps only its type. Names are
    // case-sensitive, so "Desktop" matches nothing. {0, 0} is what an unrecognised entry yields.
    const Case cases[] = {
        {"desktop", {Platform::Desktop, 0}},
        {"mobile:android", {Platform::Mobile, Platform::Android}},
        {"console:linux", {Platform::Console, Platform::Linux}},
        {"desktop:amiga", {Platform::Desktop, 0}},
        {"Desktop", {0, 0}},
        {":ios", {0, 0}}, // the empty first part is dropped: "ios" is read as a device type
    };
    for (const Case& c : cases)
        EXPECT_EQ(Module::parseDevice(c.text), c.filter) << c.text;
}

TEST_F(ModuleTest, DeviceFilterDecidesWhetherScriptsRun)
{
    struct Case
    {
        const char* devices;
        Platform::Device device;
        bool loads;
    };
    // A filter with no OS matches any OS of its type, and a list loads the module when any one
    // entry matches the device.
    const Case cases[] = {
        {"    - mobile\n", {Platform::Desktop, Platform::Linux}, false},
        {"    - mobile\n", {Platform::Mobile, Platform::Android}, true},
        {"    - desktop:amiga\n", {Platform::Desktop, Platform::Windows}, true},
        {"    - desktop:windows\n", {Platform::Desktop, Platform::Linux}, false},
        {"    - mobile\n    - desktop:linux\n", {Platform::Desktop, Platform::Linux}, true},
        {"    - :linux\n", {Platform::Console, Platform::Linux}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "dev" + std::to_string(n++);
        SCOPED_TRACE(name);
        write(name + "/" + name + ".wymod",
              wymod(name, std::string("  devices:\n") + c.devices + "  @onLoad: ran = '" + name + "'\n"));
        const ModulePtr module = discover("/" + name + "/" + name + ".wymod");
        // The device is set after discovery, so the filter is applied when the module loads.
        g_platform.setDevice(c.device);
        g_logger.clearHistory();
        // load reports success even when the filter skips the module. Only isLoaded and the global
        // set by @onLoad tell the two cases apart.
        EXPECT_TRUE(module->load());
        EXPECT_EQ(module->isLoaded(), c.loads);
        EXPECT_EQ(global("ran") == name, c.loads);
        // Neither a skipped module nor a loaded one logs an error.
        EXPECT_THAT(loggedAt(Fw::LogError), IsEmpty());
    }
}

TEST_F(ModuleTest, AutoLoadByPriorityThenDiscoveryOrder)
{
    const auto add = [&](const std::string& path, const std::string& name, const std::string& extra) {
        write(path, wymod(name, extra + "  @onLoad: order = (order or '') .. '" + name +
                                    " '\n"
                                    "  @onUnload: gone = (gone or '') .. '" +
                                    name + " '\n"));
    };
    add("b/b.wymod", "b10", "  autoload: true\n  autoload-priority: 10\n");
    add("a/z.wymod", "a10z", "  autoload: true\n  autoload-priority: 10\n");
    add("a/y.wymod", "a10y", "  autoload: true\n  autoload-priority: 10\n");
    add("c/c.wymod", "c5", "  autoload: true\n  autoload-priority: 5\n");
    add("d/d.wymod", "late", "  autoload: true\n");
    add("e/e.wymod", "manual", "");

    m_modules->discoverModules();
    // Only autoload modules with a priority of at most 1000 load, lowest first. Ties follow
    // discovery order: folder a before b, and y.wymod before z.wymod inside a. "late" has the
    // default 9999 and waits.
    m_modules->autoLoadModules(1000);
    EXPECT_EQ(global("order"), "c5 a10y a10z b10 ");
    EXPECT_FALSE(m_modules->getModule("late")->isLoaded());
    // Most recently loaded first.
    EXPECT_THAT(names(m_modules->getModules()), ElementsAre("b10", "a10z", "a10y", "c5", "late", "manual"));

    // 9999 is the default priority, so this call reaches "late". "manual" has autoload off and is
    // never auto-loaded.
    m_modules->autoLoadModules(9999);
    EXPECT_EQ(global("order"), "c5 a10y a10z b10 late ");
    EXPECT_FALSE(m_modules->getModule("manual")->isLoaded());

    // Unloading walks the list from the most recently loaded module, so "gone" records the reverse
    // of "order".
    m_modules->unloadModules();
    EXPECT_EQ(global("gone"), "late b10 a10z a10y c5 ");
    for (const ModulePtr& m : m_modules->getModules())
        EXPECT_FALSE(m->isLoaded()) << m->getName();
}

TEST_F(ModuleTest, DependenciesLoadFirstAndLoadLaterAfter)
{
    write("app/app.wymod", wymod("app", "  dependencies:\n    - lib\n  load-later:\n    - plugin\n    - ghost\n"
                                        "  @onLoad: order = (order or '') .. 'app '\n"));
    write("lib/lib.wymod", wymod("lib", "  dependencies:\n    - base\n  @onLoad: order = (order or '') .. 'lib '\n"));
    write("base/base.wymod", wymod("base", "  @onLoad: order = (order or '') .. 'base '\n"));
    write("plugin/plugin.wymod", wymod("plugin", "  @onLoad: order = (order or '') .. 'plugin '\n"));
    m_modules->discoverModules();

    // Loading app first loads lib, which first loads base. After app's @onLoad, each load-later
    // name is loaded in turn. A missing one ("ghost") is only logged and does not fail app.
    EXPECT_TRUE(m_modules->getModule("app")->load());
    EXPECT_EQ(global("order"), "base lib app plugin ");
    EXPECT_TRUE(logged(Fw::LogError, "Unable to find module 'ghost' required by 'app'"));
    EXPECT_TRUE(m_modules->getModule("app")->isLoaded());

    // lib is needed by a loaded module, so it can be neither unloaded nor reloaded while app is
    // loaded. app is needed by none, so it can be unloaded.
    EXPECT_TRUE(m_modules->getModule("lib")->isDependent());
    EXPECT_FALSE(m_modules->getModule("lib")->canUnload());
    EXPECT_FALSE(m_modules->getModule("lib")->canReload());
    EXPECT_TRUE(m_modules->getModule("app")->canUnload());
    // The second argument makes the search recursive: base is a dependency of lib, not of app
    // itself.
    EXPECT_TRUE(m_modules->getModule("app")->hasDependency("base", true));
    EXPECT_FALSE(m_modules->getModule("app")->hasDependency("base", false));
}

TEST_F(ModuleTest, CurrentModuleIsClearedByADependencyLoad)
{
    std::vector<std::string> seen;
    g_lua.pushNativeFunction([&](LuaInterface*) {
        const ModulePtr current = m_modules->getCurrentModule();
        seen.push_back(current ? current->getName() : "null");
        return 0;
    });
    g_lua.setGlobal("probe");
    write("outer/outer.wymod", wymod("outer", "  dependencies:\n    - inner\n  @onLoad: probe()\n"));
    write("inner/inner.wymod", wymod("inner", "  @onLoad: probe()\n"));
    m_modules->discoverModules();
    EXPECT_TRUE(m_modules->getModule("outer")->load());
    // While inner's @onLoad runs, inner is the current module. When inner's load returns, the
    // current module is cleared rather than set back to outer, so outer's @onLoad sees null.
    EXPECT_THAT(seen, ElementsAre("inner", "null"));
    EXPECT_EQ(m_modules->getCurrentModule(), nullptr);
}

TEST_F(ModuleTest, DependencyErrors)
{
    write("self/self.wymod", wymod("self", "  dependencies:\n    - self\n"));
    write("lonely/lonely.wymod", wymod("lonely", "  dependencies:\n    - ghost\n"));
    write("ping/ping.wymod", wymod("ping", "  dependencies:\n    - pong\n"));
    write("pong/pong.wymod", wymod("pong", "  dependencies:\n    - ping\n"));
    write("user/user.wymod", wymod("user", "  dependencies:\n    - broken\n"));
    write("broken/broken.wymod", wymod("broken", "  @onLoad: error('boom')\n"));
    // A cycle that does not pass through the module being loaded.
    write("top/top.wymod", wymod("top", "  dependencies:\n    - left\n"));
    write("left/left.wymod", wymod("left", "  dependencies:\n    - right\n"));
    write("right/right.wymod", wymod("right", "  dependencies:\n    - left\n"));
    m_modules->discoverModules();

    struct Case
    {
        const char* module;
        const char* message;
    };
    const Case cases[] = {
        {"self", "Unable to load module 'self': cannot depend on itself"},
        {"lonely", "Unable to load module 'lonely': dependency 'ghost' was not found"},
        {"ping", "Unable to load module 'ping': dependency 'pong' is recursively depending on itself"},
        {"pong", "Unable to load module 'pong': dependency 'ping' is recursively depending on itself"},
        {"user", "Unable to load module 'user': dependency 'broken' has failed to load"},
        {"top", "Unable to load module 'top': dependency 'left' is recursively depending on itself"},
    };
    // Every failure must be the last error logged, with an "ERROR: " prefix. It must leave no
    // package.loaded entry and no current module. A cycle is named by the dependency through which
    // the loaded module enters it: pong for ping, ping for pong, and left for top.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        g_logger.clearHistory();
        const ModulePtr module = m_modules->getModule(c.module);
        EXPECT_FALSE(module->load());
        EXPECT_FALSE(module->isLoaded());
        const std::vector<std::string> errors = loggedAt(Fw::LogError);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), std::string("ERROR: ") + c.message);
        EXPECT_EQ(global("package.loaded." + std::string(c.module)), "nil");
        EXPECT_EQ(m_modules->getCurrentModule(), nullptr);
    }
    // The failed dependency reports its own error before the dependent's.
    g_logger.clearHistory();
    m_modules->getModule("user")->load();
    const std::vector<std::string> errors = loggedAt(Fw::LogError);
    ASSERT_GE(errors.size(), 2u);
    // errors.size() - 2 is the error just before user's own, which must be broken's Lua failure.
    EXPECT_NE(errors[errors.size() - 2].find("Unable to load module 'broken': LUA ERROR"), std::string::npos);
    // The recursive search returns despite the left–right cycle and finds left among its own
    // dependencies, through right.
    EXPECT_TRUE(m_modules->getModule("left")->hasDependency("left", true));
}

TEST_F(ModuleTest, SandboxKeepsGlobalsPrivateAndIsRestoredAfterAnError)
{
    write("box/box.wymod", wymod("box", "  sandboxed: true\n  scripts:\n    - box\n"
                                        "  @onLoad: fromOnLoad = shared\n"
                                        "  @onUnload: unloadedWith = fromOnLoad\n"));
    write("box/box.lua", "private = 'mine'\nshared_seen = shared\n");
    run("shared = 'outside'");
    const ModulePtr box = discover("/box/box.wymod");
    ASSERT_TRUE(box->load());
    // Globals assigned by a sandboxed script land in its sandbox, which is published as
    // package.loaded.box, and not in the real globals.
    EXPECT_EQ(global("private"), "nil");
    EXPECT_EQ(global("package.loaded.box.private"), "mine");
    EXPECT_EQ(global("package.loaded.box.shared_seen"), "outside"); // reads fall through
    EXPECT_EQ(global("package.loaded.box.fromOnLoad"), "outside");

    // getSandbox pushes the sandbox table and getField pushes the field above it. popString takes
    // the field off and pop(1) takes the table, which keeps the stack check in TearDown valid.
    box->getSandbox(&g_lua);
    g_lua.getField("private");
    EXPECT_EQ(g_lua.popString(), "mine");
    g_lua.pop(1);

    // Unloading empties the sandbox and removes the package.loaded entry, but getSandbox still
    // reaches the emptied table.
    box->unload();
    EXPECT_EQ(global("unloadedWith"), "nil"); // the unload code ran inside the sandbox
    EXPECT_EQ(global("package.loaded.box"), "nil");
    box->getSandbox(&g_lua);
    g_lua.getField("private");
    EXPECT_TRUE(g_lua.isNil()); // emptied
    g_lua.pop(2);

    write("bad/bad.wymod", wymod("bad", "  sandboxed: true\n  scripts:\n    - bad\n"));
    write("bad/bad.lua", "before = 1\nerror('broken script')\n");
    const ModulePtr bad = discover("/bad/bad.wymod");
    // The Lua exception that the failing script raises is declared before the load that raises it.
    expectLog(Fw::LogError, "Lua exception: /bad/bad.lua:2: broken script");
    EXPECT_FALSE(bad->load());
    EXPECT_TRUE(logged(Fw::LogError, "Unable to load module 'bad': LUA ERROR"));
    // After the failed load, assignments reach the real globals again. "before", set inside the
    // failed sandbox, never reached them.
    run("after = 2");
    EXPECT_EQ(global("after"), "2");
    EXPECT_EQ(global("before"), "nil");
}

TEST_F(ModuleTest, UnsandboxedScriptsShareTheGlobals)
{
    write("open/open.wymod", wymod("open", "  scripts:\n    - open.lua\n"));
    write("open/open.lua", "openValue = 42\n");
    const ModulePtr open = discover("/open/open.wymod");
    ASSERT_TRUE(open->load());
    // Without a sandbox, script globals go straight to the shared globals, yet package.loaded.open
    // is still filled with a table.
    EXPECT_EQ(global("openValue"), "42");
    EXPECT_EQ(global("type(package.loaded.open)"), "table");
}

TEST_F(ModuleTest, WildcardScriptsListEveryLuaFileOnce)
{
    write("pack/pack.wymod", wymod("pack", "  scripts:\n    - lib/core\n    - lib/*\n    - other/*\n    - last\n"));
    write("pack/lib/core.lua", "");
    write("pack/lib/beta.lua", "");
    write("pack/lib/alpha.lua", "");
    write("pack/lib/deep/gamma.lua", "");
    write("pack/lib/readme.txt", "");
    write("pack/lib/style.otui", "");
    write("pack/other/x.lua", "");
    const ModulePtr pack = discover("/pack/pack.wymod");
    // Explicit entries keep their place. A wildcard adds every .lua file under its folder,
    // subfolders included, in name order. It skips a file already listed (core) and ignores other
    // suffixes.
    EXPECT_THAT(pack->getScripts(), ElementsAre("/pack/lib/core", "/pack/lib/alpha", "/pack/lib/beta",
                                                "/pack/lib/deep/gamma", "/pack/other/x", "/pack/last"));
}

TEST_F(ModuleTest, ScriptsRunInOrderBeforeOnLoad)
{
    write("seq/seq.wymod", wymod("seq", "  scripts:\n    - parts/*\n  @onLoad: trail = trail .. 'onLoad'\n"));
    write("seq/parts/a.lua", "trail = 'a '");
    write("seq/parts/b.lua", "trail = trail .. 'b '");
    ASSERT_TRUE(discover("/seq/seq.wymod")->load());
    // The wildcard runs a.lua before b.lua, then @onLoad. Each step relies on the previous one
    // having set trail.
    EXPECT_EQ(global("trail"), "a b onLoad");
}

TEST_F(ModuleTest, UnloadAndReloadRules)
{
    write("fixed/fixed.wymod", wymod("fixed", "  reloadable: false\n  @onLoad: loads = (loads or 0) + 1\n"));
    write("soft/soft.wymod", wymod("soft", "  @onLoad: softLoads = (softLoads or 0) + 1\n"
                                           "  @onUnload: error('cannot let go')\n"));
    // Unloaded by the reload and by the unload below.
    expectLog(Fw::LogError, "Lua exception: /soft/soft.wymod:4:[@onUnload]:1: cannot let go", 2);
    write("needs/needs.wymod", wymod("needs", "  dependencies:\n    - soft\n"
                                              "  @onLoad: needsLoads = (needsLoads or 0) + 1\n"));
    m_modules->discoverModules();
    const ModulePtr fixed = m_modules->getModule("fixed");
    const ModulePtr soft = m_modules->getModule("soft");
    const ModulePtr needs = m_modules->getModule("needs");

    // canUnload is false for a module that is not loaded, not only for one that is not reloadable.
    EXPECT_FALSE(fixed->canUnload()); // not loaded yet
    ASSERT_TRUE(fixed->load());
    // A second load of a loaded module returns true without running @onLoad again.
    EXPECT_TRUE(fixed->load()); // loading twice runs nothing
    EXPECT_EQ(global("loads"), "1");
    EXPECT_FALSE(fixed->canUnload());
    EXPECT_FALSE(fixed->canReload());

    ASSERT_TRUE(needs->load());
    // reloadModules leaves the non-reloadable fixed alone. soft's @onUnload fails, yet soft loads
    // again, and needs, which depends on soft, is reloaded as well.
    m_modules->reloadModules();
    EXPECT_EQ(global("loads"), "1"); // not reloadable: untouched
    EXPECT_EQ(global("softLoads"), "2");
    EXPECT_EQ(global("needsLoads"), "2");
    EXPECT_TRUE(needs->isLoaded());
    EXPECT_TRUE(soft->isLoaded());
    EXPECT_TRUE(logged(Fw::LogError, "Unable to unload module 'soft': LUA ERROR"));

    // A failing unload script still unloads.
    needs->unload();
    soft->unload();
    EXPECT_FALSE(soft->isLoaded());
    // reload on a module that is not loaded simply loads it.
    EXPECT_TRUE(soft->reload());
    EXPECT_EQ(global("softLoads"), "3");
}

TEST_F(ModuleTest, LiveReloadReloadsTheModuleWhoseFileChanged)
{
    write("first/first.wymod", wymod("first", "  scripts:\n    - first\n"));
    write("first/first.lua", "firstLoads = (firstLoads or 0) + 1\n");
    write("second/second.wymod", wymod("second", "  scripts:\n    - second\n"));
    const auto secondScript = m_dir.write("second/second.lua", "secondLoads = (secondLoads or 0) + 1\n");
    // This module has no scripts and a name unlike its folder. Below, enableAutoReload only warns
    // that it has no file to watch.
    write("empty/empty.wymod", wymod("other-name"));
    m_modules->discoverModules();
    ASSERT_TRUE(m_modules->getModule("first")->load());
    ASSERT_TRUE(m_modules->getModule("second")->load());

    // With the clock frozen, only setMicros moves time, so each scan happens at exactly the time a
    // step sets.
    g_clock.freeze(true);
    const int64_t start = g_clock.millis();
    bool titled = false;
    // The callback runs when live reload is switched on, before enableAutoReload returns.
    m_modules->setOnAutoReloadEnabled([&] { titled = true; });
    m_modules->enableAutoReload();
    EXPECT_TRUE(titled);
    EXPECT_TRUE(m_modules->isAutoReloadEnabled());
    // The text carries its own "ERROR: " inside the warning level, as log readers know it.
    EXPECT_EQ(loggedAt(Fw::LogWarning),
              std::vector<std::string>{"WARNING: ERROR: unable to find any file for module(other-name)"});

    // Each step moves the clock, runs the due cycle (which hands the scan to a worker), waits for
    // the worker, and then runs on this thread any reload the scan posted.
    const auto scanAt = [&](int64_t millis) {
        g_clock.setMicros(millis * 1000);
        g_dispatcher.poll(); // runs the cyclic event: the scan goes to a worker
        g_workerPool.wait();
        g_dispatcher.poll(); // runs a reload the scan posted
    };

    scanAt(start + 400); // too early
    scanAt(start + 500); // nothing changed
    EXPECT_EQ(global("firstLoads"), "1");
    EXPECT_EQ(global("secondLoads"), "1");

    // The script's write time is moved ten seconds ahead, so it differs from the time recorded
    // when live reload started.
    std::filesystem::last_write_time(secondScript,
                                     std::filesystem::last_write_time(secondScript) + std::chrono::seconds(10));
    scanAt(start + 1000);
    EXPECT_EQ(global("firstLoads"), "1");
    EXPECT_EQ(global("secondLoads"), "2");
    // Only the module whose file changed is reloaded: first stays at one load.
    EXPECT_TRUE(logged(Fw::LogInfo, "Reloading second"));

    scanAt(start + 1500); // the new time was recorded: no second reload
    EXPECT_EQ(global("secondLoads"), "2");

    m_modules->enableAutoReload(); // only once
    // Destroying the manager cancels its cycle. The poll lets the dispatcher drop that cycle
    // before the clock is unfrozen.
    m_modules.reset();
    g_dispatcher.poll();
    g_clock.freeze(false);
}

// The scan runs on a worker; while it is queued there the manager forgets the module. The
// module must go at once on this thread (its destructor releases Lua state), and the reload the
// scan then posts must not bring a forgotten module back.
TEST_F(ModuleTest, LiveReloadScanNeverOwnsAModuleThreaded)
{
    write("gone/gone.wymod", wymod("gone", "  scripts:\n    - gone\n"));
    const auto script = m_dir.write("gone/gone.lua", "goneLoads = (goneLoads or 0) + 1\n");
    m_modules->discoverModules();
    ASSERT_TRUE(m_modules->getModule("gone")->load());
    const std::weak_ptr<Module> watched = m_modules->getModule("gone");

    g_clock.freeze(true);
    const int64_t start = g_clock.millis();
    m_modules->enableAutoReload();
    std::filesystem::last_write_time(script, std::filesystem::last_write_time(script) + std::chrono::seconds(10));

    // Every pool thread waits on the gate, so the scan stays queued with its copy of the entries.
    PoolGate gate;

    // Time reaches the point where the cycle is due. The scan it queues cannot start while the
    // gate is closed.
    g_clock.setMicros((start + 1000) * 1000);
    g_dispatcher.poll(); // the cyclic event queues the scan
    // Unloading and clearing drop the manager's references. watched expiring shows that the queued
    // scan holds no reference to the module.
    m_modules->unloadModules();
    m_modules->clear();
    EXPECT_TRUE(watched.expired());

    // Opening the gate releases the pool threads. The scan sees the changed file and posts a
    // reload, which must find no module.
    gate.open();
    g_workerPool.wait();
    g_dispatcher.poll(); // the reload the scan posted finds no module
    EXPECT_EQ(global("goneLoads"), "1");
    EXPECT_FALSE(logged(Fw::LogInfo, "Reloading gone"));

    // As in the previous test, the manager goes first, and the poll lets the dispatcher drop its
    // cancelled cycle.
    m_modules.reset();
    g_dispatcher.poll();
    g_clock.freeze(false);
}

// Without the fixture, this test sets up resources and Lua itself, with the data/modules folder of
// the source tree as a search path.
TEST(DataModules, HelloModuleLoadsAndUnloads)
{
    ASSERT_TRUE(g_resources.init(nullptr));
    ASSERT_TRUE(g_resources.addSearchPath(std::string(QLN_SOURCE_DIR) + "/data/modules", true));
    g_lua.init();
    // g_logger is replaced by a Lua table whose info function records each message in "said", so
    // hello's log lines can be read afterwards.
    g_lua.runBuffer("said = {}\ng_logger = { info = function(m) said[#said + 1] = m end }");
    {
        // The manager lives in an inner scope, so it is destroyed before "said" is read and before
        // Lua terminates.
        ModuleManager modules;
        modules.discoverModules();
        // Alone: the other data modules need the framework's script API, which this layer lacks.
        const ModulePtr hello = modules.getModule("hello");
        ASSERT_NE(hello, nullptr);
        EXPECT_TRUE(hello->isAutoLoad());
        EXPECT_TRUE(hello->load());
        modules.unloadModules();
    }
    g_lua.evaluateExpression("table.concat(said, '|')");
    EXPECT_EQ(g_lua.popString(), "hello: module loaded|hello: module unloaded");
    g_lua.terminate();
    g_resources.terminate();
}

TEST_F(ModuleTest, ScriptsThatLoadTheirOwnModuleAgainAreRefused)
{
    // reenter() loads the named module again from inside a script of it.
    g_lua.bindGlobalFn("reenter", [this](const std::string& name) {
        if (name == "*")
            m_modules->autoLoadModules(std::numeric_limits<int32_t>::max());
        else
            m_modules->getModule(name)->load();
    });
    write("auto/auto.wymod", wymod("auto", "  autoload: true\n  @onLoad: reenter('*')\n"));
    write("direct/direct.wymod", wymod("direct", "  @onLoad: |\n    reenter('direct')\n    done = 'direct'\n"));
    write("script/script.wymod", wymod("script", "  scripts:\n    - again\n  @onLoad: done = 'script'\n"));
    write("script/again.lua", "reenter('script')");
    m_modules->discoverModules();

    struct Case
    {
        const char* module;
        bool loads;
    };
    // Each module tries to load itself again: auto through autoLoadModules, direct from its
    // @onLoad, script from one of its scripts. The nested load is refused with an error, and the
    // outer load still completes.
    const Case cases[] = {{"auto", true}, {"direct", true}, {"script", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        g_logger.clearHistory();
        EXPECT_EQ(m_modules->getModule(c.module)->load(), c.loads);
        EXPECT_TRUE(m_modules->getModule(c.module)->isLoaded());
        EXPECT_TRUE(
            logged(Fw::LogError, std::string("Module '") + c.module + "' is already loading: it is not loaded again"));
    }
    // direct's @onLoad carried on after the refusal and set "direct". script's @onLoad ran later
    // and set "script".
    EXPECT_EQ(global("done"), "script");
}

TEST_F(ModuleTest, ScriptsAlreadyRunningInTheChainAreNotRunAgain)
{
    // A module whose scripts "/*" include the entry script that loads it.
    write("init.lua", "runs = (runs or 0) + 1\nload_everything()\n");
    write("all/all.wymod", wymod("all", "  scripts:\n    - /*\n"));
    write("all/part.lua", "parts = (parts or 0) + 1");
    g_lua.bindGlobalFn("load_everything", [this] {
        if (const ModulePtr all = m_modules->getModule("all"))
            all->load();
    });
    m_modules->discoverModules();

    EXPECT_TRUE(g_lua.runScriptFile("/init.lua"));
    EXPECT_EQ(global("runs"), "1");
    EXPECT_EQ(global("parts"), "1");
    EXPECT_TRUE(logged(Fw::LogError, "script '/init.lua' is already running: it is not run again"));

    // dofile of a running script is refused the same way; one that has ended may run again.
    write("self.lua", "depth = (depth or 0) + 1\nlocal ok, err = pcall(dofile, '/self.lua')\nrefusal = err");
    // The nested dofile is refused while the outer run is active. pcall catches the refusal and
    // stores its message, so depth stays 1.
    EXPECT_TRUE(g_lua.runScriptFile("/self.lua"));
    EXPECT_EQ(global("depth"), "1");
    EXPECT_THAT(global("refusal"), testing::HasSubstr("script '/self.lua' is already running"));
    // Once the first run has ended, the same file may run again, and depth becomes 2.
    EXPECT_TRUE(g_lua.runScriptFile("/self.lua"));
    EXPECT_EQ(global("depth"), "2");
}

TEST_F(ModuleTest, ASecondModuleOfTheSameNameIsRefused)
{
    write("first/one.wymod", wymod("twin", "  description: first\n"));
    write("second/two.wymod", wymod("twin", "  description: second\n"));
    m_modules->discoverModules();
    // The later module with the same name is ignored with a warning that names both folders. The
    // module found first is kept.
    ASSERT_EQ(m_modules->getModules().size(), 1u);
    EXPECT_EQ(m_modules->getModule("twin")->getDescription(), "first");
    EXPECT_TRUE(logged(Fw::LogWarning,
                       "Module 'twin' in '/second/' is ignored: a module of that name was found in '/first/' first"));

    // Discovering the same file again still updates the module.
    write("first/one.wymod", wymod("twin", "  description: changed\n"));
    m_modules->discoverModules();
    EXPECT_EQ(m_modules->getModule("twin")->getDescription(), "changed");
}
