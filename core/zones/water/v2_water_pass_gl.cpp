// The water pass: one full-target triangle per frame of a water-type zone, with the per-frame
// timing and ring rows passed as bytes (no allocation on the GPU side per frame).

#include "core/zones/water/v2_water_pass_gl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/constants.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_sway_table.h"
#include "core/zones/water/v2_water_surface.h"
#include "core/zones/water/v2_zone_shader.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"

namespace zorvik {

namespace {

double fract(double x) { return x - std::floor(x); }

// How far from its centre drawn ring i (rows of V2WaterSurface::Frame) can light a pixel, per
// axis: its semi-axes plus half its stroke and a pixel, one pixel wider still so that the
// shader's own rounding never leaves a reached pixel out.
std::array<double, 2> ringReach(const std::vector<float>& rings, int i) {
    const float* r = &rings[static_cast<std::size_t>(4 + 12 * i)];
    return {std::abs(double(r[2])) + std::abs(double(r[4])) / 2 + 2, std::abs(double(r[2]) * r[3]) + std::abs(double(r[4])) / 2 + 2};
}

// The zone pixels each drawn ring can light, clipped to the zone; none for a ring outside it.
std::vector<gpu::Region> ringRegions(const std::vector<float>& rings, const std::array<float, 48>& c, Size size) {
    std::vector<gpu::Region> regions;
    const int n = rings.empty() ? 0 : static_cast<int>(rings[0]);
    for (int i = 0; i < n; ++i) {
        const auto [reachX, reachY] = ringReach(rings, i);
        const double x = rings[static_cast<std::size_t>(4 + 12 * i)] - c[0], y = rings[static_cast<std::size_t>(5 + 12 * i)] - c[1];
        const double x0 = std::max(0.0, std::floor(x - reachX)), x1 = std::min(size.width, std::ceil(x + reachX));
        const double y0 = std::max(0.0, std::floor(y - reachY)), y1 = std::min(size.height, std::ceil(y + reachY));
        if (!(x1 > x0 && y1 > y0)) continue;  // outside the zone, or not finite
        regions.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
    }
    return regions;
}

}  // namespace

V2WaterSurface::Frame V2WaterSurface::frame(const V2Zone& zone, double t, const V2ZoneMotionOverrides& overrides) const {
    const double period = zone.period;
    Frame frame;
    double y = 0, z = 0;
    if (zone.warp() == V2Warp::drift && drift) {
        y = overrides.driftX ? *overrides.driftX : drift->offset(t);
        z = overrides.driftY ? *overrides.driftY : overrides.driftX ? 0 : drift->verticalOffset(t);
    } else {
        y = overrides.swayAngle ? *overrides.swayAngle : pose ? pose->angle(t) : 0;
    }
    // Hours of scene time are folded in doubles, so the shader's floats only see a time below
    // the period; foam and flicker count their cycles per loop and get the time folded by it.
    // The terms every pixel shares: the flow's scroll and warp envelope, the glint's envelope
    // and phase, the flicker wave (whole cycles per loop, identity at its start).
    const auto& c = constantValues;
    // A node no reader checked may leave a period at 0: such a zone holds still instead of
    // drawing NaN.
    if (!std::isfinite(y)) y = 0;
    if (!std::isfinite(z)) z = 0;
    const double tp = period > 0 ? std::fmod(t, period) : 0, tl = loop > 0 ? std::fmod(t, loop) : 0;
    const double u = period > 0 ? tp / period : 0;
    const double envelope = std::sin(std::numbers::pi * u);
    const double phi = c[46] > 0 ? tau * tl / c[46] : 0;
    const double flicker = 0.45 * std::sin(c[42] * phi) + 0.30 * std::sin(c[43] * phi) + 0.15 * std::sin(c[44] * phi) +
                           0.10 * std::sin(c[45] * phi);
    const double values[12] = {tp, y, z, lightGain ? lightGain(t) : 0.0,
                               tl, flicker, envelope * envelope, c[39] * u,
                               c[20] / 512 * std::sin(tau * c[22] * u + std::numbers::pi / 2),
                               c[21] / 512 * std::sin(tau * c[23] * u), std::sin(tau * c[32] * u), std::sin(tau * c[33] * u)};
    for (int i = 0; i < 12; ++i) frame.timing[static_cast<std::size_t>(i)] = static_cast<float>(values[i]);

    frame.rings.assign(4 * (1 + 3 * V2ZoneShader::maxRings), 0.0f);
    int n = 0;
    for (const Ring& ring : rings) {
        if (n == V2ZoneShader::maxRings) break;
        // Rings advance on a grid of 12 frames per second of the unfolded time.
        const double phase = fract((std::floor(12 * t + 1e-7) / 12 - ring.offset) / ring.duration);
        const double wave = std::sin(std::numbers::pi * phase);
        const double opacity = ring.alpha * wave * wave;
        if (!(opacity > 0.004)) continue;
        float* out = &frame.rings[static_cast<std::size_t>(4 + 12 * n)];
        const double values[12] = {ring.center.x, ring.center.y, ring.radius * (0.08 + 0.92 * phase), ring.flatten,
                                   ring.width * (1.2 - 0.5 * phase), opacity * ring.color[3], 0, 0,
                                   ring.color[0], ring.color[1], ring.color[2], 0};
        for (int i = 0; i < 12; ++i) out[i] = static_cast<float>(values[i]);
        ++n;
    }
    frame.rings[0] = static_cast<float>(n);

    // The cells each drawn ring can reach.
    constexpr int grid = V2ZoneShader::ringGrid;
    frame.ringCells.assign(4 * grid * grid, 0);
    const double width = zone.pixelSize.width, height = zone.pixelSize.height;
    for (int i = 0; i < n && width > 0 && height > 0; ++i) {
        const float* r = &frame.rings[static_cast<std::size_t>(4 + 12 * i)];
        const auto [reachX, reachY] = ringReach(frame.rings, i);
        const double x = r[0] - constantValues[0], y = r[1] - constantValues[1];
        const auto cell = [&](double v, double size) {
            return static_cast<int>(std::clamp(std::floor(v * grid / size), 0.0, double(grid - 1)));
        };
        if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(reachX) && std::isfinite(reachY))) continue;
        if (x + reachX < 0 || y + reachY < 0 || x - reachX > width || y - reachY > height) continue;
        for (int cy = cell(y - reachY, height); cy <= cell(y + reachY, height); ++cy)
            for (int cx = cell(x - reachX, width); cx <= cell(x + reachX, width); ++cx)
                frame.ringCells[static_cast<std::size_t>(4 * (cy * grid + cx) + i / 32)] |= 1u << (i % 32);
    }
    return frame;
}

