#pragma once

// The GPU zones: the record of one zone with the fields the layer tree reads and writes (what
// every kind has: a kind keeps its own in the zone's model and state), and the zone's run-time
// side: when it is due (its cadence), how a finished frame reaches its layer (publication), and
// the statistics it keeps. The tree never draws a zone itself, it only places the zone's layer
// and sets its fields; the frame batch renders it through its kind's pass (V2GlPass, or on the
// CPU backend V2CpuPass).
//
// Threads: everything is main-thread state except the statistics, which sit under the zone's own
// lock because GPU completion may record into them from elsewhere; diagnostics may be read from
// any thread for the locked part. The zone lock is never held together with a batch's lock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "core/fields/v2_field_spec.h"
#include "core/zones/v2_frame_rate_meter.h"
#include "core/zones/v2_pass_gl.h"
#include "core/zones/v2_zone_cadence.h"
#include "core/zones/v2_zone_builtin_kinds.h"
#include "core/zones/v2_zone_inputs.h"
#include "core/zones/v2_zone_kind.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/gpu/surface.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer.h"

#include <nlohmann/json.hpp>

namespace zorvik {

namespace gpu {
class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
class Device;
class Texture;
}  // namespace gpu

class V2CpuPass;
class V2MaskPlane;

class V2Zone {
public:
    std::string id;
    // The zone's kind (null for a zone of a mode no kind registered, which tests make) and its
    // mode, the kind's name.
    V2ZoneKindRef kind;
    std::string mode;
    // The kind's warp; none without a kind.
    V2Warp warp() const { return kind ? kind->warp() : V2Warp::none; }
    bool isWaterSurface() const { return kind && kind->isWaterSurface(); }
    // The kind's moving layer frame at a time (V2ZoneKind::movingFrame); nothing without a kind.
    std::optional<Rect> movingFrame(double time) const { return kind ? kind->movingFrame(*this, time) : std::nullopt; }
    // The kind's own model of the zone, shared by its passes; null for a kind that keeps none.
    std::shared_ptr<const V2ZoneModel> model;
    template <class Model>
    const Model* modelAs() const {
        return dynamic_cast<const Model*>(model.get());
    }
    // The same, shared, for a pass that keeps the model.
    template <class Model>
    std::shared_ptr<const Model> modelShared() const {
        return std::dynamic_pointer_cast<const Model>(model);
    }
    LayerRef layer;    // shows the zone's published frames; the tree places and names it
    // The kind's GL pass (water, field, swimmer, firefly, rain): its pipelines and resources. A
    // zone built in memory for its CPU pass holds it too, made without the device, for the
    // tables the CPU pass reads from it.
    std::shared_ptr<V2GlPass> glPass;
    // What the kind keeps of this zone alone (a water-type zone's surface: its content, motion,
    // and the rings and light the tree sets while it plays; a field's grain and first-frame
    // action); null for a kind that keeps nothing.
    std::shared_ptr<V2ZoneState> state;
    template <class State>
    State* stateAs() const {
        return dynamic_cast<State*>(state.get());
    }
    bool frozenFrame = false;             // while showing its poster time, never due
    std::optional<double> publishedTime;  // render time of the contents on the layer
    std::int64_t generation = 0;          // raised to make frames in flight obsolete
    ColorSpace colorSpace = ColorSpace::sRGB();  // of the zone's surfaces

    // A zone shows its poster when its layer holds the render of the field's poster time.
    bool showsPoster() const {
        return hasFieldPass() && publishedTime && *publishedTime == posterTime() && layer && !layer->contents().empty();
    }

    // ---- Run time: record ----

    using MotionOverrides = V2ZoneMotionOverrides;

