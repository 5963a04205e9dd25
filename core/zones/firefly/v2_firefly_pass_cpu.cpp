/*
 * Draws a firefly zone on the CPU by replaying the GL vertex and fragment arithmetic. The
 * constructor reads the model's buffer and texture back once, keeping each firefly's seed and
 * shape vectors beside a padded copy of its slice. For each requested rectangle, render clears it
 * and, in instance order, computes each firefly's centre and pulse weight from the folded time. It
 * clips the quad to the rectangle, the region and the quad's own pixel centres, then stamps the
 * sprite through a linear texel map.
 */
#include "core/zones/firefly/v2_firefly_pass_cpu.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/buffer.h"
#include "platform/gpu/texture.h"

namespace zorvik {

V2FireflyCpuPass::V2FireflyCpuPass(const V2FireflyModel& model)
    : configuration_(model.configuration()), period_(model.period()) {
    // Every slice is square, so the width is the edge of each.
    const int edge = model.texture()->width();
    const auto count = static_cast<std::size_t>(model.count());
    // Read as float quadruples, two per firefly, in the order the model packed them.
    const auto* vectors = static_cast<const std::array<float, 4>*>(model.particles()->contents());
    fireflies_.reserve(count);
    sprites_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        fireflies_.push_back({vectors[2 * i], vectors[2 * i + 1]});
        const auto slice = V2CpuSprites::texelsFromRGBA(model.texture()->readBytes(static_cast<int>(i)));
        sprites_.push_back(V2CpuSprites::padded(slice.data(), edge, edge, edge));
    }
}

void V2FireflyCpuPass::render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride,
                              PixelRect rect) {
    rect = rect.intersected({0, 0, static_cast<int>(inputs.pixelSize.width), static_cast<int>(inputs.pixelSize.height)});
    if (rect.isEmpty()) return;
    // Clears first, as the GL pass's clearing encoder does, since stamps only add over it.
    V2CpuSprites::clear(out.data(), stride, rect.x0, rect.y0, rect.x1, rect.y1);

    // The vertex shader's arithmetic, in its floats: the time folded into one period in doubles
    // first, as the pass's encoding does.
    constexpr float tau = 6.283185307179586f, pi = 3.141592653589793f;
    const auto& [c0, c1] = configuration_;
    // Folding in doubles before narrowing keeps hours of scene time precise; a time of 3605 s with
    // a 4 s period gives 1.
    const float folded = static_cast<float>(std::fmod(inputs.time, period_));
    const float cycle = folded / c0[3] - std::floor(folded / c0[3]);
    const auto fract = [](float x) { return x - std::floor(x); };
    // Fragments outside the region [c1.xy, c1.xy + c1.zw) are transparent: pixel centres.
    const auto firstCentre = [](float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); };
    const int regionX0 = firstCentre(c1[0]), regionX1 = firstCentre(c1[0] + c1[2]);
    const int regionY0 = firstCentre(c1[1]), regionY1 = firstCentre(c1[1] + c1[3]);

    for (std::size_t i = 0; i < fireflies_.size(); ++i) {
        const auto& [seed, shape] = fireflies_[i];
        const float phase = fract(cycle + seed[0]);
        const float angle = tau * (cycle + seed[1]);
        const float cx = c1[0] + c1[2] * (0.08f + 0.84f * seed[2] + 0.04f * std::sin(angle));
        const float cy = c1[1] + c1[3] * (0.08f + 0.84f * seed[3] + 0.025f * std::cos(angle + tau * seed[1]));
        const float pulse = std::sin(pi * phase);
        // Peak alpha 0.6 at phase 0.5 gives a pulse of 1 and 0.6 × opaque; a weight that rounds to
        // zero would draw nothing, so the firefly is skipped.
        const int weight = static_cast<int>(std::lround(c0[2] * pulse * pulse * V2CpuSprites::opaque));
        if (weight <= 0) continue;
        // The quad covers the pixels whose centres lie in [centre − size/2, centre + size/2).
        const float qx = cx - shape[0] / 2, qy = cy - shape[0] / 2;
        // Intersects the requested rectangle, the region and the quad, matching the fragment
        // shader's transparent outside.
        const int x0 = std::max({rect.x0, regionX0, firstCentre(qx)});
        const int x1 = std::min({rect.x1, regionX1, firstCentre(qx + shape[0])});
        const int y0 = std::max({rect.y0, regionY0, firstCentre(qy)});
        const int y1 = std::min({rect.y1, regionY1, firstCentre(qy + shape[0])});
        if (x0 >= x1 || y0 >= y1) continue;
        // uv = corner × painted / edge over the slice: texel = (pixel − quad corner) × painted / size.
        const float k = shape[2] / shape[0];
        V2CpuSprites::Map map;
        map.du = map.dvy = k;
        // Offsets so a pixel at the quad corner maps to texel 0, giving texel = (pixel − corner) ×
        // k.
        map.u0 = -qx * k;
        map.v0 = -qy * k;
        V2CpuSprites::stamp(sprites_[i].sprite, map, out.data(), stride, x0, y0, x1, y1, weight);
    }
}

}  // namespace zorvik
