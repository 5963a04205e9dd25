#include "core/zones/water/v2_water_pass_cpu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <stdexcept>

#include "core/zones/water/v2_ring_light.h"
#include "core/zones/water/v2_water_kernels_cpu.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float tau = 2 * std::numbers::pi_v<float>;

using V2WaterKernels::ramp;

float fract(float x) { return x - std::floor(x); }
float mix(float a, float b, float t) { return a + (b - a) * t; }
float lengthOf(float x, float y) { return std::sqrt(x * x + y * y); }

// What the pass reads of a flow texture, made once and shared by id while any pass holds it.
std::shared_ptr<const V2WaterCpuPass::Texels> sharedTexels(const std::shared_ptr<const gpu::Texture>& texture) {
    static std::mutex lock;
    static auto* cache = new std::map<std::uint64_t, std::weak_ptr<const V2WaterCpuPass::Texels>>;  // outlives late threads
    std::lock_guard guard(lock);
    if (const auto found = cache->find(texture->id()); found != cache->end())
        if (auto held = found->second.lock()) return held;
    std::erase_if(*cache, [](const auto& entry) { return entry.second.expired(); });

    auto texels = std::make_shared<V2WaterCpuPass::Texels>();
    texels->width = texture->width();
    texels->height = texture->height();
    const auto count = static_cast<std::size_t>(texels->width) * static_cast<std::size_t>(texels->height);
    constexpr auto padding = static_cast<std::size_t>(V2WaterKernels::rowPadding);
    switch (texture->pixelFormat()) {
    case gpu::PixelFormat::rg32Float: {
        const std::vector<std::uint8_t> bytes = texture->readBytes();
        texels->channels = 2;
        texels->values.resize((count + padding) * 2);
        std::memcpy(texels->values.data(), bytes.data(), count * 2 * sizeof(float));
        break;
    }
    default:
        return nullptr;
    }
    (*cache)[texture->id()] = texels;
    return texels;
}

std::vector<float> bufferFloats(const std::shared_ptr<gpu::Buffer>& buffer, std::size_t count) {
    if (!buffer || !buffer->contents()) return {};
    const auto* f = static_cast<const float*>(buffer->contents());
    return {f, f + std::min(count, buffer->length() / sizeof(float))};
}

// Columns x (zone pixels, centres at x + 0.5 + origin) whose centre may lie within lo ... hi,
// one wider on each side, clipped to first ... last − 1; empty when lo or hi is not finite.
std::pair<int, int> columns(float lo, float hi, float origin, int first, int last) {
    const double a = std::floor(static_cast<double>(lo) - origin - 0.5) - 1, b = std::ceil(static_cast<double>(hi) - origin - 0.5) + 2;
    if (!(a == a) || !(b == b)) return {first, first};
    const int x0 = static_cast<int>(std::clamp<double>(a, first, last)), x1 = static_cast<int>(std::clamp<double>(b, first, last));
    return {x0, std::max(x0, x1)};
}

}  // namespace

// How many of a pixel's 16 sub-samples a ring's stroke covers, over the ring's box: rings
// advance on a grid of 12 frames per second through the same geometries every cycle, so a
// frame mostly draws a ring the pass has drawn before and takes its counts. Filled as rows are
// drawn, by whichever thread draws them (the same counts whoever does), unknown until then.
struct V2WaterCpuPass::RingCounts {
    static constexpr std::uint8_t unknown = 0xFF;
    float x = 0, y = 0, a = 0, b = 0, e = 0;  // the ring's geometry
    int x0 = 0, y0 = 0, width = 0, height = 0;  // its box in zone pixels
    std::unique_ptr<std::atomic<std::uint8_t>[]> counts;

    bool sameRing(float rx, float ry, float ra, float rb, float re) const {
        return x == rx && y == ry && a == ra && b == rb && e == re;
    }
    std::atomic<std::uint8_t>* at(int column, int row) const {
        if (column < x0 || row < y0 || column >= x0 + width || row >= y0 + height) return nullptr;
        return &counts[static_cast<std::size_t>(row - y0) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column - x0)];
    }
};

