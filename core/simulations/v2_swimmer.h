#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/affine_transform.h"
#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "platform/graphics/image.h"

namespace zorvik {

class LoadedScene;

// The immutable model of one "swimmers" entry: a fish that swims a closed curved path over the
// artwork and turns back head-on where its horizontal motion reverses. Everything that changes
// with time is a pure function of this model and the scene time; the tables below are built once
// here so that a pose costs a few sines and one binary search.
//
// Units: scene units (dp) of the manifest's reference width W; the artwork is W wide and H tall,
// measured from its top-left corner with y growing downward. Angles are radians, times seconds,
// lap fractions lie in [0, 1).
class V2Swimmer {
public:
    static constexpr int maximumCount = 12;
    static constexpr int samplesPerSegment = 64;
    static constexpr int crossfadeSteps = 4;

    // Defaults of the entry's optional keys (degrees where the manifest speaks degrees).
    struct Defaults {
        static constexpr Point pivot{0.5, 0.5};
        static constexpr double speedVariation = 0.3;
        static constexpr double swayDegrees = 2;
        static constexpr double swayHz = 0.5;
        static constexpr double tailHz = 0.8;
        static constexpr double tailSweep = 0.8;
        static constexpr double maxTiltDegrees = 25;
        static constexpr double turnSeconds = 0.7;
        static constexpr double turnScale = 0.15;
        static constexpr double sweepDegrees = 9;
    };

    // One term a * sin(2 pi k u + phi) of a series over the lap fraction u; k is whole.
    struct Wave {
        double a = 0;
        double k = 0;
        double phi = 0;
        friend bool operator==(const Wave&, const Wave&) = default;
    };

    // One cubic of the closed path in power form: P(t) = a t^3 + b t^2 + c t + d, t in [0, 1].
    struct Segment {
        Point a, b, c, d;
    };

    // The separate fin sprite that swings on a one-frame body.
    struct Tail {
        std::string file;
        Size size;     // the fin's pixel size, (1, 1) when unknown
        Point pivot;   // the fin's own normalised rotation point
        Point anchor;  // the normalised point of the body where the fin's pivot sits
        double sweep;  // swing amplitude in radians
    };

    // The look of a swimmer drawn under a water surface.
    struct Underwater {
        std::optional<std::string> zone;  // the water zone whose surface refracts the fish
        double depth = 0.3;
        double clarity = 0.8;
        double depthFade = 0.5;
        double reflection = 0.8;
        double threshold = 0.3;
        std::array<double, 3> tint{0.55, 0.66, 0.75};
        double soften = 1;      // blur radius in backing pixels
        double refraction = 1;  // 0 without a zone

        static const Underwater& defaultLook();
        // The entry's "underwater" object read over the given defaults.
        static Underwater make(const SceneNode& node, const Underwater& defaults);
        friend bool operator==(const Underwater&, const Underwater&) = default;
    };

    // Where the fish is and how it looks at one scene time. Field-wise equality lets a layer
    // skip a tick whose pose did not change.
    struct Pose {
        double x = 0, y = 0;  // the body's pivot in scene units, bob included
        double angle = 0;     // body rotation (tilt and sway), radians
        double facing = 1;    // +1 travelling toward larger x, -1 toward smaller x
        double squash = 1;    // horizontal scale from the turn, turnScale...1
        double scale = 1;     // perspective and dive
        double alpha = 1;
        int image = 0;    // index into the body images (in-betweens included)
        double fin = 0;   // fin rotation, radians; 0 without a fin
        double dive = 0;  // 0...1, sin^2 of the turn angle
        friend bool operator==(const Pose&, const Pose&) = default;
    };

    // The body yaws this far behind the fin beat, and the fin never swings past the limit.
    static constexpr double finLag = 1.3089969389957472;           // 75 degrees
    static constexpr double maximumFinAngle = 0.3490658503988659;  // 20 degrees

    // spec: a "swimmers" entry the manifest reader accepted (missing or ill-typed keys take the
    // defaults); finSize: the fin image's pixel size when known; referenceWidth W and sceneHeight
    // H in scene units; loopSeconds: the scene's loop; frameSize: the first body frame's pixel
    // size. Never fails.
    V2Swimmer(const SceneNode& spec, std::optional<Size> finSize, double referenceWidth, double sceneHeight,
              double loopSeconds, Size frameSize);

    // One model per "swimmers" entry of a version-2 scene, in order; empty for version 1. It reads
    // a loaded package, so it is built with the package library, which sits above this one.
    static std::vector<std::shared_ptr<const V2Swimmer>> models(const LoadedScene& scene);

    // Nothing when the path is swimmable, else one of the three reasons the manifest reader
    // reports under "swimmers.path".
    std::optional<std::string> validatePath() const;

    // Path queries. Arc lengths wrap around the closed path.
    std::pair<std::size_t, double> locate(double length) const;  // segment index, local parameter
    Point position(double atLength) const;
    Point tangent(double atLength) const;
    // The warped lap fraction: w(0) = 0, w(u + 1) = w(u) + 1, w'(u) the relative speed.
    double warp(double u) const;
    // The unit vector of v, or (1, 0) for a zero vector.
    static Point direction(Point v);
    static double sineSeries(const std::vector<Wave>& series, double u);

