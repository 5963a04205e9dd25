#include "core/zones/warp/v2_warp_pass_cpu.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/constants.h"
#include "core/zones/water/v2_ring_light.h"
#include "core/zones/water/v2_water_surface.h"
#include "core/zones/water/v2_sway_table.h"
#include "core/zones/warp/v2_warp_kernels.h"
#include "core/zones/v2_zone_texels.h"
#include "core/zones/water/v2_mask_plane.h"

namespace zorvik {

namespace {

enum class Warp { turned, rigid, drift, breath };

class WarpPass : public V2CpuPass {
public:
    WarpPass(const V2Zone& zone, std::shared_ptr<const V2WaterSurface> water, Warp warp,
             std::shared_ptr<const V2ZoneTexels::Plane<std::uint32_t>> background, std::shared_ptr<const V2MaskPlane> mask)
        : zone_(zone), water_(std::move(water)), warp_(warp), background_(std::move(background)),
          mask_(std::move(mask)) {
        // Each row's columns from its first to its last pixel whose mask is above 0 (or NaN).
        // The mask never changes, so neither do they.
        moving_.resize(static_cast<std::size_t>(mask_->height()));
        for (std::size_t y = 0; y < moving_.size(); ++y)
            moving_[y] = mask_->extent(static_cast<int>(y), [](float value) { return !(value <= 0); });
    }

    // The zone's rings change on the main thread: a frame's terms are taken there, before the
    // render threads draw it, and the bands of the frame read that copy.
    void prepareFrame(const V2ZoneFrameInputs& inputs) override {
        V2WaterSurface::Frame frame = water_->frame(zone_, inputs.time, inputs.overrides);
        std::lock_guard guard(frameLock_);
        prepared_ = std::move(frame);
        preparedTime_ = inputs.time;
    }

    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override {
        const int width = mask_->width(), height = mask_->height();
        rect = {std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, width), std::min(rect.y1, height)};
        if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
        if (stride < rect.x1 ||
            static_cast<std::size_t>(rect.y1 - 1) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(rect.x1) > out.size())
            throw std::out_of_range("the pixel span does not hold the rectangle");

        const V2WaterSurface::Frame frame = frameAt(inputs);
        const auto& c = water_->constantValues;
        const double angle = frame.timing[1];
        // The per-frame terms every pixel shares.
        V2WarpKernels::Linear linear;
        V2WarpKernels::Turned turned;
        std::vector<std::int16_t> exact;  // a turn integrated per pixel when the table cannot serve
        bool tabled = false;
        std::array<int, 4> planes{};
        double breath = 0;
        switch (warp_) {
        case Warp::drift:
            linear.u = -frame.timing[1];
            linear.v = -frame.timing[2];
            break;
        case Warp::breath: {
            const double t = frame.timing[0], loop = c[31];
            const double omega = loop > 0 ? 2 * pi * c[17] * t / loop + c[18] : c[18];
            breath = 0.5 - 0.5 * std::cos(omega);
            if (c[19] >= 0 && loop > 0) {
                const double x = (t / loop - c[19] - std::floor(t / loop - c[19])) / 0.24;
                if (x < 1) breath += 1.6 * std::sin(pi * x) * std::sin(pi * x);
            }
            break;
        }
        case Warp::rigid:
            break;
        case Warp::turned:
            tabled = water_->swayTurns && water_->swayTurns->covers(angle);
            if (tabled) {
                const V2SwayTable::Terms terms = water_->swayTurns->termsAt(angle);
                for (int i = 0; i < 4; ++i) turned.weights[i] = terms.weights[static_cast<std::size_t>(i)];
                turned.scale = static_cast<float>(water_->swayTurns->range() / 32767);
                planes = terms.planes;
            } else {
                turned.weights[0] = 1;
                turned.scale = static_cast<float>(std::abs(angle) / 32767);
                exact.assign(static_cast<std::size_t>(rect.x1 - rect.x0), 0);
            }
            break;
        }
        const float cosm = static_cast<float>(std::cos(angle) - 1), sine = static_cast<float>(std::sin(angle));