struct V2WaterCpuPass::FrameState {
    double time = 0;
    V2WaterKernels::Frame kernel;
    std::vector<std::int16_t> glint;
    // What the kernel's frame points at across: see V2WaterKernels::columns.
    std::vector<float> columnX;
    std::vector<std::int32_t> flowTexel;
    std::vector<float> flowWeight;

    struct Element {
        bool band = false;
        float cx = 0, cy = 0;            // the centre this frame
        float reachY = 0;                // rows farther than this from cy are skipped
        float left = 0, right = 0;       // the sweep's rejection in x
        float sx = 0, sy = 0, sz = 0;    // shape
        float weight = 0;                // misc.z · envelope² · mask at the centre
        float rgb[3] = {};
        int column0 = 0;                 // the ripple's first column in rippleY / rippleEdge
        float reachStroke = 0;           // a ripple lights no pixel this far from its wave
        bool finite = false;             // colour and weight finite: zero light adds nothing
        std::vector<float> rippleY, rippleEdge;
    };
    std::vector<Element> elements;

    struct Crest {
        float x = 0, y = 0, length = 0, glide = 0, alpha = 0, cx = 0, ct = 0, st = 0;
        float wide = 0, narrow = 0, tint[3] = {};
        // Where every term is finite, a pixel this far from the crest's chord (in the crest's
        // frame) is left exactly as it is: both strokes' weights are zero there.
        bool finite = false;
        float stroke = 0;
    };
    std::vector<Crest> crests;

    using RingCounts = V2WaterCpuPass::RingCounts;

    struct Ring {
        float x = 0, y = 0, a = 0, b = 0, e = 0, opacity = 0, rgb[3] = {};
        std::shared_ptr<RingCounts> counts;  // null for a ring too large to keep
    };
    std::vector<Ring> rings;
};

std::unique_ptr<V2CpuPass> V2WaterCpuPass::make(const V2Zone& zone) {
    // Sway, drift and breath have passes of their own; field, rain and swimmer zones are no water.
    std::shared_ptr<const V2WaterSurface> water = V2WaterSurface::shared(zone);
    if (!zone.isWaterSurface() || !water || !zone.background || !water->flow || !water->constants) return nullptr;
    if (water->constantValues[12] != 0) return nullptr;
    auto pass = std::unique_ptr<V2WaterCpuPass>(new V2WaterCpuPass(zone, std::move(water)));
    if (!pass->background_ || !pass->mask_ || !pass->flow_ || pass->background_->values.empty() ||
        pass->flow_->channels != 2 || pass->mask_->width() != pass->width_ || pass->mask_->height() != pass->height_ ||
        pass->waterColumns_.size() != static_cast<std::size_t>(pass->height_))
        return nullptr;
    return pass;
}

V2WaterCpuPass::V2WaterCpuPass(const V2Zone& zone, std::shared_ptr<const V2WaterSurface> water)
    : zone_(zone),
      water_(std::move(water)),
      background_(V2ZoneTexels::colors(zone.background)),
      mask_(V2MaskPlane::of(zone)),
      flow_(sharedTexels(water_->flow)),
      width_(static_cast<int>(zone.pixelSize.width)),
      height_(static_cast<int>(zone.pixelSize.height)),
      ringCountBytes_(std::max(std::size_t{1} << 20, 2 * static_cast<std::size_t>(std::max(width_, 0)) *
                                                         static_cast<std::size_t>(std::max(height_, 0)))) {
    // Each row's columns of water, from the first to the last whose coverage is not zero.
    if (mask_ && mask_->width() == width_ && mask_->height() == height_) {
        waterColumns_.resize(static_cast<std::size_t>(height_));
        const auto wet = [](float value) { return V2WaterKernels::q15(pixels::clamp01(value)) != 0; };
        for (int y = 0; y < height_; ++y) waterColumns_[static_cast<std::size_t>(y)] = mask_->extent(y, wet);
    }
    const std::vector<float> c = bufferFloats(water_->constants, 48);
    std::copy(c.begin(), c.end(), c_.begin());
    const auto elementCount = static_cast<std::size_t>(std::max(0.0f, c_[26]) + std::max(0.0f, c_[27]));
    elements_ = bufferFloats(water_->elements, 16 * elementCount);
    foam_ = bufferFloats(water_->foam, 16 * static_cast<std::size_t>(std::max<std::int64_t>(water_->foamCount, 0)));
}

