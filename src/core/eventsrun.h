#pragma once

#include <cstdint>

// The dispatcher events (immediate, scheduled and deferred, of any dispatcher) the calling
// thread has run so far. The thread that polls a dispatcher compares two readings to learn
// whether anything ran in between.
uint64_t eventsRunOnThisThread();
