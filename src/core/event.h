#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/luaobject.h"

class EventDispatcher;

// A callback queued on a dispatcher. Scripts may keep the object after it ran, so the
// callback is released as soon as it has run or been cancelled: whatever it captured is
// freed then, not when the last holder lets go of the event.
// The flags and the callback belong to the thread that polls the dispatcher; cancel
// from that thread.
class Event : public LuaObject
{
public:
    using Callback = std::function<void()>;

    Event(std::string_view name, Callback callback);
    ~Event() override;

    virtual void execute();
    virtual void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    const std::string& getName() const { return *m_name; }

    // The one copy of a name for the life of the process: events and timers carry a pointer
    // to it. Programs use a handful of names, nearly always the one they used last.
    static const std::string* internName(std::string_view name);

protected:
    const std::string* m_name;
    Callback m_callback;
    bool m_canceled = false;
    bool m_executed = false;
};

// An event that fires when g_clock's milliseconds reach its fire time, once, a fixed
// number of times, or endlessly (maxCycles 0), every `delay` milliseconds.
class ScheduledEvent : public Event
{
public:
    ScheduledEvent(std::string_view name, Callback callback, int delay, int maxCycles);

    void execute() override;
    // Also tells the dispatcher that holds the event, which drops cancelled events in bulk once
    // they outnumber the live ones instead of keeping them until their fire time.
    void cancel() override;
    // Advances the fire time by one delay when another cycle is due, else releases the
    // callback and returns false.
    bool nextCycle();

    int ticks() const { return static_cast<int32_t>(m_ticks); }
    int64_t fireTime() const { return m_ticks; }
    int remainingTicks() const;
    int delay() const { return m_delay; }
    int cyclesExecuted() const { return m_cyclesExecuted; }
    int maxCycles() const { return m_maxCycles; }

private:
    friend class EventDispatcher;
    bool hasCyclesLeft() const { return m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles; }

    // The 32-bit fields first: they fill the room left after Event's flags.
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted = 0;
    int64_t m_ticks; // g_clock milliseconds
    // The dispatcher the event was submitted to; it counts the cancellations of what it holds.
    EventDispatcher* m_dispatcher = nullptr;
    // Set from submission until the dispatcher runs or drops the event: its queue and its
    // schedule hold plain pointers.
    std::shared_ptr<ScheduledEvent> m_heldByDispatcher;
};

using EventPtr = std::shared_ptr<Event>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
