#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "core/layertree/v2_tuning.h"
#include "core/json/scene_node.h"

namespace zorvik {

class LoadedScene;

// The motion and geometry math of one scene at one view size. Every answer is a pure function
// of the scene, the view size, the tuning and the time, so trees can bake answers into keyframes
// at build time and per-tick writers can evaluate them at any time. Periodic terms count whole
// cycles per loop or span, so a scene with whole counts closes its loop exactly.
class V2Motion {
public:
    // What the math reads of a loaded scene, taken once when the motion value is made.
    struct Facts {
        SceneNode scene;             // the manifest's "scene" node
        double loopSeconds = 12;
        double period = 12;          // the scene's full seamless period
        Size artwork;                // declared pixel size of the master ("background") asset
        bool isV2 = false;
        Point focus{0.5, 0.5};       // version 2 only
        double referenceWidth = 1536;  // version 2 only
        SceneNode desktop;           // version 1 only; null when the manifest has none

        static Facts of(const LoadedScene& scene);
    };

    struct Sprite {
        double angle = 0;   // radians
        double bob = 0;     // points, vertical offset
        double scaleY = 1;  // vertical scale factor
    };

    struct FireflyPose {
        double x = 0;
        double y = 0;
        double alpha = 0;
        double radius = 0;
    };

    // The flight of one firefly: a wander folded into its region, repeating once per period,
    // with a pulse and hover repeating once per loop / cycles.
    struct FireflyFlight {
        Rect region;
        double radius = 0, alpha = 0, cycles = 1, loop = 12, period = 12;
        double pulse = 0, hover = 0;
        double homeX = 0.5, homeY = 0.5;
        double marginX = 0, marginY = 0;
        double reach = 0;
        double kx1 = 1, kx2 = 2, ky1 = 2, ky2 = 3;
        double fx1 = 0, fx2 = 0, fy1 = 0, fy2 = 0;
        double bobX = 0, bobY = 0;
        double b1 = 1, b2 = 2, b3 = 1;
        double g1 = 0, g2 = 0, g3 = 0;

        FireflyFlight() = default;
        // sequence: the node's random sequence (5 values per firefly; firefly i owns 5i ... 5i + 4).
        // An index without its five values gives an invisible flight (alpha 0).
        FireflyFlight(const SceneNode& node, int index, std::span<const double> sequence, Rect region,
                      double pointsPerDp, double loop, double period);
        // The same from firefly `index`'s own five values; nothing gives an invisible flight.
        FireflyFlight(const SceneNode& node, int index, const std::optional<std::array<double, 5>>& samples,
                      Rect region, double pointsPerDp, double loop, double period);
        FireflyPose pose(double time) const;
    };

    struct EventTimes {
        std::vector<SceneNode> times;  // fractions of the span (numeric entries count)
        double span = 0;               // seconds
    };

    struct LightAmounts {
        double warm = 0;
        double cool = 0;
    };

    static constexpr double foldGain = 0.94;

    V2Motion(std::shared_ptr<const LoadedScene> scene, Size size, bool fit, V2Tuning tuning);
    // For callers that hold the facts rather than a loaded package (tools, tests).
    V2Motion(Facts facts, Size size, bool fit, V2Tuning tuning);

    const std::shared_ptr<const LoadedScene>& scene() const { return scene_; }
    const Facts& facts() const { return facts_; }
    Size size() const { return size_; }
    bool fit() const { return fit_; }
    const V2Tuning& tuning() const { return tuning_; }
    bool isV2() const { return facts_.isV2; }

    double loopSeconds() const { return facts_.loopSeconds; }
    Rect artworkRect() const { return artwork_; }
    double pointsPerDp() const { return pointsPerDp_; }
    // A {"left", "top", "right", "bottom"} node (fractions of the artwork) in view points,
    // standardised to a non-negative size.
    Rect regionRect(const SceneNode& region) const;

    // count values in [0, 1) of a 32-bit LCG started at the seed's low 32 bits; empty for a
    // count of 0 or less.
    static std::vector<double> randomSequence(std::int64_t seed, int count);

    // Firefly `index` of a "FIREFLY" entry; an index outside 0 ..< "count" is invisible. A
    // flying firefly's flight is made on its first pose and kept (shared by copies of this
    // value), so every later pose costs the same whatever the index.
    FireflyPose fireflyPose(const SceneNode& node, int index, double time) const;
    FireflyFlight fireflyFlight(const SceneNode& node, int index) const;

    // Folds a wandering value into [margin, 1 - margin] with rounded turns.
    static double fold(double value, double margin);

    Sprite sprite(const SceneNode& node, double time) const;
    // The same pose for any loop and density, the swing scaled by motionScale.
    static Sprite sprite(const SceneNode& node, double time, double loopSeconds, double pointsPerDp,
                         double motionScale = 1);
    // A factor between "minimum" and 1 over "loops1" and "loops2" whole loops; 1 (no gust) when
    // either loop count is not positive or so small that its angle is not finite, so an
    // unvalidated version-1 gust never yields NaN.
    static double gust(const SceneNode& node, double time, double loopSeconds);
    // The least common multiple of two whole numbers of at least 1; 0 when the arguments are not
    // such numbers or the result leaves the 64-bit range (the caller then cannot close a span).
    static double lcm(double a, double b);

    static EventTimes eventTimes(const SceneNode& node, double loopSeconds);
    static double eventSpan(const SceneNode& node, double loopSeconds);
    // Eyelid closure in 0 ... 1.
    double blinkClosure(const SceneNode& node, double time) const;
    static double blinkClosure(const SceneNode& node, double time, double loopSeconds);
    // The same from a blink's event times, duration and double-blink flag read once, for callers
    // that ask every frame.
    static double blinkClosure(const EventTimes& events, double duration, bool doubleBlink, double time);
    // The lid band's start and end, fractions of the closed patch's height; (0, 0) for a blink
    // without a closed patch of any height.
    std::pair<double, double> lidOpening(const SceneNode& blink, const SceneNode& eye, double time) const;
    // The same from the eye's and the patch's rects and a closure.
    static std::pair<double, double> lidBand(const Rect& eye, const Rect& patch, double closure);

    LightAmounts lightAmounts(double time) const;
    // 121 times k × S / 120, S the loop when wholeLoop, else span.
    std::array<double, 121> loopSampleTimes(double span, bool wholeLoop) const;

private:
    void place();
    // The five values of firefly `index`, or nothing when the index is outside the node's count.
    static std::optional<std::array<double, 5>> fireflySamples(const SceneNode& node, int index);

    // The flights made so far, by entry and index. An entry is known by the address of its object,
    // which the copy of the entry held with its flights keeps from being freed and reused.
    struct FireflyFlights;
    static std::shared_ptr<FireflyFlights> makeFireflyFlights();

    std::shared_ptr<const LoadedScene> scene_;
    std::shared_ptr<FireflyFlights> flights_;
    Facts facts_;
    Size size_;
    bool fit_ = false;
    V2Tuning tuning_;
    Rect artwork_;
    double pointsPerDp_ = 1;
};

// The firefly seed of a node: "seed" truncated to an integer (1 when absent or beyond the
// 64-bit range).
std::int64_t fireflySeed(const SceneNode& node);

}  // namespace zorvik
