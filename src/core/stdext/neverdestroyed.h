#pragma once

#include <utility>

namespace stdext {

// An object built in place and never destroyed, for a global that other objects' destructors may
// still reach while the static teardown runs, in whatever order it destroys the rest. What the
// object holds at exit stays allocated and reachable from static storage: no leak to a checker.
// Users see it through a reference bound at compile time, so that no static initializer of
// another file can meet it unbound:
//
//     namespace { stdext::NeverDestroyed<Stats> s_stats; }
//     constinit Stats& g_stats = s_stats.get();
template<typename T> class NeverDestroyed
{
public:
    template<typename... Args> explicit NeverDestroyed(Args&&... args) : m_value(std::forward<Args>(args)...) { }
    // Leaves the object as it is: a union does not destroy its member.
    ~NeverDestroyed() { }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    constexpr T& get() { return m_value; }

private:
    union {
        T m_value;
    };
};

} // namespace stdext
