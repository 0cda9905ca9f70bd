/*
 * Registers Event with the default LuaObject base, then ScheduledEvent with Event as its base, and
 * binds the members of each. Every member is recorded under its own class's script name.
 */
#include "core/event.h"
#include "fwapi/apibinder.h"

// ScheduledEvent reaches the Event members through its script base.
void fwapi::registerEventClasses()
{
    Class<Event>()
        .member("cancel", &Event::cancel)
        .member("execute", &Event::execute)
        .member("isCanceled", &Event::isCanceled)
        .member("isExecuted", &Event::isExecuted);
    Class<ScheduledEvent, Event>()
        .member("nextCycle", &ScheduledEvent::nextCycle)
        .member("ticks", &ScheduledEvent::ticks)
        .member("remainingTicks", &ScheduledEvent::remainingTicks)
        .member("delay", &ScheduledEvent::delay)
        .member("cyclesExecuted", &ScheduledEvent::cyclesExecuted)
        .member("maxCycles", &ScheduledEvent::maxCycles);
}
