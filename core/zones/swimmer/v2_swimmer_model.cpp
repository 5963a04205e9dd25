/*
 * Holds what a swimmer zone draws from: sprite textures for the body, the fin and the still
 * backing, and one fixed patch size that the patch keeps while it follows the fish. The
 * constructor gets the textures through the caches, making the backing in memory when there is no
 * device. It works out a pad from softening and the water's refraction reach, then takes the patch
 * size from the caches or samples the swim loop for it. patchRect and patchFrame place that patch
 * around the pose at a time. uniforms packs the pose's body and fin transforms, its depth-shaded
 * look and its tint into float rows for the passes.
 */
#include "core/zones/swimmer/v2_swimmer_model.h"

#include <algorithm>
#include <cmath>

#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_resources.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// A missing image is exportFailed. Textures are cached by image identity, so equal images share
// one texture.
std::shared_ptr<gpu::Texture> spriteTexture(const ImageRef& image, V2ZoneCaches* resources, gpu::Device* device) {
    if (!image) throw MotionError::exportFailed();
    return V2ZoneResources::cachedTexture(resources, "swimmer-texture:" + imageIdentityText(*image),
                                          [&] { return V2ZoneResources::imageTexture(*image, device); });
}

std::array<float, 4> row(double x, double y, double z, double w) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}

// Two patches of one apply share a size only when they hold the same fish in the same
// placement: two themes on two displays may both have a swimmer 0 on equal artwork rectangles,
// so the key also names what the fish's reach depends on.
std::string patchKey(const V2Swimmer& model, int index, const Rect& artwork, double density, double scale, double pad) {
    // The key covers the index, the placement, the pad and every shape value the patch size is
    // measured from.
    std::string key = "swimmer-patch:" + std::to_string(index) + ":" + V2ZoneResources::rectText(artwork) + ":" +
                      numberText(density) + ":" + numberText(scale) + ":" + numberText(pad);
    for (double v : {model.lap(), model.phase(), model.length(), model.width(), model.frame().width,
                     model.frame().height, model.pivot().x, model.pivot().y, model.heading(), model.perspective(),
                     model.turnDive(), model.turnScale(), model.maxTilt(), model.sway()})
        key += ":" + numberText(v);
    // Tail values are added only when the fish has a tail.
    if (const auto& tail = model.tail())
        for (double v : {tail->size.width, tail->size.height, tail->pivot.x, tail->pivot.y, tail->anchor.x,
                         tail->anchor.y, tail->sweep})
            key += ":" + numberText(v);
    return key;
}

}  // namespace

// Samples poses evenly over one lap: 24 per unit of lap, but never fewer than 48, and exactly 48
// when the lap is not finite. The widest and tallest bounds are measured at a zero artwork origin.
Size V2SwimmerModel::patchSize(const V2Swimmer& model, double scale, double density, double pad) {
    const double wanted = std::round(model.lap() * 24);
    const int count = std::isfinite(wanted) ? static_cast<int>(std::max(wanted, 48.0)) : 48;
    double width = 0, height = 0;
    for (int i = 0; i < count; ++i) {
        const Rect b = model.bounds(model.pose(model.lap() * i / count), {}, density);
        width = std::max(width, b.width);
        height = std::max(height, b.height);
    }
    // The size is the largest bounds in backing pixels rounded up, plus the pad on both sides and
    // 2. For example, a width of 30.2 points at scale 2 with pad 7 gives 61 + 14 + 2 = 77.
    return {std::ceil(scale * width) + 2 * pad + 2, std::ceil(scale * height) + 2 * pad + 2};
}

V2SwimmerModel::V2SwimmerModel(std::shared_ptr<const V2Swimmer> model, int index, std::shared_ptr<V2Zone> water,
                               const Sprites& sprites, V2ZoneCaches* resources, const Rect& artwork, double density,
                               double scale, gpu::Device* device)
    : model_(std::move(model)),
      index_(index),
      artwork_(artwork),
      density_(density),
      scale_(scale),
      water_(std::move(water)) {
    // Only a fish with underwater settings can have a model.
    if (!model_ || !model_->underwater()) throw MotionError::invalid();
    under_ = *model_->underwater();
    inMemory_ = device == nullptr;

    body_ = spriteTexture(sprites.body, resources, device);
    // The fin is optional; the body and the still image are required.
    if (sprites.fin) fin_ = spriteTexture(sprites.fin, resources, device);
    if (!sprites.still) throw MotionError::exportFailed();
    // A still surface that has a texture is used as it is. Otherwise its memory pixels are copied
    // into an in-memory BGRA texture, with any GPU error becoming exportFailed.
    backing_ = V2ZoneResources::cachedTexture(resources, "swimmer-backing:" + imageIdentityText(*sprites.still), [&] {
        const SurfaceRef surface = sprites.stillSurface ? sprites.stillSurface() : nullptr;
        if (surface && surface->texture()) return surface->texture();
        // A surface in memory: its pixels, as the GL surface would hold them.
        if (!surface || !surface->baseAddress()) throw MotionError::exportFailed();
        try {
            auto texture = gpu::Texture::makeInMemory({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                                       surface->width(), surface->height(), 1, gpu::shaderRead});
            texture->replace(surface->baseAddress(), surface->bytesPerRow());
            return texture;
        } catch (const gpu::GpuError&) {
            throw MotionError::exportFailed();
        }
    });
    // The reach is the refraction strength times the water's largest displacement. It is zero
    // without water or without a water surface.
    const V2WaterSurface* surface = water_ ? V2WaterSurface::of(*water_) : nullptr;
    const double reach = surface ? under_.refraction * surface->maximumDisplacement : 0;
    // For example, soften 3 and reach 1.5 give ceil(4.5) + 2 = 7.
    const double pad = std::ceil(under_.soften + reach) + 2;
    const std::string key = patchKey(*model_, index_, artwork_, density_, scale_, pad);
    if (resources)
        if (const auto found = resources->swimmerPatchSizes.find(key); found != resources->swimmerPatchSizes.end())
            size_ = found->second;
    // A zero width means the caches had no entry. A measured size is always at least 2 wide, so it
    // is never mistaken for missing.
    if (size_.width == 0) {
        size_ = patchSize(*model_, scale_, density_, pad);
        if (resources) resources->swimmerPatchSizes[key] = size_;
    }
}

