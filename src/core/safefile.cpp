/*
 * Replaces a file so that readers see either the old contents or the complete new ones, by writing
 * a temporary sibling, syncing it and renaming it over the target. It also tests whether a path
 * resolves to a place inside a folder; the update writer tests containment first, then replaces.
 */
#include "core/safefile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/stdext/exception.h"
#include "core/stdstreams.h"

namespace safefile {

namespace {

std::string cause(int error) { return std::generic_category().message(error); }

std::filesystem::path temporaryBeside(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    // The process id and a per-process counter keep concurrent writers apart, and staying in the
    // target's folder keeps the rename on one filesystem.
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return temp;
}

} // namespace

void replace(const std::filesystem::path& requested, std::string_view data)
{
    std::error_code ec;
    std::filesystem::path target = requested;
    // Resolving the link makes the rename replace the file it names, not the link itself.
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    // The new file takes the permissions of the one it replaces.
    mode_t mode = 0666;
    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            throw stdext::exception("'{}' is a directory", target.string());
        mode = old.st_mode & 07777;
    }

    const std::filesystem::path temp = temporaryBeside(target);
    // With O_EXCL and O_NOFOLLOW the open fails rather than reuse a leftover file or follow a link
    // at the temporary name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        throw stdext::exception("{}", cause(errno));

    int error = stdstreams::writeAll(fd, data);
    // The data reaches the disk before the rename makes it visible.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw stdext::exception("{}", cause(error));
    }
}

bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code ec;
    const auto base = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    auto b = base.begin();
    auto r = resolved.begin();
    // Whole components are compared, so "/w/upd" accepts "/w/upd/a" and rejects "/w/updates/a"; a
    // path equal to the folder counts as inside.
    for (; b != base.end(); ++b, ++r) {
        if (b->empty() && std::next(b) == base.end())
            break; // the trailing empty element of "dir/"
        if (r == resolved.end() || *b != *r)
            return false;
    }
    return true;
}

} // namespace safefile
