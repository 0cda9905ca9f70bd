/*
 * Exercises the global resource manager `g_resources`, a virtual file system built from PhysFS
 * search paths, one write directory and an optional store of downloads. Each test starts from
 * `init(nullptr)` with the log history cleared. Teardown unsets the source path provider, the draw
 * pool query and the download store before `terminate`, so no callback that captured a test's
 * locals is left installed. The tests cover finding the work directory, resolving paths against
 * the running script, search path order, listings, reads and writes, file name helpers, and how
 * stopping waits for writes held on other threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include "core/backgroundwrites.h"
#include "core/datacipher.h"
#include "core/downloadstore.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "core/wyml/wymldocument.h"
#include "support/logexpect.h"
#include "support/tempdir.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

// Returns the newest logged message, or an empty string when nothing was logged, so a test can
// compare the exact text of the last error.
std::string lastLog()
{
    const auto history = g_logger.history();
    return history.empty() ? std::string() : history.back().message;
}

} // namespace

class ResourceManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every other call needs a successful init first; clearing the history after it keeps
        // startup messages out of `lastLog` and the log checks.
        ASSERT_TRUE(g_resources.init(nullptr));
        g_logger.clearHistory();
    }
    void TearDown() override
    {
        // The providers set in tests capture locals by reference, so they are cleared before
        // terminating and never outlive the test frame.
        g_resources.setSourcePathProvider(nullptr);
        g_resources.setDrawPoolQuery(nullptr);
        g_resources.setDownloadStore(nullptr);
        g_resources.terminate();
    }

    // A fresh temporary folder per test, used as a search path, a write directory or the current
    // directory.
    TempDir m_dir;
};

TEST_F(ResourceManagerTest, WorkDirCandidatesInOrder)
{
    // The order is the current directory, the executable's directory, its `game_data` folder, its
    // parent and the parent's `share/<name>/`; the executable directory is joined as given, so its
    // trailing slash doubles before `game_data`.
    EXPECT_THAT(ResourceManager::workDirCandidates("/cwd/", "/opt/q/bin/", "quillon"),
                ElementsAre("/cwd/", "/opt/q/bin/", "/opt/q/bin//game_data/", "/opt/q/bin/../",
                            "/opt/q/bin/../share/quillon/"));
}

TEST_F(ResourceManagerTest, FindWorkDirMountsOnlyTheFirstCandidateWithTheMarker)
{
    TempDir empty, first, second;
    empty.write("only-empty.txt", "e");
    first.write("init.lua", "-- first");
    second.write("init.lua", "-- second");
    second.write("only-second.txt", "s");
    const std::string firstDir = first.str() + "/";
    // The missing folder is skipped and `empty` lacks the marker, so `first` is mounted and the
    // search stops; `second` also holds `init.lua` but is never mounted, which is what the two
    // `only-*` checks prove.
    ASSERT_TRUE(g_resources.findWorkDirIn({m_dir.str() + "/missing/", empty.str() + "/", firstDir, second.str() + "/"},
                                          "init.lua"));
    EXPECT_EQ(g_resources.getWorkDir(), firstDir);
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- first");
    EXPECT_FALSE(g_resources.fileExists("/only-empty.txt"));
    EXPECT_FALSE(g_resources.fileExists("/only-second.txt"));
    // The mounted work directory is not reported among the search paths.
    EXPECT_THAT(g_resources.getSearchPaths(), IsEmpty());
    // With no candidate holding the marker the call returns false.
    EXPECT_FALSE(g_resources.findWorkDirIn({empty.str()}, "nothing.lua"));

    // From the current directory, the first candidate.
    m_dir.write("init.lua", "-- cwd");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    // Restarting lets `findWorkDir` build its candidates from the changed current directory, whose
    // entry comes first in the list.
    g_resources.terminate();
    ASSERT_TRUE(g_resources.init(nullptr));
    const bool found = g_resources.findWorkDir("init.lua");
    // The previous directory is restored before any assertion, so a failure cannot leave the
    // process inside the temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(g_resources.getWorkDir(), m_dir.str() + "/");
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- cwd");
}

TEST_F(ResourceManagerTest, ResolvePath)
{
    std::string script;
    bool drawing = false;
    g_resources.setSourcePathProvider([&] { return script; });
    g_resources.setDrawPoolQuery([&] { return drawing; });
    // A relative path is joined onto the directory the source path provider returns, unless the
    // draw pool query reports drawing; then it resolves from the root. For example "file.otui"
    // under "mods/x" gives "/mods/x/file.otui", and with drawing set gives "/file.otui". Repeated
    // slashes collapse, an absolute path ignores the script, and an empty path gives "/".
    const struct
    {
        std::string path;
        std::string script;
        bool drawing;
        std::string resolved;
    } cases[] = {
        {"/a//b///c", "mods/x", false, "/a/b/c"},
        {"file.otui", "", false, "/file.otui"},
        {"file.otui", "mods/x", false, "/mods/x/file.otui"},
        {"sub//file", "/mods/x/", false, "/mods/x/sub/file"},
        {"file.otui", "mods/x", true, "/file.otui"},
        {"a//b", "mods", true, "/a/b"},
        {"", "", false, "/"},
    };
    for (const auto& c : cases) {
        script = c.script;
        drawing = c.drawing;
        // The path and script are streamed into the failure message to tell the cases apart.
        EXPECT_EQ(g_resources.resolvePath(c.path), c.resolved) << c.path << " in " << c.script;
    }
}

// A save still running on another thread when the file system stops (a screenshot being
// written as the program ends) finishes first: stopping waits for its hold.
TEST_F(ResourceManagerTest, StoppingWaitsForTheBackgroundWritesHeld)
{
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.str()));
    std::promise<void> go;
    std::atomic<bool> written{false};
    // The hold is taken on the main thread before either thread runs, so `terminate` already sees
    // it; the writer waits on `go`, writes through `g_resources`, and only then releases the hold
    // by resetting it.
    std::thread writer([hold = backgroundwrites::hold(), started = go.get_future().share(), &written]() mutable {
        started.wait();
        written = g_resources.writeFileContents("late.txt", "saved");
        hold.reset();
    });
    std::atomic<bool> stopped{false};
    std::thread stopper([&stopped] {
        g_resources.terminate();
        stopped = true;
    });
    // Releasing the writer only after the stopper is running lets the write overlap the stop.
    go.set_value();
    // Once the stopper has joined, `written` must already be true: `terminate` returned only after
    // the hold was released, and that happens after the write.
    stopper.join();
    EXPECT_TRUE(written) << "the file system stopped under the write";
    writer.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "late.txt"));
    backgroundwrites::waitForAll(); // nothing held: returns at once
}

TEST_F(ResourceManagerTest, WriteDirSwitching)
{
    // Declares the one error this test is expected to log.
    expectLog(Fw::LogError, "Unable to set write directory");
    TempDir a, b;
    ASSERT_TRUE(g_resources.setWriteDir(a.str()));
    // Setting a second write directory replaces the first, both as the write directory and as the
    // single search path.
    ASSERT_TRUE(g_resources.setWriteDir(b.str()));
    EXPECT_EQ(g_resources.getWriteDir(), b.str());
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre(b.str()));
    ASSERT_TRUE(g_resources.writeFileContents("saved.txt", "data"));
    EXPECT_TRUE(std::filesystem::exists(b.path() / "saved.txt"));
    EXPECT_FALSE(std::filesystem::exists(a.path() / "saved.txt"));
    // Written files are readable from the root because the write directory is also searched.
    EXPECT_EQ(g_resources.readFileContents("/saved.txt"), "data");
    // Both levels are created by one call.
    EXPECT_TRUE(g_resources.makeDir("nested/deeper"));
    EXPECT_TRUE(g_resources.directoryExists("/nested/deeper"));
    EXPECT_TRUE(g_resources.deleteFile("/saved.txt"));
    EXPECT_FALSE(g_resources.fileExists("/saved.txt"));

    const std::string missing = a.str() + "/missing";
    // A failed switch logs "not found" with the full path and keeps `b` as the write directory.
    EXPECT_FALSE(g_resources.setWriteDir(missing));
    EXPECT_EQ(lastLog(), "ERROR: Unable to set write directory '" + missing + "': not found");
    EXPECT_EQ(g_resources.getWriteDir(), b.str());
}

TEST_F(ResourceManagerTest, WritingWithoutWriteDir)
{
    expectLog(Fw::LogError, "unable to write file 'x.txt': no write directory is set");
    // Writing without a write directory returns false and logs, while `createFile` throws instead.
    EXPECT_FALSE(g_resources.writeFileContents("x.txt", "data"));
    EXPECT_EQ(lastLog(), "ERROR: unable to write file 'x.txt': no write directory is set");
    try {
        g_resources.createFile("x.bin");
        FAIL() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "failed to create file 'x.bin': write directory is not set");
    }
}

TEST_F(ResourceManagerTest, SearchPathOrderAndRelativeEntries)
{
    expectLog(Fw::LogError, "Unable to add search path 'no-such-dir': not found");
    TempDir back, front;
    back.write("same.txt", "back");
    back.write("sub/only.txt", "sub");
    front.write("same.txt", "front");
    // The second argument puts a path in front: `back` is appended, `front` is prepended, so
    // lookups find `front`'s copy of `same.txt`.
    ASSERT_TRUE(g_resources.addSearchPath(back.str() + "/", false));
    ASSERT_TRUE(g_resources.addSearchPath(front.str(), true));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "front");
    EXPECT_EQ(g_resources.getRealDir("/same.txt"), front.str());
    // The real path joins the real directory and the virtual path, so the leading slash doubles.
    EXPECT_EQ(g_resources.getRealPath("/same.txt"), front.str() + "//same.txt");

    // A path PhysFS refuses is tried relative to each recorded entry.
    ASSERT_TRUE(g_resources.addSearchPath("sub", false));
    // "sub" was resolved against `back` with its trailing slash, giving `back/sub`, and appended
    // after the existing entries.
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre(front.str(), back.str() + "/", back.str() + "/sub"));
    EXPECT_EQ(g_resources.readFileContents("/only.txt"), "sub");
    // No entry holds `no-such-dir`, so adding it fails and logs the expected error.
    EXPECT_FALSE(g_resources.addSearchPath("no-such-dir", false));

    ASSERT_TRUE(g_resources.removeSearchPath(front.str()));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "back");
    // Removing a path that is no longer listed returns false.
    EXPECT_FALSE(g_resources.removeSearchPath(front.str()));
}

TEST_F(ResourceManagerTest, PackagesGoInFrontInNameOrder)
{
    m_dir.write("packs/b.pkg/file.txt", "b");
    m_dir.write("packs/a.pkg/file.txt", "a");
    m_dir.write("packs/c.other/file.txt", "c");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.str(), false));
    // Only subfolders of "/packs" ending in ".pkg" are mounted; they go in front in name order, so
    // `a.pkg` is searched before `b.pkg`, and `c.other` is ignored.
    g_resources.searchAndAddPackages("/packs", ".pkg");
    EXPECT_THAT(g_resources.getSearchPaths(),
                ElementsAre(m_dir.str() + "/packs/a.pkg", m_dir.str() + "/packs/b.pkg", m_dir.str()));
    EXPECT_EQ(g_resources.readFileContents("/file.txt"), "a");

    const auto before = g_resources.getSearchPaths();
    // When nothing matches, the search path list stays the same and nothing is logged.
    g_resources.searchAndAddPackages("/packs", ".zip");
    EXPECT_EQ(g_resources.getSearchPaths(), before);
    EXPECT_THAT(g_logger.history(), IsEmpty());
}

TEST_F(ResourceManagerTest, Listings)
{
    m_dir.write("init.lua", "");
    m_dir.write("a.txt", "");
    m_dir.write("d/b.txt", "");
    m_dir.write("d/e/c.txt", "");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.str(), false));
    // A plain listing gives sorted entry names, folders included, so "d" appears.
    EXPECT_THAT(g_resources.listDirectoryFiles("/"), ElementsAre("a.txt", "d", "init.lua"));
    // Recursive listings give only files, never folder entries; with the second flag set, the
    // names are full paths.
    EXPECT_THAT(g_resources.listDirectoryFiles("/", true, false, true),
                ElementsAre("/a.txt", "/d/b.txt", "/d/e/c.txt", "/init.lua"));
    EXPECT_THAT(g_resources.listDirectoryFiles("/d", true), ElementsAre("/d/b.txt", "/d/e"));
    EXPECT_THAT(g_resources.listDirectoryFiles("/d", false, false, true), ElementsAre("b.txt", "c.txt"));
    // When the directory is given as the relative "d", the returned paths keep that relative form
    // with no leading slash.
    EXPECT_THAT(g_resources.listDirectoryFiles("d", true, true, true), ElementsAre("d/b.txt", "d/e/c.txt"));
    EXPECT_FALSE(g_resources.fileExists("/d"));
    EXPECT_TRUE(g_resources.directoryExists("/d"));

    // Listing a real directory reads the disk and mounts nothing.
    TempDir real;
    real.write("x.txt", "");
    real.write("sub/y.txt", "");
    const auto paths = g_resources.getSearchPaths();
    // `getDirectoryFiles` reads a real folder: with both flags set it gives bare file names from
    // every level, and with neither it gives full paths one level deep, the `sub` folder included.
    EXPECT_THAT(g_resources.getDirectoryFiles(real.str(), true, true), UnorderedElementsAre("x.txt", "y.txt"));
    EXPECT_THAT(g_resources.getDirectoryFiles(real.str(), false, false),
                UnorderedElementsAre(real.str() + "/x.txt", real.str() + "/sub"));
    // The listed folder is never mounted, so the search paths are unchanged and its files stay
    // invisible to `fileExists`.
    EXPECT_EQ(g_resources.getSearchPaths(), paths);
    EXPECT_FALSE(g_resources.fileExists("/x.txt"));
    // A missing folder gives an empty list rather than an error.
    EXPECT_THAT(g_resources.getDirectoryFiles(real.str() + "/none", true, true), IsEmpty());
}

TEST_F(ResourceManagerTest, DownloadsFolder)
{
    // Paths under "/downloads" are served from this in-memory store instead of the disk.
    auto store = std::make_shared<MemoryDownloadStore>();
    store->store("/x/y.txt", "downloaded");
    g_resources.setDownloadStore(store);
    m_dir.write("my/downloads/x/y.txt", "on disk");
    m_dir.write("downloadsx/y.txt", "disk too");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.str(), false));

    // Only "/downloads" itself and paths starting with "/downloads/" count as downloads, after
    // slashes collapse and relative paths resolve. "/downloadsx" and a nested "my/downloads" are
    // ordinary disk paths. The download folder itself is not a file, and a name missing from the
    // store does not exist.
    const struct
    {
        std::string path;
        bool isDownload;
        bool exists;
    } cases[] = {
        {"/downloads", true, false},
        {"/downloads/x/y.txt", true, true},
        {"downloads/x/y.txt", true, true},
        {"/downloads//x/y.txt", true, true},
        {"/downloads/x/z.txt", true, false},
        {"/downloadsx/y.txt", false, true},
        {"/my/downloads/x/y.txt", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g_resources.isDownloadPath(c.path), c.isDownload) << c.path;
        EXPECT_EQ(g_resources.fileExists(c.path), c.exists) << c.path;
    }
    // The download folder reports as a directory, while a file under a disk folder named
    // `downloads` does not.
    EXPECT_TRUE(g_resources.directoryExists("/downloads"));
    EXPECT_FALSE(g_resources.directoryExists("/my/downloads/x/y.txt"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/x/y.txt"), "downloaded");
    EXPECT_EQ(g_resources.readFileContents("/my/downloads/x/y.txt"), "on disk");
    EXPECT_EQ(g_resources.readFileContents("/downloadsx/y.txt"), "disk too");
}

TEST_F(ResourceManagerTest, ReadingWholeFiles)
{
    // Installs a key with its first byte set. `header` is 4 + 1 + 27 = 32 bytes: the complete
    // header reads back as an empty string, while the 31-byte file missing its last byte is
    // returned unchanged.
    datacipher::Key key{};
    key[0] = 1;
    datacipher::setKey(key, 0x11);
    std::string header = "OSV2";
    header += '\x01';
    header += std::string(27, '\0');
    m_dir.write("exact.bin", header);
    m_dir.write("short.bin", header.substr(0, 31));
    m_dir.write("empty.txt", "");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.str(), false));
    EXPECT_EQ(g_resources.readFileContents("/exact.bin"), "");
    EXPECT_EQ(g_resources.readFileContents("/short.bin"), header.substr(0, 31));

    try {
        // The relative name resolves to "/nope.txt" in the error text; `openFile` throws for a
        // missing file too.
        g_resources.readFileContents("nope.txt");
        FAIL() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "unable to open file '/nope.txt': not found");
    }
    EXPECT_THROW(g_resources.openFile("/nope.txt"), stdext::exception);

    std::stringstream empty;
    // An empty file leaves the stream at eof; a file with content fills the stream and rewinds its
    // read position to 0.
    g_resources.readFileStream("/empty.txt", empty);
    EXPECT_TRUE(empty.eof());
    std::stringstream some;
    g_resources.readFileStream("/short.bin", some);
    EXPECT_EQ(some.str(), header.substr(0, 31));
    EXPECT_EQ(some.tellg(), 0);

    // A missing file gives time 0 instead of throwing.
    EXPECT_GT(g_resources.getFileTime("/short.bin"), 0);
    EXPECT_EQ(g_resources.getFileTime("/nope.txt"), 0);
}

TEST_F(ResourceManagerTest, FileNameHelpers)
{
    // The extension check is case-sensitive and needs a dot, so a bare "otui" fails.
    // `guessFilePath` appends the extension only when it is missing. `getFileName` splits at the
    // last slash or backslash, so a trailing separator gives "".
    EXPECT_TRUE(ResourceManager::isFileType("a/b.otui", "otui"));
    EXPECT_FALSE(ResourceManager::isFileType("a/b.OTUI", "otui"));
    EXPECT_FALSE(ResourceManager::isFileType("otui", "otui"));
    EXPECT_EQ(ResourceManager::guessFilePath("b", "otui"), "b.otui");
    EXPECT_EQ(ResourceManager::guessFilePath("b.otui", "otui"), "b.otui");
    EXPECT_EQ(ResourceManager::getFileName("a/b\\c.png"), "c.png");
    EXPECT_EQ(ResourceManager::getFileName("a/b/"), "");
}

TEST_F(ResourceManagerTest, DocumentSaveAndParseFile)
{
    // Declares the error logged by the final save, after the write directory is gone.
    expectLog(Fw::LogError, "unable to write file 'again.otml': no write directory is set");
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.str()));
    auto doc = WYMLDocument::create();
    doc->storeChild("name", "x");
    auto block = WYMLNode::create("text", true);
    block->setValue("one\ntwo\n");
    doc->addChild(block);
    auto nothing = WYMLNode::create("gone", true);
    nothing->setNull(true);
    doc->addChild(nothing);
    // `save` writes into the write directory under the name as given and records that name as the
    // source.
    ASSERT_TRUE(doc->save("conf.otml"));
    EXPECT_EQ(doc->source(), "conf.otml");

    g_resources.setSourcePathProvider([] { return std::string("mods"); });
    m_dir.write("mods/local.otml", "a: 1\n\tb");
    // The absolute path is found because the write directory is also a search path; the multi-line
    // block value and the null child at index 2 both survive the round trip.
    const auto back = WYMLDocument::parseFile("/conf.otml");
    EXPECT_EQ(back->source(), "/conf.otml");
    EXPECT_EQ(back->childValue<std::string>("name"), "x");
    EXPECT_EQ(back->childValue<std::string>("text"), "one\ntwo\n");
    EXPECT_TRUE(back->childAt(2)->isNull());
    try {
        WYMLDocument::parseFile("local.otml");
        FAIL() << "no error";
    } catch (const WYMLException& e) {
        EXPECT_STREQ(e.what(), "WYML error in '/mods/local.otml' at line 2: indentation with tabs are not allowed");
    }
    m_dir.write("empty.otml", "");
    // An empty file parses into a document with no children, while a missing file throws.
    EXPECT_EQ(WYMLDocument::parseFile("/empty.otml")->childCount(), 0u);
    EXPECT_THROW(WYMLDocument::parseFile("/none.otml"), stdext::exception);

    // Restarting drops the write directory, so the same document's save fails and logs.
    g_resources.terminate();
    ASSERT_TRUE(g_resources.init(nullptr));
    EXPECT_FALSE(doc->save("again.otml"));
    EXPECT_EQ(lastLog(), "ERROR: unable to write file 'again.otml': no write directory is set");
}

TEST_F(ResourceManagerTest, UserWriteDirIsCreatedBelowTheUserDir)
{
    // The variable is restored before any assertion, so a failing check cannot leave the
    // environment changed for later tests. The user directory is read with `XDG_DATA_HOME` pointed
    // at the temporary folder. `setupUserWriteDir` creates `profile` below it and makes it the
    // write directory and the only search path.
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", m_dir.str().c_str(), 1);
    const std::string user = g_resources.getUserDir();
    const bool ok = g_resources.setupUserWriteDir("profile");
    if (previous)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // PhysFS names the per-user folder by the application alone on this platform.
    EXPECT_EQ(user, m_dir.str() + "/quillon/");
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_resources.getWriteDir(), user + "profile");
    EXPECT_TRUE(std::filesystem::is_directory(user + "profile"));
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre(user + "profile"));
}
