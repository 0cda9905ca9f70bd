/*
 * Tests the standard-stream helpers on Linux. writeLine and writeAll return 0 after a full write
 * and the errno value of a failed one, and openClosedDescriptors points closed standard
 * descriptors at /dev/null. The failure cases use /dev/full, a pipe whose read end is closed, and
 * descriptor -1. The descriptor test runs in a forked child that reports each wrong outcome as a
 * bit of its exit status, read through /proc.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/stdstreams.h"

namespace {

// Whether a descriptor of this process leads to `target`, as /proc names it. Allocates nothing:
// it runs in a forked child.
bool leadsTo(int fd, const char* target)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char found[256];
    // readlink does not NUL-terminate its result, so one byte is held back for the terminator
    // written below.
    const ssize_t size = readlink(link, found, sizeof(found) - 1);
    if (size < 0)
        return false;
    found[size] = '\0';
    return std::strcmp(found, target) == 0;
}

} // namespace

TEST(StandardStreams, AWriteThatFailsReturnsItsErrorAndTheProcessGoesOn)
{
    // Without this, writing to a pipe with no reader raises SIGPIPE, whose default action ends the
    // process; the pipe case expects EPIPE to be returned instead.
    stdstreams::surviveClosedReaders();
    struct Case
    {
        const char* name;
        // A lambda without captures converts to this function pointer; -1 is returned when no
        // descriptor could be made.
        int (*open)(); // the descriptor to write to
        int error;
    };
    const Case cases[] = {
        {"a full disk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, ENOSPC},
        {"a pipe whose reader has gone",
         [] {
             int ends[2];
             if (pipe2(ends, O_CLOEXEC) != 0)
                 return -1;
             close(ends[0]);
             return ends[1];
         },
         EPIPE},
        {"a closed descriptor", [] { return -1; }, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.open();
        EXPECT_EQ(stdstreams::writeLine(fd, "a log line"), c.error);
        EXPECT_EQ(stdstreams::writeAll(fd, "more"), c.error);
        // The -1 case has nothing to close.
        if (fd >= 0)
            close(fd);
    }
}

TEST(StandardStreams, AWriteThatWorksWritesTheWholeLine)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(stdstreams::writeLine(ends[1], "a log line"), 0);
    EXPECT_EQ(stdstreams::writeAll(ends[1], ""), 0);
    // Closing the write end lets read return 0 once the pipe is drained, which ends the loop
    // below.
    close(ends[1]);
    std::string read;
    char buffer[64];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;)
        read.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    EXPECT_EQ(read, "a log line\n");
}

// In a child of its own, which closes some of its standard descriptors as a launcher may.
TEST(StandardStreams, ClosedStandardDescriptorsLeadToDevNull)
{
    std::string output(256, '\0');
    // output is zero-filled and readlink writes at most size − 1 bytes, so c_str() in the child
    // ends where the link's text ends.
    ASSERT_GT(readlink("/proc/self/fd/1", output.data(), output.size() - 1), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(STDIN_FILENO);
        close(STDERR_FILENO);
        // Standard output stays open, and must still lead where it did before the fork.
        stdstreams::openClosedDescriptors();
        // Each wrong outcome its own bit of the status.
        int faults = 0;
        faults |= leadsTo(STDIN_FILENO, "/dev/null") ? 0 : 1;
        faults |= leadsTo(STDOUT_FILENO, output.c_str()) ? 0 : 2;
        faults |= leadsTo(STDERR_FILENO, "/dev/null") ? 0 : 4;
        // open takes the lowest free descriptor, so a number of 2 or less means a standard slot
        // was left free.
        const int next = ::open("/dev/null", O_RDONLY);
        faults |= next > STDERR_FILENO ? 0 : 8;
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent.
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: standard input, 2: output changed, 4: error, 8: a new file took one";
}