float V2WaterCpuPass::maskAt(float x, float y) const {
    const float fx = x - c_[0] - 0.5f, fy = y - c_[1] - 0.5f;
    if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(width_) && fy < static_cast<float>(height_))) return 0.0f;
    const float lx = std::floor(fx), ly = std::floor(fy);
    const int i = static_cast<int>(lx), j = static_cast<int>(ly);
    const auto texel = [&](int u, int v) {
        if (u < 0 || v < 0 || u >= width_ || v >= height_) return 0.0f;
        return mask_->at(u, v);
    };
    const float wx = fx - lx, wy = fy - ly;
    return mix(mix(texel(i, j), texel(i + 1, j), wx), mix(texel(i, j + 1), texel(i + 1, j + 1), wx), wy);
}

std::array<float, 2> V2WaterCpuPass::displacement(float x, float y, float periodTime) const {
    const float mask = maskAt(x, y);
    if (!(mask > 0.0f)) return {0, 0};
    const float u = c_[13] > 0 ? periodTime / c_[13] : 0.0f;
    const float scrollX = c_[20] / 512.0f * std::sin(tau * c_[22] * u + pi / 2), scrollY = c_[21] / 512.0f * std::sin(tau * c_[23] * u);
    const pixels::FloatView flow{flow_->values.data(), flow_->width, flow_->height, 2 * flow_->width, 2};
    const float fu = (x / 512.0f + scrollX) * static_cast<float>(flow.width);
    const float fv = (y / 512.0f + scrollY) * static_cast<float>(flow.height);
    float dx = pixels::sampleBilinear(flow, fu, fv, 0, pixels::Edge::repeat);
    float dy = pixels::sampleBilinear(flow, fu, fv, 1, pixels::Edge::repeat);
    const float k = std::min(1.0f, 1.0f / std::max(lengthOf(dx, dy), 0.00001f)) * c_[14] * mask;
    dx *= k * std::sin(tau * c_[32] * u);
    dy *= k * std::sin(tau * c_[33] * u);
    return {dx, dy};
}

std::shared_ptr<V2WaterCpuPass::RingCounts> V2WaterCpuPass::keptRingCounts(float x, float y, float a, float b, float e) {
    // A ring comes back to the same geometry every cycle: the latest used go last.
    const auto found = std::find_if(ringCounts_.begin(), ringCounts_.end(),
                                    [&](const std::shared_ptr<RingCounts>& kept) { return kept->sameRing(x, y, a, b, e); });
    if (found != ringCounts_.end()) {
        std::rotate(found, found + 1, ringCounts_.end());
        return ringCounts_.back();
    }
    const float reachX = a + e + 1.0f, reachY = b + e + 1.0f;
    const auto [x0, x1] = columns(x - reachX, x + reachX, c_[0], 0, width_);
    const auto [y0, y1] = columns(y - reachY, y + reachY, c_[1], 0, height_);
    // A ring larger than a small share of a display is drawn without keeping its counts.
    constexpr long long most = 1 << 18;
    if (x0 >= x1 || y0 >= y1 || static_cast<long long>(x1 - x0) * (y1 - y0) > most) return nullptr;
    auto counts = std::make_shared<RingCounts>();
    *counts = {x, y, a, b, e, x0, y0, x1 - x0, y1 - y0, nullptr};
    const auto size = static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0);
    counts->counts = std::make_unique<std::atomic<std::uint8_t>[]>(size);
    for (std::size_t i = 0; i < size; ++i) counts->counts[i].store(RingCounts::unknown, std::memory_order_relaxed);
    ringCounts_.push_back(counts);
    // The least recently used go when the kept counts outgrow their budget; a frame in flight
    // still holds its own.
    std::size_t bytes = 0;
    auto keep = ringCounts_.end();
    while (keep != ringCounts_.begin()) {
        const auto& kept = *(keep - 1);
        const auto own = static_cast<std::size_t>(kept->width) * static_cast<std::size_t>(kept->height);
        if (bytes + own > ringCountBytes_ && keep != ringCounts_.end()) break;
        bytes += own;
        --keep;
    }
    ringCounts_.erase(ringCounts_.begin(), keep);
    return counts;
}

