#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/simulations/v2_image_cache.h"
#include "platform/graphics/image.h"

namespace zorvik {

class BitmapContext;
class LoadedScene;

// The model of one "rainGlass" window: beads that appear, sit and dry on its panes, and runners
// that gather, slide down in stop-and-go moves, leave a drying trail and residue drops, and run
// out below the pane. Everything is a pure function of the manifest entry (seed included) and the
// scene time, and repeats exactly after the glass period, which divides the scene period.
//
// Units: scene units (dp) of the artwork at its reference width W, x right, y down; times in
// seconds. Slot cycle c of a slot covers [c·duration − offset, (c+1)·duration − offset).
//
// Per-slot randomness is drawn at construction. Runner lives are made from their own random
// streams when first asked for and kept in a small per-slot cache, so neither the cost of
// construction nor the memory held grows with the glass period. The read caches (runner lives,
// the current timed life and the current bead of each slot) change on const reads: a model is
// used by one thread at a time.
class V2RainGlass final {
public:
    static constexpr int directions = 24;
    static constexpr int glintLevels = 4;
    static constexpr int trailSegments = 16;
    static constexpr int residueCount = 10;
    // The widest image a drop, film or trail may have: larger ones are not made (the widest cell
    // of the bead atlas, and far below what a bitmap context can hold).
    static constexpr int largestImage = 1022;
    static constexpr double never = std::numeric_limits<double>::infinity();

    // Closed interval lower...upper.
    struct Range {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // SplitMix64.
    struct Noise {
        std::uint64_t state = 0;
        // Advances the state; a double in [0, 1) from the top 53 bits of the mixed state.
        double next();
    };

    struct Slot {
        int pane = 0;
        std::int64_t lives = 1;  // lives per glass period
        double duration = 0;     // period / lives
        double offset = 0;       // the slot's phase in [0, duration)
        friend bool operator==(const Slot&, const Slot&) = default;
    };

    // One slide of a runner; times from the life's start, distances along the run.
    struct Move {
        double t0 = 0, t1 = 0;
        double s0 = 0;
        double length = 0;
        double speed = 0;  // cruise speed, dp per second
        double accel = 0;  // easing time
        double base = 0;   // the move's span in warped time
        bool last = false;
        std::array<double, 6> warp{};  // A1, ω1, φ1, A2, ω2, φ2

        // The warped time of τ seconds into the move; monotonic (its rate never drops below 0.55).
        double warpedTime(double tau) const;
        double warpRate(double tau) const;
        friend bool operator==(const Move&, const Move&) = default;
    };

    struct Residue {
        double s = 0;       // distance along the run
        double dx = 0;      // sideways offset from the path
        double radius = 0;  // dp
        double hold = 0;
        double dry = 0;
        double appear = 0, fade = 0, end = 0;  // filled by the timeline
        friend bool operator==(const Residue&, const Residue&) = default;
    };

    // One round drop to draw.
    struct Drop {
        double x = 0, y = 0;
        double radius = 0;
        int angle = 0;  // light direction 0...23
        int glint = 0;  // 0...3
        double sx = 1, sy = 1;
        double rotation = 0;
        double alpha = 0;
        friend bool operator==(const Drop&, const Drop&) = default;
    };

    // One straight strip of wet glass from (ax, ay) down to (bx, by).
    struct Film {
        double ax = 0, ay = 0, bx = 0, by = 0;
        double alpha = 0;
        double width = 0;   // dp before narrowing
        double narrow = 1;  // factor on the width
        int side = 1;       // +1: the light lies at or right of the runner's start
        bool taper = false; // the film behind a head, not a trail segment

        struct Placement {
            double midX = 0, midY = 0, length = 0, angle = 0;
        };
        // Where the strip lies in view points for an artwork rectangle and density d; angle 0
        // runs straight down.
        Placement placement(const Rect& artwork, double density) const;
        friend bool operator==(const Film&, const Film&) = default;
    };

    // The glass shown in a layer tree (built with the tree: core/layertree/v2_rain_glass_layers.h).
    class Layers;

    using FilmBuffer = std::array<std::optional<Film>, trailSegments>;
    using DropBuffer = std::array<std::optional<Drop>, residueCount>;

