/*
 * Renders frames of a theme's scene for offline use. The constructor builds one zone per manifest
 * zone node, or one from the scene's single "waterSurface" node, and then one per swimmer that has
 * an underwater setup and a body image. If any zone needs a field pass, every frame is delegated
 * to a production renderer. Otherwise each frame is composed on the CPU: the still background,
 * then each zone's offline image at its frame, then the reference renderer's modules. Any error
 * the reference renderer recorded during that frame is rethrown at the end.
 */
#include "core/reference/v2_offline_renderer.h"

#include <cmath>
#include <numbers>

#include "base/motion_error.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_simulation_services.h"
#include "core/layertree/v2_tuning.h"
#include "core/layertree/v2_zone_services.h"
#include "core/zones/water/v2_water_surface.h"
#include "core/reference/scene_renderer.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/simulations/v2_swimmer.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/color_spaces.h"

namespace zorvik {

namespace {

// Null when the scene has no image under that key.
ImageRef sceneImage(const LoadedScene& scene, const std::string& key) {
    const auto found = scene.images().find(key);
    return found == scene.images().end() ? nullptr : found->second;
}

// A water zone's own light: amount × 1.5 × sin(t × 2π cycles / loop + phase), from the scene's
// "light" node (none when it has none).
std::function<double(double)> localLightGain(const SceneNode& scene) {
    const SceneNode light = scene.member("light");
    if (light.isNull()) return nullptr;
    const double amount = light.number("amount", 0) * 1.5;
    // Defaults are one cycle per loop and a 12-s loop. With amount 0.4 and phase 0, the gain is
    // 0.6 × sin(t × 0.5236), which is 0.6 at t = 3.
    const double speed = 2 * std::numbers::pi * light.number("cyclesPerLoop", 1) / scene.number("loopSeconds", 12);
    const double phase = light.number("phase", 0);
    return [amount, speed, phase](double t) { return amount * std::sin(t * speed + phase); };
}

}  // namespace

V2OfflineRenderer::V2OfflineRenderer(std::shared_ptr<const DesktopTheme> theme, const std::filesystem::path& flowURL,
                                     bool localWaterLight, double width, double height, double scale)
    : theme_(std::move(theme)), size_{width, height}, scale_(scale), localWaterLight_(localWaterLight) {
    // This check comes first because everything below reads the scene through the theme.
    if (!theme_) throw std::invalid_argument("an offline renderer needs a theme");
    // The still and its bitmap are made at this size: refuse what the production renderer refuses.
    V2ProductionRenderer::pixelSide(width, scale);
    V2ProductionRenderer::pixelSide(height, scale);
    const std::shared_ptr<LoadedScene>& scene = theme_->scene();
    reference_ = std::make_unique<SceneRenderer>(scene);
    const V2Motion motion(scene, size_, false, V2Tuning::current());
    artwork_ = motion.artworkRect();
    background_ = V2LayerTree::stillImage(*theme_, false, width, height, scale);

    const V2ZoneServices services = V2ZoneServices::standard();
    // What every water-type and swimmer zone is made from; each adds its node or pass.
    const auto zoneRequest = [&](V2SceneResources* resources) {
        V2ZoneServices::ZoneRequest request;
        request.motion = &motion;
        request.still = background_;
        request.flowURL = flowURL;
        request.resources = resources;
        request.scale = scale;
        return request;
    };
    std::vector<SceneNode> nodes;
    // Without a v2 manifest the single node may be null. It is then no object and goes to
    // `initSpec`, and a null zone from there is skipped below.
    if (const ManifestV2* v2 = scene->v2())
        nodes = v2->zones;
    else
        nodes.push_back(scene->manifest().scene.member("waterSurface"));
    const SceneNode& sceneNode = scene->manifest().scene;
    for (const SceneNode& node : nodes) {
        V2ZoneRef zone;
        // Field kinds get neither flowURL nor resources, only the zone node, the motion, the still
        // and the scale.
        if (const V2ZoneKindRef kind = node.isObject() ? V2ZoneKinds::of(node) : nullptr; kind && kind->isField()) {
            V2ZoneServices::FieldRequest request;
            request.zoneNode = &node;
            request.motion = &motion;
            request.still = background_;
            request.scale = scale;
            zone = services.initField(request);
        } else {
            V2ZoneServices::ZoneRequest request = zoneRequest(nullptr);
            request.zoneNode = &node;
            zone = services.initSpec(request);
        }
        if (!zone) continue;
        // The scene's light replaces a water zone's gain only when local water light is on and the
        // scene has a "light" node.
        if (V2WaterSurface* water = V2WaterSurface::of(*zone); localWaterLight_ && zone->isWaterSurface() && water)
            if (auto gain = localLightGain(sceneNode)) water->lightGain = std::move(gain);
        zones_.push_back(std::move(zone));
    }

    const V2SimulationServices simulations = V2SimulationServices::available();
    const auto swimmers = V2Swimmer::models(*scene);
    // Here i is the swimmer's position in the full model list, so skipped swimmers still use up
    // their index.
    for (std::size_t i = 0; i < swimmers.size(); ++i) {
        const auto& swimmer = swimmers[i];
        const auto& underwater = swimmer->underwater();
        if (!underwater || swimmer->files().empty()) continue;
        const ImageRef body = sceneImage(*scene, swimmer->files().front());
        if (!body) continue;
        V2ZoneRef water;
        // The swimmer is tied to the first water-surface zone with its id. With no id, or no
        // match, it gets a null water zone.
        if (underwater->zone)
            for (const V2ZoneRef& zone : zones_)
                if (zone->id == *underwater->zone && zone->isWaterSurface()) {
                    water = zone;
                    break;
                }
        const ImageRef fin = swimmer->tail() ? sceneImage(*scene, swimmer->tail()->file) : nullptr;
        // All swimmer zones share one resource set, owned by this renderer.
        V2ZoneServices::ZoneRequest request = zoneRequest(&swimmerResources_);
        request.swimmerPass = simulations.swimmerPass({swimmer, static_cast<int>(i), water, background_, body, fin,
                                                       &swimmerResources_, artwork_, motion.pointsPerDp(), scale});
        if (V2ZoneRef zone = services.make(request)) zones_.push_back(std::move(zone));
    }

    // A single production renderer serves every field zone, so the loop stops at the first one.
    for (const V2ZoneRef& zone : zones_)
        if (zone->hasFieldPass()) {
            V2ProductionRenderer::Arguments a;
            a.theme = theme_;
            a.flowURL = flowURL;
            a.width = width;
            a.height = height;
            a.scale = scale;
            productionFields_ = std::make_unique<V2ProductionRenderer>(a);
            break;
        }
}

V2OfflineRenderer::~V2OfflineRenderer() = default;

ImageRef V2OfflineRenderer::frame(double t, std::optional<double> swayScale, std::optional<double> driftScale,
                                  bool drawModules) {
    // On this path the sway and drift scales and drawModules are not used, and the time is not
    // tested here.
    if (productionFields_) return productionFields_->renderStill(t);
    // The CPU path has no other finiteness test: a NaN would reach every zone and drawer.
    if (!std::isfinite(t)) throw V2ProductionRenderer::headlessError("nonfinite time");
    // An error recorded by an earlier frame is not this frame's.
    reference_->renderingError = nullptr;
    return composed(t, swayScale, driftScale, drawModules);
}

ImageRef V2OfflineRenderer::composed(double t, std::optional<double> swayScale, std::optional<double> driftScale,
                                     bool drawModules) {
    // The canvas takes its pixel size from the background image, which was made at width × height
    // × scale.
    const int w = background_->width(), h = background_->height();
    std::unique_ptr<BitmapContext> context;
    try {
        context = std::make_unique<BitmapContext>(w, h, BitmapLayout::rgbaPremultipliedLast, ColorSpace::sRGB());
    } catch (const std::exception&) {
        throw MotionError::exportFailed();
    }
    context->drawImage(*background_, {0, 0, static_cast<double>(w), static_cast<double>(h)});
    // Points from here on, origin at the top left, y down.
    context->translate(0, h);
    context->scale(scale_, -scale_);
    context->setInterpolationQuality(InterpolationQuality::none);

    for (const V2ZoneRef& zone : zones_) {
        std::optional<double> sway, drift;
        const V2WaterSurface* water = V2WaterSurface::of(*zone);
        // Only water zones with the matching warp are scaled. For example, swayAmplitude 6 with
        // swayScale 0.5 gives 3; with no scale, the zone's own value is used.
        if (water && zone->warp() == V2Warp::sway && swayScale) sway = water->swayAmplitude * *swayScale;
        if (water && zone->warp() == V2Warp::drift && driftScale) drift = water->maximumDisplacement * *driftScale;
        // The image is requested before the visibility test below, so every zone is asked for one
        // each frame.
        ImageRef image = zone->offlineImage(sway, drift, t);
        // Zones without a moving frame are placed at their layer's frame.
        const Rect place = zone->movingFrame(t).value_or(zone->layer->frame());
        if (!SceneRenderer::meets(place, context->clipBoundingBox())) continue;
        // The frame is sRGB; a zone drawing in another space is converted on the way in.
        if (image->colorSpace().name != ColorSpace::Name::sRGB) image = convertImage(*image, ColorSpace::sRGB());
        SceneRenderer::drawUprightImage(*context, *image, place);
    }

    if (drawModules) {
        // The zones stand in for the water surface and the artwork is the background already.
        SceneRenderer::PassSwitches switches;
        switches.artwork = false;
        switches.waterSurface = false;
        // When water zones carry the scene light themselves, the module light pass is turned off
        // so the light is not applied twice.
        switches.light = !localWaterLight_;
        reference_->draw(*context, size_.width, size_.height, t, switches);
    }
    // The error, cleared in `frame`, can only have been recorded while this frame was drawn.
    if (reference_->renderingError) std::rethrow_exception(reference_->renderingError);
    try {
        return context->makeImage();
    } catch (const std::exception&) {
        throw MotionError::exportFailed();
    }
}

}  // namespace zorvik
