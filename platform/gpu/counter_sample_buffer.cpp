#include "platform/gpu/counter_sample_buffer.h"

#include <algorithm>

namespace zorvik::gpu {

CounterSampleBuffer::CounterSampleBuffer(std::size_t sampleCount)
    : sampleCount_(sampleCount), samples_(sampleCount, errorValue) {}

std::optional<std::vector<std::uint64_t>> CounterSampleBuffer::resolve(std::size_t first, std::size_t count) const {
    if (first > sampleCount_ || count > sampleCount_ - first) return std::nullopt;
    std::lock_guard lock(mutex_);
    return std::vector<std::uint64_t>(samples_.begin() + static_cast<std::ptrdiff_t>(first),
                                      samples_.begin() + static_cast<std::ptrdiff_t>(first + count));
}

void CounterSampleBuffer::reset() {
    std::lock_guard lock(mutex_);
    std::fill(samples_.begin(), samples_.end(), errorValue);
}

void CounterSampleBuffer::write(std::size_t index, std::uint64_t value) {
    std::lock_guard lock(mutex_);
    if (index < sampleCount_) samples_[index] = value;
}

}  // namespace zorvik::gpu
