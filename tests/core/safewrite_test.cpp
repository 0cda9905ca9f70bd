/*
 * Checks that writes through `g_resources` never leave a half-written file or a ".tmp" file behind
 * when the disk is full or read-only. Writes also follow symbolic links, keep the replaced file's
 * permissions and refuse names that leave the folder. Update writes follow the same rules inside
 * the `upd` folder and refuse links leading out of it. Whole-file reads accept only regular files
 * within the size limit, while checksums stream past that limit. `SmallMount` provides a small
 * real file system, and tests skip when it cannot be made. Teardown restores the download store
 * and size limit, since `g_resources` is shared by all tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/config.h"
#include "core/downloadstore.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "support/logcheck.h"
#include "support/logexpect.h"
#include "support/smallmount.h"
#include "support/tempdir.h"

using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Files in a folder whose name holds ".tmp": a failed write must not leave one behind.
std::vector<std::string> temporaryFiles(const fs::path& folder)
{
    // Walks the folder recursively and collects every entry whose file name contains ".tmp".
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// True when one single logged error contains all the given parts, not when they are spread over
// several messages.
bool loggedErrorWith(std::initializer_list<std::string_view> parts)
{
    for (const std::string& message : loggedAt(Fw::LogError)) {
        bool all = true;
        for (const std::string_view part : parts)
            all = all && message.find(part) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

} // namespace

// The virtual file system over one folder that is searched and written.
class SafeWriteTest : public testing::Test
{
protected:
    void TearDown() override
    {
        g_resources.setDownloadStore(nullptr);
        // The limit is restored because tests lower it on the shared global.
        g_resources.setFileSizeLimit(ResourceManager::DEFAULT_FILE_SIZE_LIMIT);
        g_resources.terminate();
    }
    // The folder is both the front search path and the write directory, so what is written can be
    // read straight back.
    void useFolder(const TempDir& dir)
    {
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(dir.str(), true));
        ASSERT_TRUE(g_resources.setWriteDir(dir.str()));
        g_logger.clearHistory();
    }
};

TEST_F(SafeWriteTest, SettingsSaveOnAFullDiskKeepsTheOldFile)
{
    // The 64 KiB disk holds 800 short values, but 800 values of 120 bytes are 96,000 bytes, more
    // than 65,536, so the second save must fail. The earlier file stays intact, the error names
    // the file and the cause, and no ".tmp" file is left.
    SmallMount disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    useFolder(disk);

    Config settings;
    settings.loadFile("settings.wyml");
    for (int i = 0; i < 800; ++i)
        settings.setValue("key" + std::to_string(i), "short");
    ASSERT_TRUE(settings.save());
    const std::string saved = readRealFile(disk.path() / "settings.wyml");

    for (int i = 0; i < 800; ++i)
        settings.setValue("key" + std::to_string(i), std::string(120, 'v'));
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(readRealFile(disk.path() / "settings.wyml"), saved);
    EXPECT_TRUE(loggedErrorWith({"settings.wyml", "No space left on device"}))
        << testing::PrintToString(loggedAt(Fw::LogError));
    EXPECT_THAT(temporaryFiles(disk.path()), testing::IsEmpty());
}

TEST_F(SafeWriteTest, WriteIntoAReadOnlyFolderNamesTheFileAndTheCause)
{
    SmallMount disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    disk.write("notes.txt", "old notes");
    // The file exists but the folder is read-only: the write returns false and leaves the old
    // text. `writeFile` throws with the file named in the message.
    ASSERT_TRUE(disk.makeReadOnly());
    useFolder(disk);

    EXPECT_FALSE(g_resources.writeFileContents("notes.txt", "new notes"));
    EXPECT_TRUE(loggedErrorWith({"notes.txt", "Read-only file system"}))
        << testing::PrintToString(loggedAt(Fw::LogError));
    EXPECT_EQ(readRealFile(disk.path() / "notes.txt"), "old notes");
    EXPECT_THAT([] { g_resources.writeFile("/notes.txt", "x"); },
                testing::ThrowsMessage<stdext::exception>(HasSubstr("unable to write file '/notes.txt': ")));
}

TEST_F(SafeWriteTest, WritesReplaceTheFileALinkNamesAndRefuseClimbingOut)
{
    // Declares the four refusals of the invalid names below.
    expectLog(Fw::LogError, "is not a valid file name", 4);
    TempDir dir, elsewhere;
    const fs::path real = elsewhere.write("real.wyml", "old");
    fs::create_symlink(real, dir.path() / "linked.wyml");
    const fs::path plain = dir.write("plain.txt", "plain");
    ::chmod(plain.c_str(), 0640);
    useFolder(dir);

    // Writing through a link changes its target and leaves the link in place.
    EXPECT_TRUE(g_resources.writeFileContents("linked.wyml", "new"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "linked.wyml"));
    EXPECT_EQ(readRealFile(real), "new");

    // The replacement keeps the permissions of the file it replaces.
    EXPECT_TRUE(g_resources.writeFileContents("//plain.txt", "replaced"));
    EXPECT_EQ(readRealFile(plain), "replaced");
    EXPECT_EQ(fs::status(plain).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Parent steps, an empty name and a name ending in a slash are all refused, and none of them
    // leaves a ".tmp" file behind.
    for (const char* name : {"../escape.txt", "a/../../escape.txt", "", "dir/"})
        EXPECT_FALSE(g_resources.writeFileContents(name, "x")) << name;
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
    EXPECT_THAT(temporaryFiles(dir.path()), testing::IsEmpty());
}

// A work folder with one original file, an empty write folder and a store of downloads.
class UpdateWriteTest : public SafeWriteTest
{
protected:
    // Mounts the work folder by its `init.lua` marker and installs a new store; no write directory
    // is set here.
    void useWorkFolder(const TempDir& work)
    {
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.findWorkDirIn({work.str() + "/"}, "init.lua"));
        m_downloads = std::make_shared<MemoryDownloadStore>();
        g_resources.setDownloadStore(m_downloads);
        g_logger.clearHistory();
    }
    std::shared_ptr<MemoryDownloadStore> m_downloads;
};

TEST_F(UpdateWriteTest, AFailedUpdateWriteLeavesTheOriginalReadable)
{
    SmallMount disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    disk.write("init.lua", "-- entry");
    disk.write("things/items.dat", "original items");
    useWorkFolder(disk);

    // A 200 KiB download cannot fit on the 64 KiB disk. That file is logged and left out of `upd`,
    // so the original is still read, and the small file after it is still written.
    m_downloads->store("things/items.dat", std::string(200 * 1024, 'n'));
    m_downloads->store("small.txt", "fits");
    g_resources.updateFiles({"/things/items.dat", "small.txt"});

    EXPECT_TRUE(loggedErrorWith({"Cannot write file: things/items.dat", "No space left on device"}))
        << testing::PrintToString(loggedAt(Fw::LogError));
    EXPECT_FALSE(fs::exists(disk.path() / "upd" / "things" / "items.dat"));
    EXPECT_EQ(g_resources.readFileContents("/things/items.dat"), "original items");
    EXPECT_EQ(g_resources.readFileContents("/small.txt"), "fits");
    EXPECT_THAT(temporaryFiles(disk.path()), testing::IsEmpty());
}

TEST_F(UpdateWriteTest, AReadOnlyWorkFolderIsReportedWithItsCause)
{
    SmallMount disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    disk.write("init.lua", "-- entry");
    // The work folder is read-only, so the `upd` folder cannot be created; the error names the
    // folder and the cause.
    ASSERT_TRUE(disk.makeReadOnly());
    useWorkFolder(disk);

    m_downloads->store("a.txt", "a");
    g_resources.updateFiles({"a.txt"});
    EXPECT_TRUE(loggedErrorWith({"Cannot create the update folder", disk.str(), "Read-only file system"}))
        << testing::PrintToString(loggedAt(Fw::LogError));
}

TEST_F(UpdateWriteTest, LinksLeadingOutOfTheUpdateFolderAreRefused)
{
    // `upd` is made in advance with a link to an outside folder and a link to an outside file. All
    // three names are refused, including a new file through the folder link, and the outside files
    // stay untouched.
    TempDir work, outside;
    work.write("init.lua", "-- entry");
    const fs::path victim = outside.write("victim.txt", "untouched");
    fs::create_directories(work.path() / "upd");
    fs::create_directory_symlink(outside.path(), work.path() / "upd" / "out");
    fs::create_symlink(victim, work.path() / "upd" / "victim.txt");
    useWorkFolder(work);

    for (const char* name : {"out/victim.txt", "out/new.txt", "victim.txt"})
        m_downloads->store(name, "payload");
    g_resources.updateFiles({"out/victim.txt", "out/new.txt", "victim.txt"});

    for (const char* name : {"out/victim.txt", "out/new.txt", "victim.txt"})
        EXPECT_TRUE(logged(Fw::LogError, std::string("Refusing to update file ") + name + ": its path leads out"))
            << name;
    EXPECT_EQ(readRealFile(victim), "untouched");
    EXPECT_FALSE(fs::exists(outside.path() / "new.txt"));
}

TEST_F(UpdateWriteTest, UpdateNamesAreEscapedInTheLog)
{
    TempDir work;
    work.write("init.lua", "-- entry");
    useWorkFolder(work);
    // The newline in the name is logged as a backslash escape, so no message spans two lines,
    // which the loop checks for every message.
    g_resources.updateFiles({"x\nERROR: forged"});
    EXPECT_TRUE(logged(Fw::LogError, "Cannot find file: x\\nERROR: forged in downloads"));
    for (const LogMessage& m : g_logger.history())
        EXPECT_EQ(m.message.find('\n'), std::string::npos) << m.message;
}

TEST_F(SafeWriteTest, OnlyRegularFilesAreReadWhole)
{
    expectLog(Fw::LogError, "not a regular file");
    TempDir dir;
    // A FIFO and a link to /dev/zero are both refused as not regular. The whole read throws,
    // `openFile` throws, the checksum is empty, and `Config` reports `Unreadable`.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.wyml").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "zero.wyml");
    useFolder(dir);

    for (const char* name : {"/fifo.wyml", "/zero.wyml"}) {
        EXPECT_THAT([name] { g_resources.readFileContents(name); },
                    testing::ThrowsMessage<stdext::exception>(
                        HasSubstr(std::string("unable to open file '") + name + "': not a regular file")));
        EXPECT_THAT([name] { g_resources.openFile(name); }, testing::Throws<stdext::exception>()) << name;
        EXPECT_EQ(g_resources.fileChecksum(name), "") << name;
    }

    Config settings;
    EXPECT_EQ(settings.loadFile("/fifo.wyml"), Config::LoadResult::Unreadable);
}

TEST_F(SafeWriteTest, WholeFileReadsStopAtTheLimitButChecksumsStream)
{
    TempDir dir;
    dir.write("fits.bin", std::string(16, 'a'));
    dir.write("large.bin", std::string(17, 'a'));
    useFolder(dir);
    // With a limit of 16, a 16-byte file reads whole and a 17-byte file throws with both sizes.
    // The checksum streams the file, so it is still computed past the limit.
    g_resources.setFileSizeLimit(16);

    EXPECT_EQ(g_resources.readFileContents("/fits.bin"), std::string(16, 'a'));
    EXPECT_THAT([] { g_resources.readFileContents("/large.bin"); },
                testing::ThrowsMessage<stdext::exception>(
                    HasSubstr("unable to read file '/large.bin': its 17 bytes exceed the limit of 16 bytes")));
    EXPECT_EQ(g_resources.fileChecksum("/large.bin"), "1ec14e70");
}

TEST_F(SafeWriteTest, ABrokenArchiveIsReportedByName)
{
    TempDir dir;
    // A truncated archive of 15 bytes cannot be mounted, and the error names the file.
    const fs::path zip = dir.write("broken.zip", std::string("PK\x03\x04 truncated", 15));
    useFolder(dir);
    EXPECT_FALSE(g_resources.addSearchPath(zip.string(), false));
    EXPECT_TRUE(loggedErrorWith({"Unable to add search path", "broken.zip"}))
        << testing::PrintToString(loggedAt(Fw::LogError));
}

TEST(EscapeControl, ControlCharactersBecomeEscapes)
{
    // Newline, tab and carriage return become backslash letters, and other control bytes, such as
    // ESC, DEL and NUL, become lowercase two-digit "\x" escapes. Backslashes and bytes above 0x7f
    // are kept as they are.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain/name.lua", "plain/name.lua"},
        {"a\nERROR: forged", "a\\nERROR: forged"},
        {"tab\there\r", "tab\\there\\r"},
        {std::string_view("\x1b[31m\x7f\0", 7), "\\x1b[31m\\x7f\\x00"},
        {"back\\slash and \xc3\xa9", "back\\slash and \xc3\xa9"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(stdext::escape_control(text), expected);
}