    struct Life {
        bool active = false;
        int pane = 0;
        double radius = 0;
        double appear = 0, release = 0, exit = 0, end = 0;
        double x0 = 0, y0 = 0;
        double step = 1;   // spacing of the path samples, dp
        double width = 0;  // width of the wet trail, dp
        double glint = 0;
        double distance = 0;
        std::vector<double> xs;      // path x at distances 0, step, 2·step, ...
        std::vector<double> passes;  // when the drop passes each sample (the timeline)
        std::vector<Move> moves;
        std::vector<Residue> residues;

        // The same life with its pass times and residue times filled in.
        Life withTimeline() const;
        // (distance run, speed) at a time from the life's start.
        std::pair<double, double> travel(double at) const;
        // When the drop has run a distance: release for d <= 0, exit past the run.
        double time(double atDistance) const;
        // (x, dx/ds) of the path at a distance; the first sample before 0, the last segment
        // extended past the end.
        std::pair<double, double> sideOffset(double at) const;
        // The speed relative to the first move's cruise, at most 1.
        double relativeSpeed(double speed) const;
        // The head's stretch at a speed.
        double stretch(double speed) const;
        // +1 when the light lies at or right of the start point, else −1.
        int side(const V2RainGlass& model) const;
        // The trail segments at local time t; entry k mod 16 holds segment k, others are none.
        void films(FilmBuffer& buffer, double t, const V2RainGlass& model) const;
        friend bool operator==(const Life&, const Life&) = default;
    };

    struct Bead {
        bool active = false;
        double birth = 0, fade = 0, end = 0;
        double x = 0, y = 0;
        double radius = 0;
        double alpha = 0;
        double stretch = 1;
        int angle = 0;
        int glint = 0;
        double wipe = never;  // when a runner sweeps it away, from the life's start
        friend bool operator==(const Bead&, const Bead&) = default;
    };

    // spec: a "rainGlass" entry; referenceWidth W and sceneHeight H in dp; scenePeriod: the
    // scene's period, the default glass period. Never fails: input the manifest reader refuses
    // (negative, non-finite or oversized counts, a seed out of range, reversed ranges, no panes)
    // gives a model without the affected slots.
    V2RainGlass(const SceneNode& spec, double referenceWidth, double sceneHeight, double scenePeriod);

    // One model per "rainGlass" entry of a version-2 scene, in order; empty without a version-2
    // manifest, without the background in the asset list or without the list. It reads a loaded
    // package, so it is built with the package library, which sits above this one.
    static std::vector<V2RainGlass> models(const LoadedScene& scene);

    static std::uint64_t mix(std::uint64_t z);
    static std::uint64_t hash(std::uint64_t seed, std::uint64_t salt, std::uint64_t slot, std::uint64_t cycle);

    // The gust level in [gustMinimum, 1] at a scene time.
    double gust(double at) const;
    // The 24th of a turn from (x, y) towards the light.
    int direction(double x, double y) const;
    static int glintLevel(double glint);

    // Slot arithmetic (inline: every read of every slot starts here).
    static std::int64_t cycle(const Slot& slot, double time) {
        const double c = std::floor((time + slot.offset) / slot.duration);
        // Scene times are finite and small; the clamp only keeps a wild time from an undefined
        // conversion.
        if (!(c > -4e18)) return -4000000000000000000LL;
        if (!(c < 4e18)) return 4000000000000000000LL;
        return static_cast<std::int64_t>(c);
    }
    static double localTime(const Slot& slot, double time, std::int64_t cycle) {
        return slot.duration * ((time + slot.offset) / slot.duration - static_cast<double>(cycle));
    }
    static std::int64_t lifeNumber(const Slot& slot, std::int64_t cycle) {
        return ((cycle % slot.lives) + slot.lives) % slot.lives;
    }

    // Runner lives.
    Life life(int slot, std::int64_t lifeNumber) const;
    // The untimed life of a runner slot in a cycle (life number cycle mod lives). The reference
    // stays valid until the slot's life cache is next asked for another cycle.
    const Life& storedLife(int slot, std::int64_t cycle) const;
    // The slot's current timed life and the local time. The reference stays valid until the
    // next runnerLife call for the slot.
    std::pair<const Life&, double> runnerLife(int slot, double time) const;
    // How many untimed lives the lazy caches hold now (never more than their capacity).
    std::size_t heldLives() const;

