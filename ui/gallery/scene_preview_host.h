#pragma once

// The life of a live preview, apart from the toolkit that shows it: whether the scene should
// exist (evaluate), its build off the main thread (prepare), its installation, its first frame
// and reveal, and its teardown whenever nobody can see it. The scene is composited offscreen by
// our own compositor, on the rendering backend the host is given, at the view's pixel size;
// every drawn frame's damaged rectangles go to `onFrame`, from which the toolkit item copies
// them. The blurred poster and the cross-fade belong to the item; the host only says when to
// reveal and when the poster returns.
//
// Main thread only, except prepare, which runs on a background queue and hands its result back
// with the generation it started under. Deferred work holds the host weakly.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/screen.h"
#include "platform/gpu/gpu_types.h"
#include "platform/graphics/image.h"
#include "platform/layers/backend.h"
#include "platform/layers/layer.h"

namespace zorvik {

class DesktopTheme;
class PreviewDrivenScene;
class WindowCompositor;

// A composited frame the toolkit item copies from: wherever the backend's offscreen host drew it.
using ScenePreviewFrame = FrameReadback;

// What the host needs to know of its window at an evaluation.
struct ScenePreviewPlacement {
    bool hasWindow = false;
    bool visible = false;       // shown and exposed (another workspace unmaps it)
    bool miniaturized = false;
    bool occluded = false;      // covered, or nobody can see any window (screensaver, lock)
    std::optional<desktop::Screen> screen;
    double width = 0, height = 0;  // the view in points

    bool showable() const { return hasWindow && visible && !miniaturized && !occluded && screen.has_value(); }
};

class ScenePreviewHost : public std::enable_shared_from_this<ScenePreviewHost> {
public:
    // The identifier every preview package must carry: the preview shows the default theme.
    static constexpr const char* themeID = "living_seaside_daisies_v2";

    static std::shared_ptr<ScenePreviewHost> make(std::optional<std::filesystem::path> package,
                                                  std::function<float()> fps, std::shared_ptr<const Backend> backend);
    ~ScenePreviewHost();  // leaves the driver
    ScenePreviewHost(const ScenePreviewHost&) = delete;
    ScenePreviewHost& operator=(const ScenePreviewHost&) = delete;

    // Asked afresh at every evaluation and install.
    std::function<ScenePreviewPlacement()> placement;
    // A composited frame: what it was drawn into (BGRA, top row first) and the rectangles that
    // changed (empty: all of it). Called on the main thread right after the frame is drawn.
    std::function<void(const ScenePreviewFrame& frame, const std::vector<gpu::Region>& damage)> onFrame;
    // The scene's first frame has reached the item: fade it in (over `seconds`, 0 = at once).
    std::function<void(double seconds)> onReveal;
    // The scene is gone: the poster returns at full opacity, without animation.
    std::function<void()> onTeardown;

    void evaluate();
    void teardown();
    void dispose();
    // Stores the flags; a change of either tears the scene down first. Then evaluates.
    void update(bool posterOnly, bool reduceMotion);

    bool posterOnly() const { return posterOnly_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool preparing() const { return preparing_; }
    bool disposed() const { return disposed_; }
    bool revealed() const { return revealed_; }
    std::int64_t generation() const { return generation_; }
    const std::shared_ptr<PreviewDrivenScene>& scene() const { return scene_; }
    // Preparations started and scenes installed so far (a rebuild shows as one more of each).
    int preparations() const { return preparations_; }
    int installs() const { return installs_; }
    // Frames the scene's compositor drew, over every scene so far.
    std::uint64_t renders() const;
    // Called after each preparation, on the main queue, with whether it was installed (tests).
    std::function<void(bool installed)> onPrepared;
    // Runs on the background queue as each preparation starts; tests hold one in flight with it.
    std::function<void()> beforePreparing;

    // The cross-fade of a reveal.
    static constexpr double revealSeconds = 0.4;

private:
    struct Prepared;
    ScenePreviewHost(std::optional<std::filesystem::path> package, std::function<float()> fps,
                     std::shared_ptr<const Backend> backend)
        : package_(std::move(package)), fps_(std::move(fps)), backend_(std::move(backend)) {}
    static void prepare(std::weak_ptr<ScenePreviewHost> weak, std::filesystem::path package, double width,
                        double height, double scale, std::int64_t generation, bool reduceMotion);
    void install(const std::shared_ptr<DesktopTheme>& theme, const ImageRef& still, std::int64_t generation,
                 bool reduceMotion, double width, double height);
    void revealScene(const std::shared_ptr<PreviewDrivenScene>& scene, bool reduceMotion);
    float currentFPS() const { return fps_ ? fps_() : 30.0f; }

    const std::optional<std::filesystem::path> package_;
    const std::function<float()> fps_;
    const std::shared_ptr<const Backend> backend_;
    std::shared_ptr<PreviewDrivenScene> scene_;
    LayerRef hostLayer_;
    std::shared_ptr<WindowCompositor> compositor_;
    std::shared_ptr<const FrameReadback> frames_;  // where compositor_'s host draws
    std::int64_t generation_ = 0;
    bool preparing_ = false;
    bool disposed_ = false;
    bool posterOnly_ = false;
    bool reduceMotion_ = false;
    bool revealed_ = false;
    int preparations_ = 0;
    int installs_ = 0;
    std::uint64_t rendersBefore_ = 0;
};

}  // namespace zorvik