std::shared_ptr<const V2WaterCpuPass::FrameState> V2WaterCpuPass::frameAt(double time, const V2Zone::MotionOverrides& overrides) {
    std::lock_guard guard(frameLock_);
    if (frame_ && frame_->time == time) return frame_;
    const V2WaterSurface::Frame terms = water_->frame(zone_, time, overrides);
    const auto& timing = terms.timing;
    auto state = std::make_shared<FrameState>();
    state->time = time;

    V2WaterKernels::Frame& k = state->kernel;
    state->columnX.resize(static_cast<std::size_t>(width_ + V2WaterKernels::rowPadding));
    state->flowTexel.resize(V2WaterKernels::flowPeriod + V2WaterKernels::rowPadding);
    state->flowWeight.resize(V2WaterKernels::flowPeriod + V2WaterKernels::rowPadding);
    k.background = {background_->values.data(), background_->width, background_->height, background_->stride, 1};
    k.flow = {flow_->values.data(), flow_->width, flow_->height, 2 * static_cast<std::ptrdiff_t>(flow_->width), 2};
    k.originX = c_[0];
    k.originY = c_[1];
    k.backgroundX = c_[2];
    k.backgroundY = c_[3];
    k.scrollX = timing[8];
    k.scrollY = timing[9];
    k.warpX = timing[10];
    k.warpY = timing[11];
    k.maximumDisplacement = c_[14];
    V2WaterKernels::columns(k, width_, state->columnX.data(), state->flowTexel.data(), state->flowWeight.data());
    k.columnX = state->columnX.data();
    k.flowTexel = state->flowTexel.data();
    k.flowWeight = state->flowWeight.data();
    // The glint's gain depends on the column only; a glint without amount or envelope this
    // frame is none.
    const float glint = c_[36] * timing[6];
    if (glint != 0.0f && std::isfinite(glint)) {
        state->glint.assign(static_cast<std::size_t>(width_ + V2WaterKernels::rowPadding), 0);
        for (int x = 0; x < width_; ++x) {
            const float wave = std::sin(tau * ((static_cast<float>(x) + 0.5f + c_[0]) / c_[38] - timing[7]));
            state->glint[static_cast<std::size_t>(x)] = V2WaterKernels::q15(glint * (std::isfinite(wave) ? wave : 0.0f));
        }
        k.glint = state->glint.data();
        k.glintRamp = V2WaterKernels::fixedRamp(c_[37], std::min(1.0f, c_[37] + 0.12f));
    }
    k.flicker = c_[40] > 0.0f ? V2WaterKernels::q15(c_[40] * timing[5]) : std::int16_t{0};
    k.flickerRamp = V2WaterKernels::fixedRamp(c_[41], std::min(1.0f, c_[41] + 0.15f));
    k.gain = V2WaterKernels::q15(timing[3]);

    // Bands and ripples where they are this frame.
    const float t = timing[0], period = c_[13];
    const int bands = static_cast<int>(c_[26]);
    const auto elementCount = elements_.size() / 16;
    for (std::size_t i = 0; i < elementCount; ++i) {
        const float* motion = &elements_[16 * i];
        const float *shape = motion + 4, *misc = motion + 8, *rgb = motion + 12;
        FrameState::Element e;
        e.band = static_cast<int>(i) < bands;
        const float life = fract(t / period * motion[3] + misc[0]);
        e.cx = mix(motion[0], motion[1], life);
        e.cy = motion[2];
        e.left = std::min(motion[0], motion[1]) - shape[0];
        e.right = std::max(motion[0], motion[1]) + shape[0];
        e.reachY = e.band ? shape[1] : shape[1] + 1.3f * shape[2] + 0.5f;
        e.sx = shape[0];
        e.sy = shape[1];
        e.sz = shape[2];
        const float envelope = std::sin(pi * life);
        e.weight = misc[2] * envelope * envelope * maskAt(e.cx, e.cy);
        if (!(e.weight != 0.0f) || !std::isfinite(e.weight)) continue;
        std::copy(rgb, rgb + 3, e.rgb);
        e.reachStroke = std::max(e.sz / 2.0f + 0.5f, 1.3f * e.sz + 0.5f);
        e.finite = std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]);
        if (!e.band) {
            const auto [x0, x1] = columns(e.cx - e.sx, e.cx + e.sx, c_[0], 0, width_);
            e.column0 = x0;
            for (int x = x0; x < x1; ++x) {
                const float dx = static_cast<float>(x) + 0.5f + c_[0] - e.cx;
                const float q = (dx + shape[0]) / (2.0f * shape[0]);
                e.rippleY.push_back(shape[1] * std::sin(pi * q) * std::sin(tau * (shape[3] * q + misc[1] * life)));
                e.rippleEdge.push_back(std::clamp(std::min(q, 1.0f - q) / 0.22f, 0.0f, 1.0f));
            }
        }
        state->elements.push_back(std::move(e));
    }

    // Foam crests alive this frame, in crest order.
    const float loopTime = timing[4], loop = c_[31];
    for (std::size_t i = 0; i + 16 <= foam_.size(); i += 16) {
        const float *a = &foam_[i], *b = a + 4, *w = a + 8, *e = a + 12;
        const float life = fract(loopTime / loop * a[3] + a[2]);
        const float s = std::sin(pi * life);
        FrameState::Crest crest;
        crest.alpha = b[2] * s * s;
        crest.length = b[0];
        if (!(crest.length > 0.0f) || !(crest.alpha >= 0.01f)) continue;
        crest.x = a[0];
        crest.y = a[1];
        crest.glide = b[1];
        crest.cx = a[0] + b[1] * (life - 0.5f);
        crest.ct = e[2];  // the tilt's cosine and sine
        crest.st = e[3];
        crest.wide = w[0];
        crest.narrow = w[1];
        crest.tint[0] = w[2];
        crest.tint[1] = w[3];
        crest.tint[2] = e[0];
        crest.finite = std::isfinite(crest.alpha) && std::isfinite(crest.length) && std::isfinite(crest.x) &&
                       std::isfinite(crest.y) && std::isfinite(crest.cx) && std::isfinite(crest.ct) && std::isfinite(crest.st) &&
                       std::isfinite(crest.wide) && std::isfinite(crest.narrow) && std::isfinite(crest.tint[0]) &&
                       std::isfinite(crest.tint[1]) && std::isfinite(crest.tint[2]);
        crest.stroke = std::max({crest.wide, crest.narrow, 0.0f}) / 2.0f + 1.0f;
        state->crests.push_back(crest);
    }

    const int ringCount = terms.rings.empty() ? 0 : static_cast<int>(terms.rings[0]);
    for (int i = 0; i < ringCount; ++i) {
        const float* r = &terms.rings[static_cast<std::size_t>(4 + 12 * i)];
        FrameState::Ring ring{r[0], r[1], r[2], r[2] * r[3], r[4] / 2.0f, r[5], {r[8], r[9], r[10]}, nullptr};
        ring.counts = keptRingCounts(ring.x, ring.y, ring.a, ring.b, ring.e);
        state->rings.push_back(std::move(ring));
    }
    frame_ = std::move(state);
    return frame_;
}