        // The kernels read the mask in 16 bits, far finer than a displacement needs (1/65535 of
        // a few pixels), made for each row's moving columns from the zone's mask as it is drawn.
        std::vector<std::uint16_t> fixedMask(static_cast<std::size_t>(rect.x1 - rect.x0));
        std::vector<float> maskRow(static_cast<std::size_t>(rect.x1 - rect.x0));  // the row's values over rect
        const int offsetX = static_cast<int>(c[0] - c[2]), offsetY = static_cast<int>(c[1] - c[3]);
        const auto& rings = frame.rings;
        const bool anyRings = !rings.empty() && rings[0] > 0;
        for (int y = rect.y0; y < rect.y1; ++y) {
            std::uint32_t* const line = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
            // Where the mask is 0 (or below) nothing moves: the background's texel shows as it is,
            // as the kernels would sample it there, so only the columns between the row's first
            // and last moving pixel are sampled.
            const int first = std::max(rect.x0, moving_[static_cast<std::size_t>(y)].first);
            const int last = std::min(rect.x1, moving_[static_cast<std::size_t>(y)].second);
            copyBackground(y + offsetY, rect.x0 + offsetX, line + rect.x0, (first < last ? first : rect.x1) - rect.x0);
            // The row's mask: over the moving columns, or all of rect where rings may light it.
            if (anyRings)
                mask_->row(y, rect.x0, rect.x1 - rect.x0, maskRow.data());
            else if (first < last)
                mask_->row(y, first, last - first, maskRow.data() + (first - rect.x0));
            if (first >= last) {
                if (anyRings) addRings(y, rect, rings, maskRow.data(), line + rect.x0);
                continue;
            }
            copyBackground(y + offsetY, last + offsetX, line + last, rect.x1 - last);
            V2WarpKernels::Row row;
            row.background = background_->values.data();
            row.backgroundWidth = background_->width;
            row.backgroundHeight = background_->height;
            row.backgroundStride = background_->stride;
            row.sampleX = first + offsetX;
            row.sampleY = y + offsetY;
            V2WarpKernels::fixedMaskRow(maskRow.data() + (first - rect.x0), fixedMask.data(), last - first);
            row.mask = fixedMask.data();
            row.out = line + first;
            row.count = last - first;
            row.qx = static_cast<float>(rect.x0 + 0.5 + c[0] - c[16]);
            row.start = first - rect.x0;
            row.qy = static_cast<float>(y + 0.5 + c[1] - c[17]);
            switch (warp_) {
            case Warp::drift:
                V2WarpKernels::linearRow(row, linear);
                break;
            case Warp::breath: {
                // Pinned at the region's bottom edge, full at its top.
                const double absoluteY = y + 0.5 + c[1];
                const double ramp = c[11] > 0 ? std::clamp((c[9] + c[11] - absoluteY) / c[11], 0.0, 1.0) : 0.0;
                linear.v = static_cast<float>(c[16] * breath * ramp * ramp * (3 - 2 * ramp));
                V2WarpKernels::linearRow(row, linear);
                break;
            }
            case Warp::rigid:
                linear.u = sine * row.qy;
                linear.ux = cosm;
                linear.v = cosm * row.qy;
                linear.vx = -sine;
                V2WarpKernels::linearRow(row, linear);
                break;
            case Warp::turned:
                if (tabled) {
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(first);
                    for (int i = 0; i < 4; ++i) turned.nodes[i] = water_->swayTurns->plane(planes[static_cast<std::size_t>(i)]) + at;
                } else {
                    std::int16_t* const turns = exact.data() + (first - rect.x0);
                    integrateRow(y, first, last, angle, maskRow.data() + (first - rect.x0), turns);
                    for (auto& node : turned.nodes) node = turns;
                }
                V2WarpKernels::turnedRow(row, turned);
                break;
            }
            if (anyRings) addRings(y, rect, rings, maskRow.data(), line + rect.x0);
        }
    }

private:
    // The prepared terms when they are of this frame's time, else (a caller that prepares
    // nothing, such as a test drawing a frame directly) the zone's own.
    V2WaterSurface::Frame frameAt(const V2ZoneFrameInputs& inputs) const {
        {
            std::lock_guard guard(frameLock_);
            if (prepared_ && preparedTime_ == inputs.time) return *prepared_;
        }
        return water_->frame(zone_, inputs.time, inputs.overrides);
    }

