#pragma once

// The signature emitter: a deterministic particle system (snow, rain with splash rings,
// meteors, lanterns, petals, glints) simulated on the CPU in fixed 1/60-s steps from a fixed
// seed, so the same node, canvas size and time always give the same picture.
//
// Time is folded onto an epoch E (the largest whole multiple of the scene's period that is
// not above 600 s): the emitter simulates t − E·floor(t / E), so the picture repeats every E
// and no frame replays more than E seconds. The whole state is kept every 10 s of simulated
// time, and a jump back resumes from the last such snapshot instead of from time 0.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace zorvik {

class SceneRenderer;

class SignatureEmitter {
public:
    static constexpr std::size_t maxParticles = 600;
    static constexpr std::size_t maxSplashes = 28;
    static constexpr std::uint64_t seed = 0x5DEECE66DULL;
    static constexpr double longestEpoch = 600;      // seconds
    static constexpr double snapshotInterval = 10;   // seconds of simulated time

    struct Cell {
        std::map<std::string, double> v;
        ImageRef texture;
        ImageRef halo;  // may be null
        SceneNode band;
        std::string placement;
        bool additive = false;
        bool streak = false;
        bool splash = false;
        std::int64_t depth = 1;
        double accumulator = 0;
        // The parameter, 0 when absent.
        double value(const std::string& key) const;
    };

    struct Particle {
        std::int64_t cell = 0;
        double x = 0, y = 0, vx = 0, vy = 0, rotation = 0, spin = 0, scale = 0, alpha = 0, age = 0, life = 0;
        double swayPhase = 0, swayHz = 0, pulsePhase = 0, twinklePhase = 0;
        bool splashes = false;
        friend bool operator==(const Particle&, const Particle&) = default;
    };

    struct Splash {
        double x = 0, y = 0, radius = 0, age = 0;
        friend bool operator==(const Splash&, const Splash&) = default;
    };

    // The renderer gives the textures and the scene's period; it is not kept.
    SignatureEmitter(const SceneNode& signature, SceneRenderer& renderer, double width, double height);

    // Brings the simulation to scene time t (folded onto the epoch). A t that is not finite
    // leaves the emitter as it is.
    void advance(double t);
    // Particles, halos and splash rings into a y-down canvas of the emitter's size.
    void draw(BitmapContext& context) const;
    void step(double dt);
    void spawn(std::int64_t cellIndex);
    double nextUnit();
    double nextSigned(double amplitude);

    const std::vector<Cell>& cells() const { return cells_; }
    const std::vector<Particle>& particles() const { return particles_; }
    const std::vector<Splash>& splashes() const { return splashes_; }
    std::uint64_t rng() const { return rng_; }
    double time() const { return time_; }
    Size size() const { return size_; }
    double density() const { return density_; }
    double warmup() const { return warmup_; }
    double tau() const { return tau_; }
    // The fold of scene time: the picture at t equals the one at t + epoch.
    double epoch() const { return epoch_; }
    // Every step() ever run, warm-up steps included (a measure of cost).
    std::int64_t stepCount() const { return stepCount_; }
    std::size_t snapshotCount() const { return snapshots_.size(); }

private:
    // The numbers a step and a draw read, resolved once from a cell's `v`.
    struct Params {
        double lifetime, lifetimeRange, emissionLongitude, emissionRange, spin, spinRange, alphaSpeed, alphaRange;
        double velocity, velocityRange, xAcceleration, yAcceleration, scale, scaleRange, scaleSpeed;
        double pulse, pulseHz, haloScale, haloAlpha, fadeIn, fadeOut, twinkleHz, sway, birthRate, colorAlpha;
        double textureWidth, textureHeight;
    };
    struct Snapshot {
        std::int64_t steps = 0;  // 1/60-s steps since time 0
        double time = 0;
        std::uint64_t rng = 0;
        std::vector<Particle> particles;
        std::vector<Splash> splashes;
        std::vector<double> accumulators;
    };

    void reset();
    void takeSnapshot();
    void restore(const Snapshot& snapshot);

    std::vector<Cell> cells_;
    std::vector<Particle> particles_;
    std::vector<Splash> splashes_;
    std::uint64_t rng_ = seed;
    double time_ = -1;
    Size size_;
    double density_ = 1;
    double warmup_ = 0;
    double tau_ = 6.283185307179586;

    std::vector<Params> params_;
    double epoch_ = longestEpoch;
    std::int64_t stepsSinceZero_ = 0;
    std::int64_t stepCount_ = 0;
    std::vector<Snapshot> snapshots_;  // by simulated time, the first at time 0
};

}  // namespace zorvik
