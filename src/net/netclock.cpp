#include "net/netclock.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <asio/post.hpp>

namespace {

// Advances made so far; 0 outside tests, which keeps wakePending to one load there.
std::atomic<uint64_t> g_advances{0};

class LoopWatch;
// The loops with network timers. The mutex also keeps a loop from going away while an advance
// posts to it. Never destroyed: loops of static objects go away after it would be.
struct Loops
{
    std::mutex mutex;
    std::vector<LoopWatch*> list;
};
Loops& loops()
{
    static Loops* const all = new Loops;
    return *all;
}

// Made on a loop by its first network timer, and gone with the loop.
class LoopWatch final : public asio::execution_context::service
{
public:
    static inline asio::execution_context::id id;

    explicit LoopWatch(asio::io_context& loop) : service(loop), m_loop(loop)
    {
        std::lock_guard lock(loops().mutex);
        loops().list.push_back(this);
    }
    ~LoopWatch() override { forget(); }

    // Under the loops' mutex. A timer due at the start of the clock is the earliest of all: asio
    // then looks at its timer queue again, and completes it together with every timer that
    // came due under the new time.
    void wake(uint64_t advance)
    {
        m_requested.store(advance, std::memory_order_release);
        asio::post(m_loop, [this, advance] {
            auto probe = std::make_shared<asio::basic_waitable_timer<NetClock>>(m_loop, NetClock::time_point{});
            probe->async_wait([this, probe, advance](const std::error_code&) {
                uint64_t seen = m_seen.load(std::memory_order_relaxed);
                while (seen < advance && !m_seen.compare_exchange_weak(seen, advance, std::memory_order_release)) { }
            });
        });
    }

    bool settled(uint64_t advance) const { return m_seen.load(std::memory_order_acquire) >= advance; }
    bool pending() const
    {
        return m_seen.load(std::memory_order_acquire) < m_requested.load(std::memory_order_acquire);
    }

private:
    void shutdown() override { forget(); }
    void forget()
    {
        std::lock_guard lock(loops().mutex);
        std::erase(loops().list, this);
    }

    asio::io_context& m_loop;
    std::atomic<uint64_t> m_requested{0};
    std::atomic<uint64_t> m_seen{0};
};

} // namespace

uint64_t NetClock::advance(duration by)
{
    offset().fetch_add(by.count(), std::memory_order_acq_rel);
    std::lock_guard lock(loops().mutex);
    const uint64_t number = g_advances.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (LoopWatch* loop : loops().list)
        loop->wake(number);
    return number;
}

bool NetClock::settled(asio::io_context& loop, uint64_t advance)
{
    return !asio::has_service<LoopWatch>(loop) || asio::use_service<LoopWatch>(loop).settled(advance);
}

bool NetClock::wakePending(asio::io_context& loop)
{
    if (g_advances.load(std::memory_order_acquire) == 0)
        return false;
    return asio::has_service<LoopWatch>(loop) && asio::use_service<LoopWatch>(loop).pending();
}

NetTimer::NetTimer(asio::io_context& loop) : basic_waitable_timer(loop) { asio::use_service<LoopWatch>(loop); }
