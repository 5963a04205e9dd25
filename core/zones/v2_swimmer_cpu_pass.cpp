/*
 * Draws one swimmer sprite (a body and an optional fin) on the CPU from the GL swimmer pass's
 * data. The constructor reads the body, fin and backing textures back into texels once. When the
 * pass has a water zone, it also copies the zone's constants, its rg32Float flow field and its
 * mask into a shared Water. For each row of the rectangle, render() first packs the pixels near
 * the sprite together with their water displacement, then samples every blur tap of those pixels
 * in one batch per sprite, then tints and fades each against the backing's brightness.
 */
#include "core/zones/v2_swimmer_cpu_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/pixels/pixel_image.h"
#include "core/simulations/v2_cpu_sprites.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

constexpr float pi = 3.141592653589793f, tau = 6.283185307179586f;

// This is a smoothstep. When e1 ≤ e0 it becomes a hard step at e1. For example, e0 = 0.5, e1 =
// 0.75 and x = 0.625 give t = 0.5 and a result of 0.5.
float smoothRamp(float e0, float e1, float x) {
    if (!(e1 > e0)) return x >= e1 ? 1.0f : 0.0f;
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// One float channel at (x, y) in texel units, linear, transparent (0) outside.
float sampleZeroBorder(const std::vector<float>& texels, int width, int height, float x, float y) {
    // Texel centres sit at +0.5, so fx and fy are texel indices. A point a whole texel or more
    // outside the image answers 0 without reading. Neighbours outside read 0, so the edge fades
    // out over one texel: x = 0 blends half of texel 0 with 0.
    if (texels.empty()) return 0;
    const float fx = x - 0.5f, fy = y - 0.5f;
    if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(width) && fy < static_cast<float>(height))) return 0;
    const float lx = std::floor(fx), ly = std::floor(fy);
    const int i = static_cast<int>(lx), j = static_cast<int>(ly);
    const float wx = fx - lx, wy = fy - ly;
    const auto at = [&](int u, int v) {
        return u < 0 || v < 0 || u >= width || v >= height ? 0.0f : texels[static_cast<std::size_t>(v) * width + u];
    };
    const float top = at(i, j) + wx * (at(i + 1, j) - at(i, j));
    const float bottom = at(i, j + 1) + wx * (at(i + 1, j + 1) - at(i, j + 1));
    return top + wy * (bottom - top);
}

// Copies the texture's bytes as one 32-bit word per four bytes, in memory order; any trailing
// bytes short of a word are dropped.
std::vector<std::uint32_t> bgraTexels(const gpu::Texture& texture) {
    const std::vector<std::uint8_t> bytes = texture.readBytes();
    std::vector<std::uint32_t> texels(bytes.size() / 4);
    std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
    return texels;
}

}  // namespace

V2SwimmerCpuPass::V2SwimmerCpuPass(std::shared_ptr<const V2SwimmerPass> pass) : pass_(std::move(pass)) {
    // A missing texture yields empty texels of size 0. For the fin, that empty vector is what
    // turns finned off in render().
    const auto texels = [](const std::shared_ptr<gpu::Texture>& texture) {
        Texels out;
        if (!texture) return out;
        out.texels = bgraTexels(*texture);
        out.width = texture->width();
        out.height = texture->height();
        return out;
    };
    body_ = texels(pass_->body());
    fin_ = texels(pass_->fin());
    plate_ = texels(pass_->backing());

    const std::shared_ptr<V2Zone>& zone = pass_->water();
    if (!zone) return;
    auto water = std::make_shared<Water>();
    water->c = zone->constantValues;
    // Flow is copied only from rg32Float, at two floats per texel, so it holds 2 × width × height
    // floats, matching the stride-2 view in render(). Any other format leaves it empty.
    if (zone->flow && zone->flow->pixelFormat() == gpu::PixelFormat::rg32Float) {
        const std::vector<std::uint8_t> bytes = zone->flow->readBytes();
        water->flow.resize(bytes.size() / 4);
        std::memcpy(water->flow.data(), bytes.data(), water->flow.size() * 4);
        water->flowWidth = zone->flow->width();
        water->flowHeight = zone->flow->height();
    }
    if (const auto& mask = zone->maskTexture) {
        const std::vector<std::uint8_t> bytes = mask->readBytes();
        water->maskWidth = mask->width();
        water->maskHeight = mask->height();
        // r8Unorm is scaled to 0…1 (255 gives 1.0). Any other format leaves the mask empty with
        // its size set, and sampleZeroBorder then answers 0, so the water never displaces.
        if (mask->pixelFormat() == gpu::PixelFormat::r32Float) {
            water->mask.resize(bytes.size() / 4);
            std::memcpy(water->mask.data(), bytes.data(), water->mask.size() * 4);
        } else if (mask->pixelFormat() == gpu::PixelFormat::r8Unorm) {
            water->mask.reserve(bytes.size());
            for (const std::uint8_t b : bytes) water->mask.push_back(static_cast<float>(b) / 255.0f);
        }
    }
    water_ = std::move(water);
}

