#include "core/layertree/v2_rain_glass_layers.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/layertree/v2_set.h"

namespace zorvik {

namespace {

constexpr V2LayerClass rain = V2LayerClass::rain;

LayerRef child(Layer& container, const char* name, double scale) {
    auto layer = Layer::make();
    layer->setName(name);
    layer->setOpacity(0);
    layer->setContentsScale(scale);
    container.addSublayer(layer);
    return layer;
}

bool sameGeometry(const V2RainGlass::Drop& a, const V2RainGlass::Drop& b) {
    return V2RainGlass::imageKey(a) == V2RainGlass::imageKey(b) && a.x == b.x && a.y == b.y && a.sx == b.sx &&
           a.sy == b.sy && a.rotation == b.rotation;
}

bool sameStrip(const V2RainGlass::Film& a, const V2RainGlass::Film& b) {
    return a.ax == b.ax && a.ay == b.ay && a.bx == b.bx && a.by == b.by && a.width == b.width && a.side == b.side;
}

}  // namespace

V2RainGlass::Layers::Layers(std::shared_ptr<const V2RainGlass> glass, Layer& parent,
                            std::shared_ptr<V2ImageCache> imageCache, bool beadLayers, const Rect& art, double d,
                            double s)
    : model(std::move(glass)),
      artwork(art),
      density(d),
      scale(s),
      cache(imageCache ? std::move(imageCache) : std::make_shared<V2ImageCache>()),
      beadsAsLayers(beadLayers),
      placeholder(Layer::make()) {
    const std::size_t beadCount = model->beadSlots.size(), runnerCount = model->runnerSlots.size();
    beads.assign(beadCount, placeholder);
    heads.assign(runnerCount, placeholder);
    tails.assign(runnerCount, placeholder);
    LayerRow<trailSegments> noFilms;
    noFilms.fill(placeholder);
    films.assign(runnerCount, noFilms);
    LayerRow<residueCount> noResidues;
    noResidues.fill(placeholder);
    residues.assign(runnerCount, noResidues);
    beadState.assign(beadCount, std::nullopt);
    headState.assign(runnerCount, std::nullopt);
    tailState.assign(runnerCount, std::nullopt);
    filmState.assign(runnerCount, FilmBuffer{});
    residueState.assign(runnerCount, DropBuffer{});
    beadSteady.assign(beadCount, 0);
    runnerSteady.assign(runnerCount, 0);

    const std::vector<int> none;
    for (std::size_t p = 0; p < model->panes.size(); ++p) {
        const Rect pane = model->panes[p];
        const Rect frame{artwork.minX() + density * pane.minX(), artwork.minY() + density * pane.minY(),
                         density * pane.width, density * pane.height};
        auto container = Layer::make();
        container->setName("rainPane");
        container->setFrame(frame);
        container->setMasksToBounds(true);
        parent.addSublayer(container);
        containers.push_back(container);
        containerFrames_.push_back(frame);

        // Back to front: every runner's trail, the beads, the residues, the tails, the heads.
        const std::vector<int>& runners = p < model->runnersByPane.size() ? model->runnersByPane[p] : none;
        const std::vector<int>& paneBeads = p < model->beadsByPane.size() ? model->beadsByPane[p] : none;
        for (const int r : runners)
            for (LayerRef& layer : films[static_cast<std::size_t>(r)]) layer = child(*container, "rainTrail", scale);
        if (beadsAsLayers)
            for (const int i : paneBeads) beads[static_cast<std::size_t>(i)] = child(*container, "rainBead", scale);
        for (const int r : runners)
            for (LayerRef& layer : residues[static_cast<std::size_t>(r)])
                layer = child(*container, "rainResidue", scale);
        for (const int r : runners) tails[static_cast<std::size_t>(r)] = child(*container, "rainTail", scale);
        for (const int r : runners) heads[static_cast<std::size_t>(r)] = child(*container, "rainRunner", scale);
    }
}

Point V2RainGlass::Layers::paneOrigin(int pane) const {
    if (pane < 0 || static_cast<std::size_t>(pane) >= containerFrames_.size()) return {};
    const Rect& frame = containerFrames_[static_cast<std::size_t>(pane)];
    return {frame.minX(), frame.minY()};
}

void V2RainGlass::Layers::writeDrop(Layer& layer, const std::optional<Drop>& drop, std::optional<Drop>& state,
                                    int pane, bool forced, double epsilon) {
    if (!drop) {
        if (forced || state) V2Set::setOpacity(layer, 0, rain);
        state.reset();
        return;
    }
    const Drop& d = *drop;
    if (forced || !state || !sameGeometry(d, *state)) {
        if (const ImageRef image = model->dropImage(d, *cache, density, scale)) {
            if (forced || !state || imageKey(d) != imageKey(*state)) V2Set::setContents(layer, image, rain);
            const Rect f = dropFrame(d, image->width(), image->height(), artwork, density, scale, true);
            const Point origin = paneOrigin(pane);
            V2Set::setBounds(layer, {0, 0, f.width, f.height}, rain);
            V2Set::setPosition(layer, {f.midX() - origin.x, f.midY() - origin.y}, rain);
            V2Set::setTransform(layer,
                                d.rotation == 0 && d.sx == 1 && d.sy == 1
                                    ? Transform3D::identity()
                                    : Transform3D::rotation(d.rotation).scaled(d.sx, d.sy, 1),
                                rain);
        }
    }
    Drop next = d;
    if (forced || !state || std::abs(d.alpha - state->alpha) >= epsilon)
        V2Set::setOpacity(layer, static_cast<float>(d.alpha), rain);
    else
        next.alpha = state->alpha;  // small changes add up until they pass epsilon
    state = next;
}

void V2RainGlass::Layers::writeFilm(Layer& layer, const std::optional<Film>& film, std::optional<Film>& state,
                                    int pane, bool forced) {
    if (!film) {
        if (forced || state) V2Set::setOpacity(layer, 0, rain);
        state.reset();
        return;
    }
    const Film& f = *film;
    Film next = f;
    const bool relayout =
        forced || !state || !sameStrip(f, *state) || std::abs(f.narrow - state->narrow) > filmEpsilon;
    if (relayout) {
        if (const ImageRef image = model->filmImageFor(f, *cache, density, scale)) {
            const Film::Placement place = f.placement(artwork, density);
            const Point origin = paneOrigin(pane);
            V2Set::setContents(layer, image, rain);
            V2Set::setBounds(layer, {0, 0, f.narrow * image->width() / scale, place.length}, rain);
            V2Set::setPosition(layer, {place.midX - origin.x, place.midY - origin.y}, rain);
            V2Set::setTransform(layer, Transform3D::rotation(place.angle), rain);
        }
    } else {
        next.narrow = state->narrow;
    }
    if (forced || !state || std::abs(f.alpha - state->alpha) >= filmEpsilon)
        V2Set::setOpacity(layer, static_cast<float>(f.alpha), rain);
    else
        next.alpha = state->alpha;
    state = next;
}

void V2RainGlass::Layers::updateBeads(bool forced, double time) {
    if (!beadsAsLayers) return;
    const V2RainGlass& glass = *model;
    for (std::size_t i = 0; i < beads.size(); ++i) {
        if (!forced && beadSteady[i] > time) continue;
        const int slot = static_cast<int>(i);
        writeDrop(*beads[i], glass.beadDrop(slot, time), beadState[i], glass.beadSlots[i].pane, forced, beadEpsilon);
        beadSteady[i] = glass.beadSteadyUntil(slot, time);
    }
}

void V2RainGlass::Layers::updateRunners(bool forced, double time) {
    const V2RainGlass& glass = *model;
    for (std::size_t r = 0; r < heads.size(); ++r) {
        if (!forced && runnerSteady[r] > time) continue;
        const int slot = static_cast<int>(r);
        const int pane = glass.runnerSlots[r].pane;
        const auto [life, local] = glass.runnerLife(slot, time);
        writeDrop(*heads[r], glass.headDrop(life, local), headState[r], pane, forced, headEpsilon);
        life.films(filmBuffer_, local, glass);
        for (std::size_t k = 0; k < trailSegments; ++k)
            writeFilm(*films[r][k], filmBuffer_[k], filmState[r][k], pane, forced);
        writeFilm(*tails[r], glass.tailFilm(life, local), tailState[r], pane, forced);
        glass.residueDrops(life, residueBuffer_, local);
        for (std::size_t j = 0; j < residueCount; ++j)
            writeDrop(*residues[r][j], residueBuffer_[j], residueState[r][j], pane, forced, residueEpsilon);
        runnerSteady[r] = glass.runnerSteadyUntil(slot, time);
    }
}

}  // namespace zorvik
