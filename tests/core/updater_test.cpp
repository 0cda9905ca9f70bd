/*
 * Tests the updater: the CRC text written for a download, the names it accepts for files, and the
 * swap of the running executable for a downloaded one. The swap tests run in a temporary folder
 * holding a program file, and afterwards read back what the program and its .new and .old
 * neighbours hold. FileOps lets a test replace rename and size with failing versions, to check
 * that each failure leaves the old program in place and logs its own error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/updater.h"
#include "support/logcheck.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path withSuffix(fs::path p, const char* suffix)
{
    // += appends to the last name with no separator, so bin/x becomes bin/x.old.
    p += suffix;
    return p;
}

} // namespace

TEST(UpdaterChecksum, LowerCaseHexWithoutLeadingZeros)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"123456789", "cbf43926"}, // the standard check value
        {"file6", "83f546"},       // top bits zero: six digits, no padding
        {"", "0"},                 // a zero CRC still has one digit
        {std::string("\0\0\0\0", 4), "2144df1c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::checksumOf(c.bytes), c.text) << "bytes of size " << c.bytes.size();
    // checksumText formats a value already computed: 10 becomes the single digit a.
    EXPECT_EQ(updater::checksumText(0x0000000a), "a");
}

TEST(UpdaterNames, LeadingSlashDroppedOnlyFromLongerNames)
{
    // One slash comes off, and only when something follows it: a lone slash stays, and a double
    // slash loses only its first.
    EXPECT_EQ(updater::stripLeadingSlash("/a/b.lua"), "a/b.lua");
    EXPECT_EQ(updater::stripLeadingSlash("/"), "/");
    EXPECT_EQ(updater::stripLeadingSlash("//x"), "/x");
    EXPECT_EQ(updater::stripLeadingSlash("x"), "x");
}

TEST(UpdaterNames, OnlyPlainRelativePathsAreSafe)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    // Accepted names are relative, use forward slashes only, have no empty, "." or ".." part and
    // no trailing slash, and carry no drive letter.
    const Case cases[] = {
        {"data/things/items.otb", true},
        {"init.lua", true},
        {"a..b/c", true}, // dots inside a name are fine
        {"../outside", false},
        {"mods/../../outside", false},
        {"mods/..", false},
        {"/etc/passwd", false},
        {"mods\\evil.lua", false},
        {"c:/windows", false},
        {"a//b", false},
        {"./a", false},
        {"dir/", false},
        {"", false},
        {"/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::isSafeUpdateName(c.name), c.safe) << c.name;
}

class ExecutableSwap : public ::testing::Test
{
protected:
    // The program file gets owner read, write and execute; afterwards the swapped program is
    // checked to keep execute.
    void SetUp() override
    {
        g_logger.clearHistory();
        exe = dir.write("bin/quillon", "old program");
        fs::permissions(exe, fs::perms::owner_all);
    }

    TempDir dir;
    fs::path exe;
};

TEST_F(ExecutableSwap, ReplacesTheProgramAndKeepsTheOldOneAside)
{
    // An old file from an earlier run is replaced by the program being swapped out.
    dir.write("bin/quillon.old", "leftover from an earlier update");
    ASSERT_TRUE(updater::swapExecutable(exe, "new program"));

    EXPECT_EQ(readAll(exe), "new program");
    EXPECT_EQ(readAll(withSuffix(exe, ".old")), "old program");
    // The .new file used for the download is gone after a successful swap.
    EXPECT_FALSE(fs::exists(withSuffix(exe, ".new")));
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(logged(Fw::LogInfo, "Updater: executable updated"));
}

TEST_F(ExecutableSwap, EmptyDownloadNeverReplacesTheProgram)
{
    // An empty download is refused before any file is created.
    EXPECT_FALSE(updater::swapExecutable(exe, ""));
    EXPECT_EQ(readAll(exe), "old program");
    EXPECT_FALSE(fs::exists(withSuffix(exe, ".new")));
    EXPECT_FALSE(fs::exists(withSuffix(exe, ".old")));
    EXPECT_TRUE(logged(Fw::LogError, "Updater: downloaded executable is empty"));
}

TEST_F(ExecutableSwap, UnwritableNewFileLeavesEverythingAlone)
{
    // Writing the .new file fails in a folder that does not exist, so nothing else is touched.
    const fs::path missing = dir.path() / "no-such-folder" / "quillon";
    EXPECT_FALSE(updater::swapExecutable(missing, "new program"));
    EXPECT_TRUE(logged(Fw::LogError, "Updater: cannot write " + withSuffix(missing, ".new").string()));
}

TEST_F(ExecutableSwap, FailuresRollBackToARunnableProgram)
{
    struct Case
    {
        const char* what;
        int failingRename; // 1: moving the running program away, 2: placing the new one
        bool wrongSize;
        const char* message;
    };
    // The new program is 11 bytes, so a size of 3 fails the check before any rename.
    const Case cases[] = {
        {"size check", 0, true, "Updater: downloaded executable has the wrong size"},
        {"move away", 1, false, "Updater: cannot move the running executable"},
        {"place new", 2, false, "Updater: cannot place the new executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_logger.clearHistory();
        updater::FileOps ops = updater::FileOps::standard();
        int renames = 0;
        const auto realRename = ops.rename;
        // Renames are counted across the call. The one whose number matches failingRename returns
        // false, and all others go to the real rename, including the one that moves the old
        // program back after the second fails.
        ops.rename = [&](const fs::path& from, const fs::path& to) {
            return ++renames == c.failingRename ? false : realRename(from, to);
        };
        if (c.wrongSize)
            ops.size = [](const fs::path&) -> int64_t { return 3; };

        EXPECT_FALSE(updater::swapExecutable(exe, "new program", ops));
        EXPECT_EQ(readAll(exe), "old program");
        EXPECT_TRUE(logged(Fw::LogError, c.message));
        // The .new file is not checked when placing it was the rename that failed.
        if (c.failingRename != 2) {
            EXPECT_FALSE(fs::exists(withSuffix(exe, ".new")));
        }
        // No .old file remains; in the third case it has been renamed back to the program's name.
        EXPECT_FALSE(fs::exists(withSuffix(exe, ".old")));
    }
}
