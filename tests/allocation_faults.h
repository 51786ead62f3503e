#pragma once

#include <cstddef>
#include <limits>

// Memory running out, on purpose: while one of these lives, operator new fails with
// std::bad_alloc for every block larger than `largest` bytes, and for every block of any size
// once `allowed` more have been given. Allocations made by malloc (as QString's) go on.
class AllocationFaults {
public:
    explicit AllocationFaults(std::size_t largest,
                              std::size_t allowed = std::numeric_limits<std::size_t>::max());
    ~AllocationFaults();
    AllocationFaults(const AllocationFaults&) = delete;
    AllocationFaults& operator=(const AllocationFaults&) = delete;

    // Whether an allocation has failed since this began.
    bool failed() const;
};
