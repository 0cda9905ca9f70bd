#include "core/event.h"

#include <mutex>

#include <absl/container/node_hash_set.h>
#include <absl/strings/string_view.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"

Event::Event(std::string_view name, Callback callback) : m_name(internName(name)), m_callback(std::move(callback)) { }

const std::string* Event::internName(std::string_view name)
{
    thread_local const std::string* last = nullptr;
    if (last && *last == name)
        return last;
    static std::mutex mutex;
    static auto* names = new absl::node_hash_set<std::string>; // never destroyed: events live until exit
    std::lock_guard lock(mutex);
    // Found without making a string: names known already are the rule.
    auto it = names->find(absl::string_view(name.data(), name.size()));
    if (it == names->end())
        it = names->emplace(name).first;
    last = &*it;
    return last;
}

Event::~Event() = default;

void Event::execute()
{
    // Moved out first: the callback may cancel its own event, and whatever it holds is
    // released when this returns, also when it throws.
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    if (m_canceled || m_executed || !callback)
        return;
    callback();
    m_executed = true;
}

void Event::cancel()
{
    m_canceled = true;
    m_callback = nullptr;
}

ScheduledEvent::ScheduledEvent(std::string_view name, Callback callback, int delay, int maxCycles)
    : Event(name, std::move(callback)), m_delay(delay), m_maxCycles(maxCycles), m_ticks(g_clock.millis() + delay)
{ }

void ScheduledEvent::cancel()
{
    if (!m_canceled && m_heldByDispatcher)
        m_dispatcher->countCancelled();
    Event::cancel();
}

void ScheduledEvent::execute()
{
    if (m_canceled || !m_callback || !hasCyclesLeft()) {
        m_callback = nullptr;
        ++m_cyclesExecuted;
        return;
    }

    // Held aside while it runs, so that cancelling from inside does not destroy the
    // running callback; put back afterwards unless it was cancelled.
    struct Restore
    {
        ScheduledEvent& event;
        Callback& callback;
        ~Restore()
        {
            ++event.m_cyclesExecuted;
            if (!event.m_canceled)
                event.m_callback = std::move(callback);
        }
    };
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    {
        Restore restore{*this, callback};
        callback();
    }
    m_executed = true;
}

bool ScheduledEvent::nextCycle()
{
    if (m_callback && !m_canceled && hasCyclesLeft()) {
        m_ticks += m_delay;
        return true;
    }
    m_callback = nullptr;
    return false;
}

int ScheduledEvent::remainingTicks() const { return static_cast<int32_t>(m_ticks - g_clock.millis()); }