    // The turn of the row's pixels first … last − 1 at an angle beyond the table, in Q15 of the
    // angle, into out; `values` holds the row's mask over the same columns.
    void integrateRow(int y, int first, int last, double angle, const float* values, std::int16_t* out) const {
        const auto& c = water_->constantValues;
        const V2SwayTable::Mask mask{mask_->width(), mask_->height(), {}, mask_.get()};
        const Point origin{c[0], c[1]}, pivot{c[16], c[17]};
        for (int x = first; x < last; ++x) {
            std::int16_t& turn = out[x - first];
            turn = 0;
            if (!(values[x - first] > 0) || angle == 0) continue;
            const double value = V2SwayTable::integratedTurn(mask, origin, pivot, {c[0] + x + 0.5, c[1] + y + 0.5}, angle);
            turn = static_cast<std::int16_t>(std::lround(std::clamp(value / std::abs(angle), -1.0, 1.0) * 32767));
        }
    }

    // `count` texels of the background's row `y` from column `x` on (clamped to its edges, as
    // the kernels sample), opaque, into out.
    void copyBackground(int y, int x, std::uint32_t* out, int count) const {
        if (count <= 0) return;
        const int width = background_->width;
        const std::uint32_t* texels = background_->row(std::clamp(y, 0, background_->height - 1));
        if (x >= 0 && x + count <= width) {
            V2WarpKernels::opaqueRow(texels + x, out, count);
            return;
        }
        for (int i = 0; i < count; ++i) out[i] = texels[std::clamp(x + i, 0, width - 1)] | 0xFF000000u;
    }

    // Where the mask is 0 the rings are added to the background, as on the GL pass; `mask`
    // holds the row's values over rect.
    void addRings(int y, PixelRect rect, const std::vector<float>& rings, const float* mask, std::uint32_t* out) const {
        const auto& c = water_->constantValues;
        for (int x = rect.x0; x < rect.x1; ++x) {
            const int i = x - rect.x0;
            if (mask[i] > 0) continue;
            out[i] = V2RingLight::added(out[i], rings, {c[0] + x + 0.5, c[1] + y + 0.5});
        }
    }

    const V2Zone& zone_;
    std::shared_ptr<const V2WaterSurface> water_;
    Warp warp_;
    std::shared_ptr<const V2ZoneTexels::Plane<std::uint32_t>> background_;
    std::shared_ptr<const V2MaskPlane> mask_;
    std::vector<std::pair<int, int>> moving_;  // per row: columns first … last − 1 that may move
    mutable std::mutex frameLock_;
    std::optional<V2WaterSurface::Frame> prepared_;
    double preparedTime_ = 0;
};

}  // namespace

std::unique_ptr<V2CpuPass> makeV2WarpCpuPass(const V2Zone& zone) {
    std::shared_ptr<const V2WaterSurface> water = V2WaterSurface::shared(zone);
    if (!water) return nullptr;
    Warp warp;
    switch (zone.warp()) {
        case V2Warp::drift: warp = Warp::drift; break;
        case V2Warp::breath: warp = Warp::breath; break;
        case V2Warp::sway: warp = water->constantValues[15] == 1 ? Warp::turned : Warp::rigid; break;
        default: return nullptr;
    }
    if (!zone.background) return nullptr;
    auto background = V2ZoneTexels::colors(zone.background);
    auto mask = V2MaskPlane::of(zone);
    if (!background || !mask || background->width <= 0 || background->height <= 0 ||
        mask->width() != static_cast<int>(zone.pixelSize.width) || mask->height() != static_cast<int>(zone.pixelSize.height))
        return nullptr;
    return std::make_unique<WarpPass>(zone, std::move(water), warp, std::move(background), std::move(mask));
}

}  // namespace zorvik