std::array<float, 8> V2WaterSurface::swayTermsAt(double angle) const {
    std::array<float, 8> terms{};
    terms[6] = static_cast<float>(std::cos(angle) - 1);
    terms[7] = static_cast<float>(std::sin(angle));
    if (!swayTurns || !swayTurns->covers(angle)) return terms;
    const V2SwayTable::Terms t = swayTurns->termsAt(angle);
    for (std::size_t i = 0; i < 4; ++i) terms[i] = t.weights[i];
    terms[4] = static_cast<float>(t.slice);
    terms[5] = static_cast<float>(swayTurns->range());
    return terms;
}

double V2Zone::renderTime(double t, bool exact) const {
    if (!hasFieldPass()) return t;
    if (frozenFrame) return posterTime();
    if (exact) return t;
    return std::floor(t * cadence.fps + 0.0000001) / cadence.fps;
}

bool V2WaterGlPass::encode(const V2Zone& zone, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                           const V2ZoneMotionOverrides& overrides, double time,
                           const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) {
    const V2WaterSurface* water = V2WaterSurface::of(zone);
    if (!pipeline || !water) return false;
    const V2WaterSurface::Frame frame = water->frame(zone, time, overrides);
    if (halfDisplacement && halfDisplacementPipeline) {
        gpu::RenderPassDescriptor field;
        field.target = halfDisplacement;
        field.loadAction = gpu::LoadAction::dontCare;
        field.storeAction = gpu::StoreAction::store;
        gpu::RenderCommandEncoder* encoder = commands.makeRenderCommandEncoder(field);
        if (!encoder) return false;
        encoder->setRenderPipeline(halfDisplacementPipeline);
        encoder->setUniformBytes(0, frame.timing.data(), sizeof frame.timing);
        encoder->setUniformBuffer(1, water->constants, 0, water->constants->length());
        encoder->setTexture(1, water->flow,
                            gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::repeat));
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    }
    gpu::RenderPassDescriptor pass;
    pass.target = target;
    pass.loadAction = gpu::LoadAction::clear;
    pass.storeAction = gpu::StoreAction::store;
    pass.sampleBuffer = samples;
    pass.firstSampleIndex = firstSample;
    gpu::RenderCommandEncoder* encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    // The whole zone without rings, then the pixels the rings can reach again with them: the
    // ring code costs much even where no ring is, and outside the rings both draw the same.
    encoder->setRenderPipeline(ringlessPipeline ? ringlessPipeline : pipeline);
    encoder->setUniformBytes(0, frame.timing.data(), sizeof frame.timing);
    encoder->setUniformBuffer(1, water->constants, 0, water->constants->length());
    encoder->setStorageBuffer(2, water->elements);
    encoder->setStorageBuffer(3, water->polygon);
    encoder->setStorageBuffer(4, water->foam);
    encoder->setUniformBytes(5, frame.rings.data(), frame.rings.size() * sizeof(float));
    encoder->setUniformBytes(6, frame.ringCells.data(), frame.ringCells.size() * sizeof(std::uint32_t));
    encoder->setStorageBuffer(6, water->foamTiles);
    encoder->setStorageBuffer(7, water->foamIndex);
    encoder->setStorageBuffer(8, water->elementTiles);
    encoder->setStorageBuffer(9, water->elementIndex);
    encoder->setTexture(0, zone.background, gpu::SamplerDescriptor::linearClamp());
    encoder->setTexture(1, water->flow,
                        gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::repeat));
    if (halfDisplacement) encoder->setTexture(6, halfDisplacement, gpu::SamplerDescriptor::linearClamp());
    if (zone.maskTexture)
        encoder->setTexture(2, zone.maskTexture,
                            gpu::SamplerDescriptor::make(gpu::SamplerFilter::linear, gpu::SamplerAddress::clampToZero));
    // Without a table, or at an angle beyond it, a sway with a mask image integrates its turn
    // per pixel, with its own pipeline.
    const bool sway = zone.warp() == V2Warp::sway;
    const bool integrated = sway && swayIntegratedPipeline &&
                            !(water->swayTurns && water->swayTurns->covers(frame.timing[1]));
    if (sway) {
        const std::array<float, 8> terms = water->swayTermsAt(frame.timing[1]);
        encoder->setUniformBytes(7, terms.data(), sizeof terms);
        if (swayTurnsTexture)
            encoder->setTexture(5, swayTurnsTexture, gpu::SamplerDescriptor::nearestClamp());
    }
    if (integrated) encoder->setRenderPipeline(swayIntegratedPipeline);  // which draws the rings itself
    encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
    if (!integrated && ringlessPipeline) {
        const std::vector<gpu::Region> regions = ringRegions(frame.rings, water->constantValues, zone.pixelSize);
        if (!regions.empty()) encoder->setRenderPipeline(pipeline);
        for (const gpu::Region& region : regions) {
            encoder->setScissorRect(region);
            encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        }
    }
    encoder->endEncoding();
    return true;
}

}  // namespace zorvik