    // Presentation statistics, kept under the zone's lock.
    struct Statistics {
        std::int64_t surfaceBusySkips = 0;
        std::int64_t obsoleteCompletions = 0;
        std::int64_t submitted = 0;
        std::int64_t presented = 0;
        std::int64_t missed = 0;
        std::int64_t errors = 0;
        std::int64_t unpresented = 0;
        double first = 0;  // host time of the first publication, 0 before it
        double last = 0;   // host time of the latest publication, 0 before it
        double maxGap = 0;
        double totalGPU = 0;
        std::int64_t intervals = 0;
        std::int64_t slowIntervals = 0;
        std::int64_t lateIntervals = 0;
        std::int64_t scaledSlowIntervals = 0;
        std::int64_t missingGPUTiming = 0;
        std::optional<double> previousSceneTime;
        double lastSceneTime = 0;
        std::int64_t acquireCalls = 0;
        std::int64_t acquireOver8ms = 0;
        double acquireSeconds = 0;
        double acquireMaximum = 0;
        std::optional<double> starvedSince;  // host time of the first failed acquisition in a row
        // Due frames not rendered because the zone's previous frame was still in flight.
        std::int64_t droppedInFlight = 0;
        // Publication intervals that came evenly: within a quarter of the cadence's period of
        // the designed step (one period, and one more for each slot kept since the last
        // publication). A dropped or late frame makes its interval and the next one uneven.
        std::int64_t evenIntervals = 0;
        std::int64_t keptSincePublication = 0;  // slots kept since the latest publication
        V2FrameRateMeter reached;  // publications by host time
        // Slots the cadence kept because the content would not have moved, by host time: what
        // shows the designed frame without a frame drawn.
        V2FrameRateMeter kept;
    };

    Size pixelSize;                // backing pixels
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<V2ZoneSurfacePool> surfaces;
    std::function<void()> onPublish;  // run after every publication
    std::shared_ptr<gpu::Texture> background;
    std::shared_ptr<gpu::Texture> maskTexture;
    // A zone built in memory computes its mask into this compact, lossless form instead of an
    // R32F texture (maskTexture then stays null; a mask image keeps its R8 texture as well). The
    // CPU passes read either through V2MaskPlane::of.
    std::shared_ptr<const V2MaskPlane> maskPlane;
    double fps = 30;
    double period = 0;
    std::optional<std::int64_t> publishedGeneration;
    double contentSpeed = 0;  // bound of the content's speed, backing pixels per second
    V2ZoneCadence cadence;
    // Frames of this zone committed and not yet published (main thread). The frame batch renders
    // a zone only while this is 0, so a slow zone drops its own late frames and no other's.
    int framesInFlight = 0;
    // On the CPU backend (surfaces in memory): the kind's CPU pass, given once by
    // V2CpuPasses::attach (when the zone is built, or by the frame batch at its first frame) and
    // kept; null when the kind has none or its pass declined the zone, and the zone's GL pass is
    // read back instead. `cpuPassLookedUp` says whether it has been asked for.
    std::shared_ptr<V2CpuPass> cpuPass;
    bool cpuPassLookedUp = false;

    // A zone around a GL pass, for the swimmer's and firefly's zones and for tests: a new
    // layer, its own pool of `surfaceCount` surfaces of the pixel size (sRGB; in memory, without
    // touching the GPU device, when `inMemory`) unless a shared pool is given, a cadence at
    // `fps`. Throws MotionError exportFailed.
    struct Setup {
        std::string id;
        std::string mode = v2WaterKind()->mode();  // its kind, when one has this mode
        Size pixelSize;
        double fps = 30;
        double contentSpeed = 1'000'000;
        int surfaceCount = 3;
        bool inMemory = false;
        std::shared_ptr<V2ZoneSurfacePool> surfaces;
        std::shared_ptr<V2GlPass> glPass;
    };
    static std::shared_ptr<V2Zone> make(Setup setup);
    // The pool make() gives a zone of `setup` that brings none of its own.
    static std::shared_ptr<V2ZoneSurfacePool> surfacesFor(const Setup& setup);

    // ---- Construction (v2_zone_factory.cpp) ----

    // The factory: a firefly node goes to the firefly kind, a swimmer pass to the swimmer kind, a
    // zone node to its kind (V2ZoneKind::make), the legacy water node and a mode without a kind to
    // the water kind. Null for "no zone". initSpec is the same factory.
    static std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs);
    static std::shared_ptr<V2Zone> initSpec(const V2ZoneInputs& inputs);