    // Beads, heads, films and residues.
    Bead bead(int slot, std::int64_t cycle) const;
    double wipeTime(int pane, double x, double y, double radius, double birth, double end) const;
    std::optional<Drop> beadDrop(int slot, double time) const;
    // The drop of a given bead at a time from its life's start.
    std::optional<Drop> beadDrop(const Bead& bead, double localTime) const;
    double beadSteadyUntil(int slot, double time) const;
    std::optional<Drop> headDrop(const Life& life, double time) const;
    std::optional<Film> tailFilm(const Life& life, double time) const;
    void residueDrops(const Life& life, DropBuffer& buffer, double time) const;
    double runnerSteadyUntil(int slot, double time) const;

    // Images. Radii are quantised to 0.3 × 1.12^k dp.
    static int radiusStep(double radius);
    static double stepRadius(int step);
    static std::int64_t imageKey(const Drop& drop);
    static std::int64_t filmKey(const Film& film);
    // The cached drop image for a drop at density d (points per dp) and backing scale s; null
    // when it cannot be made or would be wider than largestImage.
    ImageRef dropImage(const Drop& drop, V2ImageCache& cache, double density, double scale) const;
    // The drop painting at the context's origin for a radius r in points, pixel radius ρ = s·r.
    void paintDrop(BitmapContext& context, int angle, int glint, double radius, double scale) const;
    // A fresh square bitmap of the painting, side ceil(3 + 2·r·s); null when not made.
    ImageRef drawDropImage(int angle, int glint, double radius, double scale) const;
    // Tapered film (48 px tall) and trail strip (4 px tall) of a width in points; null when not made.
    static ImageRef filmImage(int side, std::uint32_t highlight, const std::array<std::uint32_t, 3>& lens, double width,
                              double scale);
    static ImageRef trailImage(int side, std::uint32_t highlight, const std::array<std::uint32_t, 3>& lens,
                               double width, double scale);
    ImageRef filmImageFor(const Film& film, V2ImageCache& cache, double density, double scale) const;
    // The frame of a drop image of pixelWidth × pixelHeight for a drop, in view points.
    static Rect dropFrame(const Drop& drop, int pixelWidth, int pixelHeight, const Rect& artwork, double density,
                          double scale, bool pixelAligned);

    // Configuration (read-only after construction).
    std::vector<Rect> panes;
    std::uint64_t seed = 1;
    double alpha = 1;
    double period = 0;
    double trail = 2.5;
    Range beadRadius{0.6, 3.2};  // dp
    Range runnerRadius{3.0, 4.8};
    Range speed{18, 60};
    Point light;
    double reach = 0;
    double width = 0;
    double gustMinimum = 0.55;
    std::pair<double, double> gustCycles{3, 5};
    std::pair<double, double> gustPhases{0, 0};
    std::uint32_t highlight = 0xFFFFF1DC;
    std::array<std::uint32_t, 3> lens{0x8012111A, 0x66A06A5A, 0x7364608E};
    std::vector<Slot> beadSlots;
    std::vector<Slot> runnerSlots;
    std::vector<std::vector<int>> runnersByPane;
    std::vector<std::vector<int>> beadsByPane;

private:
    // A runner slot's lazily made untimed lives, direct-mapped by cycle: it holds as many
    // consecutive cycles as one bead's life can overlap, so a wipe search never evicts what it
    // still needs.
    struct LifeCache {
        std::vector<std::int64_t> lifeNumber;  // -1 when empty
        std::vector<Life> lives;
    };

    void readSpec(const SceneNode& spec, double referenceWidth, double sceneHeight, double scenePeriod);
    std::vector<Slot> makeSlots(std::int64_t count, double seconds, std::uint64_t salt) const;
    // Where a runner slot's life cache keeps a cycle.
    std::size_t cachePosition(int slot, std::int64_t cycle) const;
    // The life of a runner slot held at a cache position, made first when it holds another.
    const Life& cachedLife(int slot, std::size_t position, std::int64_t lifeNumber) const;

    std::int64_t beadCount_ = 0;
    double beadSeconds_ = 28;
    std::int64_t runnerCount_ = 0;
    double runnerSeconds_ = 36;

    mutable std::vector<LifeCache> lifeCaches_;
    mutable std::vector<std::int64_t> beadK_;
    mutable std::vector<Bead> beadNow_;
    mutable std::vector<std::int64_t> runnerK_;
    mutable std::vector<Life> runnerNow_;
};

}  // namespace zorvik
