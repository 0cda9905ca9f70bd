/*
 * Keeps two relaxed atomics: a changed flag and the earliest clock time at which a frame is due.
 * Draw passes lower the due time through dueAt or clockPhase, and changes set the flag. The frame
 * loop asks isDue, then beginFrame clears both so the next passes note afresh.
 */
#include "game/redraw.h"

#include <atomic>
#include <limits>

#include "assets/assetcontext.h"
#include "core/clock.h"

namespace {

constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

// A view starts with a frame due.
std::atomic<bool> g_changed{true};
// NEVER means no time has been noted, so isDue then depends on the flag alone.
std::atomic<int64_t> g_next{NEVER};

// Thing types note their animations' next phases and their pending textures through the
// asset context.
[[maybe_unused]] const bool g_assetRedrawInstalled = (g_assetContext.installRedraw(&redraw::dueAt), true);

} // namespace

void redraw::markChanged() { g_changed.store(true, std::memory_order_relaxed); }

void redraw::dueAt(int64_t millis)
{
    int64_t next = g_next.load(std::memory_order_relaxed);
    // Only ever lowers the stored time. If another task stores an earlier time first, the failed
    // exchange reloads it, and the loop stops once millis is no longer smaller.
    while (millis < next && !g_next.compare_exchange_weak(next, millis, std::memory_order_relaxed)) { }
}

void redraw::dueIn(int64_t millis) { dueAt(g_clock.millis() + (millis > 0 ? millis : 0)); }

int redraw::clockPhase(int64_t frameMillis, int phases)
{
    if (frameMillis <= 0 || phases < 2)
        return 0;
    const int64_t now = g_clock.millis();
    const int64_t intoFrame = now % frameMillis;
    // With 200 ms frames and 4 phases at clock 1050, the clock is 50 ms into the frame, the next
    // phase is noted at 1200, and the phase is (1050 mod 800) / 200 = 1.
    dueAt(now - intoFrame + frameMillis);
    return static_cast<int>((now % (frameMillis * phases)) / frameMillis);
}

void redraw::beginFrame()
{
    g_changed.store(false, std::memory_order_relaxed);
    g_next.store(NEVER, std::memory_order_relaxed);
}

bool redraw::isDue(int64_t now)
{
    return g_changed.load(std::memory_order_relaxed) || now >= g_next.load(std::memory_order_relaxed);
}

int64_t redraw::nextDue() { return g_next.load(std::memory_order_relaxed); }

bool redraw::isChanged() { return g_changed.load(std::memory_order_relaxed); }