    // The time a zone renders for a scene time: the frame-slot rule unless exact (fields only).
    double renderTime(double time, bool exact) const;

    Rect pixelRect;     // backing pixels of the display

    // ---- Run time: cadence ----

    // Whether to render at scene time t; `checkedAt` is the host time of the check (now when
    // absent), at which a slot kept unchanged is counted.
    bool isDue(double t, std::optional<double> checkedAt = std::nullopt);
    void setFrameRate(double playbackFPS, double grid);
    void resetCadence();
    // The scene time the zone shows while frozen: a field's poster time, 0 for other zones.
    double posterTime() const { return kind ? kind->posterTime(*this) : 0; }
    // A field zone: of the field kind and with its model (V2FieldModel).
    bool hasFieldPass() const { return model && kind && kind->isField(); }
    static constexpr int surfacePixelFormat = 80;  // BGRA 8-bit normalised

    // How far the content moves between scene times a and b, in backing pixels.
    double poseChange(double a, double b) const;
    // "angle", "gust", "dx", "dy", "breath" at t.
    nlohmann::ordered_json motionSample(double t) const;
    // The layer's frame (points).
    Rect frame(double t) const;

    // ---- Run time: publication ----

    // Makes every frame in flight obsolete: it will not be shown, whatever it is newer than.
    void invalidate();
    // Empties the layer and lets its surface go; a field zone also drops its frames in flight
    // and its publication state.
    void clearContents();
    std::optional<V2ZoneSurfacePool::Slot> acquireSurface();
    // Raises the generation for a new submission and answers it (the frame batch).
    std::int64_t beginSubmission();
    // Whether a frame of that submission generation may still be shown.
    bool isShowable(std::int64_t frameGeneration);
    bool encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const MotionOverrides& overrides, double time,
                const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) const;
    // Shows a finished frame when it succeeded, is newer than what the layer shows and the zone
    // was not invalidated since its submission; otherwise gives its slot back. True when shown.
    // `now` is the host time the publication counts at (the present moment when absent).
    bool publish(int slotIndex, const std::shared_ptr<gpu::Surface>& surface, std::int64_t frameGeneration,
                 bool failed, double time, std::optional<double> now = std::nullopt);

    // ---- Offline frames (v2_zone_offline.cpp) ----

    // The zone rendered alone at t into a new texture of its pixel size and read back in its
    // colour space, rows in texture order; a given sway angle or horizontal drift offset replaces
    // the zone's own motion. Blocks until the GPU has finished. Throws MotionError exportFailed
    // when a texture or command buffer cannot be made or the pass cannot be encoded, and the
    // GPU's own error when the command buffer fails.
    ImageRef offlineImage(std::optional<double> swayAngle, std::optional<double> driftX, double t) const;
    // The zone's mask as an 8-bit grey image without alpha; null without a one-channel 8-bit mask
    // texture. Throws MotionError exportFailed when the image cannot be made.
    ImageRef maskImage() const;

    // ---- Run time: statistics ----

    void recordSubmitted();
    void recordCompletion(bool error, std::optional<double> gpuSeconds);
    // A due frame not rendered because the previous one was still in flight.
    void recordDroppedInFlight();
    // Publications per second over the recent window ending at `now` (host seconds).
    double reachedFPS(double now) const;
    // Host time of the latest publication, 0 before the first.
    double lastPublished() const;
    void resetStatistics();
    Statistics statistics() const;
    nlohmann::ordered_json diagnostics() const;

private:
    // Notices a raise of `generation` made by direct writes since the last submission and turns
    // it into an invalidation barrier, as invalidate() would have.
    void noteOutsideRaise();

    mutable std::mutex lock_;
    Statistics stats_;
    std::int64_t lastSubmittedGeneration_ = 0;
    std::int64_t invalidatedGeneration_ = 0;  // frames of this generation or older are never shown
    gpu::Surface::ShowToken shown_;           // the surface the layer shows stays out of every pool
};

using V2ZoneRef = std::shared_ptr<V2Zone>;

}  // namespace zorvik
