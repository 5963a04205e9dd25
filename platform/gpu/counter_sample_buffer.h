#pragma once

// Timestamp samples written by render passes: the stand-in for counter sample buffers. A pass
// that names a sample buffer and a first index writes four samples there: vertex start, vertex
// end, fragment start, fragment end. GL times a pass only as a whole, so the vertex stage is an
// empty span at the pass start (samples 0 and 1) and the fragment span is the whole pass (2 and
// 3); the sum of both spans is the pass's GPU time. Samples are GPU timestamps in nanoseconds,
// filled in when the pass's command buffer completes; a sample never written reads errorValue.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zorvik::gpu {

class CounterSampleBuffer {
public:
    static constexpr std::uint64_t errorValue = ~std::uint64_t{0};
    static constexpr std::size_t samplesPerPass = 4;

    explicit CounterSampleBuffer(std::size_t sampleCount);

    std::size_t sampleCount() const { return sampleCount_; }
    // Samples first ..< first + count; none when the range leaves the buffer.
    std::optional<std::vector<std::uint64_t>> resolve(std::size_t first, std::size_t count) const;
    // Marks every sample unwritten (a buffer reused for another command buffer).
    void reset();

    // Used by completing command buffers.
    void write(std::size_t index, std::uint64_t value);

private:
    std::size_t sampleCount_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> samples_;
};

}  // namespace zorvik::gpu
