#pragma once

// Holds every thread of g_workerPool behind a gate, so that tasks queued meanwhile stay queued
// until open() (or the gate's end) lets the threads go.
#include <atomic>
#include <future>
#include <thread>

#include "core/workerpool.h"

class PoolGate
{
public:
    PoolGate() : m_opened(m_gate.get_future().share())
    {
        const unsigned threads = g_workerPool.get_thread_count();
        for (unsigned i = 0; i < threads; ++i)
            g_workerPool.detach_task([opened = m_opened, this] {
                ++m_blocked;
                opened.wait();
            });
        while (m_blocked.load() < threads)
            std::this_thread::yield();
    }
    ~PoolGate() { open(); }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;

    void open()
    {
        if (!m_open) {
            m_open = true;
            m_gate.set_value();
        }
    }

private:
    std::promise<void> m_gate;
    std::shared_future<void> m_opened;
    std::atomic<unsigned> m_blocked{0};
    bool m_open = false;
};
