#pragma once

#include <cstddef>

// The largest single allocation made through operator new while an AllocationWatch lives. The
// protocol test executable replaces the global operator new and delete for this
// (allocationcounter.cpp); the replacements allocate with malloc, so the sanitizers still see
// every block.
class AllocationWatch
{
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    size_t largest() const;
};
