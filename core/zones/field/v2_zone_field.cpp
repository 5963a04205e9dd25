// V2FieldZone: a zone whose frames a field pass draws, and its "field" diagnostics.

#include <algorithm>
#include <cmath>
#include <string>

#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/fields/v2_field_spec.h"
#include "core/simulations/v2_random.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "core/zones/field/v2_field_zone.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_geometry.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

using V2ZoneGeometry::backingRect;
using V2ZoneGeometry::intersection;
using V2ZoneGeometry::shared;

namespace {

// Exact comparison: 0.5 matches only an exact 0.5, which doubles represent exactly.
bool isOneOf(double value, std::initializer_list<double> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// ("pool", 7) gives "pool-7".
std::string objectIdentity(const char* kind, std::uint64_t id) { return std::string(kind) + "-" + std::to_string(id); }

// The request of a field built for its GL pass on the CPU backend: nothing shared with the
// apply's in-memory passes and pools.
V2FieldZoneRequest onGL(V2FieldZoneRequest request) {
    // The GL-built zone then neither reads nor fills the apply's in-memory passes and pools, and
    // it gets a device.
    request.inMemory = false;
    request.passes = nullptr;
    request.pools = nullptr;
    return request;
}

std::shared_ptr<V2Zone> buildField(const V2FieldZoneRequest& request, const V2FieldSpec& spec);

}  // namespace

std::shared_ptr<V2Zone> V2FieldZone::make(const V2ZoneInputs& in) {
    // Field zones exist only in version-2 scenes.
    if (!in.scene || !in.scene->isV2 || !in.spec) throw MotionError::invalid();
    const V2ZoneScene& scene = *in.scene;
    V2FieldZoneRequest request;
    request.node = *in.spec;
    request.scenePeriod = scene.period;
    request.viewport = scene.viewSize;
    request.artwork = scene.artwork;
    request.painting = in.still;
    request.paintingIdentity = in.stillIdentity;
    request.sceneImage = scene.image;
    request.scale = in.scale;
    request.overrides = scene.fieldOverrides;
    // Without resources the maps stay null and inMemory stays false: nothing is shared, and the
    // zone is built for the GPU.
    if (in.resources) {
        request.passes = &in.resources->fieldPasses;
        request.pools = &in.resources->zoneSurfaces;
        request.inMemory = in.resources->inMemory;
    }
    return make(request);
}

std::shared_ptr<V2Zone> V2FieldZone::make(const V2FieldZoneRequest& request) {
    // The spec is parsed once, before either builder runs, so its ManifestV2Error comes first.
    // Both builders share it.
    const V2FieldSpec spec(request.node, request.scenePeriod);
    // A field whose style has a CPU form is built in memory for the CPU backend.
    return V2CpuPasses::build(request.inMemory, spec.style && spec.style->cpu,
                              [&] { return buildField(request, spec); },
                              [&] { return buildField(onGL(request), spec); });
}

namespace {

std::shared_ptr<V2Zone> buildField(const V2FieldZoneRequest& request, const V2FieldSpec& spec) {
    auto zone = std::make_shared<V2Zone>();
    zone->layer = Layer::make();

    const Rect viewport{0, 0, request.viewport.width, request.viewport.height};
    // An opaque field spans the whole viewport. Any other field uses the node's "region" placed
    // within the artwork.
    const Rect region = spec.isOpaque() ? viewport : V2Random::regionIn(request.artwork, request.node.member("region"));
    const Rect clipped = intersection(region, viewport);
    // A region wholly outside the viewport yields no zone.
    if (clipped.isEmpty()) return nullptr;

    const V2FieldOverrides& o = request.overrides;
    // Overrides win over the spec for rate, scale and colour. The finish comes from the overrides
    // alone.
    const double rate = o.rate.value_or(spec.fps);
    const double renderScale = o.scale.value_or(spec.renderScale);
    const V2FieldColor color = o.color.value_or(spec.color);
    const V2FieldFinish finish = o.finish;
    // Only 8, 12 or 24 fps and scales of 0.25, 0.5 or 1 pass. An override rate of 30 throws
    // invalid.
    if (!isOneOf(rate, {8, 12, 24}) || !isOneOf(renderScale, {0.25, 0.5, 1})) throw MotionError::invalid();

    const double s = request.scale;
    const bool inMemory = request.inMemory;
    const Rect box = backingRect(clipped, s);
    // In memory, zone->device stays null. The pass then takes its CPU path, and the placeholder
    // below is made in memory.
    if (!inMemory) zone->device = sharedMetalDevice();
    const auto nodeId = request.node.member("id");
    zone->id = nodeId.isString() ? nodeId.stringValue() : "";
    zone->kind = v2FieldKind();
    zone->mode = zone->kind->mode();
    zone->fps = rate;
    zone->period = spec.period;
    zone->cadence = V2ZoneCadence(rate, true);
    zone->contentSpeed = 1'000'000;
    zone->colorSpace = zorvik::colorSpace(color);

    // The key joins everything the pass and pool depend on, so zones with equal keys may share
    // them. A non-opaque field includes the painting's identity, and an opaque one writes "none".
    const std::string key = "field:" + spec.key + ":" + V2FieldModel::rectText(region) + ":" +
                            V2FieldModel::rectText(box) + ":" + numberText(s) + ":" + numberText(renderScale) + ":" +
                            std::string(rawValue(color)) + ":" + std::string(rawValue(finish)) + ":" +
                            (spec.isOpaque() ? std::string("none") : request.paintingIdentity);

    const std::shared_ptr<V2FieldPass> pass = shared(request.passes, key, [&] {
        ImageRef mask;
        if (!spec.isOpaque()) {
            // The mask is looked up by its asset key. Either a missing key or a missing lookup
            // leaves it null.
            if (spec.mask && request.sceneImage) mask = request.sceneImage(*spec.mask);
            // Without its mask a hybrid field would composite over an undefined painting across
            // its whole box: refuse it rather than show that.
            if (!mask || !request.painting) throw MotionError::invalid();
        }
        // The domain is the unclipped region in backing pixels, while box comes from the clipped
        // one. A region at x = -10 with scale 2 gives a domain at x = -20.
        const Rect domain{region.x * s, region.y * s, region.width * s, region.height * s};
        return std::make_shared<V2FieldPass>(spec, spec.isOpaque() ? nullptr : request.painting, mask, zone->device,
                                             color, finish, box, domain, request.artwork, s, renderScale);
    });
    zone->glPass = pass;
    zone->model = pass->model();
    auto state = std::make_shared<V2FieldZoneState>();
    state->grain = pass->grainPool;
    zone->state = state;
    // The model's size: the box for a native finish, the forms target for a direct one. The pool
    // below is sized to it.
    zone->pixelSize = pass->model()->targetPixelSize();
    zone->maskTexture = pass->mask;

    zone->surfaces = V2ZoneSurfacePool::shared(request.pools, key, [&] {
        // Three slots per pool, in memory or on the device to match the pass.
        auto pool = inMemory ? V2ZoneSurfacePool::makeInMemory(color, 3, zone->pixelSize.width, zone->pixelSize.height)
                             : std::make_shared<V2ZoneSurfacePool>(zone->device, color, 3, zone->pixelSize.width,
                                                                   zone->pixelSize.height);
        // An opaque field covers every pixel it draws: the compositor may skip what lies under it.
        for (const auto& slot : pool->slots()) slot.surface->setOpaque(spec.isOpaque());
        return pool;
    });

    try {
        const gpu::TextureDescriptor placeholder{gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 1, 1, 1,
                                                 gpu::shaderRead};
        // A 1×1 placeholder background, made on whichever backend the zone uses.
        zone->background =
            zone->device ? zone->device->makeTexture(placeholder) : gpu::Texture::makeInMemory(placeholder);
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }

    const LayerRef& layer = zone->layer;
    layer->setName("field");
    layer->setOpaque(spec.isOpaque());
    layer->setContentsScale(s);
    // Box back in points: a box at x = 200 with scale 2 puts the frame at x = 100.
    layer->setFrame({box.x / s, box.y / s, box.width / s, box.height / s});
    layer->setMinificationFilter(ScalingFilter::linear);
    layer->setMagnificationFilter(ScalingFilter::linear);

    // A grain sublayer exists only for a pass with a grain surface, and it spans the field layer's
    // bounds.
    if (const auto grainSurface = pass->grainSurface()) {
        auto grain = Layer::make();
        grain->setName("fieldGrain");
        grain->setFrame(layer->bounds());
        grain->setContentsScale(s);
        grain->setContents(grainSurface);
        layer->addSublayer(grain);
        state->grainLayer = std::move(grain);
    }
    return zone;
}

}  // namespace

nlohmann::ordered_json V2FieldZone::diagnostics(const V2Zone& zone) {
    // Zones without a field pass, or whose model is not a field model, get null.
    const V2FieldModel* model = zone.hasFieldPass() ? zone.modelAs<V2FieldModel>() : nullptr;
    if (!model) return nullptr;
    const V2FieldModel& field = *model;
    const V2FieldZoneState* state = zone.stateAs<V2FieldZoneState>();
    const V2Zone::Statistics s = zone.statistics();
    // A field drawn on the GPU keeps floating-point targets; one drawn on the CPU keeps none, and
    // its configuration is not hashed.
    const bool onGpu = zone.device != nullptr;
    nlohmann::ordered_json d;
    d["style"] = field.spec.style ? std::string(field.spec.style->name) : std::string();
    d["styleVersion"] = field.spec.version;
    d["configurationHash"] = onGpu ? field.identityKey() : std::string();
    d["seed"] = field.spec.seed;
    d["configuredFPS"] = zone.fps;
    d["effectiveFPS"] = zone.cadence.fps;
    d["renderScale"] = field.renderScale;
    d["colorSpace"] = rawValue(field.color);
    d["finishMode"] = rawValue(field.finish);
    d["surfaceBytes"] = zone.surfaces ? zone.surfaces->totalBytes() : 0;
    d["scratchBytes"] = onGpu ? field.targetBytes() : 0;
    d["maskBytes"] = field.paintingPixels ? field.maskBytes() : 0;
    d["paintingBytes"] = field.hasMask() ? field.paintingBytes() : 0;
    d["grainBytes"] = state && state->grain ? state->grain->totalBytes() : 0;
    d["sharedPoolIdentity"] = zone.surfaces ? objectIdentity("pool", zone.surfaces->id()) : "none";
    d["sharedPassIdentity"] = objectIdentity("pass", field.id());
    d["publications"] = s.presented;
    d["staleFrames"] = s.obsoleteCompletions;
    d["surfaceUnavailableAttempts"] = s.surfaceBusySkips;
    d["frozenFrame"] = zone.frozenFrame;
    d["posterTime"] = zone.posterTime();
    // Null until a frame has been published.
    d["sampleTime"] = zone.publishedTime ? nlohmann::ordered_json(*zone.publishedTime) : nlohmann::ordered_json(nullptr);
    // Always the text "unavailable", not a number.
    d["fieldGPUSeconds"] = "unavailable";
    d["resolveGPUSeconds"] = s.totalGPU;
    return d;
}

}  // namespace zorvik
