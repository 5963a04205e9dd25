#pragma once

// The particle model: for one entry of a scene's atmosphere list and one particle, the pose at
// any scene time. Pure functions of the entry, the particle's five values, the loop length, the
// region and the density: nothing is stored between calls, so any time can be asked in any
// order, and every motion repeats exactly after its particle period g = loop / "cyclesPerLoop".
// Positions are view points with y growing downward. Callable from any thread.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"

namespace zorvik::V2Particles {

struct Pose {
    Point position;
    double alpha = 0;
    double angle = 0;  // radians about the z axis
    double scaleX = 1;
    double strokeScale = 1;  // factor on the line width of stroked particles
    double scaleY = 1;
    friend bool operator==(const Pose&, const Pose&) = default;
};

inline constexpr std::array<std::string_view, 7> particleKinds{"PETAL", "SNOW", "STAR", "EMBER",
                                                               "RAIN",  "STEAM", "SEED"};
bool isParticleKind(std::string_view kind);

// Entries of version-1 scenes are not checked by a reader: counts beyond this are clamped
// (eight times what a version-2 entry may ask for).
inline constexpr int countLimit = 4096;

// What a pose needs of the scene, taken from the layer tree's motion (or a test's numbers).
struct SceneFacts {
    Rect artwork;
    double density = 1;  // view points per scene unit
    double loop = 12;    // seconds
    bool isV2 = false;
};

// True exactly for "SNOW" and "EMBER" of a version-2 scene: they move by their own formulas and
// are drawn as bitmap marks.
bool usesMarks(const SceneNode& node, bool isV2);

// values: the entry's random values (5 per particle; particle `index` owns 5 index ... 5 index + 4).
// The index must own its five values. `progress`, when given, is the particle's progress through
// its pass (0 the start, 1 the end) in place of the one the time gives; the periodic terms still
// follow the time. Keyframe tracks pin their first and last keys to the two ends of the pass
// this way, which the time alone cannot do once it is rounded.
Pose pose(const SceneNode& node, int index, std::span<const double> values, bool isV2, double time, double loop,
          const Rect& region, double density, std::optional<double> progress = std::nullopt);
Pose snowPose(const SceneNode& node, int index, std::span<const double> values, double time, double loop,
              const Rect& region, double density);
Pose emberPose(const SceneNode& node, int index, std::span<const double> values, double time, double loop,
               const Rect& region, double density);
// One particle without the entry's whole sequence: its five values are reached by jumping the
// generator. An index outside 0 ..< "count" is invisible.
Pose pose(const SceneNode& node, int index, double time, const SceneFacts& scene);

// The per-entry constants of version-2 snow and embers, so a tick costs no generator steps and
// no lookups: a handful of multiplications and two or four sines per particle.
struct Prepared {
    struct Snow {
        double tk1, tk2, f1, f2, xBase, drift, sway, yBase, span, alphaNear;
    };
    struct Ember {
        double cycle, lifetime, midX, widthFit, offset, spreadDrift, tk, f1, yBase, yTerm, tq1, f2, tq2, f3;
    };

    double loop = 12;
    double cycles = 1;
    double alpha = 0.6;
    std::vector<double> phase;
    std::optional<std::vector<Snow>> snow;
    std::optional<std::vector<Ember>> ember;

    // Nothing unless isV2 and the kind is "SNOW" or "EMBER". count must not exceed values / 5.
    static std::optional<Prepared> make(const SceneNode& node, int count, std::span<const double> values, bool isV2,
                                        double loop, const Rect& region, double density);
    // The same pose as V2Particles::pose for the same particle and time.
    Pose pose(int index, double time) const;
};

// Shared formulas of other effects.
struct SteamVolume {
    double x = 0, y = 0, width = 0, height = 0, angle = 0, alpha = 0;
};
// Puff `index` of a steam plume in the reference rectangle.
SteamVolume steamVolume(const SceneNode& node, int index, double time, double loop, const Rect& rect);
double twinkleAlpha(const SceneNode& node, double time, double loop);
// The progress 0 ..< 1 of a shooting star's flight, nothing while none is shown. The one window
// of every drawer of shooting stars; a "periodLoops" of zero or less reads as one loop.
std::optional<double> shootingStarProgress(const SceneNode& node, double time, double loop);

// fract, clamp01 and the smoothstep of every fade.
inline double fract(double x) { return x - std::floor(x); }
inline double clamp01(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }
inline double smooth(double x) {
    x = clamp01(x);
    return x * x * (3 - 2 * x);
}

}  // namespace zorvik::V2Particles