// The patch is centred on the pose's bounds in backing pixels and floored to whole pixels. Its
// size stays fixed, so moving the patch never resizes it.
Rect V2SwimmerModel::patchRect(double time) const {
    const Rect b = model_->bounds(model_->pose(time), artwork_, density_);
    return {std::floor(b.midX() * scale_ - size_.width / 2), std::floor(b.midY() * scale_ - size_.height / 2),
            size_.width, size_.height};
}

Rect V2SwimmerModel::patchFrame(double time) const {
    const Rect p = patchRect(time);
    return {p.x / scale_, p.y / scale_, p.width / scale_, p.height / scale_};
}

double V2SwimmerModel::depth(double time) const {
    const V2Swimmer::Pose p = model_->pose(time);
    // Diving pulls the base depth toward 1, capped at 1. For example, depth 0.4, turnDive 0.5 and
    // dive 1 give 0.4 + 0.6 × 0.5 = 0.7.
    return std::min(under_.depth + (1 - under_.depth) * model_->turnDive() * p.dive, 1.0);
}

V2SwimmerModel::Uniforms V2SwimmerModel::uniforms(double time) const {
    const V2Swimmer& m = *model_;
    const V2Swimmer::Pose p = m.pose(time);
    const double d = std::min(under_.depth + (1 - under_.depth) * m.turnDive() * p.dive, 1.0);
    const Point o = V2Swimmer::origin(p, artwork_, density_);
    // bw and bh are the body's size in view points, keeping the sprite frame's aspect. k turns
    // view points into sprite pixels.
    const double bw = density_ * m.width(), bh = bw * m.frame().height / m.frame().width;
    const double k = m.frame().width / bw;
    // The body transform is invertible for every pose the model makes (squash and scale stay
    // well above 0); a degenerate one draws nothing rather than NaN.
    const AffineTransform inverse = m.bodyTransform(p).inverted().value_or(AffineTransform::scaling(0, 0));
    // Takes a backing pixel to view points, then relative to the fish's origin, then back through
    // the body transform, then shifted by the pivot so the body's corner sits at zero.
    const AffineTransform toBody = AffineTransform::scaling(1 / scale_, 1 / scale_)
                                       .thenTranslate(-o.x, -o.y)
                                       .then(inverse)
                                       .thenTranslate(m.pivot().x * bw, m.pivot().y * bh);
    const AffineTransform body = toBody.thenScale(k, k);

    const Rect patch = patchRect(time);
    const bool refracts = water_ != nullptr;
    // The time is folded into the water's period only when the swimmer refracts and the period is
    // positive.
    const double folded = refracts && water_->period > 0 ? std::fmod(time, water_->period) : 0;
    Uniforms u;
    // The first row holds the patch corner, the folded time and the refraction strength, which is
    // 0 without water.
    u.origin = row(patch.x, patch.y, folded, refracts ? under_.refraction : 0);
    u.body0 = row(body.a, body.c, body.tx, 0);
    u.body1 = row(body.b, body.d, body.ty, 0);
    // By default the fin rows are the identity with a 0 flag in fin0.w; a fin that is drawn sets
    // that flag to 1.
    u.fin0 = row(1, 0, 0, 0);
    u.fin1 = row(0, 1, 0, 0);
    // A tail without its image draws no fin rather than the body a second time.
    if (const auto& tail = m.tail(); tail && fin_) {
        const Size finSize = m.finSize(density_);
        // From body space, the fin transform moves to the tail's anchor, rotates by the pose's fin
        // angle, moves to the fin's pivot, then scales into sprite pixels.
        const AffineTransform fin = toBody.thenTranslate(-tail->anchor.x * bw, -tail->anchor.y * bh)
                                        .thenRotate(-p.fin)
                                        .thenTranslate(tail->pivot.x * finSize.width, tail->pivot.y * finSize.height)
                                        .thenScale(k, k);
        u.fin0 = row(fin.a, fin.c, fin.tx, 1);
        u.fin1 = row(fin.b, fin.d, fin.ty, 0);
    }
    // Clarity fades with depth by depthFade; reflection and threshold pass through unchanged.
    u.look = row(p.alpha, under_.clarity * (1 - d * under_.depthFade), under_.reflection, under_.threshold);
    // Each tint channel runs from 1 at depth 0 to the set tint at depth 1. Softening scales from
    // 0.35 to 1 times soften.
    u.tint = row((under_.tint[0] - 1) * d + 1, (under_.tint[1] - 1) * d + 1, (under_.tint[2] - 1) * d + 1,
                 under_.soften * (0.65 * d + 0.35));
    return u;
}

}  // namespace zorvik
