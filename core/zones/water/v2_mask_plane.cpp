/*
 * Stores a float mask compactly as per-row runs: a long enough run of exact +0.0 or 1.0 keeps only
 * its end column, and everything else is a stretch whose floats go into one shared array. make
 * builds the runs from rows a source writes; the of overloads feed it from a float span, a texture
 * or a zone, and row and at read values back by a binary search over one row's runs.
 */
#include "core/zones/water/v2_mask_plane.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#include "core/zones/v2_zone.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// A run of 0 or 1 shorter than this is kept among its stretch's floats: a run costs as much as
// a few floats, and the feather's rows are full of short ones.
constexpr int shortestRun = 8;

constexpr std::uint32_t zeroBits = 0x00000000u;  // +0.0f only: -0.0f is kept as it is
constexpr std::uint32_t oneBits = 0x3F800000u;   // 1.0f

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// The plane cache of textures, by id, while anything holds a plane.
std::mutex cacheMutex;
// Entries are weak, so the cache never keeps a plane alive; expired entries are swept only when a
// new plane is stored.
std::map<std::uint64_t, std::weak_ptr<const V2MaskPlane>>& textureCache() {
    static auto* planes = new std::map<std::uint64_t, std::weak_ptr<const V2MaskPlane>>;  // outlives late threads
    return *planes;
}

}  // namespace

std::shared_ptr<const V2MaskPlane> V2MaskPlane::make(int width, int height, const RowSource& source) {
    if (width <= 0 || height <= 0) return nullptr;
    auto plane = std::shared_ptr<V2MaskPlane>(new V2MaskPlane);
    plane->width_ = width;
    plane->height_ = height;
    plane->rowRuns_.reserve(static_cast<std::size_t>(height) + 1);
    // The leading 0 gives rowRuns_ height + 1 indices, so row y's runs are those from entry y up
    // to entry y + 1.
    plane->rowRuns_.push_back(0);
    std::vector<float> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        source(y, line.data());
        const auto kindAt = [&](int x) {
            const std::uint32_t bits = bitsOf(line[static_cast<std::size_t>(x)]);
            // Bit patterns are compared, so -0.0, NaN and values such as 0.9999999 fall into
            // stretches and read back exactly.
            return bits == zeroBits ? zeros : bits == oneBits ? ones : stretch;
        };
        int x = 0;
        while (x < width) {
            // The run of equal 0s or 1s from x; one too short, or any other value, opens or
            // extends a stretch up to the next run long enough.
            const Kind kind = kindAt(x);
            int end = x + 1;
            if (kind != stretch) {
                while (end < width && kindAt(end) == kind) ++end;
                // With shortestRun 8, seven zeros followed by 0.5 go into a stretch holding all
                // eight floats, while eight zeros become one zeros run ending at column x + 8.
                if (end - x >= shortestRun) {
                    plane->runs_.push_back({end, kind, 0});
                    x = end;
                    continue;
                }
            }
            // A stretch: on until a run of 0 or 1 at least shortestRun long starts.
            end = x;
            while (end < width) {
                const Kind k = kindAt(end);
                if (k != stretch) {
                    int same = end + 1;
                    while (same < width && same - end < shortestRun && kindAt(same) == k) ++same;
                    if (same - end >= shortestRun) break;
                    end = same;
                } else {
                    ++end;
                }
            }
            const auto start = static_cast<std::ptrdiff_t>(plane->values_.size());
            plane->values_.insert(plane->values_.end(), line.begin() + x, line.begin() + end);
            // base is the values_ index minus x, so any column c of the stretch reads values_[base
            // + c] without knowing where the run starts.
            plane->runs_.push_back({end, stretch, start - x});
            x = end;
        }
        plane->rowRuns_.push_back(plane->runs_.size());
    }
    // byteCount counts capacity, so the spare capacity is trimmed here.
    plane->runs_.shrink_to_fit();
    plane->values_.shrink_to_fit();
    return plane;
}

std::shared_ptr<const V2MaskPlane> V2MaskPlane::of(int width, int height, std::span<const float> values,
                                                   std::ptrdiff_t stride) {
    // The last row needs only width floats, not a full stride, so a tightly cut span passes.
    if (width <= 0 || height <= 0 || stride < width ||
        values.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width))
        return nullptr;
    return make(width, height, [&](int y, float* row) {
        std::memcpy(row, values.data() + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * sizeof(float));
    });
}

