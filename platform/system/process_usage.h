#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// This process's own counters, nothing of other processes.

// User plus system CPU time of every thread, in nanoseconds (getrusage RUSAGE_SELF).
std::uint64_t processCPUTime();

// Monotonic time in nanoseconds. It stops during suspend like the CPU counters, so an interval
// that spans a suspend is not diluted by the time asleep.
std::uint64_t monotonicTime();

// Memory that exists for this process, resident or swapped: Pss_Anon + Pss_Shmem + SwapPss of
// /proc/self/smaps_rollup, in bytes (the tmpfs-mapped image masters count through Pss_Shmem).
// 0 when it cannot be read.
std::uint64_t processFootprint();
// The same sum from the text of an smaps_rollup file; none when no field is present.
std::optional<std::uint64_t> footprintFromSmapsRollup(std::string_view text);

// GPU time the kernel's DRM drivers account to this process: the sum of the "drm-engine-*"
// nanoseconds of its DRM file descriptors, each client ("drm-client-id") counted once. None
// when the process holds no DRM descriptor with engine keys. The descriptors are found once.
std::optional<std::uint64_t> drmEngineTime();
std::optional<std::uint64_t> drmEngineTimeFromFdinfo(const std::vector<std::string>& fdinfoTexts);

// "<first model name of /proc/cpuinfo> · <physical memory in whole GiB> GB", computed once.
const std::string& machineName();

}  // namespace zorvik
