/*
 * Moves the whole process, once, into a private mount namespace, then mounts a tmpfs of the asked
 * size on the folder that TempDir made. Any failure leaves the object unmounted, with its cause in
 * m_reason. The destructor detaches only a mount that succeeded, and makeReadOnly remounts that
 * same folder read-only.
 */
#include "support/smallmount.h"

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace {

// The namespace is entered once per process; a failure is remembered with its cause.
const std::string& enterPrivateMountNamespace()
{
    // A function-local static runs the lambda on the first call only, so later calls return the
    // first outcome; success is the empty string.
    static const std::string failure = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("cannot enter a private mount namespace: ") + std::strerror(errno);
        // Recursive private propagation keeps mounts made from here on from spreading to the
        // host's namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return {};
    }();
    return failure;
}

} // namespace

SmallMount::SmallMount(size_t bytes)
{
    m_reason = enterPrivateMountNamespace();
    if (!m_reason.empty())
        return;
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", str().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

SmallMount::~SmallMount()
{
    if (m_mounted)
        ::umount2(str().c_str(), MNT_DETACH);
}

bool SmallMount::makeReadOnly()
{
    return m_mounted && ::mount(nullptr, str().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