    // The pose at scene time t: pure, allocation-free, callable from any thread. Whole laps
    // give the same pose.
    Pose pose(double t) const;
    // The facing at a lap fraction and the time in seconds to the nearest turn (infinite
    // without turns).
    std::pair<double, double> facing(double at) const;
    // How far the fish has turned toward the viewer, 0...1: fully at a reversal, ramping in over
    // turnSeconds / 2, and partly wherever the path is steeper than maxTilt.
    double turnProgress(double at, double turnDistance) const;
    // Eases |tilt| past 0.6 * limit so that it approaches but never reaches the limit.
    static double softLimit(double tilt, double limit);

    // The in-between images of consecutive frames, by the pair of their image ids; one per apply.
    using BlendCache = std::map<std::vector<std::uint64_t>, std::vector<ImageRef>>;
    // The images a crossfading body shows: each decoded frame followed by its three in-betweens
    // toward the next (none after the last), 4n - 3 in all; the decoded frames unchanged without
    // crossfade or with one frame. In-betweens come from the cache when it holds them and are
    // stored there when made. Throws MotionError export for frames of different sizes or row
    // lengths, frames without pixels, or an in-between that cannot be made.
    static std::vector<ImageRef> blendFrames(const std::vector<ImageRef>& decoded, bool crossfade, BlendCache* cache);
    // Step k of n from prev toward next, byte by byte and rounded half up: (prev (n - k) + next k
    // + n/2) / n. Premultiplied pixels stay premultiplied. The frames must match in size and rows.
    static ImageRef mixFrames(const Image& prev, const Image& next, int k, int n);

    // The layer pair that draws an above-water swimmer (core/layertree/v2_swimmer_layer.h).
    class Layer;

    // Geometry in view points for a density of view points per scene unit.
    Size bodySize(double density) const;
    Size finSize(double density) const;  // zero without a tail
    // The body rectangle in body space: the pivot sits at the origin.
    Rect bodyRect(double density) const;
    // The fin rectangle in fin space: the fin's pivot sits at the origin (empty without a tail).
    Rect finRect(double density) const;
    // The view point of a pose's pivot inside the artwork rectangle.
    static Point origin(const Pose& pose, const Rect& artwork, double density);
    // Body space to view space about the pivot: turned to nose +x, squashed and scaled, tilted,
    // then mirrored for a fish travelling toward smaller x.
    AffineTransform bodyTransform(const Pose& pose) const;
    // Fin space to body space: the fin's swing, then its place on the body.
    AffineTransform finTransform(const Pose& pose, double density) const;
    // The view rectangle holding the body and, with a tail, the fin.
    Rect bounds(const Pose& pose, const Rect& artwork, double density) const;

    const std::vector<std::string>& files() const { return files_; }
    Size frame() const { return frame_; }
    Point pivot() const { return pivot_; }
    double heading() const { return heading_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double lap() const { return lap_; }
    double phase() const { return phase_; }
    bool midground() const { return midground_; }
    double alpha() const { return alpha_; }
    double perspective() const { return perspective_; }
    double centerV() const { return centerV_; }
    double maxTilt() const { return maxTilt_; }
    double sway() const { return sway_; }
    double turnSeconds() const { return turnSeconds_; }
    double turnScale() const { return turnScale_; }
    double turnDive() const { return turnDive_; }
    bool crossfade() const { return crossfade_; }
    int imageCount() const { return imageCount_; }
    const std::optional<Tail>& tail() const { return tail_; }
    const std::optional<Underwater>& underwater() const { return underwater_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<double>& lengths() const { return lengths_; }
    double length() const { return length_; }
    const std::vector<Wave>& warps() const { return warps_; }
    const std::vector<Wave>& sways() const { return sways_; }
    const std::vector<Wave>& bobs() const { return bobs_; }
    double beats() const { return beats_; }
    double tailPhase() const { return tailPhase_; }
    double tailCenter() const { return tailCenter_; }
    double tailAmplitude() const { return tailAmplitude_; }
    double speedVariation() const { return speedVariation_; }
    const std::vector<double>& reversals() const { return reversals_; }
    const std::vector<double>& facings() const { return facings_; }
    const std::vector<double>& envelope() const { return envelope_; }

private:
    void makeSegments(const std::vector<Point>& points);
    void makeLengths();
    void makeSeries(std::uint64_t seed, double swayHz, double bobDp, double tailHz, double tailSweep);
    void findTurns();
    void makeEnvelope();
    static Segment segment(std::size_t i, const std::vector<Point>& points);

    std::vector<std::string> files_;
    Size frame_;
    Point pivot_ = Defaults::pivot;
    double heading_ = 0;
    double width_ = 0;
    double height_ = 0;
    double lap_ = 0;
    double phase_ = 0;
    bool midground_ = false;
    double alpha_ = 1;
    double perspective_ = 0;
    double centerV_ = 0;
    double maxTilt_ = 0;
    double sway_ = 0;
    double turnSeconds_ = Defaults::turnSeconds;
    double turnScale_ = Defaults::turnScale;
    double turnDive_ = 0;
    bool crossfade_ = false;
    int imageCount_ = 0;
    std::optional<Tail> tail_;
    std::optional<Underwater> underwater_;
    std::vector<Segment> segments_;
    std::vector<double> lengths_;
    double length_ = 0;
    std::vector<Wave> warps_;
    std::vector<Wave> sways_;
    std::vector<Wave> bobs_;
    double beats_ = 1;
    double tailPhase_ = 0;
    double tailCenter_ = 0;
    double tailAmplitude_ = 0;
    double speedVariation_ = Defaults::speedVariation;
    std::vector<double> reversals_;
    std::vector<double> facings_;
    std::vector<double> envelope_;
};

}  // namespace zorvik
