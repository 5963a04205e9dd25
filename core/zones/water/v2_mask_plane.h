#pragma once

// A zone's mask as its CPU passes read it, stored compactly and losslessly. Most of a mask is
// exactly 0 (outside the zone) or exactly 1 (inside its feather); only the feather's stretches
// hold other values. Each row is kept as runs: a run of +0.0f, a run of 1.0f, or a stretch of
// floats kept as they are (any other value, -0.0f, NaN and values above 1 included). A reader
// takes the values of a row's span, one value, or a row's extent, and gets every float bit for
// bit as the full plane held it: no full plane of the mask is kept while a zone plays.
//
// Immutable once made; shared by the zones and passes that read the same mask.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zorvik {

namespace gpu {
class Texture;
}
class V2Zone;

class V2MaskPlane {
public:
    // Fills `row` (width values) with row y of the mask, rows asked top to bottom.
    using RowSource = std::function<void(int y, float* row)>;

    // The plane of width × height values made a row at a time: only one row of floats is held
    // while it is made. Null for an empty size.
    static std::shared_ptr<const V2MaskPlane> make(int width, int height, const RowSource& source);
    // The plane of `values`, rows `stride` values apart (the last one `width` long).
    static std::shared_ptr<const V2MaskPlane> of(int width, int height, std::span<const float> values,
                                                 std::ptrdiff_t stride);
    // An R32F texture's values, or an R8 texture's as value / 255; null for another format. Made
    // once per texture and shared (by id) while anything holds it.
    static std::shared_ptr<const V2MaskPlane> of(const std::shared_ptr<const gpu::Texture>& texture);
    // The mask a zone's CPU passes read: the plane it was built with, else its mask texture's.
    static std::shared_ptr<const V2MaskPlane> of(const V2Zone& zone);

    int width() const { return width_; }
    int height() const { return height_; }

    // Values x0 … x0 + count − 1 of row y into out; the span must lie inside the plane.
    void row(int y, int x0, int count, float* out) const;
    // The value at column x of row y, inside the plane.
    float at(int x, int y) const;
    // Columns first … last − 1 of row y, from the first value `keep` holds for to the last;
    // first == last when it holds for none. keep(0.0f) and keep(1.0f) are asked once a run.
    template <typename Keep>
    std::pair<int, int> extent(int y, Keep keep) const;

    // The memory the plane holds, in bytes.
    std::size_t byteCount() const;

private:
    // A run ends (exclusive) at `end`; a stretch's value at column x is values_[base + x].
    enum Kind : std::int32_t { zeros, ones, stretch };
    struct Run {
        std::int32_t end = 0;
        Kind kind = zeros;
        std::ptrdiff_t base = 0;
    };

    V2MaskPlane() = default;
    std::span<const Run> runsOf(int y) const {
        return {runs_.data() + rowRuns_[static_cast<std::size_t>(y)],
                runs_.data() + rowRuns_[static_cast<std::size_t>(y) + 1]};
    }

    int width_ = 0, height_ = 0;
    std::vector<std::size_t> rowRuns_;  // row y's runs are runs_[rowRuns_[y]] … runs_[rowRuns_[y + 1]]
    std::vector<Run> runs_;
    std::vector<float> values_;
};

template <typename Keep>
std::pair<int, int> V2MaskPlane::extent(int y, Keep keep) const {
    const std::span<const Run> runs = runsOf(y);
    const bool zero = keep(0.0f), one = keep(1.0f);
    // The first (from the left) or last (from the right) column of a run that keep holds for.
    const auto find = [&](const Run& run, int start, bool fromLeft) -> int {
        if (run.kind != stretch) return (run.kind == zeros ? zero : one) ? (fromLeft ? start : run.end - 1) : -1;
        if (fromLeft) {
            for (int x = start; x < run.end; ++x)
                if (keep(values_[static_cast<std::size_t>(run.base + x)])) return x;
        } else {
            for (int x = run.end - 1; x >= start; --x)
                if (keep(values_[static_cast<std::size_t>(run.base + x)])) return x;
        }
        return -1;
    };
    int first = -1;
    std::size_t i = 0;
    for (int start = 0; i < runs.size() && first < 0; start = runs[i].end, ++i) first = find(runs[i], start, true);
    if (first < 0) return {0, 0};
    for (std::size_t j = runs.size(); j-- > 0;) {
        const int start = j == 0 ? 0 : runs[j - 1].end;
        if (const int last = find(runs[j], start, false); last >= 0) return {first, last + 1};
    }
    return {first, first + 1};
}

}  // namespace zorvik
