/*
 * Binds g_clock: micros, millis and seconds read the g_clock object, while realMillis and
 * realMicros take none.
 */
#include "core/clock.h"
#include "fwapi/apibinder.h"

void fwapi::registerClock()
{
    Singleton("g_clock")
        .fn("micros", &Clock::micros, &g_clock)
        .fn("millis", &Clock::millis, &g_clock)
        .fn("seconds", &Clock::seconds, &g_clock)
        .fn("realMillis", &Clock::realMillis)
        .fn("realMicros", &Clock::realMicros);
}
