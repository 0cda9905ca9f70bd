#pragma once

#include <atomic>

// A value that one thread writes and others read without ordering: each read sees a whole
// value of some recent write. Copyable, unlike std::atomic, so classes that hold one keep their
// copy constructors.
template<typename T> class Relaxed
{
public:
    Relaxed() = default;
    Relaxed(T value) : m_value(value) { }
    Relaxed(const Relaxed& other) : m_value(other.load()) { }
    Relaxed& operator=(const Relaxed& other)
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T value)
    {
        store(value);
        return *this;
    }

    T load() const { return m_value.load(std::memory_order_relaxed); }
    void store(T value) { m_value.store(value, std::memory_order_relaxed); }
    operator T() const { return load(); }

private:
    std::atomic<T> m_value{};
};
