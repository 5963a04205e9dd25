#include "core/layertree/v2_production_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_tuning.h"
#include "core/fields/v2_field_spec.h"
#include "core/json/scene_node.h"
#include "core/json/v2_validation.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "core/zones/v2_frame_batch.h"
#include "core/zones/v2_texture_image.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/png_encode.h"
#include "platform/gpu/surface.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/gl/layer_renderer.h"
#include "platform/layers/transaction.h"

namespace zorvik {

// ---- Construction ----

int V2ProductionRenderer::pixelSide(double points, double scale) {
    const double side = std::round(points * scale);
    if (!(side >= 1 && side <= static_cast<double>(maxPixels))) throw MotionError::invalid();
    return static_cast<int>(side);
}

V2ProductionRenderer::V2ProductionRenderer(const Arguments& a) : batch_(V2FrameBatch::make()), host_(Layer::make()) {
    // It waits for every frame it asks for, however long a loaded machine takes to draw it.
    batch_->setDropsLateFrames(false);
    batch_->setPacesFrames(false);
    width_ = pixelSide(a.width, a.scale);
    height_ = pixelSide(a.height, a.scale);
    if (!a.theme) throw std::invalid_argument("a production renderer needs a theme");
    V2LayerTree::Arguments t;
    t.theme = a.theme;
    t.still = V2LayerTree::stillImage(*a.theme, false, a.width, a.height, a.scale);
    t.fit = false;
    t.flowURL = a.flowURL;
    t.reduceMotion = a.reduceMotion;
    t.variant = "grid24";
    if (!a.resources) ownResources_ = std::make_unique<V2SceneResources>();
    // Composited on the CPU, the zones draw through their CPU passes, built from memory: the
    // renderer's own caches make no GL object.
    if (ownResources_) ownResources_->inMemory = a.compositor == Compositor::cpu;
    t.resources = a.resources ? a.resources : ownResources_.get();
    t.width = a.width;
    t.height = a.height;
    t.scale = a.scale;
    t.epoch = 0;  // host time is scene time: a sequence runs on the times it is given
    t.metalFireflyZones = false;
    t.tuning = V2Tuning::current();
    t.rainEnabled = true;
    t.services = a.services;
    tree_ = V2LayerTree::make(t);
    // As on the CPU backend's windows: a zone built for its GL pass is read back into memory.
    if (a.compositor == Compositor::cpu)
        for (const V2ZoneRef& zone : tree_->zones())
            if (zone->surfaces && !zone->surfaces->isInMemory()) zone->surfaces->moveToMemory();

    {
        Transaction::Scope transaction;
        host_->setAnchorPoint({0, 0});
        host_->setBounds({0, 0, static_cast<double>(width_), static_cast<double>(height_)});
        host_->setPosition({0, 0});
        host_->setGeometryFlipped(true);
        host_->setBackgroundColor(LayerColor::sRGB(0, 0, 0));
        if (a.scale != 1) host_->setSublayerTransform(Transform3D::scale(a.scale, a.scale, 1));
        host_->addSublayer(tree_->root());
    }
    Transaction::flush();
    try {
        if (a.compositor == Compositor::cpu) {
            cpuRenderer_ = std::make_unique<CpuLayerRenderer>(static_cast<int>(width_), static_cast<int>(height_),
                                                              tree_->outputColorSpace());
            cpuPixels_ = std::make_unique<CpuPixelBuffer>(static_cast<int>(width_), static_cast<int>(height_));
        } else {
            renderer_ = std::make_unique<LayerRenderer>(sharedMetalDevice(), static_cast<int>(width_),
                                                        static_cast<int>(height_), tree_->outputColorSpace());
        }
    } catch (const std::exception&) {
        throw MotionError::exportFailed();
    }
}

V2ProductionRenderer::~V2ProductionRenderer() = default;

// ---- Frames ----

namespace {

void requireFinite(double t) {
    if (!std::isfinite(t)) throw V2ProductionRenderer::headlessError("nonfinite time");
}

std::int64_t cadenceSlot(double t) {
    return static_cast<std::int64_t>(std::floor(t * V2ProductionRenderer::cadenceFPS + 1e-7));
}

}  // namespace

void V2ProductionRenderer::beginStill(double t) {
    lastCadenceTime_.reset();
    // Work still in flight for an earlier frame is dropped when it completes.
    for (const V2ZoneRef& zone : tree_->zones()) ++zone->generation;
    tree_->pause(t);
    waitForPublication(tree_->zones(), true, tree_->livingUpdate(true, t), t);
}

ImageRef V2ProductionRenderer::renderStill(double t) {
    requireFinite(t);
    beginStill(t);
    return renderLayerTree(t);
}

ImageRef V2ProductionRenderer::render(double t) {
    requireFinite(t);
    if (!lastCadenceTime_) {
        beginStill(t);
        tree_->resume(t);
        lastCadenceTime_ = t;
        return renderLayerTree(t);
    }
    if (*lastCadenceTime_ > t) throw headlessError("cadence timestamps must be monotonic");
    const std::int64_t last = cadenceSlot(t);
    const std::int64_t first = std::max(cadenceSlot(*lastCadenceTime_) + 1, last - maxReplaySlots + 1);
    for (std::int64_t i = first; i <= last; ++i) {
        // The tree's grid hands out each of its slots once; a cadence slot in the same grid slot
        // as the one before has nothing new to show.
        const std::optional<double> s = tree_->gridTime(static_cast<double>(i) / cadenceFPS, false);
        if (!s) continue;
        std::vector<V2ZoneRef> due;
        if (!V2Diagnostics::suppressZones())
            for (const V2ZoneRef& zone : tree_->zones())
                if (zone->isDue(*s)) due.push_back(zone);
        // As live playback: a tree whose zones all rest and that writes nothing per tick has
        // nothing to do in this slot.
        if (due.empty() && !tree_->zones().empty() && !tree_->needsTicks()) continue;
        const std::optional<V2LivingUpdate> update = tree_->livingUpdate(false, *s);
        if (due.empty() && !update) continue;
        waitForPublication(due, false, update, *s);
        ++replayedSubmissions_;
    }
    lastCadenceTime_ = t;
    return renderLayerTree(t);
}

void V2ProductionRenderer::waitForPublication(const std::vector<V2ZoneRef>& zones, bool exact,
                                              std::optional<V2LivingUpdate> update, double t) {
    std::vector<V2FrameBatch::ZoneRender> pairs;
    pairs.reserve(zones.size());
    for (const V2ZoneRef& zone : zones) pairs.emplace_back(zone, t);
    std::function<void()> apply;
    if (update) apply = *update;
    if (!batch_->submit(pairs, exact, !tree_->hasFieldZone(), std::move(apply)))
        throw headlessError("surface unavailable at " + numberText(t));
    if (zones.empty()) return;

    struct Expected {
        const V2Zone* zone;
        std::int64_t generation;
        double time;
    };
    std::vector<Expected> expected;
    expected.reserve(zones.size());
    for (const V2ZoneRef& zone : zones) {
        double time = t;
        if (zone->hasFieldPass()) time = zone->frozenFrame ? zone->posterTime() : exact ? t : zone->cadence.quantize(t);
        expected.push_back({zone.get(), zone->generation, time});
    }
    const auto published = [&expected] {
        return std::all_of(expected.begin(), expected.end(), [](const Expected& e) {
            return e.zone->publishedGeneration == e.generation && e.zone->publishedTime == e.time;
        });
    };
    if (MainQueue::shared().runUntil(published, publicationTimeout)) return;
    std::string identities;
    for (const Expected& e : expected) {
        if (!identities.empty()) identities += ", ";
        identities += "(\"" + e.zone->id + "\", " + std::to_string(e.generation) + ", " + numberText(e.time) + ")";
    }
    throw headlessError("unpublished frame at " + numberText(t) + "; identities [" + identities + "]");
}

ImageRef V2ProductionRenderer::renderOnCPU(double hostTime) {
    if (auto frame = cpuRenderer_->prepare(*host_, hostTime)) {
        // The zones draw with GL: their surfaces are read back for the frame, and let go after it.
        std::vector<SurfaceRef> readBack;
        for (const RenderNode& n : frame->nodes)
            if (const auto* surface = n.state.contents.surface(); surface && !(*surface)->baseAddress()) {
                (*surface)->lock(true);
                readBack.push_back(*surface);
            }
        try {
            cpuRenderer_->draw(*frame, cpuPixels_->target());
        } catch (...) {
            for (const SurfaceRef& s : readBack) s->unlock();
            throw;
        }
        for (const SurfaceRef& s : readBack) s->unlock();
        // The frame is in the pixels: its zone surfaces are free for the zones' next frames,
        // which a sequence's replayed slots draw before anything is composited again.
        cpuRenderer_->releaseShownSurfaces();
    }
    return cpuPixels_->image(cpuRenderer_->outputSpace());
}

ImageRef V2ProductionRenderer::renderLayerTree(double hostTime) {
    Transaction::flush();
    try {
        if (cpuRenderer_) return renderOnCPU(hostTime);
        renderer_->render(*host_, hostTime);
        return renderer_->readImage();
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw MotionError::exportFailed();
    }
}

// ---- Static services ----

ImageRef V2ProductionRenderer::fieldPoster(std::string_view json, std::optional<double> time, int width, int height) {
    const SceneNode node = SceneNode::decode(json);
    const bool wrapped = node.hasKey("field");
    const SceneNode field = wrapped ? node.member("field") : node;
    const double period = wrapped ? node.number("period", 720) : 720;
    const V2FieldSpec spec(field, period);
    if (!spec.isOpaque()) throw ManifestV2Error("fieldPoster", "hybrids retain their supplied painted master");

    const auto device = sharedMetalDevice();
    const Rect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const V2FieldPass pass(spec, nullptr, nullptr, device, spec.color, V2FieldFinish::native, whole, whole, whole, 1,
                           spec.renderScale);
    V2ZoneSurfacePool pool(device, spec.color, 1, width, height);
    const auto commands = device->makeCommandBuffer();
    if (!pass.encode(*commands, pool.slots().front().texture, nullptr, 0, time.value_or(spec.posterTime)))
        throw MotionError::exportFailed();
    commands->commit();
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::completed) {
        if (!commands->errorMessage().empty()) throw gpu::GpuError(commands->errorMessage());
        throw MotionError::exportFailed();
    }
    return image(*pool.slots().front().texture, colorSpace(spec.color), false);
}

ImageRef V2ProductionRenderer::image(const gpu::Texture& texture, const ColorSpace& colorSpace, bool flipped) {
    return textureImage(texture, colorSpace, flipped);
}

void V2ProductionRenderer::writePNG(const Image& image, const std::filesystem::path& file) {
    try {
        zorvik::writePNG(file, image);
    } catch (const Error&) {
        throw MotionError::exportFailed();
    }
}

DomainError V2ProductionRenderer::headlessError(const std::string& message) {
    return DomainError("Zorvik.Headless", 1, message);
}

}  // namespace zorvik