namespace {

// The flow's row under absolute row ay (scrolled by scrollY tiles), filtered vertically and
// tiled like the shader's sampler, into out: width + rowPadding texels of two channels, those
// beyond width copies of the first ones. The kernel filters across.
void filterFlowRow(const V2WaterCpuPass::Texels& flow, float ay, float scrollY, float* out) {
    const float height = static_cast<float>(flow.height);
    float v = (ay / 512.0f + scrollY) * height - 0.5f;
    v = v == v ? v : 0.0f;
    v = v - height * std::floor(v / height);
    v = v >= 0.0f && v < height ? v : 0.0f;
    const float lower = std::floor(v), w = v - lower;
    const int j0 = static_cast<int>(lower), j1 = j0 + 1 < flow.height ? j0 + 1 : 0;
    const auto rowLength = 2 * static_cast<std::size_t>(flow.width);
    const float* a = &flow.values[static_cast<std::size_t>(j0) * rowLength];
    const float* b = &flow.values[static_cast<std::size_t>(j1) * rowLength];
    V2WaterKernels::blendRows(a, b, w, out, static_cast<int>(rowLength));
    // The row repeated (a row shorter than the padding more than once), without a division a texel.
    for (std::size_t i = 0, from = 0; i < 2 * V2WaterKernels::rowPadding; ++i, from = from + 1 == rowLength ? 0 : from + 1)
        out[rowLength + i] = out[from];
}

// The sparse parts of one row: zone row centre ay (absolute), columns r.x0 … r.x1 − 1, colour
// channels (fixed point) indexed from column r.x0.

// A fixed-point colour with light added, saturated.
std::int16_t add(std::int16_t colour, float light) {
    return static_cast<std::int16_t>(std::clamp(colour + V2WaterKernels::fixedColour(light), -32768, 32767));
}

void addElements(const std::vector<V2WaterCpuPass::FrameState::Element>& elements, const PixelRect& r, float originX, float ay,
                 const V2WaterKernels::Row& row) {
    using FrameState = V2WaterCpuPass::FrameState;
    std::int16_t* const colour[3] = {row.red, row.green, row.blue};
    for (const FrameState::Element& e : elements) {
        if (!(std::abs(ay - e.cy) <= e.reachY)) continue;
        const float dy = ay - e.cy;
        if (e.band) {
            // Only the columns within the ellipse's chord at this row can be lit.
            const float v = dy / e.sy, chord = e.sx * std::sqrt(std::max(0.0f, 1.0f - v * v));
            const auto [x0, x1] = columns(e.cx - chord, e.cx + chord, originX, r.x0, r.x1);
            if (x0 < x1)
                V2WaterKernels::addBand({e.cx, e.cy, e.sx, e.sy, e.left, e.right, e.weight, {e.rgb[0], e.rgb[1], e.rgb[2]}},
                                        row, originX, ay, x0, x1);
            continue;
        }
        const auto [x0, x1] = columns(e.cx - e.sx, e.cx + e.sx, originX, r.x0, r.x1);
        for (int x = x0; x < x1; ++x) {
            const float ax = static_cast<float>(x) + 0.5f + originX;
            if (ax < e.left || ax > e.right) continue;
            const float dx = ax - e.cx;
            if (std::abs(dx) > e.sx) continue;
            const auto column = static_cast<std::size_t>(x - e.column0);
            if (column >= e.rippleY.size()) continue;
            const float dist = std::abs(dy - e.rippleY[column]);
            // Beyond both strokes the ripple adds nothing (its light is exactly zero there).
            if (e.finite && dist >= e.reachStroke && std::isfinite(e.rippleEdge[column])) continue;
            const float value = ((1.0f - ramp(e.sz / 2.0f - 0.5f, e.sz / 2.0f + 0.5f, dist)) +
                                 0.4f * (1.0f - ramp(1.3f * e.sz - 0.5f, 1.3f * e.sz + 0.5f, dist))) *
                                e.rippleEdge[column];
            const std::size_t i = static_cast<std::size_t>(x - r.x0);
            for (int ch = 0; ch < 3; ++ch) colour[ch][i] = add(colour[ch][i], e.rgb[ch] * value * e.weight);
        }
    }
}

void mixFoam(const std::vector<V2WaterCpuPass::FrameState::Crest>& crests, const PixelRect& r, float originX, float ay,
             std::int16_t* const* colour) {
    using FrameState = V2WaterCpuPass::FrameState;
    for (const FrameState::Crest& crest : crests) {
        if (!(std::abs(ay - crest.y) <= 0.06f * crest.length + crest.wide + 1.0f)) continue;
        const float reach = 0.5f * crest.length + 0.5f * crest.glide + crest.wide + 1.0f;
        auto [x0, x1] = columns(crest.x - reach, crest.x + reach, originX, r.x0, r.x1);
        const float L = crest.length;
        // The chord's points lie within L/2 across and 0.03·L below the crest's centre: a pixel
        // whose strokes can reach it lies within the box that far around them, and within the
        // circle about the centre that holds that box.
        const float alongReach = L / 2.0f + crest.stroke, belowReach = 0.03f * L + crest.stroke;
        if (crest.finite) {
            const float around = alongReach + belowReach;
            const auto [near0, near1] = columns(crest.cx - around, crest.cx + around, originX, r.x0, r.x1);
            x0 = std::max(x0, near0);
            x1 = std::min(x1, near1);
        }
        for (int x = x0; x < x1; ++x) {
            const float ax = static_cast<float>(x) + 0.5f + originX;
            if (!(std::abs(ax - crest.x) <= reach)) continue;
            const float dx = ax - crest.cx, dy = ay - crest.y;
            const float rx = crest.ct * dx + crest.st * dy, ry = -crest.st * dx + crest.ct * dy;
            if (crest.finite && (std::abs(rx) > alongReach || ry > crest.stroke || ry < -belowReach)) continue;
            const float q = std::clamp((rx + L / 2.0f) / L, 0.0f, 1.0f);
            const float taper = 0.3f + 0.7f * std::sin(pi * q);
            const float dist = lengthOf(rx - (-L / 2.0f + q * L), ry - (-2.0f * (1.0f - q) * q * 0.06f * L));
            const float faint = (1.0f - ramp(crest.wide * taper / 2.0f - 0.5f, crest.wide * taper / 2.0f + 0.5f, dist)) * crest.alpha * 0.3f;
            const float bright = (1.0f - ramp(crest.narrow * taper / 2.0f - 0.5f, crest.narrow * taper / 2.0f + 0.5f, dist)) * crest.alpha;
            const std::size_t i = static_cast<std::size_t>(x - r.x0);
            for (int ch = 0; ch < 3; ++ch) {
                const float under = V2WaterKernels::floatColour(colour[ch][i]);
                colour[ch][i] = V2WaterKernels::fixedColour(mix(mix(under, crest.tint[ch], faint), crest.tint[ch], bright));
            }
        }
    }
}

// Adds the rings' light into the three channels of light, which hold zeros wherever no ring
// touched them; widens `touched` (columns from r.x0) by the columns a ring may have lit and
// answers whether one touched the row.
bool addRings(const std::vector<V2WaterCpuPass::FrameState::Ring>& rings, const PixelRect& r, float originX, int y, float ay,
              std::int16_t* const* light, std::pair<int, int>& touched) {
    using FrameState = V2WaterCpuPass::FrameState;
    bool ringed = false;
    for (const FrameState::Ring& g : rings) {
        const float dy = ay - g.y;
        if (!(std::abs(dy) <= g.b + g.e + 1.0f)) continue;
        const auto [x0, x1] = columns(g.x - g.a - g.e - 1.0f, g.x + g.a + g.e + 1.0f, originX, r.x0, r.x1);
        if (x0 >= x1) continue;
        touched = ringed ? std::pair{std::min(touched.first, x0 - r.x0), std::max(touched.second, x1 - r.x0)}
                         : std::pair{x0 - r.x0, x1 - r.x0};
        ringed = true;
        for (int x = x0; x < x1; ++x) {
            std::atomic<std::uint8_t>* const kept = g.counts ? g.counts->at(x, y) : nullptr;
            std::uint8_t count = kept ? kept->load(std::memory_order_relaxed) : FrameState::RingCounts::unknown;
            if (count == FrameState::RingCounts::unknown) {
                const float dx = static_cast<float>(x) + 0.5f + originX - g.x;
                count = V2RingLight::near(dx, dy, g.a, g.b, g.e) ? static_cast<std::uint8_t>(V2RingLight::covered(dx, dy, g.a, g.b, g.e)) : 0;
                if (kept) kept->store(count, std::memory_order_relaxed);
            }
            if (count == 0) continue;
            const float covered = count;
            const std::size_t i = static_cast<std::size_t>(x - r.x0);
            for (int ch = 0; ch < 3; ++ch) light[ch][i] = add(light[ch][i], g.rgb[ch] * g.opacity * covered / 16.0f);
        }
    }
    return ringed;
}

}  // namespace

