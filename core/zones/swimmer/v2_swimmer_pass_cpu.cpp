/*
 * Draws an underwater swimmer's patch on the CPU, row by row, through V2SwimmerCpuKernel. The
 * constructor reads the model's body, fin and backing textures back once as 32-bit texels and
 * computes the sprites' reach bands. It also copies the water zone's constants, flow field (split
 * into an x and a y plane) and mask into one Water record. Each render then fills a kernel Frame
 * from the model's uniforms at the frame's time and from views into those copies, so drawing
 * touches no GPU object.
 */
#include "core/zones/swimmer/v2_swimmer_pass_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/simulations/v2_swimmer_kernel_cpu.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_mask_plane.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

constexpr float pi = 3.141592653589793f, tau = 6.283185307179586f;

// Treats each four bytes of the read-back as one texel; the integer division drops any trailing
// bytes that do not make up a whole texel. memcpy avoids alignment and aliasing rules.
std::vector<std::uint32_t> bgraTexels(const gpu::Texture& texture) {
    const std::vector<std::uint8_t> bytes = texture.readBytes();
    std::vector<std::uint32_t> texels(bytes.size() / 4);
    std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
    return texels;
}

}  // namespace

V2SwimmerCpuPass::V2SwimmerCpuPass(std::shared_ptr<const V2SwimmerModel> swimmer) : swimmer_(std::move(swimmer)) {
    const auto texels = [](const std::shared_ptr<gpu::Texture>& texture) {
        Texels out;
        if (!texture) return out;
        out.texels = bgraTexels(*texture);
        out.width = texture->width();
        out.height = texture->height();
        return out;
    };
    body_ = texels(swimmer_->body());
    fin_ = texels(swimmer_->fin());
    plate_ = texels(swimmer_->backing());
    // Computed once from the read-back texels, with stride equal to width; the fin's bands are
    // made only when a fin exists, otherwise finBands_ stays empty.
    bodyBands_ = V2SpriteReach::bands({body_.texels.data(), body_.width, body_.height, body_.width, false});
    if (!fin_.texels.empty())
        finBands_ = V2SpriteReach::bands({fin_.texels.data(), fin_.width, fin_.height, fin_.width, false});

    const std::shared_ptr<V2Zone>& zone = swimmer_->water();
    // Without a water zone water_ stays null, so render never refracts and always marks its frame
    // reached.
    if (!zone) return;
    auto water = std::make_shared<Water>();
    const V2WaterSurface* surface = V2WaterSurface::of(*zone);
    if (surface) water->c = surface->constantValues;
    // Flow is copied only as two 32-bit floats per texel; any other format leaves both planes
    // empty and the flow size 0.
    if (const std::shared_ptr<gpu::Texture> flow = surface ? surface->flow : nullptr;
        flow && flow->pixelFormat() == gpu::PixelFormat::rg32Float) {
        // Each channel on its own, so that a row's lanes find their texels side by side.
        const std::vector<std::uint8_t> bytes = flow->readBytes();
        // Eight bytes a texel, x first and y next: a 64×64 field's 32768 bytes give 4096 entries
        // per plane.
        const std::size_t texels = bytes.size() / 8;
        water->flowX.resize(texels);
        water->flowY.resize(texels);
        for (std::size_t i = 0; i < texels; ++i) {
            std::memcpy(&water->flowX[i], &bytes[8 * i], 4);
            std::memcpy(&water->flowY[i], &bytes[8 * i + 4], 4);
        }
        water->flowWidth = flow->width();
        water->flowHeight = flow->height();
    }
    // Rows land at offset y × width in one buffer, sized in size_t so the product cannot overflow
    // int.
    if (const auto mask = V2MaskPlane::of(*zone)) {
        water->maskWidth = mask->width();
        water->maskHeight = mask->height();
        water->mask.resize(static_cast<std::size_t>(mask->width()) * static_cast<std::size_t>(mask->height()));
        for (int y = 0; y < mask->height(); ++y)
            mask->row(y, 0, mask->width(), water->mask.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask->width()));
    }
    // finite stays true only if every flow and mask value is finite; empty planes leave it true.
    for (const std::vector<float>* flow : {&water->flowX, &water->flowY})
        for (const float v : *flow) water->finite = water->finite && std::isfinite(v);
    for (const float v : water->mask) {
        water->finite = water->finite && std::isfinite(v);
        water->maskPeak = std::max(water->maskPeak, std::abs(v));
    }
    water_ = std::move(water);
}

