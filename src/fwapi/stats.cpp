/*
 * Exposes runtime statistics, g_stats, to scripts: the recorded types and their readings, slow
 * entries, sleep time and widget info, each with a clear or reset call.
 */
#include "core/stats.h"
#include "fwapi/apibinder.h"

void fwapi::registerStats()
{
    Singleton("g_stats")
        .fn("types", &Stats::types, &g_stats)
        .fn("get", &Stats::get, &g_stats)
        .fn("clear", &Stats::clear, &g_stats)
        .fn("clearAll", &Stats::clearAll, &g_stats)
        .fn("getSlow", &Stats::getSlow, &g_stats)
        .fn("clearSlow", &Stats::clearSlow, &g_stats)
        .fn("getSleepTime", &Stats::getSleepTime, &g_stats)
        .fn("resetSleepTime", &Stats::resetSleepTime, &g_stats)
        .fn("getWidgetsInfo", &Stats::getWidgetsInfo, &g_stats);
}
