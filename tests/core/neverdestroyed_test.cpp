/*
 * Checks that stdext::NeverDestroyed builds its object in place from forwarded constructor
 * arguments, gives access through get(), and never runs the object's destructor, even after the
 * holder leaves scope; a global instance also binds a constinit reference through get().
 */
#include <gtest/gtest.h>

#include <string>

#include "core/stdext/neverdestroyed.h"

namespace {

// Counts its destructions.
struct Probe
{
    Probe(int* destroyed, std::string name) : destroyed(destroyed), name(std::move(name)) { }
    ~Probe() { ++*destroyed; }
    // With copying deleted, and so no implicit move, the holder can only build the Probe in place
    // from its arguments.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    int* destroyed;
    std::string name;
};

int s_globalDestroyed = 0;
stdext::NeverDestroyed<Probe> s_global(&s_globalDestroyed, "global");
// Bound at compile time, before any static initializer runs.
constinit Probe& g_probe = s_global.get();

TEST(NeverDestroyed, BuildsFromItsArgumentsAndNeverDestroysTheObject)
{
    int destroyed = 0;
    {
        stdext::NeverDestroyed<Probe> local(&destroyed, "local");
        EXPECT_EQ(local.get().name, "local");
        EXPECT_EQ(local.get().destroyed, &destroyed);
    }
    EXPECT_EQ(destroyed, 0) << "the holder went, the object was left alone";
    // The constinit reference and a later get() refer to the same object.
    EXPECT_EQ(&g_probe, &s_global.get());
    EXPECT_EQ(g_probe.name, "global");
}

} // namespace
