#include "core/zones/water/v2_sway_table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/zones/water/v2_mask_plane.h"
#include "core/zones/water/v2_sway_turn_kernels.h"

namespace zorvik {

namespace {

// The middle grid angle (0) is not stored: its turn is 0 everywhere.
constexpr int gridPoints = 9;
constexpr int middle = 4;
constexpr int planeOf(int grid) { return grid < middle ? grid : grid - 1; }
// The stored grid angles of each slice of the GL texture: any four neighbours a frame reads lie
// in one slice (the middle one and the extrapolated ends need no channel).
constexpr std::array<std::array<int, 4>, V2SwayTable::slices> sliceGrid{{{0, 1, 2, 3}, {2, 3, 5, 6}, {5, 6, 7, 8}}};

// sin and cos of a step's small angle; the library's for the rare large one.
void sinCos(double a, double& s, double& c) {
    if (std::abs(a) > 0.2) {
        s = std::sin(a);
        c = std::cos(a);
        return;
    }
    const double a2 = a * a;
    s = a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42 * (1 - a2 / 72))));
    c = 1 - a2 / 2 * (1 - a2 / 12 * (1 - a2 / 30 * (1 - a2 / 56)));
}

std::uint16_t halfOf(float value) {
    // Round to nearest even; the table's values lie in -1…1, far from overflow, and subnormal
    // halves are flushed to zero (below 6e-5 of the range).
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0) return static_cast<std::uint16_t>(sign);
    std::uint32_t mantissa = bits & 0x7fffffu;
    std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | std::min<std::uint32_t>(half, 0x7bffu));
}

std::mutex tableCacheMutex;
std::map<std::string, std::weak_ptr<const V2SwayTable>>& cache() {
    static auto* tables = new std::map<std::string, std::weak_ptr<const V2SwayTable>>;
    return *tables;
}

}  // namespace

float V2SwayTable::Mask::at(double x, double y) const {
    // Texel centres at +0.5, linear between them, zero beyond the edge.
    const double u = x - 0.5, v = y - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    if (!(fu >= -1 && fv >= -1 && fu < width && fv < height)) return 0;
    const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
    const auto texel = [&](int tx, int ty) -> double {
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) return 0;
        if (values.empty() && plane) return plane->at(tx, ty);
        return values[static_cast<std::size_t>(ty) * static_cast<std::size_t>(width) + static_cast<std::size_t>(tx)];
    };
    const double ax = u - fu, ay = v - fv;
    const double top = texel(x0, y0) + (texel(x0 + 1, y0) - texel(x0, y0)) * ax;
    const double bottom = texel(x0, y0 + 1) + (texel(x0 + 1, y0 + 1) - texel(x0, y0 + 1)) * ax;
    return static_cast<float>(top + (bottom - top) * ay);
}

double V2SwayTable::integratedTurn(const Mask& mask, Point origin, Point pivot, Point absolute, double angle) {
    // Sixteen midpoint steps through the rotation field scaled by the mask: every step turns
    // about the pivot, so the point keeps its distance and only its turn accumulates.
    double px = absolute.x, py = absolute.y;
    const double step = -angle / 16;
    double turn = 0;
    for (int k = 0; k < 16; ++k) {
        double s, c;
        const double dx = px - pivot.x, dy = py - pivot.y;
        const double a = step * mask.at(px - origin.x, py - origin.y);
        sinCos(a / 2, s, c);
        const double mx = pivot.x + c * dx - s * dy, my = pivot.y + s * dx + c * dy;
        const double b = step * mask.at(mx - origin.x, my - origin.y);
        sinCos(b, s, c);
        px = pivot.x + c * dx - s * dy;
        py = pivot.y + s * dx + c * dy;
        turn += b;
    }
    return turn;
}

