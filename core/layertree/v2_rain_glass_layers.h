#pragma once

// One rain glass in a display's layer tree: a clipping container per pane holding a fixed set of
// layers per slot (trail segments, beads, residues, tails, heads), and the per-tick writers that
// show the model's drops and films in them. Each writer remembers what it last wrote to each
// layer and a per-slot time until which the slot cannot change, so a quiet glass costs one
// comparison per slot and tick; every write goes through the guarded setters under the class
// `rain`. Positions are view points from the top-left, like the model's y. Main thread only,
// inside the caller's transaction.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "core/simulations/v2_image_cache.h"
#include "core/simulations/v2_rain_glass.h"
#include "platform/layers/layer.h"

namespace zorvik {

class V2RainGlass::Layers final {
public:
    static constexpr double beadEpsilon = 0.035;     // beads only fade
    static constexpr double headEpsilon = 0.002;
    static constexpr double residueEpsilon = 0.02;
    static constexpr double filmEpsilon = 0.004;     // film opacity and narrowing

    template <std::size_t N>
    using LayerRow = std::array<LayerRef, N>;

    // Builds the containers (added to `parent`, pane order) and their children, all at opacity 0.
    // Without a cache a new empty one is used. beadsAsLayers false: the pane's beads are drawn by
    // a rain zone, and no bead layers are made.
    Layers(std::shared_ptr<const V2RainGlass> model, Layer& parent, std::shared_ptr<V2ImageCache> cache,
           bool beadsAsLayers, const Rect& artwork, double density, double scale);

    // Writes every runner slot whose steady time has come (every slot when forced).
    void updateRunners(bool forced, double time);
    // The same for bead slots; nothing when the beads are not layers.
    void updateBeads(bool forced, double time);

    // The per-layer writers: the drop or film (none: hide) into a layer of a pane, against what
    // the layer was last given (`state`, updated).
    void writeDrop(Layer& layer, const std::optional<Drop>& drop, std::optional<Drop>& state, int pane, bool forced,
                   double epsilon);
    void writeFilm(Layer& layer, const std::optional<Film>& film, std::optional<Film>& state, int pane, bool forced);

    // ---- What the writers hold; read by tests and diagnostics, written only here ----
    std::shared_ptr<const V2RainGlass> model;
    Rect artwork;
    double density = 1;
    double scale = 1;
    std::shared_ptr<V2ImageCache> cache;
    bool beadsAsLayers = true;

    std::vector<LayerRef> beads, heads, tails;  // per slot; a slot without a layer holds `placeholder`
    std::vector<LayerRow<trailSegments>> films;
    std::vector<LayerRow<residueCount>> residues;
    std::vector<LayerRef> containers;
    LayerRef placeholder;  // in no tree

    std::vector<std::optional<Drop>> beadState, headState;
    std::vector<std::optional<Film>> tailState;
    std::vector<FilmBuffer> filmState;
    std::vector<DropBuffer> residueState;
    std::vector<double> beadSteady, runnerSteady;

private:
    // The container frame of a pane; a zero origin for a pane the glass does not have.
    Point paneOrigin(int pane) const;

    std::vector<Rect> containerFrames_;
    FilmBuffer filmBuffer_;
    DropBuffer residueBuffer_;
};

}  // namespace zorvik