std::shared_ptr<const V2MaskPlane> V2MaskPlane::of(const std::shared_ptr<const gpu::Texture>& texture) {
    if (!texture) return nullptr;
    const gpu::PixelFormat format = texture->pixelFormat();
    if (format != gpu::PixelFormat::r32Float && format != gpu::PixelFormat::r8Unorm) return nullptr;
    {
        std::lock_guard lock(cacheMutex);
        // A live plane for the same texture id is returned without reading any texels.
        if (auto found = textureCache()[texture->id()].lock()) return found;
    }
    const int width = texture->width(), height = texture->height();
    const std::size_t texelBytes = format == gpu::PixelFormat::r32Float ? 4 : 1;
    // A texture in memory is read where it lies; one on a device is read back once.
    std::vector<std::uint8_t> readBack;
    std::span<const std::uint8_t> bytes = texture->memoryBytes();
    std::size_t rowBytes = texture->memoryBytesPerRow();
    // Empty memory bytes mean the texels must be read back, and the read-back bytes are taken as
    // tightly packed rows.
    if (bytes.empty()) {
        readBack = texture->readBytes();
        bytes = readBack;
        rowBytes = static_cast<std::size_t>(width) * texelBytes;
    }
    if (rowBytes < static_cast<std::size_t>(width) * texelBytes ||
        bytes.size() < rowBytes * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * texelBytes)
        return nullptr;
    auto plane = make(width, height, [&](int y, float* row) {
        const std::uint8_t* texels = bytes.data() + rowBytes * static_cast<std::size_t>(y);
        if (texelBytes == 4) {
            std::memcpy(row, texels, static_cast<std::size_t>(width) * sizeof(float));
        } else {
            // Dividing by 255 maps 0 and 255 to exactly 0 and 1, so r8 masks still form zeros and
            // ones runs.
            for (int x = 0; x < width; ++x) row[x] = static_cast<float>(texels[x]) / 255.0f;
        }
    });
    // The texels are read outside the lock, so two threads may build the same plane; the later one
    // returns the plane already stored, and the cache keeps one plane per id.
    std::lock_guard lock(cacheMutex);
    if (auto found = textureCache()[texture->id()].lock()) return found;
    std::erase_if(textureCache(), [](const auto& entry) { return entry.second.expired(); });
    textureCache()[texture->id()] = plane;
    return plane;
}

std::shared_ptr<const V2MaskPlane> V2MaskPlane::of(const V2Zone& zone) {
    return zone.maskPlane ? zone.maskPlane : of(zone.maskTexture);
}

void V2MaskPlane::row(int y, int x0, int count, float* out) const {
    const std::span<const Run> runs = runsOf(y);
    // Finds the run holding column x0, the first whose exclusive end lies beyond it, since ends
    // rise along the row.
    auto run = std::upper_bound(runs.begin(), runs.end(), x0, [](int x, const Run& r) { return x < r.end; });
    // Expects 0 ≤ x0 and x0 + count ≤ width, since the loop never checks for the end of the row's
    // runs.
    for (int x = x0, x1 = x0 + count; x < x1; ++run) {
        const int stop = std::min(x1, run->end);
        float* to = out + (x - x0);
        switch (run->kind) {
        case zeros: std::fill(to, to + (stop - x), 0.0f); break;
        case ones: std::fill(to, to + (stop - x), 1.0f); break;
        case stretch:
            std::memcpy(to, values_.data() + (run->base + x), static_cast<std::size_t>(stop - x) * sizeof(float));
            break;
        }
        x = stop;
    }
}

float V2MaskPlane::at(int x, int y) const {
    const std::span<const Run> runs = runsOf(y);
    const auto run = std::upper_bound(runs.begin(), runs.end(), x, [](int column, const Run& r) { return column < r.end; });
    switch (run->kind) {
    case zeros: return 0.0f;
    case ones: return 1.0f;
    case stretch: break;
    }
    return values_[static_cast<std::size_t>(run->base + x)];
}

// Counts reserved capacity rather than element counts, so the result is the memory the plane
// holds.
std::size_t V2MaskPlane::byteCount() const {
    return sizeof(*this) + rowRuns_.capacity() * sizeof(std::size_t) + runs_.capacity() * sizeof(Run) +
           values_.capacity() * sizeof(float);
}

}  // namespace zorvik
