#pragma once

// A CPU compositor target that no window reads: one pixel buffer in memory, for a picture a
// toolkit item copies out of (the gallery's scene preview). The compositor hands a frame over only
// once the main thread has heard of the last one, so the owner reads the buffer there safely.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/layers/present_target.h"

namespace zorvik {

class CpuMemoryTarget : public PresentTarget {
public:
    CpuMemoryTarget(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, 0) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return 1; }
    int acquire() override { return 0; }
    Buffer buffer(int) override { return {pixels_, width_}; }
    void present(int, const std::vector<PixelRect>&) override {}
    // BGRA8 premultiplied, top row first, width x 4 bytes a row.
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace zorvik