void V2SwimmerCpuPass::render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride,
                              PixelRect rect) {
    rect = rect.intersected({0, 0, static_cast<int>(inputs.pixelSize.width), static_cast<int>(inputs.pixelSize.height)});
    if (rect.isEmpty()) return;
    const V2SwimmerPass::Uniforms u = pass_->uniforms(inputs.time);
    const auto& [origin, body0, body1, fin0, fin1, look, tint] = u;
    const V2CpuSprites::Sprite body{body_.texels.data(), body_.width, body_.height, body_.width};
    const V2CpuSprites::Sprite fin{fin_.texels.data(), fin_.width, fin_.height, fin_.width};
    const bool finned = fin0[3] > 0 && !fin_.texels.empty();
    const pixels::Bgra8View plate{plate_.texels.data(), plate_.width, plate_.height, plate_.width, 1};
    const float r = tint[3];
    // Refraction needs a positive origin[3] and a water record. Every read of c sits behind
    // refracts (m is 0 otherwise), so a null c is never indexed.
    const bool refracts = origin[3] > 0 && water_;
    const float* c = water_ ? water_->c.data() : nullptr;
    // How far a pixel may lie from a sprite and still reach it: the blur radius r, two pixels of
    // margin, and origin[3] · c[14] when refracting.
    const float reach = r + 2.0f + (refracts ? origin[3] * c[14] : 0.0f);

    // The water's flow terms at the folded time, as the shader's flowTermsAt.
    std::array<float, 4> flowTerms{};
    if (refracts) {
        const float period = c[13];
        // f is origin[2] over the period c[13]. A non-positive period gives f = 0, so flowTerms[2]
        // and [3] are sin 0 = 0 and every displacement below is scaled to 0.
        const float f = period > 0 ? origin[2] / period : 0.0f;
        flowTerms = {c[20] / 512.0f * std::sin(tau * c[22] * f + pi / 2.0f), c[21] / 512.0f * std::sin(tau * c[23] * f),
                     std::sin(tau * c[32] * f), std::sin(tau * c[33] * f)};
    }
    // Without water the view is null and of size 0. It is only sampled where m > 0, which requires
    // water.
    const pixels::FloatView flow{water_ ? water_->flow.data() : nullptr, water_ ? water_->flowWidth : 0,
                                 water_ ? water_->flowHeight : 0, water_ ? 2 * water_->flowWidth : 0, 2};

    // Maps a point to sprite texels through an affine pair: u = row0[0]·x + row0[1]·y + row0[2],
    // and likewise v with row1.
    const auto texel = [](const std::array<float, 4>& row0, const std::array<float, 4>& row1, float x, float y) {
        return std::array<float, 2>{row0[0] * x + row0[1] * y + row0[2], row1[0] * x + row1[1] * y + row1[2]};
    };
    // Whether a point maps within `reach` backing pixels of a sprite: its texel within the
    // sprite widened by the reach over the map's scale on each axis.
    struct Near {
        std::array<float, 4> row0, row1;
        float low[2], high[2];
        bool active;
    };
    const auto near = [&](const std::array<float, 4>& row0, const std::array<float, 4>& row1, int w, int h, bool active) {
        // The length of a row's x and y coefficients is how many texels one pixel moves along that
        // axis. For example, 0.5 texels per pixel with a reach of 6 widens the box by 3 texels.
        const float mx = reach * std::hypot(row0[0], row0[1]), my = reach * std::hypot(row1[0], row1[1]);
        return Near{row0, row1, {-mx, -my}, {static_cast<float>(w) + mx, static_cast<float>(h) + my}, active};
    };
    const Near nearBody = near(body0, body1, body_.width, body_.height, true);
    // The body's box is always tested, the fin's only when fin0[3] > 0.
    const Near nearFin = near(fin0, fin1, fin_.width, fin_.height, fin0[3] > 0);
    const auto within = [&](const Near& n, float x, float y) {
        if (!n.active) return false;
        const auto [tx, ty] = texel(n.row0, n.row1, x, y);
        return tx >= n.low[0] && ty >= n.low[1] && tx <= n.high[0] && ty <= n.high[1];
    };

    const int width = rect.width();
    // With r > 0, four offset taps around the centre blur the sprite; with r = 0 only the centre
    // tap is read.
    const int taps = r > 0 ? 5 : 1;
    const std::array<std::array<float, 2>, 5> offsets{{{0, 0}, {0.7f, 0.3f}, {-0.3f, 0.7f}, {-0.7f, -0.3f}, {0.3f, -0.7f}}};
    // Per row, the pixels near the fish only, packed: their columns, points and displacements.
    std::vector<int> columns(width);
    // These buffers are allocated once per call and reused for every row. Packed index i maps back
    // to rect column columns[i], and tap t's samples start at t · width.
    std::vector<float> px(width), dx(width), dy(width), su(width), sv(width);
    std::vector<std::uint32_t> bodySamples(static_cast<std::size_t>(taps) * width),
        finSamples(finned ? static_cast<std::size_t>(taps) * width : 0);

    for (int y = rect.y0; y < rect.y1; ++y) {
        std::uint32_t* row = out.data() + static_cast<std::ptrdiff_t>(y) * stride + rect.x0;
        // The row is cleared first, so pixels far from the fish, or whose fish alpha ends at 0,
        // are left transparent.
        std::fill(row, row + width, 0u);
        // The pixel centre is shifted by origin[0..1] into the coordinates the sprite maps use.
        const float ay = static_cast<float>(y) + 0.5f + origin[1];
        int count = 0;
        for (int i = 0; i < width; ++i) {
            const float ax = static_cast<float>(rect.x0 + i) + 0.5f + origin[0];
            // This cheap box test keeps the mask, flow and sprite sampling to pixels that can
            // touch the fish.
            if (!within(nearBody, ax, ay) && !within(nearFin, ax, ay)) continue;
            columns[count] = i;
            px[count] = ax;
            float ddx = 0, ddy = 0;
            // The water's own displacement where its cached mask covers the point.
            const float m = refracts ? sampleZeroBorder(water_->mask, water_->maskWidth, water_->maskHeight,
                                                        (ax - c[0]) / c[28] * static_cast<float>(water_->maskWidth),
                                                        (ay - c[1]) / c[29] * static_cast<float>(water_->maskHeight))
                                     : 0.0f;
            // The flow is read at the point over 512 plus the time-dependent shift, scaled to flow
            // texels and wrapped by the repeat edge.
            if (m > 0) {
                const float fx = (ax / 512.0f + flowTerms[0]) * static_cast<float>(flow.width);
                const float fy = (ay / 512.0f + flowTerms[1]) * static_cast<float>(flow.height);
                ddx = pixels::sampleBilinear(flow, fx, fy, 0, pixels::Edge::repeat);
                ddy = pixels::sampleBilinear(flow, fx, fy, 1, pixels::Edge::repeat);
                // Vectors longer than 1 are scaled to unit length, shorter ones kept, then scaled
                // by c[14] and the mask. For example, a flow of (3, 4) becomes (0.6, 0.8) · c[14]
                // · m, while (0.3, 0.4) becomes (0.3, 0.4) · c[14] · m.
                const float k = std::min(1.0f, 1.0f / std::max(std::sqrt(ddx * ddx + ddy * ddy), 0.00001f)) * c[14] * m;
                ddx = ddx * k * flowTerms[2];
                ddy = ddy * k * flowTerms[3];
            }
            dx[count] = ddx;
            dy[count] = ddy;
            ++count;
        }
        // A row with nothing near the fish stays cleared and skips sampling.
        if (count == 0) continue;
        // Every tap of the row at once: the body's (and the fin's) samples at q + r · offset.
        for (int t = 0; t < taps; ++t)
            for (int sprite = 0; sprite < (finned ? 2 : 1); ++sprite) {
                const auto& row0 = sprite == 0 ? body0 : fin0;
                const auto& row1 = sprite == 0 ? body1 : fin1;
                for (int i = 0; i < count; ++i) {
                    // Each tap reads at the displaced point, with the displacement scaled by
                    // origin[3], offset by r times that tap's offset.
                    const float qx = px[i] + dx[i] * origin[3] + r * offsets[t][0];
                    const float qy = ay + dy[i] * origin[3] + r * offsets[t][1];
                    const auto [tu, tv] = texel(row0, row1, qx, qy);
                    su[i] = tu;
                    sv[i] = tv;
                }
                auto& samples = sprite == 0 ? bodySamples : finSamples;
                // samplePoints writes the count samples into this tap's slot, where tap() below
                // reads them back at t · width + i.
                V2CpuSprites::samplePoints(sprite == 0 ? body : fin, su.data(), sv.data(), count,
                                           samples.data() + static_cast<std::size_t>(t) * width);
            }
        for (int i = 0; i < count; ++i) {
            const auto tap = [&](int t) {
                const std::size_t k = static_cast<std::size_t>(t) * width + i;
                pixels::Rgba b = pixels::unpackBgra8(bodySamples[k]);
                if (finned) {
                    const pixels::Rgba f = pixels::unpackBgra8(finSamples[k]);
                    const float keep = 1.0f - f.a;
                    // The fin is composited over the body in premultiplied form: fin + body · (1 −
                    // fin alpha). For example, a fin alpha of 0.25 keeps 0.75 of the body.
                    b = {f.r + b.r * keep, f.g + b.g * keep, f.b + b.b * keep, f.a + b.a * keep};
                }
                return b;
            };
            pixels::Rgba fish = tap(0);
            if (taps > 1) {
                pixels::Rgba sum{};
                for (int t = 1; t < taps; ++t) {
                    const pixels::Rgba s = tap(t);
                    sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
                }
                // The weights sum to 1: 0.4 for the centre tap plus 4 × 0.15 for the others.
                fish = {0.4f * fish.r + 0.15f * sum.r, 0.4f * fish.g + 0.15f * sum.g, 0.4f * fish.b + 0.15f * sum.b,
                        0.4f * fish.a + 0.15f * sum.a};
            }
            fish = {fish.r * look[0], fish.g * look[0], fish.b * look[0], fish.a * look[0]};
            // Skipping here also keeps channel() from dividing by a zero fish alpha.
            if (fish.a <= 0) continue;
            // The backing is sampled at the displaced point. Its luma uses the Rec. 709 weights.
            const pixels::Rgba back = pixels::sampleBilinear(plate, px[i] + dx[i], ay + dy[i]);
            const float luma = 0.2126f * back.r + 0.7152f * back.g + 0.0722f * back.b;
            // lit ramps from 0 at luma look[3] up to 1 at look[3] + 0.25 (capped at 1), and
            // look[2] scales how much it removes. For example, look[3] = 0.5, a luma of 0.625 and
            // look[2] = 0.4 give lit = 0.5 and an alpha of × 0.8.
            const float lit = smoothRamp(look[3], std::min(1.0f, look[3] + 0.25f), luma);
            const float a = fish.a * look[1] * (1.0f - look[2] * lit);
            // Each channel is un-premultiplied by the fish alpha, tinted, clamped to 1, and
            // premultiplied again by the new alpha, so the output stays premultiplied.
            const auto channel = [&](float v, float t) { return std::min(v / fish.a * t, 1.0f) * a; };
            row[columns[i]] = pixels::packBgra8({channel(fish.r, tint[0]), channel(fish.g, tint[1]), channel(fish.b, tint[2]), a});
        }
    }
}

}  // namespace zorvik