std::shared_ptr<const V2SwayTable> V2SwayTable::shared(const std::string& key, const Mask& mask, Point origin,
                                                       Point pivot, double range) {
    if (!(range > 0 && range <= largestRange) || mask.width <= 0 || mask.height <= 0 ||
        mask.values.size() != static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
        return nullptr;
    {
        std::lock_guard lock(tableCacheMutex);
        if (auto found = cache()[key].lock()) return found;
    }
    auto table = std::shared_ptr<V2SwayTable>(new V2SwayTable);
    table->width_ = mask.width;
    table->height_ = mask.height;
    table->range_ = range;
    const std::size_t area = static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
    table->planes_.assign(area * storedAngles, 0);

    // The mask with a border of one zero texel: the integration samples it without bounds checks.
    const int paddedWidth = mask.width + 2;
    std::vector<float> padded(static_cast<std::size_t>(paddedWidth) * static_cast<std::size_t>(mask.height + 2), 0.0f);
    for (int y = 0; y < mask.height; ++y)
        std::copy_n(mask.values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width), mask.width,
                    padded.data() + static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(paddedWidth) + 1);
    std::array<double, storedAngles> angles{};
    for (int g = 0; g < gridPoints; ++g)
        if (g != middle) angles[static_cast<std::size_t>(planeOf(g))] = range * (g - middle) / middle;

    // Rows are independent; a large zone's table is built on a few threads.
    const auto buildRows = [&](int first, int last) {
        std::array<std::int16_t*, storedAngles> out{};
        V2SwayTurnKernels::TurnRow row;
        row.paddedMask = padded.data();
        row.width = mask.width;
        row.height = mask.height;
        row.pivotX = static_cast<float>(pivot.x - origin.x);
        row.pivotY = static_cast<float>(pivot.y - origin.y);
        row.angles = angles.data();
        row.angleCount = storedAngles;
        row.range = range;
        row.out = out.data();
        for (int y = first; y < last; ++y) {
            for (int p = 0; p < storedAngles; ++p)
                out[static_cast<std::size_t>(p)] = table->planes_.data() + static_cast<std::size_t>(p) * area +
                                                   static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
            row.y = y;
            V2SwayTurnKernels::turnRow(row);
        }
    };
    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    if (workers == 1 || area < 65536) {
        buildRows(0, mask.height);
    } else {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back(buildRows, mask.height * w / workers, mask.height * (w + 1) / workers);
        for (std::thread& t : threads) t.join();
    }

    std::lock_guard lock(tableCacheMutex);
    // Another thread may have built the same table meanwhile: the first one stored wins.
    if (auto found = cache()[key].lock()) return found;
    cache()[key] = table;
    return table;
}

V2SwayTable::Terms V2SwayTable::termsAt(double angle) const {
    Terms terms;
    // Position on the grid of nine angles and the Catmull-Rom weights of the four around it.
    const double s = std::clamp((angle + range_) / (2 * range_) * (gridPoints - 1), 0.0, double(gridPoints - 1));
    const int k = std::min(gridPoints - 2, static_cast<int>(std::floor(s)));
    const double f = s - k, f2 = f * f, f3 = f2 * f;
    std::array<double, gridPoints> weight{};
    const double w[4] = {0.5 * (-f + 2 * f2 - f3), 0.5 * (2 - 5 * f2 + 3 * f3), 0.5 * (f + 4 * f2 - 3 * f3),
                         0.5 * (f3 - f2)};
    for (int j = 0; j < 4; ++j) {
        const int g = k - 1 + j;
        // Beyond the ends the turn continues in a straight line: g(-1) = 2·g(0) - g(1).
        if (g < 0) {
            weight[0] += 2 * w[j];
            weight[1] -= w[j];
        } else if (g >= gridPoints) {
            weight[gridPoints - 1] += 2 * w[j];
            weight[gridPoints - 2] -= w[j];
        } else {
            weight[static_cast<std::size_t>(g)] += w[j];
        }
    }
    terms.slice = k <= 2 ? 0 : k <= 4 ? 1 : 2;
    for (int c = 0; c < 4; ++c) {
        const int g = sliceGrid[static_cast<std::size_t>(terms.slice)][static_cast<std::size_t>(c)];
        terms.weights[static_cast<std::size_t>(c)] = static_cast<float>(weight[static_cast<std::size_t>(g)]);
        terms.planes[static_cast<std::size_t>(c)] = planeOf(g);
    }
    return terms;
}

std::vector<std::uint16_t> V2SwayTable::textureHalves() const {
    const std::size_t area = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    std::vector<std::uint16_t> halves(area * 4 * slices);
    for (int slice = 0; slice < slices; ++slice)
        for (int c = 0; c < 4; ++c) {
            const std::int16_t* values = plane(planeOf(sliceGrid[static_cast<std::size_t>(slice)][static_cast<std::size_t>(c)]));
            std::uint16_t* out = halves.data() + static_cast<std::size_t>(slice) * area * 4 + static_cast<std::size_t>(c);
            for (std::size_t i = 0; i < area; ++i) out[4 * i] = halfOf(static_cast<float>(values[i]) / 32767.0f);
        }
    return halves;
}

}  // namespace zorvik
