/*
 * Tests Config documents and the g_configs manager. The covered behaviour includes setting and
 * removing values, lists and nested nodes, saving and reloading, loading each file once, and
 * setting aside an unreadable settings file. It also covers config.ini, whose sections set atlas
 * sizes, memory limits and a data mask, and whose keys can be looked up afterwards. ConfigTest
 * writes an empty init.lua into a temporary folder and mounts that folder as both the work and the
 * write directory. Each test tears the configs, atlas sizes and resources down again, so the next
 * one starts from the defaults.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/configmanager.h"
#include "core/datacipher.h"
#include "core/resourcemanager.h"
#include "support/logcheck.h"
#include "support/logexpect.h"
#include "support/tempdir.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Tags come back in document order, which lets tests check that a replaced value keeps its
// position.
std::vector<std::string> topLevelTags(const Config& config)
{
    std::vector<std::string> tags;
    for (const WYMLNodePtr& child : config.getDocument()->allChildren())
        tags.push_back(child->tag());
    return tags;
}

} // namespace

// The data folder is mounted at the root and is also the write directory.
class ConfigTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // findWorkDirIn looks for init.lua in the folder, so an empty one is written first.
        m_dir.write("init.lua", "");
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.findWorkDirIn({m_dir.str() + "/"}, "init.lua"));
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.str()));
        // The log history is cleared so that logged() only sees messages from this test.
        g_logger.clearHistory();
    }
    void TearDown() override
    {
        // g_configs.terminate saves the settings file, as SettingsAreSavedAtShutdown shows, so it
        // runs before the resources are torn down.
        g_configs.terminate();
        g_configs.resetAtlasSizes();
        g_resources.terminate();
    }

    TempDir m_dir;
};

TEST_F(ConfigTest, ValuesAreSetReplacedInPlaceAndRemoved)
{
    Config config;
    config.setValue("width", "800");
    config.setValue("height", "600");
    // Setting an existing key replaces its value in place, so width stays ahead of height.
    config.setValue("width", "1024");
    EXPECT_EQ(config.getValue("width"), "1024");
    EXPECT_THAT(topLevelTags(config), ElementsAre("width", "height"));
    EXPECT_TRUE(config.exists("height"));

    // An empty value removes the key, and a missing key reads as empty text.
    config.setValue("width", "");
    EXPECT_FALSE(config.exists("width"));
    EXPECT_EQ(config.getValue("width"), "");
    EXPECT_EQ(config.getValue("never-set"), "");

    config.remove("height");
    // Removing a key that is already gone does nothing.
    config.remove("height");
    EXPECT_THAT(topLevelTags(config), IsEmpty());

    // A quoted value is unescaped on read: the quotes are dropped and \t becomes a tab.
    config.setValue("quoted", "\"a\\tb\"");
    EXPECT_EQ(config.getValue("quoted"), "a\tb");
    config.clear();
    EXPECT_EQ(config.getDocument()->childCount(), 0u);
}

TEST_F(ConfigTest, ListsKeepOrderAndSkipNullItems)
{
    m_dir.write("lists.wyml", "servers:\n  - alpha\n  - ~\n  - beta\n");
    Config config;
    ASSERT_TRUE(config.load("lists.wyml"));
    EXPECT_THAT(config.getList("servers"), ElementsAre("alpha", "beta"));
    // getNodeSize counts the null item but getList skips it, giving 3 against 2.
    EXPECT_EQ(config.getNodeSize("servers"), 3);
    EXPECT_EQ(config.getNodeSize("missing"), 0);
    EXPECT_THAT(config.getList("missing"), IsEmpty());

    config.setList("servers", {"gamma"});
    EXPECT_THAT(config.getList("servers"), ElementsAre("gamma"));
    // Setting an empty list removes the key altogether.
    config.setList("servers", {});
    EXPECT_FALSE(config.exists("servers"));
}

TEST_F(ConfigTest, NodesAreStoredAsClonesAndMerged)
{
    Config config;
    const WYMLNodePtr window = WYMLNode::create("ignored");
    window->storeChild("x", 10);
    window->storeChild("y", 20);
    config.setNode("window", window);
    window->storeChild("x", 99); // the caller's node is not the stored one
    EXPECT_EQ(config.getNode("window")->childValue<int>("x"), 10);

    const WYMLNodePtr update = WYMLNode::create();
    update->storeChild("y", 25);
    update->storeChild("maximized", true);
    // Merging keeps x, overwrites y and adds maximized.
    config.mergeNode("window", update);
    const WYMLNodePtr stored = config.getNode("window");
    EXPECT_EQ(stored->childValue<int>("x"), 10);
    EXPECT_EQ(stored->childValue<int>("y"), 25);
    EXPECT_TRUE(stored->childValue<bool>("maximized"));

    config.setNode("window", update); // replaces instead of merging
    EXPECT_EQ(config.getNode("window")->get("x"), nullptr);

    // getNode hands out the stored node itself.
    config.getNode("window")->storeChild("y", 30);
    EXPECT_EQ(config.getNode("window")->childValue<int>("y"), 30);
}

TEST_F(ConfigTest, GetOrCreateNodeReturnsTheDefaultAndStoresAClone)
{
    const ConfigPtr config = g_configs.create("options.wyml");
    // Without a default, a missing node gives nullptr.
    EXPECT_EQ(config->getOrCreateNode("audio"), nullptr);

    const WYMLNodePtr defaults = WYMLNode::create();
    defaults->storeChild("volume", 70);
    const WYMLNodePtr got = config->getOrCreateNode("audio", defaults);
    // The caller gets its own default node back, while the config stores a clone, so later edits
    // to defaults do not reach it.
    EXPECT_EQ(got, defaults);
    defaults->storeChild("volume", 5);
    EXPECT_EQ(config->getNode("audio")->childValue<int>("volume"), 70);
    EXPECT_NE(config->getNode("audio"), defaults);

    // Saved at once because the config has a file.
    EXPECT_NE(readRealFile(m_dir.path() / "options.wyml").find("volume"), std::string::npos);

    // An existing node wins over a new default.
    EXPECT_EQ(config->getOrCreateNode("audio", WYMLNode::create()), config->getNode("audio"));
}

TEST_F(ConfigTest, SaveAndLoadRoundTrip)
{
    const ConfigPtr written = g_configs.create("round.wyml");
    written->setValue("name", "Knight of the Realm");
    written->setValue("text", "line one\nline two");
    written->setList("recent", {"a", "b", "c"});
    const WYMLNodePtr node = WYMLNode::create();
    node->storeChild("left", 3);
    written->setNode("panel", node);
    ASSERT_TRUE(written->save());
    // Unloading drops the manager's entry, so the next load reads the file again and creates a new
    // object.
    ASSERT_TRUE(g_configs.unload("round.wyml"));

    const ConfigPtr read = g_configs.load("round.wyml");
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, written);
    EXPECT_EQ(read->getValue("name"), "Knight of the Realm");
    EXPECT_EQ(read->getValue("text"), "line one\nline two");
    EXPECT_THAT(read->getList("recent"), ElementsAre("a", "b", "c"));
    EXPECT_EQ(read->getNode("panel")->childValue<int>("left"), 3);
    EXPECT_EQ(read->getFileName(), "round.wyml");
}

TEST_F(ConfigTest, LoadFailuresKeepTheDocumentAndTheName)
{
    Config config;
    config.setValue("kept", "yes");
    // A failed load keeps the old document but takes the new file name.
    EXPECT_FALSE(config.load("absent.wyml"));
    EXPECT_EQ(config.getFileName(), "absent.wyml");
    EXPECT_EQ(config.getValue("kept"), "yes");

    // The tab indentation makes the parse fail.
    m_dir.write("broken.wyml", "a:\n\tb: 1\n");
    EXPECT_FALSE(config.load("broken.wyml"));
    EXPECT_EQ(config.getValue("kept"), "yes");
    EXPECT_TRUE(logged(Fw::LogError, "Unable to parse configuration file 'broken.wyml': WYML error"));

    // A config without a file name cannot be saved; after unload it has no document.
    Config unnamed;
    EXPECT_FALSE(unnamed.save());
    EXPECT_FALSE(unnamed.unload());
    // Unloading a config that has a file returns true and clears its document, file name and
    // values.
    EXPECT_TRUE(config.unload());
    EXPECT_EQ(config.getDocument(), nullptr);
    EXPECT_EQ(config.getFileName(), "");
    EXPECT_EQ(config.getValue("kept"), "");
}

TEST_F(ConfigTest, ManagerOpensEachFileOnce)
{
    // An empty name is refused with an error. A missing file returns nullptr and registers
    // nothing.
    EXPECT_EQ(g_configs.load(""), nullptr);
    EXPECT_TRUE(logged(Fw::LogError, "Must provide a configuration file to load."));
    EXPECT_EQ(g_configs.load("nothing.wyml"), nullptr);
    EXPECT_THAT(g_configs.getConfigs(), IsEmpty());

    m_dir.write("a.wyml", "key: first\n");
    const ConfigPtr a = g_configs.load("a.wyml");
    ASSERT_NE(a, nullptr);
    // The file changes on disk, but load and create both return the already open config, which
    // still holds the old value.
    m_dir.write("a.wyml", "key: second\n");
    EXPECT_EQ(g_configs.load("a.wyml"), a);
    EXPECT_EQ(g_configs.create("a.wyml"), a);
    EXPECT_EQ(a->getValue("key"), "first");
    EXPECT_EQ(g_configs.get("a.wyml"), a);
    // Names are matched exactly as given, so "/a.wyml" is a different entry.
    EXPECT_EQ(g_configs.get("/a.wyml"), nullptr);

    EXPECT_TRUE(g_configs.unload("a.wyml"));
    EXPECT_FALSE(g_configs.unload("a.wyml"));
    EXPECT_EQ(g_configs.get("a.wyml"), nullptr);
    // Nothing was saved by the unload.
    EXPECT_EQ(readRealFile(m_dir.path() / "a.wyml"), "key: second\n");
}

TEST_F(ConfigTest, CreateWritesAMissingFileAtOnce)
{
    const ConfigPtr config = g_configs.create("fresh.wyml");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getFileName(), "fresh.wyml");
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "fresh.wyml"));
    EXPECT_EQ(g_configs.get("fresh.wyml"), config);
}

TEST_F(ConfigTest, CreateKeepsAFileThatDoesNotParse)
{
    // The tabs make the file unparsable. create logs this and leaves the file untouched instead of
    // writing a fresh document over it.
    const std::string broken = "players:\n\t- tabbed\n";
    m_dir.write("broken.wyml", broken);
    const ConfigPtr config = g_configs.create("broken.wyml");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(readRealFile(m_dir.path() / "broken.wyml"), broken);
    EXPECT_TRUE(logged(Fw::LogError, "Unable to parse configuration file 'broken.wyml'"));
    EXPECT_TRUE(logged(Fw::LogError, "'broken.wyml' is kept as it is"));
}

TEST_F(ConfigTest, UnreadableSettingsAreSetAsideBeforeTheyAreSavedOver)
{
    expectLog(Fw::LogError, "indentation with tabs are not allowed");
    const std::string broken = "volume: 80\n\tkeys: tabbed\n";
    m_dir.write("settings.wyml", broken);
    g_configs.createSettings();
    // loadSettings fails on the broken file, yet getSettings still returns a settings config that
    // terminate saves.
    EXPECT_EQ(g_configs.loadSettings("settings.wyml"), nullptr);

    g_configs.getSettings()->setValue("volume", "20");
    // Before writing settings.wyml, terminate copies the unreadable content to
    // settings.wyml.unreadable and logs a warning.
    g_configs.terminate();

    EXPECT_EQ(readRealFile(m_dir.path() / "settings.wyml.unreadable"), broken);
    EXPECT_NE(readRealFile(m_dir.path() / "settings.wyml").find("volume: 20"), std::string::npos);
    EXPECT_TRUE(
        logged(Fw::LogWarning, "Unreadable configuration file 'settings.wyml' kept as 'settings.wyml.unreadable'"));
}

TEST_F(ConfigTest, ConfigIniSetsTheDataKey)
{
    uint8_t byte = 0x00;
    // The [data] mask value is read as hex. Afterwards, masking a zero byte gives the key byte
    // 0x5a.
    g_configs.readConfigIniText("[data]\nmask = 5a\n", "config.ini");
    datacipher::applyMask(&byte, 1);
    EXPECT_EQ(byte, 0x5a);

    // An invalid key is logged and leaves the previous mask in place.
    g_configs.readConfigIniText("[data]\nmask = zz\n", "config.ini");
    EXPECT_TRUE(logged(Fw::LogError, "Invalid data key in 'config.ini'"));
    byte = 0x00;
    datacipher::applyMask(&byte, 1);
    EXPECT_EQ(byte, 0x5a) << "a malformed key changes nothing";
    // The mask is set again from the environment, so later tests do not keep 0x5a.
    datacipher::loadFromEnvironment();
}

TEST_F(ConfigTest, SettingsAreSavedAtShutdown)
{
    g_configs.createSettings();
    EXPECT_EQ(g_configs.loadSettings(""), nullptr);
    EXPECT_TRUE(logged(Fw::LogError, "Must provide a configuration file to load."));
    // The file does not exist yet, so this returns nullptr while the settings made by
    // createSettings remain.
    EXPECT_EQ(g_configs.loadSettings("settings.wyml"), nullptr); // not there yet

    const ConfigPtr settings = g_configs.getSettings();
    settings->setValue("volume", "80");
    const ConfigPtr other = g_configs.create("other.wyml");
    other->setValue("unsaved", "1");
    // terminate saves the settings but not other configs, and drops both of them.
    g_configs.terminate();

    EXPECT_EQ(g_configs.getSettings(), nullptr);
    EXPECT_THAT(g_configs.getConfigs(), IsEmpty());
    EXPECT_NE(readRealFile(m_dir.path() / "settings.wyml").find("volume: 80"), std::string::npos);
    EXPECT_EQ(readRealFile(m_dir.path() / "other.wyml").find("unsaved"), std::string::npos);

    g_configs.createSettings();
    // Once the file exists, loading it returns the settings object itself.
    ASSERT_EQ(g_configs.loadSettings("settings.wyml"), g_configs.getSettings());
    EXPECT_EQ(g_configs.getSettings()->getValue("volume"), "80");
}

TEST_F(ConfigTest, ConfigIniGraphicsSizes)
{
    expectLog(Fw::LogWarning, "maxAtlasSize = 70000 is out of range and is cut to 4464");
    expectLog(Fw::LogWarning, "mapAtlasSize = 32768 is out of range and is cut to -32768");
    struct Case
    {
        const char* what;
        const char* text;
        int maxAtlas, mapAtlas, foregroundAtlas;
    };
    // The defaults are 8192, 0 and 2048, and maxAtlasSize is raised to at least 2048. Section and
    // key names ignore case. A value is read from its leading number, with 0x meaning hex, so
    // 1024px gives 1024 and 0x800 gives 2048. A value with no number keeps the default. Results
    // are cut to signed 16 bits: 70000 - 65536 = 4464, and 32768 wraps to -32768. A line that is
    // not a pair is skipped without losing the lines after it.
    const Case cases[] = {
        {"all set", "[graphics]\nmaxAtlasSize=4096\nmapAtlasSize=1024\nforegroundAtlasSize=512\n", 4096, 1024, 512},
        {"raised to the minimum", "[graphics]\nmaxAtlasSize=1024\n", 2048, 0, 2048},
        {"exactly the minimum", "[graphics]\nmaxAtlasSize=2048\n", 2048, 0, 2048},
        {"negative", "[graphics]\nmaxAtlasSize=-5\n", 2048, 0, 2048},
        {"no graphics section", "[sound]\nmaxAtlasSize=4096\n", 8192, 0, 2048},
        {"empty file", "", 8192, 0, 2048},
        {"not numbers", "[graphics]\nmaxAtlasSize=big\nmapAtlasSize=\nforegroundAtlasSize=x1\n", 8192, 0, 2048},
        {"number with a tail", "[graphics]\nforegroundAtlasSize=1024px\n", 8192, 0, 1024},
        {"hexadecimal", "[graphics]\nmapAtlasSize=0x800\n", 8192, 2048, 2048},
        {"names without case", "[GRAPHICS]\nMAXATLASSIZE=4096\n", 4096, 0, 2048},
        {"cut to 16 bits", "[graphics]\nmaxAtlasSize=70000\nmapAtlasSize=32768\n", 70000 - 65536, -32768, 2048},
        {"broken line keeps the rest", "[graphics]\nmaxAtlasSize=4096\nnot a pair\nmapAtlasSize=256\n", 4096, 256,
         2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the defaults, so it is measured on its own.
        g_configs.resetAtlasSizes();
        g_configs.readConfigIniText(c.text, "config.ini");
        EXPECT_EQ(g_configs.getMaxAtlasSize(), c.maxAtlas);
        EXPECT_EQ(g_configs.getMapAtlasSize(), c.mapAtlas);
        EXPECT_EQ(g_configs.getForegroundAtlasSize(), c.foregroundAtlas);
    }
}

TEST_F(ConfigTest, ConfigIniLinesTooLongForTheReaderAreSkipped)
{
    // A comment whose cut tail would read as a line of its own.
    const std::string tail = "maxAtlasSize=4096";
    // "; " plus 197 x's is 199 characters before the tail. A reader that only cut the line at its
    // limit would then meet maxAtlasSize=4096 as a line of its own.
    const std::string longComment = "; " + std::string(197, 'x') + tail;
    // This is 13 + 190 = 203 characters, over the limit. The expected results show the next line,
    // which ends the first with \r\n, still being read.
    const std::string longValue = "mapAtlasSize=" + std::string(190, '1');
    struct Case
    {
        std::string what;
        std::string text;
        int maxAtlas, mapAtlas;
        bool warned;
    };
    // "; " plus 196 y's is exactly 198 characters, the longest line that is read whole without a
    // warning.
    const Case cases[] = {
        {"cut comment", "[graphics]\n" + longComment + "\nforegroundAtlasSize=512\n", 8192, 0, true},
        {"cut value", "[graphics]\n" + longValue + "\r\nmaxAtlasSize=2048\n", 2048, 0, true},
        {"longest line read whole", "[graphics]\n; " + std::string(196, 'y') + "\nmaxAtlasSize=4096\n", 4096, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_logger.clearHistory();
        g_configs.resetAtlasSizes();
        g_configs.readConfigIniText(c.text, "config.ini");
        EXPECT_EQ(g_configs.getMaxAtlasSize(), c.maxAtlas);
        EXPECT_EQ(g_configs.getMapAtlasSize(), c.mapAtlas);
        EXPECT_EQ(logged(Fw::LogWarning, "config 'config.ini': line 2 is longer than 198 characters and is skipped"),
                  c.warned);
    }
    EXPECT_EQ(g_configs.getForegroundAtlasSize(), 2048);
}

TEST_F(ConfigTest, ConfigIniSetsTheMemoryLimits)
{
    expectLog(Fw::LogWarning, "maxAnimationSize = -1 must be a positive number of bytes and is ignored");
    g_configs.resetAtlasSizes();
    g_configs.readConfigIniText("[resources]\nmaxFileSize=1048576\n[graphics]\nmaxAnimationSize=2048\n", "config.ini");
    EXPECT_EQ(g_resources.getFileSizeLimit(), 1048576u);
    EXPECT_EQ(g_configs.getMaxAnimationSize(), 2048u);

    // Zero and negative limits are warned about and ignored, keeping the values set above.
    g_configs.readConfigIniText("[resources]\nmaxFileSize=0\n[graphics]\nmaxAnimationSize=-1\n", "config.ini");
    EXPECT_EQ(g_resources.getFileSizeLimit(), 1048576u);
    EXPECT_EQ(g_configs.getMaxAnimationSize(), 2048u);
    EXPECT_TRUE(logged(Fw::LogWarning, "config 'config.ini': maxFileSize = 0 must be a positive number of bytes"));

    g_configs.resetAtlasSizes();
    // resetAtlasSizes also puts the file size limit and the animation size back to their defaults.
    EXPECT_EQ(g_resources.getFileSizeLimit(), ResourceManager::DEFAULT_FILE_SIZE_LIMIT);
    EXPECT_EQ(g_configs.getMaxAnimationSize(), ConfigManager::DEFAULT_MAX_ANIMATION_SIZE);
}

TEST_F(ConfigTest, ConfigIniFromTheDataFolder)
{
    m_dir.write("config.ini", "[graphics]\nmaxAtlasSize=4096\n");
    g_configs.readConfigIni("config.ini");
    EXPECT_EQ(g_configs.getMaxAtlasSize(), 4096);

    g_configs.resetAtlasSizes();
    // A missing file is logged with its path under the mount root and leaves every size at its
    // default.
    g_configs.readConfigIni("missing.ini");
    EXPECT_TRUE(
        logged(Fw::LogError, "Failed to parse public config 'missing.ini': unable to open file '/missing.ini'"));
    EXPECT_EQ(g_configs.getMaxAtlasSize(), 8192);
    EXPECT_EQ(g_configs.getMapAtlasSize(), 0);
    EXPECT_EQ(g_configs.getForegroundAtlasSize(), 2048);
}

TEST_F(ConfigTest, ConfigIniKeepsEveryKeyOfTheLastFileRead)
{
    // Sections and keys ignore case, and a repeated key keeps its first value.
    g_configs.readConfigIniText("[Crypt]\nNamespace = 0011\nnamespace = later\n[net]\nserver-address = 0.0.0.0\n",
                                "config.ini");
    EXPECT_EQ(g_configs.getIniValue("crypt", "namespace"), "0011") << "the first of a repeated key";
    EXPECT_EQ(g_configs.getIniValue("CRYPT", "NAMESPACE"), "0011");
    EXPECT_EQ(g_configs.getIniValue("net", "server-address"), "0.0.0.0");
    EXPECT_EQ(g_configs.getIniValue("net", "missing"), "");
    EXPECT_EQ(g_configs.getIniValue("crypt=namespace", ""), "") << "section and key stay apart";

    // A new read replaces every stored key with those of the new text.
    g_configs.readConfigIniText("[graphics]\nmaxAtlasSize=4096\n", "config.ini");
    EXPECT_EQ(g_configs.getIniValue("crypt", "namespace"), "");
    EXPECT_EQ(g_configs.getIniValue("graphics", "maxatlassize"), "4096");
    // Reading empty text leaves no keys behind for later tests.
    g_configs.readConfigIniText("", "config.ini");
}
