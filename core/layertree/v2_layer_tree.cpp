#include "core/layertree/v2_layer_tree.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>

#include "core/layertree/layer_tree_refusals.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_layer_tree_build.h"
#include "core/package/manifest_v2.h"
#include "core/package/motion_error.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_zone_varying.h"
#include "platform/layers/transaction.h"

namespace zorvik {

namespace {

const std::vector<SceneNode> noNodes;

const std::vector<SceneNode>& zoneNodes(const LoadedScene& scene) {
    return scene.v2() ? scene.v2()->zones : noNodes;
}

bool isFieldEntry(const SceneNode& zone) {
    const V2ZoneKindRef kind = V2ZoneKinds::of(zone);
    return kind && kind->isField();
}

bool variantIn(const std::string& variant, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (variant == name) return true;
    return false;
}

}  // namespace

bool V2CadenceGate::operator()(bool forced, double time) {
    const std::int64_t slot = V2SceneGrid::slot(time, rate);
    if (!forced && lastSlot == slot) return false;
    lastSlot = slot;
    return true;
}

V2LayerTree::V2LayerTree(const Arguments& a)
    : root_(Layer::make()),
      effects_(Layer::make()),
      animationClock_(Layer::make()),
      metalContainer_(Layer::make()),
      midground_(Layer::make()),
      epoch_(a.epoch),
      motion_(a.theme->scene(), {a.width, a.height}, a.fit, a.tuning),
      variant_(a.variant),
      services_(a.services),
      simulations_(a.simulations) {}

V2LayerTree::~V2LayerTree() = default;

std::shared_ptr<V2LayerTree> V2LayerTree::make(const Arguments& arguments) {
    if (!arguments.theme || !arguments.still) throw std::invalid_argument("a layer tree needs a theme and a still");
    std::shared_ptr<V2LayerTree> tree(new V2LayerTree(arguments));
    tree->construct(arguments);
    return tree;
}

void V2LayerTree::construct(const Arguments& a) {
    const LoadedScene& scene = *a.theme->scene();
    Build build{*a.theme, scene, scene.v2(), scene.manifest().scene, a.still, a.flowURL, a.resources, a.scale,
                a.tuning, a.metalFireflyZones, a.rainEnabled};
    const bool isV2 = build.v2 != nullptr;
    const bool fieldScene = isV2 && hasFieldMode(build.v2->zones);

    // Grid rate and lighting mode.
    if (!isV2) {
        gridFPS_ = 0;
    } else if (fieldScene) {
        gridFPS_ = 24;
    } else {
        gridFPS_ = variant_ == "grid20" ? 20 : variant_ == "grid12" ? 12 : variant_ == "grid24" ? 24 : 0;
    }
    sceneGrid_ = V2SceneGrid(std::max(gridFPS_, 1.0));
    if (fieldScene) {
        localLighting_ = true;
        detachedBlinks_ = variant_ != "local-light" && !build.node.member("blinks").arrayValue().empty();
    } else if (isV2) {
        localLighting_ = variantIn(variant_, {"local-light", "local-detached", "grid24", "grid20", "grid12"});
        detachedBlinks_ = localLighting_ && variant_ != "local-light";
    }

    // Everything the tree refuses of a package, before anything is built: the install road runs
    // the same refusals, so an installed package is one that plays.
    checkLayerTreeAccepts(scene, gridFPS_ > 0);

    // Scalars.
    artwork_ = motion_.artworkRect();
    loop_ = motion_.loopSeconds();
    particleCount_ = sumOfCounts(build.node.member("atmosphere").arrayValue(), 0);
    spriteCount_ = sumOfPlacements(build.node.member("sprites").arrayValue(), 0);
    drifterCount_ = static_cast<int>(build.node.member("drifters").arrayValue().size());
    flockCount_ = sumOfCounts(build.node.member("flocks").arrayValue(), 0);

    // Containers.
    const Rect bounds{0, 0, a.width, a.height};
    Transaction::Scope transaction;
    root_->setFrame(bounds);
    root_->setMasksToBounds(true);
    artworkLayer_ = Layer::make();
    artworkLayer_->setFrame(bounds);
    artworkLayer_->setContentsScale(a.scale);
    artworkLayer_->setOpaque(true);
    if (hasOpaqueFieldZone(build.theme)) {
        artworkLayer_->setContents(a.still);
        artworkLayer_->setContentsGravity(ContentsGravity::resizeAspectFill);
    } else {
        const SurfaceRef backdrop = V2StaticSurface::surface(a.still, a.resources);
        artworkLayer_->setContents(backdrop);
        if (backdrop->isInMemory()) build.backdrop = backdrop;
    }
    for (const LayerRef& layer : {artworkLayer_, midground_, metalContainer_, animationClock_}) {
        if (layer != artworkLayer_) layer->setFrame(bounds);
        root_->addSublayer(layer);
    }
    effects_->setFrame(bounds);
    effects_->setMasksToBounds(true);
    animationClock_->addSublayer(effects_);

    // Reduce Motion without a field zone: the still alone.
    if (a.reduceMotion && !fieldScene) {
        staticMode_ = true;
        pause(0);
        return;
    }

    buildZones(build);

    manualLight_ = isV2 && a.metalFireflyZones;
    lightFormula_ = [motion = motion_](double t) { return motion.lightAmounts(t); };
    lightRuns_ = variant_.rfind("ca-", 0) != 0 || variant_ == "ca-light";

    build.motion = std::make_shared<const V2Motion>(motion_);
    build.loopTimes = motion_.loopSampleTimes(loop_, true);

    // The sky: two plain layers always; a container only when some module draws in the sky.
    build.skyStars = Layer::make();
    build.skyDrifters = Layer::make();
    const LayerRef& skyStars = build.skyStars;
    const LayerRef& skyDrifters = build.skyDrifters;
    if (hasSkyLayer(build.node.member("drifters").arrayValue()) ||
        (isV2 && (hasSkyLayer(build.node.member("twinkles").arrayValue()) ||
                  hasSkyLayer(build.node.member("shootingStars").arrayValue())))) {
        skyContainer_ = Layer::make();
        skyContainer_->setFrame(bounds);
        effects_->addSublayer(skyContainer_);
        for (const LayerRef& layer : {skyStars, skyDrifters}) {
            layer->setFrame(bounds);
            skyContainer_->addSublayer(layer);
        }
    }

    blinkContainer_ = Layer::make();
    blinkContainer_->setFrame(bounds);
    effects_->addSublayer(blinkContainer_);
    effectGroup_ = "blinks";
    buildBlinks(build);
    effectGroup_ = "other";

    frontContainer_ = Layer::make();
    frontContainer_->setFrame(bounds);

    buildFlipbooks(build);
    buildSwimmers(build);
    buildFoam(build);
    buildRings(build);
    effectGroup_ = "fireflies";
    buildAtmosphere(build);
    effectGroup_ = "other";
    buildRainGlass(build);
    buildSprites(build);
    buildDrifters(build);
    buildFlocks(build);
    buildSteam(build);
    buildTwinkles(build);
    buildShootingStars(build);

    effects_->addSublayer(frontContainer_);
    // With the rings in their zones, each zone's layer learns where its frames can differ.
    for (const V2ZoneRef& zone : zones_)
        if (zone->layer) zone->layer->setVaryingContentsRect(V2ZoneVarying::rect(*zone));

    effectGroup_ = "light";
    buildLight(build);
    effectGroup_ = "other";

    registerClassLayers(root_);
    pause(0);
    if (a.reduceMotion) setStaticMode(true);
}

void V2LayerTree::buildZones(Build& build) {
    const bool noWater = variant_ == "no-water";
    const auto request = [&](const SceneNode* node) {
        V2ZoneServices::ZoneRequest r;
        r.motion = &motion_;
        r.still = build.still;
        r.backdrop = build.backdrop;
        r.flowURL = build.flowURL;
        r.zoneNode = node;
        r.resources = build.resources;
        r.scale = build.scale;
        return r;
    };
    if (!noWater) water_ = services_.make(request(nullptr));

    if (build.v2) {
        const std::string waterId = build.v2->waterZone().member("id").stringValue();
        for (const SceneNode& z : build.v2->zones) {
            const V2ZoneKindRef kind = V2ZoneKinds::of(z);
            if (noWater && kind && kind->isWaterSurface()) continue;
            if (kind && kind->breathes() && !build.tuning.breath) continue;
            V2ZoneRef zone;
            if (z.member("id").stringValue() == waterId) {
                zone = water_;
            } else if (kind && kind->isField()) {
                V2ZoneServices::FieldRequest field;
                field.zoneNode = &z;
                field.motion = &motion_;
                field.still = build.still;
                field.resources = build.resources;
                field.scale = build.scale;
                zone = services_.initField(field);
            } else {
                zone = services_.initSpec(request(&z));
            }
            if (zone) zones_.push_back(zone);
        }
    } else if (water_) {
        zones_.push_back(water_);
    }

    const SceneNode light = build.node.member("light");
    for (const V2ZoneRef& zone : zones_) {
        metalContainer_->addSublayer(zone->layer);
        const auto* field = zone->hasFieldPass() ? zone->modelAs<V2FieldModel>() : nullptr;
        if (auto* state = zone->stateAs<V2FieldZoneState>(); field && state && field->spec.isOpaque()) {
            // The opaque field covers the whole view once it shows, so the still can go.
            state->onFirstPublication = [artwork = std::weak_ptr<Layer>(artworkLayer_)] {
                if (const LayerRef layer = artwork.lock()) layer->setContents({});
            };
        }
        V2WaterSurface* water = V2WaterSurface::of(*zone);
        if (localLighting_ && zone->isWaterSurface() && water && !light.isNull()) {
            const double amount = light.number("amount", 0), cycles = light.number("cyclesPerLoop", 1),
                         phase = light.number("phase", 0), loop = motion_.loopSeconds();
            water->lightGain = [=](double t) {
                return 1.5 * amount * std::sin(t * 2 * std::numbers::pi * cycles / loop + phase);
            };
        }
    }
}

// ---- Queries ----

bool V2LayerTree::hasFieldZone() const {
    return std::any_of(zones_.begin(), zones_.end(), [](const V2ZoneRef& z) { return z->hasFieldPass(); });
}

ColorSpace V2LayerTree::outputColorSpace() const {
    for (const V2ZoneRef& zone : zones_)
        if (zone->hasFieldPass()) return zone->colorSpace;
    return ColorSpace::sRGB();
}

bool V2LayerTree::hasOpaqueField(const DesktopTheme& theme) { return hasOpaqueFieldZone(theme); }

V2CadenceGate V2LayerTree::makeCadenceGate(double fps, bool halve) const {
    return V2CadenceGate{std::max(halve ? gridFPS_ * 0.5 : fps, 1.0), std::nullopt};
}

bool V2LayerTree::hasOpaqueFieldZone(const DesktopTheme& theme) {
    for (const SceneNode& zone : zoneNodes(*theme.scene()))
        if (isFieldEntry(zone) && zone.member("composite").stringValue() == "opaque") return true;
    return false;
}

bool V2LayerTree::hasFieldMode(const std::vector<SceneNode>& zones) {
    return std::any_of(zones.begin(), zones.end(), isFieldEntry);
}

bool V2LayerTree::hasSkyLayer(const std::vector<SceneNode>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [](const SceneNode& n) { return n.member("layer").stringValue() == "sky"; });
}

int V2LayerTree::sumOfCounts(const std::vector<SceneNode>& nodes, int start) {
    double sum = start;
    for (const SceneNode& node : nodes) sum += std::trunc(node.number("count", 0));
    return static_cast<int>(std::clamp(sum, -2147483648.0, 2147483647.0));
}

int V2LayerTree::sumOfPlacements(const std::vector<SceneNode>& nodes, int start) {
    std::size_t sum = static_cast<std::size_t>(start);
    for (const SceneNode& node : nodes) sum += node.member("placements").arrayValue().size();
    return static_cast<int>(sum);
}

}  // namespace zorvik
