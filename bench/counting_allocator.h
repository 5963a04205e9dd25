#pragma once

// Counts every allocation of the benchmark binary that includes this header (in exactly one of
// its files) by replacing the global allocation functions.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long long> allocationCount{0};

// GCC cannot see that these two pair malloc with free and warns about a mismatch that is not
// there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
