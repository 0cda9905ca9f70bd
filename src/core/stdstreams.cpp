#include "core/stdstreams.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void onBrokenPipe(int) { }

} // namespace

void stdstreams::openClosedDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Opens the lowest free descriptor: this one, as those below it are open by now.
        if (::open("/dev/null", O_RDWR) < 0)
            return; // no /dev/null (a bare chroot): nothing better to put there
    }
}

void stdstreams::surviveClosedReaders()
{
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

void stdstreams::prepareProcess()
{
    openClosedDescriptors();
    surviveClosedReaders();
}

int stdstreams::writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // nothing taken and no reason given: trying again would spin
        text.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

int stdstreams::writeLine(int fd, std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    return writeAll(fd, line);
}
