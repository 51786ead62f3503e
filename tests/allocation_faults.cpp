/*
 * Replaces the global operator new and delete with malloc and free, and makes new fail by two
 * process-wide limits that an AllocationFaults object sets and its destructor lifts. A second live
 * object would overwrite the first one's limits.
 */
#include "allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> largest{unlimited};
std::atomic<std::size_t> allowed{unlimited};
std::atomic<bool> any_failed{false};

}  // namespace

AllocationFaults::AllocationFaults(std::size_t largest_block, std::size_t allowed_blocks) {
    any_failed = false;
    allowed = allowed_blocks;
    largest = largest_block;
}

AllocationFaults::~AllocationFaults() {
    largest = unlimited;
    allowed = unlimited;
}

bool AllocationFaults::failed() const {
    return any_failed;
}

void* operator new(std::size_t size) {
    if (size > largest.load(std::memory_order_relaxed)) {
        any_failed = true;
        throw std::bad_alloc();
    }
    // fetch_sub returns the old value, so with 2 allowed the third block fails. Zero then wraps
    // round to `unlimited`, so it is stored again to keep later blocks failing.
    if (allowed.load(std::memory_order_relaxed) != unlimited && allowed.fetch_sub(1) == 0) {
        allowed = 0;
        any_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhaustion.
    if (void* block = std::malloc(size > 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
