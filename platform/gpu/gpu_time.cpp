#include "platform/gpu/gpu_time.h"

#include <atomic>

namespace zorvik::gpu {
namespace {
std::atomic<bool> available{false};
std::atomic<std::uint64_t> total{0};
}  // namespace

std::optional<std::uint64_t> processGPUTime() {
    if (!available.load(std::memory_order_acquire)) return std::nullopt;
    return total.load(std::memory_order_relaxed);
}

void markProcessGPUTimeAvailable() { available.store(true, std::memory_order_release); }

void addProcessGPUTime(std::uint64_t nanoseconds) { total.fetch_add(nanoseconds, std::memory_order_relaxed); }

}  // namespace zorvik::gpu
