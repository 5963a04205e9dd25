#pragma once

#include <cstdint>
#include <optional>

namespace zorvik::gpu {

// The GPU time this process has spent, summed over every completed command buffer (its first to
// last timestamp), in nanoseconds. None until the shared device exists: before that nothing of
// ours could have run on a GPU, and "no reading" differs from "no time". Any thread.
std::optional<std::uint64_t> processGPUTime();

// Called by the driver layer: once the shared device exists, and per completed command buffer.
void markProcessGPUTimeAvailable();
void addProcessGPUTime(std::uint64_t nanoseconds);

}  // namespace zorvik::gpu