void V2WaterCpuPass::render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) {
    const PixelRect r = rect.intersected({0, 0, width_, height_});
    if (r.isEmpty()) return;
    if (stride < r.x1 || static_cast<long long>(r.y1 - 1) * stride + r.x1 > static_cast<long long>(out.size()))
        throw std::out_of_range("the pixels cannot hold the zone's rectangle");
    const std::shared_ptr<const FrameState> frame = frameAt(inputs.time, inputs.overrides);
    const V2WaterKernels::Frame& k = frame->kernel;

    const int count = r.width();
    const auto padded = static_cast<std::size_t>(count + V2WaterKernels::rowPadding);
    std::vector<std::int16_t> colours(6 * padded, 0);
    std::vector<float> flowRow(2 * static_cast<std::size_t>(flow_->width + V2WaterKernels::rowPadding));
    std::vector<std::uint32_t> words(padded, 0);
    // The row's coverage, made from the mask over its columns of water and 0 elsewhere (the
    // padding included: the last vector reads it).
    std::vector<std::int16_t> coverage(padded, 0);
    std::vector<float> maskRow(static_cast<std::size_t>(count));
    V2WaterKernels::Row row;
    row.x0 = r.x0;
    row.count = count;
    row.flow = flowRow.data();
    row.red = colours.data();
    row.green = row.red + padded;
    row.blue = row.green + padded;
    std::int16_t* ring[3] = {row.blue + padded, row.blue + 2 * padded, row.blue + 3 * padded};
    std::uint32_t* base = words.data();

    std::int16_t* colour[3] = {row.red, row.green, row.blue};
    const float backgroundOffset = 0.5f + c_[0] - c_[2];
    for (int y = r.y0; y < r.y1; ++y) {
        row.y = y;
        const float ay = static_cast<float>(y) + 0.5f + c_[1];
        row.coverage = coverage.data();
        // The undisplaced background: the texel the pixel centre falls in, clamped to the edge.
        const int by = std::clamp(static_cast<int>(ay - c_[3]), 0, k.background.height - 1);
        const std::uint32_t* backgroundRow = k.background.texel(0, by);
        const int first = static_cast<int>(static_cast<float>(r.x0) + backgroundOffset);
        // The row's last vector reads up to a vector beyond it: that must still lie in the
        // background's memory (the background's last rows are read through the copy below).
        const bool readable = static_cast<std::size_t>(backgroundRow - background_->values.data()) +
                                  static_cast<std::size_t>(first + count + V2WaterKernels::rowPadding) <=
                              background_->values.size();
        if (first >= 0 && first + count <= k.background.width && static_cast<float>(r.x0) + backgroundOffset >= 0.0f &&
            readable) {
            row.base = backgroundRow + first;
        } else {
            row.base = base;
            for (int i = 0; i < count; ++i) {
                const int bx = static_cast<int>(static_cast<float>(r.x0 + i) + backgroundOffset);
                base[i] = backgroundRow[std::clamp(bx, 0, k.background.width - 1)];
            }
        }
        // Where the mask is zero the base shows whatever the colour (the finish mixes none of
        // it in): the colour is made only over the row's columns of water.
        const int water0 = std::max(r.x0, waterColumns_[static_cast<std::size_t>(y)].first);
        const int water1 = std::min(r.x1, waterColumns_[static_cast<std::size_t>(y)].second);
        std::fill(coverage.begin(), coverage.begin() + count, std::int16_t{0});
        if (water0 < water1) {
            mask_->row(y, water0, water1 - water0, maskRow.data());
            V2WaterKernels::coverageRow(maskRow.data(), coverage.data() + (water0 - r.x0), water1 - water0);
            filterFlowRow(*flow_, ay, k.scrollY, flowRow.data());
            const auto skip = static_cast<std::size_t>(water0 - r.x0);
            V2WaterKernels::Row water = row;
            water.x0 = water0;
            water.count = water1 - water0;
            water.coverage = row.coverage + skip;
            water.red = row.red + skip;
            water.green = row.green + skip;
            water.blue = row.blue + skip;
            V2WaterKernels::shade(k, water);
            addElements(frame->elements, r, c_[0], ay, row);
            mixFoam(frame->crests, r, c_[0], ay, colour);
        }
        std::pair<int, int> touched;
        const bool ringed = addRings(frame->rings, r, c_[0], y, ay, ring, touched);
        row.ringRed = ringed ? ring[0] : nullptr;
        row.ringGreen = ringed ? ring[1] : nullptr;
        row.ringBlue = ringed ? ring[2] : nullptr;
        row.out = &out[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(r.x0)];
        V2WaterKernels::finish(k, row);
        if (ringed)
            for (std::int16_t* channel : ring) std::fill(channel + touched.first, channel + touched.second, std::int16_t{0});
    }
}

}  // namespace zorvik
