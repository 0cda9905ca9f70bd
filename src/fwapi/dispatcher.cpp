#include "core/eventdispatcher.h"
#include "fwapi/apibinder.h"

// The script functions are held by reference in the events; nil makes an event that runs nothing.
void fwapi::registerDispatcher()
{
    Singleton("g_dispatcher")
        .fn("addEvent", &EventDispatcher::addEvent, &g_dispatcher)
        .fn("addEventEx", &EventDispatcher::addEventEx, &g_dispatcher)
        .fn("scheduleEvent", &EventDispatcher::scheduleEvent, &g_dispatcher)
        .fn("scheduleEventEx", &EventDispatcher::scheduleEventEx, &g_dispatcher)
        .fn("cycleEvent", &EventDispatcher::cycleEvent, &g_dispatcher)
        .fn("cycleEventEx", &EventDispatcher::cycleEventEx, &g_dispatcher)
        .fn("deferEvent", &EventDispatcher::deferEvent, &g_dispatcher)
        .fn("deferEventEx", &EventDispatcher::deferEventEx, &g_dispatcher);
}
