#pragma once

#include <cstddef>
#include <string>

#include "support/tempdir.h"

// A small tmpfs mounted on a fresh temporary folder, in a mount namespace of this process alone
// (the host never sees it): a full disk or a read-only folder, made on the spot. Needs the right
// to mount (root, as on the CI machine); available() is false, with the reason, where there is none.
class SmallMount : public TempDir
{
public:
    explicit SmallMount(size_t bytes);
    ~SmallMount();

    bool available() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    // Turns the mount read-only; what was written before stays readable.
    bool makeReadOnly();

private:
    bool m_mounted = false;
    std::string m_reason;
};
