// The swimmer's pose at a scene time and the geometry that places it in a view. Time enters only
// through the lap fraction, and every series has whole cycles per lap, so each lap repeats.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/constants.h"
#include "core/simulations/v2_swimmer.h"
#include "platform/layers/transform3d.h"

namespace zorvik {

namespace {

double sign(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

}  // namespace

// Returns the facing at lap fraction `at` and the time to the nearest reversal. The facing comes
// from the last index whose reversal is at or before `at`, which is the latest turn when
// reversals_ ascend. Distance wraps around the lap: with reversals at 0.1 and 0.9 and at = 0.95,
// the gaps are 0.15 (1 − 0.85) and 0.05, so nearest is 0.05.
std::pair<double, double> V2Swimmer::facing(double at) const {
    // With no reversals the fish faces +1 and the distance is infinite, so turnProgress's ramp
    // stays 0.
    if (reversals_.empty()) return {1, std::numeric_limits<double>::infinity()};
    // Before the first turn of the lap the fish still faces as it left the last one.
    double facing = facings_.back();
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < reversals_.size(); ++j) {
        if (reversals_[j] <= at) facing = facings_[j];
        const double apart = std::abs(at - reversals_[j]);
        nearest = std::min(nearest, std::min(apart, 1 - apart));
    }
    // Multiplying by lap_ turns the lap fraction into scene time, the unit that turnSeconds_ is
    // compared in.
    return {facing, lap_ * nearest};
}

// Interpolates envelope_ samples spread evenly over the lap, with the last sample wrapping to the
// first. The result is the larger of that value and a ramp that rises from 0 at half of
// turnSeconds_ away to 1 at the turn. Example: 4 samples and at = 0.6 give at·n = 2.4, so samples
// 2 and 3 are mixed 60/40.
double V2Swimmer::turnProgress(double at, double turnDistance) const {
    const std::size_t count = envelope_.size();
    double steep = 0;
    if (count > 0) {
        const double n = static_cast<double>(count);
        const double e = std::floor(at * n);
        // The modulo keeps i1 in range: at the last sample, i1 wraps to sample 0.
        const std::size_t i0 = static_cast<std::size_t>(e) % count, i1 = (i0 + 1) % count;
        steep = envelope_[i0] + (at * n - e) * (envelope_[i1] - envelope_[i0]);
    }
    // Example: turnSeconds_ = 2 and a distance of 0.25 give 1 − 0.25/1 = 0.75; at 1 or more away
    // the ramp is 0.
    const double ramp = std::max(1 - turnDistance / (turnSeconds_ / 2), 0.0);
    return std::max(steep, ramp);
}

// Passes tilt through unchanged up to 60% of limit, then compresses the excess with tanh so the
// magnitude approaches limit without exceeding it. Example: limit 10 and tilt 10 give 6 +
// 4·tanh(1) ≈ 9.05. A limit of 0 or less makes knee ≥ limit and returns tilt unchanged.
double V2Swimmer::softLimit(double tilt, double limit) {
    const double knee = 0.6 * limit;
    if (std::abs(tilt) <= knee || knee >= limit) return tilt;
    return sign(tilt) * (knee + (limit - knee) * std::tanh((std::abs(tilt) - knee) / (limit - knee)));
}

V2Swimmer::Pose V2Swimmer::pose(double t) const {
    double u = t / lap_ + phase_;
    u -= std::floor(u);
    // Subtracting the floor of a value like −1e−17 yields exactly 1, which this folds back to 0 so
    // u stays in [0, 1).
    if (!(u < 1)) u = 0;  // a tiny negative fraction rounds up to a whole lap

    const double w = warp(u);
    const double s = w * length_;
    const Point p = position(s);
    const Point heading = direction(tangent(s));

    const auto [faces, distance] = facing(u);
    const double progress = turnProgress(u, distance);
    // Progress 0..1 maps to a quarter turn, so dive (sin²) rises 0→1 while cosTurn falls 1→0.
    // Example: progress 0.5 gives dive 0.5 and cosTurn ≈ 0.707.
    const double turn = progress * pi / 2;
    const double dive = std::sin(turn) * std::sin(turn);
    const double cosTurn = std::cos(turn);

    const double bob = sineSeries(bobs_, u);

    // A faster fish beats harder.
    double strength = 0.7;
    if (speedVariation_ > 0) {
        double v = 0;
        for (const auto& wave : warps_) v += wave.a * std::cos(2 * pi * wave.k * u + wave.phi);
        // Maps the summed warp terms v from [−speedVariation_, speedVariation_] onto q in [0, 1],
        // so strength runs from 0.4 to 1.0. Example: variation 0.2 and v = 0.1 give q = 0.75 and
        // strength 0.85.
        const double q = (speedVariation_ + v) / (2 * speedVariation_);
        strength = q >= 0 ? std::min(q, 1.0) * 0.6 + 0.4 : 0.4;
    }
    // The beat follows the warped fraction so that it keeps pace with the distance swum.
    const double beat = (w * beats_ + tailPhase_) * 2 * pi;
    // With a tail, the body sways against the beat, lagged by finLag. Without one, sway comes from
    // the sways_ series over the lap.
    const double sway = tail_ ? -sway_ * std::sin(beat - finLag) : sway_ * sineSeries(sways_, u);
    // Using |heading.x| makes the tilt read the same whichever way the fish faces. The limit is
    // reduced by the sway amplitude to leave room for the sway that is added to it.
    const double tilt = softLimit(std::atan2(heading.y, std::abs(heading.x)), maxTilt_ - sway_);

    Pose pose;
    // During a dive the sweep widens by up to 40%, but never past maximumFinAngle.
    if (tail_) pose.fin = std::sin(beat) * strength * std::min((1 + 0.4 * dive) * tail_->sweep, maximumFinAngle);
    if (imageCount_ > 1) {
        double h = tailCenter_ + std::sin(beat) * strength * tailAmplitude_;
        if (crossfade_) h *= crossfadeSteps;
        // The frame index swings about tailCenter_ by the beat; with crossfade it is counted in
        // crossfadeSteps sub-steps. It is rounded and clamped to 0..imageCount_−1.
        pose.image = static_cast<int>(std::clamp(std::round(h), 0.0, static_cast<double>(imageCount_ - 1)));
    }
    // Lower on the picture is nearer and larger.
    double near = perspective_ * ((p.y + bob) / height_ - centerV_) + 1;
    // Example: perspective_ 0.4, y/height 0.75 and centerV_ 0.5 give near = 1.1. NaN falls back to
    // 0.5, and other values are clamped to 0.5..1.5.
    near = std::isnan(near) ? 0.5 : std::clamp(near, 0.5, 1.5);

    pose.x = p.x;
    pose.y = p.y + bob;
    // cosTurn fades both sway and tilt to 0 at the height of a turn.
    pose.angle = cosTurn * (sway + tilt);
    pose.facing = faces;
    // The horizontal squash goes from 1 to turnScale_ as the turn peaks.
    pose.squash = turnScale_ + cosTurn * (1 - turnScale_);
    pose.scale = near * (1 - 0.12 * turnDive_ * dive);
    // near is capped at 1 so that nearer fish grow larger but no more opaque.
    pose.alpha = std::min(near, 1.0) * alpha_ * (1 - turnDive_ * dive);
    pose.dive = dive;
    return pose;
}

Size V2Swimmer::bodySize(double density) const {
    const double w = density * width_;
    // The height follows the frame's aspect ratio; a frame without positive width gives height 0.
    return {w, frame_.width > 0 ? w * frame_.height / frame_.width : 0};
}

Size V2Swimmer::finSize(double density) const {
    // The negated comparison also rejects a NaN width.
    if (!tail_ || !(frame_.width > 0)) return {};
    const double k = density * width_ / frame_.width;
    return {tail_->size.width * k, tail_->size.height * k};
}

Rect V2Swimmer::bodyRect(double density) const {
    const Size size = bodySize(density);
    // Places the pivot at the origin, with pivot_ given as fractions of the body size.
    return {-pivot_.x * size.width, -pivot_.y * size.height, size.width, size.height};
}

Rect V2Swimmer::finRect(double density) const {
    if (!tail_) return {};
    const Size size = finSize(density);
    return {-tail_->pivot.x * size.width, -tail_->pivot.y * size.height, size.width, size.height};
}

Point V2Swimmer::origin(const Pose& pose, const Rect& artwork, double density) {
    // Adds the pose position, in points scaled by density, to the artwork's top-left corner.
    return {artwork.minX() + density * pose.x, artwork.minY() + density * pose.y};
}

// Steps apply in order: rotate by −heading_, squash only x and scale both axes, rotate by the pose
// angle, and mirror last so facing flips the already-rotated body.
AffineTransform V2Swimmer::bodyTransform(const Pose& pose) const {
    return AffineTransform::rotation(-heading_)
        .thenScale(pose.squash * pose.scale, pose.scale)
        .thenRotate(pose.angle)
        .thenScale(pose.facing, 1);
}

AffineTransform V2Swimmer::finTransform(const Pose& pose, double density) const {
    // Without a tail the anchor is the pivot, so the fin offset is zero.
    const Point anchor = tail_ ? tail_->anchor : pivot_;
    const Size body = bodySize(density);
    // The fin rotates about its own pivot, then moves to the anchor's offset from the body pivot
    // in body pixels.
    return AffineTransform::rotation(pose.fin).thenTranslate((anchor.x - pivot_.x) * body.width,
                                                             (anchor.y - pivot_.y) * body.height);
}

Rect V2Swimmer::bounds(const Pose& pose, const Rect& artwork, double density) const {
    const AffineTransform body = bodyTransform(pose);
    MappedExtent extent = mappedExtent(bodyRect(density), [&](Point p) { return body.apply(p); });
    if (tail_) {
        // The fin transform is composed before the body's, so the fin follows the body's rotation,
        // squash and mirror.
        const AffineTransform fin = finTransform(pose, density).then(body);
        const MappedExtent more = mappedExtent(finRect(density), [&](Point p) { return fin.apply(p); });
        extent = {std::min(extent.minX, more.minX), std::min(extent.minY, more.minY), std::max(extent.maxX, more.maxX),
                  std::max(extent.maxY, more.maxY)};
    }
    const Point o = origin(pose, artwork, density);
    // The box is the union of the mapped body and fin corners, shifted to the pose's origin in the
    // view.
    return {o.x + extent.minX, o.y + extent.minY, extent.maxX - extent.minX, extent.maxY - extent.minY};
}

}  // namespace zorvik
