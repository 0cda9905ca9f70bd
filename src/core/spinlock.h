#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A lock for a few instructions of work between threads (swapping a list pointer, advancing an
// animation, taking an event off a queue): cheaper than a mutex when, as in these uses, it is
// almost never contended. Lockable, so std::scoped_lock can take two.
class SpinLock
{
public:
    void lock()
    {
        int spins = 0;
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            while (m_locked.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                // The holder may have been preempted: stop burning its core.
                if (++spins > 64)
                    std::this_thread::yield();
            }
        }
    }
    bool try_lock()
    {
        return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};
