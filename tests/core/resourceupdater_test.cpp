/*
 * Tests the updater side of `g_resources`. It covers checksums of mounted files and of the
 * executable, and copying downloaded files into an `upd` folder inside the work directory, which
 * is then searched first. It also covers refusing unsafe or unknown names and swapping the
 * executable for a downloaded one. The fixture mounts the work directory by its `init.lua` marker,
 * sets a separate write directory and installs a memory download store. Teardown removes the store
 * before terminating.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/downloadstore.h"
#include "core/resourcemanager.h"
#include "core/updater.h"
#include "support/logcheck.h"
#include "support/tempdir.h"

using testing::ElementsAre;
using testing::Pair;

// A work directory mounted at the root, a separate write directory and a store of downloads.
class ResourceUpdaterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_work.write("init.lua", "-- entry");
        m_work.write("things/items.dat", "original items");
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.findWorkDirIn({workDir()}, "init.lua"));
        ASSERT_TRUE(g_resources.setWriteDir(m_user.str()));
        m_downloads = std::make_shared<MemoryDownloadStore>();
        g_resources.setDownloadStore(m_downloads);
        g_logger.clearHistory();
    }
    void TearDown() override
    {
        g_resources.setDownloadStore(nullptr);
        g_resources.terminate();
    }

    // Carries the trailing slash that `findWorkDirIn` is given; the update folder appears in the
    // search paths as this string plus "upd".
    std::string workDir() const { return m_work.str() + "/"; }

    TempDir m_work, m_user;
    std::shared_ptr<MemoryDownloadStore> m_downloads;
};

TEST_F(ResourceUpdaterTest, FileChecksumIsComputedOnceAndCached)
{
    // A missing file gives an empty checksum and caches nothing, so the next call sees the file
    // written after it.
    EXPECT_EQ(g_resources.fileChecksum("/later.txt"), ""); // missing: nothing cached
    m_work.write("later.txt", "123456789");
    EXPECT_EQ(g_resources.fileChecksum("/later.txt"), "cbf43926");
    m_work.write("later.txt", "changed");
    // The file changed, but the cached value for "/later.txt" is returned.
    EXPECT_EQ(g_resources.fileChecksum("/later.txt"), "cbf43926");
    // The cache is keyed by the path as given.
    EXPECT_EQ(g_resources.fileChecksum("later.txt"), updater::checksumOf("changed"));
}

TEST_F(ResourceUpdaterTest, FilesChecksumsCoverEveryFileByFullPath)
{
    m_work.write("file6", "file6");
    // Every file in the mounted work directory is listed once, keyed by its full virtual path and
    // ordered by path.
    EXPECT_THAT(g_resources.filesChecksums(),
                ElementsAre(Pair("/file6", "83f546"), Pair("/init.lua", updater::checksumOf("-- entry")),
                            Pair("/things/items.dat", updater::checksumOf("original items"))));
}

TEST_F(ResourceUpdaterTest, SelfChecksumReadsTheExecutable)
{
    // A missing executable gives an empty checksum; the program's bytes, an embedded NUL included,
    // are checksummed whole.
    g_resources.setExecutablePath(m_user.path() / "missing-program");
    EXPECT_EQ(g_resources.selfChecksum(), "");
    const auto program = m_user.write("program", std::string("\x7f"
                                                             "ELF\0\r\n",
                                                             7));
    g_resources.setExecutablePath(program);
    EXPECT_EQ(g_resources.selfChecksum(), updater::checksumOf(std::string("\x7f"
                                                                          "ELF\0\r\n",
                                                                          7)));
}

TEST_F(ResourceUpdaterTest, UpdatedFilesHideTheOriginals)
{
    // Names are given with or without a leading slash. The count in the log includes the empty
    // name and the one that was never downloaded, and the missing one is logged without its slash.
    m_downloads->store("things/items.dat", "new items");
    m_downloads->store("modules/new/new.lua", "print('new')");
    g_resources.updateFiles({"/things/items.dat", "modules/new/new.lua", "", "/not/downloaded.txt"});

    EXPECT_TRUE(logged(Fw::LogInfo, "Updating client, 4 files"));
    EXPECT_TRUE(logged(Fw::LogError, "Cannot find file: not/downloaded.txt in downloads"));
    // The new copy lands under `upd` and hides the original, which stays unchanged on disk.
    EXPECT_EQ(readRealFile(m_work.path() / "upd" / "things" / "items.dat"), "new items");
    EXPECT_EQ(g_resources.readFileContents("/things/items.dat"), "new items");
    EXPECT_EQ(g_resources.readFileContents("/modules/new/new.lua"), "print('new')");
    EXPECT_EQ(readRealFile(m_work.path() / "things" / "items.dat"), "original items");

    // The write directory is back, and the update folder is searched first.
    EXPECT_EQ(g_resources.getWriteDir(), m_user.str());
    // The update folder is first in the search paths, and the write directory is restored.
    EXPECT_EQ(g_resources.getSearchPaths().front(), workDir() + "upd");
    EXPECT_TRUE(g_resources.writeFileContents("after.txt", "x"));
    EXPECT_TRUE(std::filesystem::exists(m_user.path() / "after.txt"));
}

TEST_F(ResourceUpdaterTest, UnsafeNamesAreRefused)
{
    // A parent step, a leading double slash or a backslash makes a name refused before anything is
    // written; the log shows "//etc/evil" with its slashes collapsed.
    for (const char* name : {"../escape.txt", "//etc/evil", "a\\b.txt", "x/../../escape.txt"})
        m_downloads->store(name, "payload");
    g_resources.updateFiles({"../escape.txt", "//etc/evil", "a\\b.txt", "x/../../escape.txt"});

    for (const char* name : {"../escape.txt", "/etc/evil", "a\\b.txt", "x/../../escape.txt"})
        EXPECT_TRUE(logged(Fw::LogError, std::string("Refusing to update file with an unsafe name: ") + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(m_work.path() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_work.path().parent_path() / "escape.txt"));
    // Even when every name is refused, the write directory is restored.
    EXPECT_EQ(g_resources.getWriteDir(), m_user.str());
}

TEST_F(ResourceUpdaterTest, EmptyUpdateStillMountsTheUpdateFolderFirst)
{
    // With no files, the update folder is still created and mounted first.
    g_resources.updateFiles({});
    EXPECT_TRUE(logged(Fw::LogInfo, "Updating client, 0 files"));
    EXPECT_TRUE(std::filesystem::is_directory(m_work.path() / "upd"));
    EXPECT_EQ(g_resources.getSearchPaths().front(), workDir() + "upd");
    EXPECT_EQ(g_resources.getWriteDir(), m_user.str());
}

TEST_F(ResourceUpdaterTest, ExecutableIsSwappedFromTheDownloads)
{
    const auto program = m_user.write("bin/quillon", "running program");
    g_resources.setExecutablePath(program);

    // An empty download is refused with an error and the running program stays as it was.
    m_downloads->store("quillon-linux", "");
    g_resources.updateExecutable("/quillon-linux");
    EXPECT_EQ(readRealFile(program), "running program");
    EXPECT_TRUE(logged(Fw::LogError, "Updater: downloaded executable is empty"));

    m_downloads->store("quillon-linux", "next program");
    // A non-empty download replaces the program, and the old one is kept beside it with ".old"
    // added.
    g_resources.updateExecutable("/quillon-linux");
    EXPECT_EQ(readRealFile(program), "next program");
    EXPECT_EQ(readRealFile(m_user.path() / "bin" / "quillon.old"), "running program");
    EXPECT_TRUE(logged(Fw::LogInfo, "Updater: executable updated"));
}
