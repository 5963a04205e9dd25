#pragma once

// The falling-leaf model of a "LEAF" atmosphere entry: leaves cut from a sprite sheet are born
// at authored source points, fall and drift across a region, sway, wobble, spin, rock or tumble,
// foreshorten and fade. Each leaf lives through lives of equal length whose parameters come from
// a hash of (seed, leaf, life number modulo lives); the lives, the gust and every phase close
// exactly over the scene's period, so leaf i at t and at t + period is the same.
//
// Built once per entry; afterwards a pure, allocation-free function of (leaf, time).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"

namespace zorvik::V2Particles {

struct LeafModel {
    struct Cell {
        double width = 0;
        double height = 0;
        std::optional<int> back;  // the cell showing the leaf's other side
        Rect rect;                // sheet pixels
    };

    struct Life {
        Point origin;
        int cell = 0;
        double length = 0, travel = 0, fall = 0, sway = 0, swayRate = 0, swayPhase = 0, wobble = 0, spin = 0, angle = 0,
               flipRate = 0, flipPhase = 0, rock = 0, foreRate = 0, forePhase = 0;
        bool tumbling = false;
    };

    struct Pose {
        Point position;
        double alpha = 0;
        double angle = 0;
        double scaleX = 1;
        double scaleY = 1;  // negative while the leaf shows its other side
        int cell = 0;
        double width = 0;   // points
        double height = 0;  // points
    };

    struct Gust {
        double minimum = 0, p1 = 0, p2 = 0, f1 = 0, f2 = 0;
    };

    Rect region;
    int count = 0;
    std::int64_t seed = 1;
    double alpha = 1;
    double life = 0;    // seconds
    double size = 0;    // points
    double jitter = 0;  // points
    double travel = 0;  // points
    double fall = 0;    // points
    double tumble = 0.5;
    std::int64_t lives = 1;
    std::array<bool, 4> interior{};  // left, top, right, bottom
    std::vector<Point> sources;
    std::vector<Cell> cells;
    std::vector<double> phases;
    std::optional<Gust> gust;

    LeafModel(const SceneNode& spec, const Rect& region, const Rect& artwork, double density, double loop,
              double period);

    // False for entries a version-2 reader would refuse and the formulas cannot draw (no sources
    // or cells, a back cell outside the list, a life that is not a positive finite length):
    // callers skip such an entry.
    bool usable() const;

    // (life number, progress 0 ..< 1) of leaf `index` at a scene time.
    std::pair<std::int64_t, double> cycle(int index, double time) const;
    Life lifeOf(int index, std::int64_t cycle) const;
    Pose pose(int index, std::int64_t cycle, const Life& life, double progress) const;
    Pose pose(int index, double time) const;
    // The gust-weighted sideways progress over `elapsed` seconds of a life that began at
    // `start`; elapsed / life without a gust, averaging 1 over a whole life with one.
    double driftProgress(double start, double elapsed) const;

    // The hash keys of a leaf's phase and of one of its lives.
    static std::uint64_t phaseKey(int index);
    static std::uint64_t lifeKey(int index, std::int64_t k);
};

}  // namespace zorvik::V2Particles