void V2SwimmerCpuPass::render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride,
                              PixelRect rect) {
    // Clipped to the frame's pixels, so a rect partly outside writes only the part inside, and one
    // wholly outside draws nothing.
    rect = rect.intersected({0, 0, static_cast<int>(inputs.pixelSize.width), static_cast<int>(inputs.pixelSize.height)});
    if (rect.isEmpty()) return;
    const V2SwimmerModel::Uniforms u = swimmer_->uniforms(inputs.time);
    V2SwimmerCpuKernel::Frame f;
    f.origin = u.origin;
    f.body0 = u.body0;
    f.body1 = u.body1;
    f.fin0 = u.fin0;
    f.fin1 = u.fin1;
    f.look = u.look;
    f.tint = u.tint;
    f.body = {body_.texels.data(), body_.width, body_.height, body_.width, false};
    f.fin = {fin_.texels.empty() ? nullptr : fin_.texels.data(), fin_.width, fin_.height, fin_.width, false};
    f.plate = {plate_.texels.data(), plate_.width, plate_.height, plate_.width, 1};

    // Drawn only near a sprite: within the blur and the refraction's reach of it, in each map's
    // own texels.
    const bool refracts = u.origin[3] > 0 && water_;
    // Margin in backing pixels: blur radius plus 2, plus refraction times the water's maximum
    // displacement when refracting. Blur 3, refraction 0.5 and c[14] = 8 give 3 + 2 + 4 = 9.
    const float reach = u.tint[3] + 2.0f + (refracts ? u.origin[3] * water_->c[14] : 0.0f);
    // Converts the margin into each map's texels by the length of its rows' linear part, widening
    // the sprite rectangle on every side: at 0.5 texels per pixel, a reach of 9 spans -4.5 to
    // width + 4.5.
    const auto box = [reach](const std::array<float, 4>& row0, const std::array<float, 4>& row1, int w, int h) {
        const float mx = reach * std::hypot(row0[0], row0[1]), my = reach * std::hypot(row1[0], row1[1]);
        return std::array<float, 4>{-mx, -my, static_cast<float>(w) + mx, static_cast<float>(h) + my};
    };
    f.nearBody = box(u.body0, u.body1, body_.width, body_.height);
    f.nearFin = box(u.fin0, u.fin1, fin_.width, fin_.height);

    if (refracts) {
        // The water pass's flow terms at the folded time (the zone shader's flowTermsAt), and its
        // cached mask over the water zone's rectangle.
        const float* c = water_->c.data();
        const float period = c[13];
        // The fraction of the water's period: origin[2] = 1.5 over a period of 6 gives 0.25; a
        // zero period gives 0 instead of dividing.
        const float t = period > 0 ? u.origin[2] / period : 0.0f;
        f.refracts = true;
        // Two sines scaled by c[20] and c[21] over 512, the first a quarter turn ahead, then two
        // unit sines at the frequencies c[32] and c[33].
        f.flowTerms = {c[20] / 512.0f * std::sin(tau * c[22] * t + pi / 2.0f), c[21] / 512.0f * std::sin(tau * c[23] * t),
                       std::sin(tau * c[32] * t), std::sin(tau * c[33] * t)};
        f.flowX = {water_->flowX.data(), water_->flowWidth, water_->flowHeight, water_->flowWidth, 1};
        f.flowY = {water_->flowY.data(), water_->flowWidth, water_->flowHeight, water_->flowWidth, 1};
        f.mask = {water_->mask.data(), water_->maskWidth, water_->maskHeight, water_->maskWidth, 1};
        f.maskOrigin = {c[0], c[1]};
        // Mask texels per unit of c[28] and c[29]: a 256-texel mask over 512 gives 0.5.
        f.maskScale = {static_cast<float>(water_->maskWidth) / c[28], static_cast<float>(water_->maskHeight) / c[29]};
        f.maximumDisplacement = c[14];
        f.maskPeak = water_->maskPeak;
    }
    // False only when refracting through a flow or mask that holds a non-finite value.
    f.reached = !refracts || water_->finite;
    f.bodyBands = bodyBands_;
    f.finBands = finBands_;
    // stride counts 32-bit pixels, so row y starts at y × stride + x0 in out.
    for (int y = rect.y0; y < rect.y1; ++y)
        V2SwimmerCpuKernel::row(f, y, rect.x0, rect.width(), out.data() + static_cast<std::ptrdiff_t>(y) * stride + rect.x0);
}

}  // namespace zorvik
