/*
 * Evaluates a scene's motion for one view size. The constructor places the artwork rect and the
 * points-per-dp density once. After that, every query is a function of its node and time alone:
 * sprite sway and breath, gusts, blink closure and lid bands, light amounts and loop sample times.
 * Static overloads take the loop length and density as arguments, so callers without a V2Motion
 * get the same answers. The member overloads fill in the facts' loop, the placed density and the
 * tuning.
 */
#include "core/layertree/v2_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/layertree/focus_geometry.h"
#include "core/layertree/motion_curves.h"
#include "core/simulations/v2_random.h"

namespace zorvik {

using motion::clamp01;
using motion::frac;
using motion::smoothstep;
using motion::tau;

V2Motion::V2Motion(Facts facts, Size size, bool fit, V2Tuning tuning)
    : flights_(makeFireflyFlights()), facts_(std::move(facts)), size_(size), fit_(fit), tuning_(tuning) {
    place();
}

// A version-2 scene is framed around its focus point. Its density is artwork width /
// referenceWidth; for example, artwork 3072 points wide on the default reference of 1536 gives 2
// points per dp.
void V2Motion::place() {
    if (facts_.isV2) {
        artwork_ = FocusGeometry::frame(facts_.artwork, size_, facts_.focus);
        pointsPerDp_ = artwork_.width / facts_.referenceWidth;
        return;
    }
    // A legacy scene is fitted whole when fit_ is set. Otherwise it fills the view, with the
    // vertical focus taken from the desktop node.
    artwork_ = fit_ ? LegacyPlacement::aspectFit(facts_.artwork, size_)
                    : LegacyPlacement::aspectFill(facts_.artwork, size_, LegacyPlacement::focusV(facts_.desktop));
    // A legacy scene takes its density from the view width when there is no desktop node, and from
    // the desktop node and placed width when there is one.
    pointsPerDp_ = facts_.desktop.isNull() ? LegacyPlacement::phonePointsPerDp(size_.width)
                                           : LegacyPlacement::desktopPointsPerDp(facts_.desktop, artwork_.width);
}

Rect V2Motion::regionRect(const SceneNode& region) const {
    return V2Random::regionIn(artwork_, region);
}

V2Motion::Sprite V2Motion::sprite(const SceneNode& node, double time) const {
    return sprite(node, time, facts_.loopSeconds, pointsPerDp_, tuning_.motion);
}

V2Motion::Sprite V2Motion::sprite(const SceneNode& node, double time, double loop, double pointsPerDp,
                                  double motionScale) {
    const double x = frac(time / loop);
    const double phase = node.number("phase", 0);
    // theta turns "cyclesPerLoop" times per loop, so the swing repeats exactly at the loop's end
    // when that count is whole. The 0.22 harmonic gives the sway an uneven shape.
    const double theta = phase + time * tau * node.number("cyclesPerLoop", 2) / loop;
    double swing = node.number("swingDegrees", 0) * motionScale *
                   (std::sin(theta) + 0.22 * std::sin(2 * theta + 1.7 * phase));
    if (node.hasKey("gust")) swing *= gust(node.member("gust"), time, loop);

    Sprite pose;
    // Swing and tilt are in degrees until this line, which adds them and converts the sum to
    // radians.
    pose.angle = (swing + node.number("tilt", 0)) * std::numbers::pi / 180;
    const SceneNode motion = node.member("motion");
    const double motionPhase = motion.number("phase", 0);
    pose.bob = motion.number("bobDp", 0) * std::sin(motionPhase + tau * x * motion.number("bobsPerLoop", 2)) *
               pointsPerDp;
    double sigh = 0;
    if (motion.hasKey("sighAt")) {
        // d is the time since "sighAt", as a fraction of the sigh's length, wrapped around the
        // loop. For example, sighAt 0.5 and duration 0.2 at x = 0.6 give d = 0.5 and the full sigh
        // of 0.45. A d of 1 or more means no sigh.
        const double d = frac(x - motion.number("sighAt", 0)) / motion.number("sighDurationFraction", 0.2);
        if (d < 1) sigh = 0.45 * std::pow(std::sin(std::numbers::pi * d), 2);
    }
    const double breath = 0.5 - 0.5 * std::cos(motionPhase + tau * x * motion.number("breathsPerLoop", 3));
    // breath runs from 0 to 1, so with no sigh scaleY stays within 1 to 1 + breathFraction.
    pose.scaleY = 1 + (breath + sigh) * motion.number("breathFraction", 0);
    return pose;
}

double V2Motion::gust(const SceneNode& node, double time, double loopSeconds) {
    const double loops1 = node.number("loops1", 0), loops2 = node.number("loops2", 0);
    // Written as !(x > 0) so that a NaN loop count also counts as no gust.
    if (!(loops1 > 0) || !(loops2 > 0)) return 1;
    const double minimum = node.number("minimum", 0);
    const double a = tau * time / loopSeconds;
    const double angle1 = a / loops1 + node.number("phase1", 0), angle2 = a / loops2 + node.number("phase2", 0);
    // A loop count so small (a subnormal, say) that the angle overflows is no gust either.
    if (!std::isfinite(angle1) || !std::isfinite(angle2)) return 1;
    // Two sines map into 0 to 1, and that range is stretched to minimum to 1. For example, with
    // minimum 0.4, both sines at 1 give 1, and both at −1 give 0.4.
    return minimum + (1 - minimum) * (0.5 + 0.25 * (std::sin(angle1) + std::sin(angle2)));
}

namespace {

bool isWholeAtLeastOne(double value) {
    // Staying below 2^63 keeps the cast to a 64-bit unsigned exact.
    return std::isfinite(value) && value >= 1 && value == std::floor(value) && value < 0x1p63;
}

}  // namespace

// Euclid finds the gcd first, and the first argument is divided by it before multiplying. This
// keeps the intermediate small, and the product is checked against the signed 64-bit maximum.
// Example: lcm(4, 6) has gcd 2 and reduces 4 to 2, giving 2 × 6 = 12.
double V2Motion::lcm(double a, double b) {
    if (!isWholeAtLeastOne(a) || !isWholeAtLeastOne(b)) return 0;
    auto x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(b);
    const std::uint64_t first = x, second = y;
    while (y != 0) {
        const std::uint64_t rest = x % y;
        x = y;
        y = rest;
    }
    const std::uint64_t reduced = first / x;
    if (reduced > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / second) return 0;
    return static_cast<double>(reduced * second);
}

V2Motion::EventTimes V2Motion::eventTimes(const SceneNode& node, double loopSeconds) {
    EventTimes result;
    SceneNode times;
    // With "timesInSpan" present, event fractions refer to a span of "periodLoops" loops.
    // Otherwise they refer to one loop. A times node that is not an array leaves the list empty.
    if (!node.member("timesInSpan").isNull()) {
        times = node.member("timesInSpan");
        result.span = loopSeconds * node.number("periodLoops", 1);
    } else {
        times = node.member("timesInLoop");
        result.span = loopSeconds;
    }
    if (times.isArray()) result.times = times.arrayValue();
    return result;
}

// Must pick the span exactly as eventTimes does, so that a caller holding only the span agrees
// with one holding the times.
double V2Motion::eventSpan(const SceneNode& node, double loopSeconds) {
    return node.member("timesInSpan").isNull() ? loopSeconds : loopSeconds * node.number("periodLoops", 1);
}

namespace {

// The lid's travel over one blink: closing over the first 40 %, held shut to 55 %, then opening.
double closureShape(double p) {
    if (p < 0.4) return smoothstep(clamp01(p / 0.4));
    if (p < 0.55) return 1;
    return 1 - smoothstep(clamp01((p - 0.55) / 0.45));
}

}  // namespace

double V2Motion::blinkClosure(const SceneNode& node, double time) const {
    return blinkClosure(node, time, facts_.loopSeconds);
}

double V2Motion::blinkClosure(const SceneNode& node, double time, double loopSeconds) {
    return blinkClosure(eventTimes(node, loopSeconds), node.number("durationSeconds", 0.9),
                        node.boolean("doubleBlink", false), time);
}

double V2Motion::blinkClosure(const EventTimes& events, double duration, bool doubleBlink, double time) {
    double closure = 0;
    for (const SceneNode& event : events.times) {
        if (!event.isNumber()) continue;
        // Seconds since the event, wrapped into the span. For example, with a span of 12 s, an
        // event at 0.5 and time 7 s, since = frac(7/12 − 0.5) × 12 = 1 s.
        const double since = frac(time / events.span - event.numberValue()) * events.span;
        if (since < duration) {
            // Overlapping blinks take the larger closure and never add up.
            closure = std::max(closure, closureShape(since / duration));
        } else if (doubleBlink) {
            // The second blink of a double blink starts 1.1 durations after the first and closes
            // to 0.9. With a 0.9 s duration, it starts at 0.99 s.
            const double second = since - 1.1 * duration;
            if (second >= 0 && second <= duration) closure = std::max(closure, 0.9 * closureShape(second / duration));
        }
    }
    return closure;
}

std::pair<double, double> V2Motion::lidOpening(const SceneNode& blink, const SceneNode& eye, double time) const {
    return lidBand(regionRect(eye), regionRect(blink.member("closedPatch")), blinkClosure(blink, time));
}

// The band is 0.35 of the eye's height. Its centre slides from half a band above the eye's top at
// closure 0 to a band below the patch's bottom at closure 1. Example: eye top 100, height 40, and
// patch 100 to 140 give (−0.525, 0.175) open and (1.0, 1.7) shut.
std::pair<double, double> V2Motion::lidBand(const Rect& e, const Rect& c, double closure) {
    // Without a closed patch (or one of no height) there is nothing for the band to reveal.
    if (!(c.height > 0)) return {0, 0};
    const double band = 0.35 * e.height;
    const double top = e.minY() - band / 2;
    const double centre = top + closure * (band + c.maxY() - top);
    return {(centre - band - c.minY()) / c.height, (centre + band - c.minY()) / c.height};
}

V2Motion::LightAmounts V2Motion::lightAmounts(double time) const {
    const SceneNode light = facts_.scene.member("light");
    const double v = light.number("amount", 0) *
                     std::sin(light.number("phase", 0) + time * light.number("cyclesPerLoop", 1) * tau / facts_.loopSeconds);
    // Magnitudes of 0.0004 or less count as no light. Otherwise positive values are warm and
    // negative values are cool; for example, v = −0.3 gives warm 0 and cool 0.3.
    if (std::abs(v) <= 0.0004) return {};
    return {std::max(v, 0.0), std::max(-v, 0.0)};
}

std::array<double, 121> V2Motion::loopSampleTimes(double span, bool wholeLoop) const {
    const double s = wholeLoop ? facts_.loopSeconds : span;
    std::array<double, 121> times{};
    // Both ends are included: k = 0 gives 0 and k = 120 gives S, so a closed loop's first and last
    // samples coincide.
    for (int k = 0; k <= 120; ++k) times[k] = k * s / 120;
    return times;
}

}  // namespace zorvik
