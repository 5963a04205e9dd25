#pragma once

// The headless production renderer: draws a theme's layer tree into pixels without a window,
// through the same tree, zones and frame batching as live playback. It renders a still at any
// scene time, or a sequence of frames at increasing times that replays the live 24-fps cadence
// between them; its static services render a field description alone (a field poster), read
// textures back, write PNG files and make the renderer's error kind. It sits above the zones
// because it builds a V2LayerTree.
//
// Main thread only: the frame batch publishes on the main queue, so waiting for a zone's frame
// drains that queue (timers and other main-thread work run during the wait).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_zone_services.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer.h"

namespace zorvik {

namespace gpu {
class Texture;
}
class CpuLayerRenderer;
class CpuPixelBuffer;
class LayerRenderer;
class V2FrameBatch;

class V2ProductionRenderer {
public:
    // What composites the layer tree: the GL compositor, or the CPU one (pixman), with which the
    // zones draw through their CPU passes, built from memory when the renderer keeps its own
    // caches (given resources keep their own V2ZoneCaches::inMemory).
    enum class Compositor { gl, cpu };

    struct Arguments {
        std::shared_ptr<const DesktopTheme> theme;
        std::filesystem::path flowURL;  // the tree's flow texture ("EngineV2/flow512.rg32float")
        bool reduceMotion = false;
        V2SceneResources* resources = nullptr;  // none: the renderer keeps caches of its own
        double width = 0;                       // points
        double height = 0;                      // points
        double scale = 1;
        V2ZoneServices services = V2ZoneServices::standard();  // tests may build other zones
        Compositor compositor = Compositor::gl;
    };

    // Builds the tree at width × height points × scale. Throws MotionError invalid unless both
    // pixel sides (rounded, halves away from zero) lie in 1...16384, and the errors of the still
    // picture, the tree and the GPU (MotionError exportFailed) unchanged.
    explicit V2ProductionRenderer(const Arguments& arguments);
    ~V2ProductionRenderer();
    V2ProductionRenderer(const V2ProductionRenderer&) = delete;
    V2ProductionRenderer& operator=(const V2ProductionRenderer&) = delete;

    // One frame with the tree paused at scene time t; ends any sequence. Throws "nonfinite time",
    // the wait errors and the GPU's errors.
    ImageRef renderStill(double t);
    // The next frame of a sequence: the first frame is a still after which the clock runs on from
    // t; a later one replays the 24-fps cadence slots since the last frame (at most the last
    // `maxReplaySlots` of them: zones and per-tick writers are functions of time, so only the
    // slots just before t shape the frame). Throws "nonfinite time" (the sequence stays as it
    // was), "cadence timestamps must be monotonic" for a time before the last one, and the wait
    // errors (the last time is then kept, so the frame may be tried again).
    ImageRef render(double t);
    // Forgets the sequence: the next render() starts a new one.
    void resetCadence() { lastCadenceTime_.reset(); }
    // Submits the zones at t to the renderer's batch and waits until each has published its
    // frame. Throws "surface unavailable at <t>" when the batch refuses, "unpublished frame at
    // <t>; identities [...]" when a zone has not published within `publicationTimeout`.
    void waitForPublication(const std::vector<V2ZoneRef>& zones, bool exact, std::optional<V2LivingUpdate> update,
                            double t);
    // Draws the tree as presented at a host time and reads it back, top row first, in the tree's
    // output colour space. The tree's epoch is 0, so a sequence frame's host time is its scene
    // time: drawing at the frame's time (not the machine's clock) keeps every keyframed layer at t.
    ImageRef renderLayerTree(double hostTime);

    const std::shared_ptr<V2LayerTree>& tree() const { return tree_; }
    const std::shared_ptr<V2FrameBatch>& batch() const { return batch_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    const LayerRef& host() const { return host_; }
    std::optional<double> lastCadenceTime() const { return lastCadenceTime_; }
    // Cadence slots submitted by render() since construction (replayed or skipped-as-unchanged
    // slots that submitted nothing are not counted).
    std::int64_t replayedSubmissions() const { return replayedSubmissions_; }

    static constexpr std::int64_t maxReplaySlots = 48;
    static constexpr double cadenceFPS = 24;
    static constexpr std::int64_t maxPixels = 16384;
    // How long a frame waits for its zones; tests shorten it.
    double publicationTimeout = 5;

    // One still of a field entry alone at width × height pixels: `json` is a field entry, or an
    // object whose "field" is one (its "period", default 720, is then the scene period; a bare
    // entry is read with 720). At `time`, or the entry's poster time when none. Throws the
    // decoder's and the field description's errors, ManifestV2Error ("fieldPoster") for a composite other
    // than opaque, MotionError exportFailed for GPU failures.
    static ImageRef fieldPoster(std::string_view json, std::optional<double> time, int width, int height);
    // A BGRA texture's pixels as an image in the colour space; flipped: rows bottom first.
    static ImageRef image(const gpu::Texture& texture, const ColorSpace& colorSpace, bool flipped);
    // Writes the image as one PNG file; MotionError exportFailed when it cannot.
    static void writePNG(const Image& image, const std::filesystem::path& file);
    // The renderer's own failures: domain "Zorvik.Headless", code 1, the message as what().
    static DomainError headlessError(const std::string& message);
    // Pixel side of a length in points at a scale: rounded, halves away from zero; MotionError
    // invalid outside 1...16384 (a non-finite product included).
    static int pixelSide(double points, double scale);

private:
    void beginStill(double t);
    ImageRef renderOnCPU(double hostTime);

    std::unique_ptr<V2SceneResources> ownResources_;  // before the tree, which reads them
    std::shared_ptr<V2FrameBatch> batch_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    LayerRef host_;
    std::shared_ptr<V2LayerTree> tree_;
    std::unique_ptr<LayerRenderer> renderer_;
    std::unique_ptr<CpuLayerRenderer> cpuRenderer_;
    std::unique_ptr<CpuPixelBuffer> cpuPixels_;
    std::optional<double> lastCadenceTime_;
    std::int64_t replayedSubmissions_ = 0;
};

}  // namespace zorvik
